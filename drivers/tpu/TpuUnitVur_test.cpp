// The reader-unit factory and the null unit.
#include "TpuUnitVur.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "TpuUnitGzImpl.h"
#include "TpuUnitSzImpl.h"

// Checks that CTpuUnitFactory::Instance builds each registered reader unit from its class name and
// returns null for an unknown name. It also pins the null unit's fixed answers and the variant
// unit's usage-data sequence. Each unit is held in a unique_ptr, so the test owns and deletes what
// CreateObject returns. The dynamic_cast checks show that the name picks the concrete type: the
// base name gives neither implementation, and neither implementation is the other.
TEST(TpuUnitFactoryTest, TheThreeUnitsAreRegisteredByName) {
    CLogOper log;
    CTpuUnitFactory& factory = CTpuUnitFactory::Instance();
    std::unique_ptr<CTpuUnitVur> null(factory.CreateObject("CTpuUnitVur", &log));
    std::unique_ptr<CTpuUnitVur> gate(factory.CreateObject("CTpuUnitGzImpl", &log));
    std::unique_ptr<CTpuUnitVur> variant(factory.CreateObject("CTpuUnitSzImpl", &log));
    ASSERT_NE(null, nullptr);
    ASSERT_NE(gate, nullptr);
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(dynamic_cast<CTpuUnitGzImpl*>(null.get()), nullptr);
    EXPECT_NE(dynamic_cast<CTpuUnitGzImpl*>(gate.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CTpuUnitSzImpl*>(gate.get()), nullptr);
    EXPECT_NE(dynamic_cast<CTpuUnitSzImpl*>(variant.get()), nullptr);
    EXPECT_EQ(factory.CreateObject("CTpuUnitNone", &log), nullptr);
}

TEST(TpuUnitFactoryTest, NullUnitDoesNothingAndSucceeds) {
    CTpuUnitVur unit(nullptr);
    int iTpu = 0, iVur = 0;
    unsigned char text[64] = "unchanged";
    // The null unit succeeds without touching the text buffer but writes fixed codes into both
    // integers, and the next lines pin those codes as they stand.
    EXPECT_EQ(unit.GetLastErrCode(&iTpu, &iVur, text), 0);
    EXPECT_EQ(iTpu, 0x11223344);
    EXPECT_EQ(static_cast<unsigned>(iVur), 0x80000000u);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "unchanged");

    _ST_QUERY_TICKET_PRICE_VUR_ query;
    memset(&query, 0, sizeof query);
    _ST_TICKET_PRICE_INFO_VUR_ price;
    memset(&price, 0, sizeof price);
    EXPECT_EQ(unit.GetTicketPrice(query, &price), 0);
    EXPECT_EQ(price.ulTicketPrice, 200u);

    TPUINFO_VUR info;
    // Filling the record with 0x5A before the call makes any byte the unit wrote show up as a
    // changed count.
    memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(unit.GetTpuInfo(&info), 0);
    EXPECT_EQ(info.ucSamCount, 0x5A) << "fills nothing";
    unsigned char pc = 7;
    EXPECT_TRUE(unit.ConvertVurDeviceTypeToProj(1, 2, &pc));
    EXPECT_EQ(pc, 7);
    char path[] = "/dev/null";
    EXPECT_EQ(unit.OpenTpu(path, 115200, 8, 1, 'N'), 0);
    _INITSTRUCT_VUR init;
    memset(&init, 0, sizeof init);
    EXPECT_EQ(unit.InitTpu(init, nullptr), 0);
}

TEST(TpuUnitFactoryTest, VariantHoldsAnEmptyResultFromTheStart) {
    CLogOper log;
    std::unique_ptr<CTpuUnitVur> unit(CTpuUnitFactory::Instance().CreateObject("CTpuUnitSzImpl", &log));
    ASSERT_NE(unit, nullptr);
    TRANRESULT_VUR result;
    memset(&result, 0x11, sizeof result);
    ST_UD_DATA_VUR ud;
    memset(&ud, 0x11, sizeof ud);
    unsigned short udLen = 99, arLen = 99;
    // The variant unit's first fetch succeeds with an empty result and zero lengths. A second
    // fetch, with nothing new, returns -1000 and marks the result as an unknown error.
    EXPECT_EQ(unit->GetUdData(nullptr, &result, &udLen, &ud, &arLen, nullptr), 0);
    EXPECT_EQ(result.TranResultCode, 0);
    EXPECT_EQ(udLen, 0);
    EXPECT_EQ(ud.ucUdCount, 0);
    EXPECT_EQ(arLen, 0);
    EXPECT_EQ(unit->GetUdData(nullptr, &result, &udLen, &ud, &arLen, nullptr), -1000);
    EXPECT_EQ(result.TranResultCode, TxnResultCode_UnknowError);
}
