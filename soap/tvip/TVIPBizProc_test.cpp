// CTVIPBizProc as the interface stands before the TVIP service is carried: the construction lines,
// operations that answer 0 and write nothing, and the factory by class name.
#include "TVIPBizProc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace {

static_assert(std::has_virtual_destructor<CTVIPBizProc>::value, "deleted through the interface");
static_assert(!std::is_copy_constructible<CTVIPBizProc>::value &&
                  !std::is_copy_assignable<CTVIPBizProc>::value,
              "an object owns its proxies");
static_assert(std::is_base_of<StTVIPBaseReq, StTVIPOrderExecFaultReq>::value &&
                  std::is_base_of<StTVIPBaseRes, StTVIPOrderAuthRes>::value,
              "a derived record starts with its base");

char* T(const char* psz) { return const_cast<char*>(psz); }

// What a construction writes on standard output.
std::string ConstructionLines(const char* pszUrl, bool bOpenSSL) {
    testing::internal::CaptureStdout();
    std::unique_ptr<CTVIPBizProc> p(new CTVIPBizProc(pszUrl, 1, 2, 3, bOpenSSL));
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(TVIPBizProcTest, ConstructionPrintsTheUrlAndTheTlsSwitch) {
    EXPECT_EQ(ConstructionLines("http://10.0.0.1:8580/revavov/ws/TVIPBizServiceManagement", false),
              "http://10.0.0.1:8580/revavov/ws/TVIPBizServiceManagement\nbOpenSSL::::0\n");
    EXPECT_EQ(ConstructionLines("%s%n", true), "%s%n\nbOpenSSL::::1\n");
    EXPECT_EQ(ConstructionLines(nullptr, false), "\nbOpenSSL::::0\n");
}

TEST(TVIPBizProcTest, EveryOperationAnswersZeroAndLeavesTheAnswerAlone) {
    testing::internal::CaptureStdout();
    CTVIPBizProc proc("http://127.0.0.1:1/", 1, 1, 1, false);
    testing::internal::GetCapturedStdout();

    // Every answer record filled with a pattern that must survive the call.
    union Answers {
        StTVIPEquipmentAuthRes auth;
        StTVIPBaseRes base;
        StTVIPGenOrderRes gen;
        StTVIPSearchPayResultRes search;
        StTVIPPayOrderRes pay;
        StTVIPOrderAuthRes orderAuth;
    };
    StTVIPExpandAttr attrs[] = {{T("k"), T("v")}};
    StTVIPBaseReq base = {T("20261212101500"), T("op"), T("020"), T("D1"), T("00"), 1, attrs};
    StTVIPFileNotifyReq files = {};
    static_cast<StTVIPBaseReq&>(files) = base;
    const std::function<int(CTVIPBizProc&, Answers*)> calls[] = {
        [&](CTVIPBizProc& p, Answers* a) { return p.equipmentAuth(base, &a->auth); },
        [&](CTVIPBizProc& p, Answers* a) { return p.equipmentHeartbeat(base, &a->base); },
        [&](CTVIPBizProc& p, Answers* a) { return p.generateTicketorder(StTVIPGenOrderReq{}, &a->gen); },
        [&](CTVIPBizProc& p, Answers* a) {
            return p.searchPayResult(StTVIPSearchPayResultReq{}, &a->search);
        },
        [&](CTVIPBizProc& p, Answers* a) { return p.payOrder(StTVIPPayOrderReq{}, &a->pay); },
        [&](CTVIPBizProc& p, Answers* a) { return p.outTicketAuth(StTVIPOrderAuthReq{}, &a->orderAuth); },
        [&](CTVIPBizProc& p, Answers* a) {
            return p.notifyOrderStartExe(StTVIPOrderExecStartReq{}, &a->base);
        },
        [&](CTVIPBizProc& p, Answers* a) {
            return p.orderExeFaultNotify(StTVIPOrderExecFaultReq{}, &a->base);
        },
        [&](CTVIPBizProc& p, Answers* a) {
            return p.orderExeResultNotify(StTVIPOrderExecResultReq{}, &a->base);
        },
        [&](CTVIPBizProc& p, Answers* a) { return p.fileNotify(files, &a->base); },
    };
    int iSlot = 0;
    for (const auto& call : calls) {
        Answers before;
        memset(&before, 0xA5, sizeof before);
        Answers answer = before;
        EXPECT_EQ(call(proc, &answer), 0) << "operation " << iSlot;
        EXPECT_EQ(memcmp(&answer, &before, sizeof answer), 0) << "operation " << iSlot;
        ++iSlot;
    }
}

TEST(TVIPBizProcTest, TheFactoryMakesTheClassByItsName) {
    CTVIPBizProcFactory& factory = CTVIPBizProcFactory::Instance();
    EXPECT_TRUE(factory.IsRegistered("CTVIPBizProc"));
    testing::internal::CaptureStdout();
    std::unique_ptr<CTVIPBizProc> p(factory.CreateObject("CTVIPBizProc", T("http://h/"), 1, 2, 3, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "http://h/\nbOpenSSL::::1\n");
    ASSERT_NE(p, nullptr);
    const CTVIPBizProc& made = *p;
    EXPECT_EQ(typeid(made), typeid(CTVIPBizProc));

    testing::internal::CaptureStderr();
    EXPECT_EQ(factory.CreateObject("CTVIPBizProcNone", T("http://h/"), 1, 2, 3, false), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("CTVIPBizProcNone"), std::string::npos);
}
