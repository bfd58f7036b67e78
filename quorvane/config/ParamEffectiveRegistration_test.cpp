// Linked like the process binary: nothing here refers to the take-effect class's own code, so the
// object can only come from the registration made while static objects were built.
#include <gtest/gtest.h>

#include <memory>

#include "LogOper.h"
#include "ParamEffective.h"
#include "ProcessGlobals.h"

TEST(ParamEffectiveRegistration, CreatedByItsClassNameInAProgramLinkedLikeTheGate) {
    EXPECT_EQ(pstParaEffective, nullptr);  // nothing creates it in the gate
    CParamEffectiveFactory& factory = CParamEffectiveFactory::Instance();
    ASSERT_TRUE(factory.IsRegistered("cParamEffective"));

    CLogOper log;
    std::unique_ptr<cParamEffective> p(factory.CreateObject("cParamEffective", &log));
    ASSERT_NE(p.get(), nullptr);
    EXPECT_EQ(p->InitDeviceType(6), 0);
    _ST_PARM_TYPE_CODE entry = {1, "3105", 1};
    EXPECT_EQ(p->JudgeAndSendUpdateCmd(&entry, 1), 0);
    EXPECT_TRUE(p->m_stParamLoad.bTicReload && p->m_stParamLoad.bScReload && p->m_stParamLoad.bOperReload);
    EXPECT_FALSE(p->IsParaUpdateOver());
}
