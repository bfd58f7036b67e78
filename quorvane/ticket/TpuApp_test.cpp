// The reader application layer over a recording reader unit: the initialisation record, the time
// stamps and fixed values it adds, the operations that never reach the unit, what every operation does
// without a unit, and the parameter and software synchronisation against a real database. Then over
// the gate reader unit against the reader-service simulator: what the reader service is sent, a card
// to the front end and its result, the transaction of each side, the reader going and coming.
#include "TpuApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "EnvParamAnalysis.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "PubSleDb.h"
#include "ReaderServiceTesting.h"
#include "ReaderSim.h"
#include "RecordingTpuUnit.h"
#include "SimFrame.h"
#include "SpecParamAnalysis.h"
#include "TpuUnitGzImpl.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The recording reader unit, keeping what the checks below look at: the arguments of the calls, the
// reader's parameter versions and the results of successive pushes.
class CRecordingUnit : public CRecordingTpuUnit {
public:
    // Each ParaDownLoad call takes the front entry. Once the list is empty, the result set with
    // SetResult applies. With {0, 9}, the first push succeeds, the second answers 9, and a third
    // would get the recorded result again.
    std::vector<int> downloadResults;  // per push, then what ParaDownLoad was told to answer
    // The single-parameter GetParamInfo copies the matching text into ParaVer, cut at the field's
    // size. The list overload reports the number of entries as its count but fills no entries.
    std::vector<std::pair<unsigned short, std::string>> readerVersions;  // single-parameter answers
    // For these ids, the single-parameter GetParamInfo records the call and then answers a nonzero
    // result, so the reader cannot report that parameter's version.
    std::vector<unsigned short> versionFailures;

    // Each last* field holds the argument of the most recent matching call. They start at zero, so
    // a check before that call sees an empty record.
    INITSTRUCT_VUR lastInit {};
    unsigned char lastInitStatus = 0;
    Bytes lastBcd;
    _REVALUEINFO_VUR lastRevalue {};
    unsigned char lastControl = 0;
    unsigned long lastTime = 0;
    unsigned short lastMode = 0;
    _MODE_Notify_VUR_ lastNotify {};
    _READ_CARD_PARAM_VUR_ lastRead {};
    _ST_QUERY_TICKET_PRICE_VUR_ lastQuery {};
    uint32_t lastSamSn = 0;
    unsigned short lastListType = 0;
    // These start at 99, not 0, so a later check for 0 proves that SignInAcc really passed 0 and
    // did not just leave the initial value.
    unsigned int lastSignSn = 99;
    unsigned char lastSignFlag = 99;
    std::string lastSignText, lastSignDevice;
    // One ParaDownLoad call. The main and version texts are copied as C strings, so the app must
    // hand them over terminated.
    struct Download {
        unsigned short id;
        std::string main, version, file;
    };
    std::vector<Download> downloads;
    std::vector<std::string> firmware;

    int InitTpu(_INITSTRUCT_VUR st, unsigned char* pStatus) override {
        lastInit = st;
        // The status byte is read before the call is recorded; the first test expects the app to
        // pass 0xFF here.
        lastInitStatus = *pStatus;
        return Record("InitTpu");
    }
    int Fillvalue(unsigned long*, unsigned char* pTime, _REVALUEINFO_VUR st, unsigned char*, __TRANRESULT_VUR*,
                  unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) override {
        // The seven bytes after the serial number are the BCD time stamp (YY YY MM DD hh mm ss)
        // that the app adds.
        lastBcd.assign(pTime, pTime + 7);
        lastRevalue = st;
        return Record("Fillvalue");
    }
    int IssueCard(unsigned long*, unsigned char* pTime, _SALECARD_VUR, unsigned char*, __TRANRESULT_VUR*,
                  unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) override {
        lastBcd.assign(pTime, pTime + 7);
        return Record("IssueCard");
    }
    // This shares lastControl with SetBusinessmode, so a check reads whichever of the two ran
    // last.
    int SetBusinesstime(unsigned char c, unsigned long t, unsigned char*) override {
        lastControl = c;
        lastTime = t;
        return Record("SetBusinesstime");
    }
    int SetBusinessmode(unsigned char c, unsigned short* pMode, unsigned char*) override {
        lastControl = c;
        // The mode is read through the pointer, so the app must pass an address, not a null.
        lastMode = *pMode;
        return Record("SetBusinessmode");
    }
    int ModeNotify(_MODE_Notify_VUR_ st) override {
        lastNotify = st;
        return Record("ModeNotify");
    }
    int ReadCardData(_READ_CARD_PARAM_VUR_* p, _CARDINFO_VUR*) override {
        lastRead = *p;
        return Record("ReadCardData");
    }
    int GetTicketPrice(_ST_QUERY_TICKET_PRICE_VUR_ q, _ST_TICKET_PRICE_INFO_VUR_*) override {
        lastQuery = q;
        return Record("GetTicketPrice");
    }
    // Only the SAM serial number is kept from the entry record the app builds, which shows that
    // the caller's ulYktSamSn reaches the unit.
    int EnterStation(unsigned char*, unsigned long, bool, _ENTRY_PARAM_VUR_* p, unsigned char*, __TRANRESULT_VUR*,
                     unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) override {
        lastSamSn = p->ulYktSamSn;
        return Record("EnterStation");
    }
    int SignInAcc(unsigned int sn, unsigned char* pTime, unsigned char* pDevice, unsigned char flag) override {
        lastSignSn = sn;
        lastSignFlag = flag;
        // The time text is taken as a full 20 bytes, so the check covers the 14 digits and the six
        // zero bytes after them.
        lastSignText.assign(reinterpret_cast<char*>(pTime), 20);
        lastSignDevice = reinterpret_cast<char*>(pDevice);
        return Record("SignInAcc");
    }
    int GetParamInfo(unsigned short* pType, unsigned short* pCount, _PARAINFO_VUR_*) override {
        // The list query keeps the requested type and answers with the count of readerVersions;
        // the per-parameter comparison goes through the other overload.
        lastListType = *pType;
        *pCount = static_cast<unsigned short>(readerVersions.size());
        return Record("GetParamInfoList");
    }
    int GetParamInfo(unsigned short id, _PARAINFO_VUR_* p) override {
        // The call is recorded before any failure, so Calls() lists every version query, including
        // the refused ones.
        const int iRet = Record("GetParamInfo");
        for (unsigned short f : versionFailures)
            if (f == id) return 0x44;
        for (const auto& v : readerVersions)
            if (v.first == id) memcpy(p->ParaVer, v.second.data(), std::min(v.second.size(), sizeof p->ParaVer));
        return iRet;
    }
    int ParaDownLoad(unsigned short id, const unsigned char* main, const unsigned char* ver, char* file) override {
        // The call is recorded first; a queued result in downloadResults then wins over the
        // recorded one.
        const int iRet = Record("ParaDownLoad");
        downloads.push_back({id, reinterpret_cast<const char*>(main), reinterpret_cast<const char*>(ver), file});
        if (!downloadResults.empty()) {
            const int r = downloadResults.front();
            downloadResults.erase(downloadResults.begin());
            return r;
        }
        return iRet;
    }
    int ExecFirmWareDownLoad(char* file) override {
        firmware.push_back(file);
        return Record("ExecFirmWareDownLoad");
    }
};

// This is the smallest concrete app. The poll switches are pure virtual in the base, and these
// answer true without touching the unit, so they never show in Calls().
class CTestTpuApp : public CTpuApp {
public:
    using CTpuApp::CTpuApp;
    bool EnablePollCard() override { return true; }
    bool DisablePollCard() override { return true; }
};

const time_t kFixedTime = 1716193815;  // 2024-05-20 08:30:15 UTC
// This is kFixedTime in the header's BCD layout. It matches only because the fixture sets the time
// zone to UTC, which makes local time equal to the fixed clock.
const Bytes kFixedBcd = {0x20, 0x24, 0x05, 0x20, 0x08, 0x30, 0x15};

class TpuAppTest : public ::testing::Test {
protected:
    // Every test starts with device code 0301A001, station 0301, type 4, sub-type 0, test mode off
    // and antenna mark 1. The recording unit is attached, so the app has a unit unless a test
    // builds its own app.
    void SetUp() override {
        platform::SetWallClock(kFixedTime);
        spec.SetSpecParamValue(DEVICE_CODE, "0301A001");
        spec.SetSpecParamValue(STATION_CODE, "0301");
        spec.SetSpecParamValue(DEVICE_TYPE, "4");
        spec.SetSpecParamValue(DEVICE_SUB_TYPE, "0");
        spec.SetSpecParamValue(IS_TEST_MODE, "0");
        env.SetEnvParamValue(PARAM_ENV_TPU_ANTENNAMARK, 1);
        app.SetTpuUnitInstance(&unit);
    }
    // Members are destroyed in reverse order, so the app and the unit go before the time zone is
    // put back.
    platform::testing::ScopedTimeZone zone{"UTC"};
    platform::testing::DrivenClock clock;
    cSpecParamAnalysis spec;
    cEnvParamAnalysis env;
    CLogOper log;
    CRecordingUnit unit;
    // The app gets only the log and the special and environment stores; the status data, database,
    // standard-parameter and error-code pointers are null. The sync tests build a second app that
    // has the database.
    CTestTpuApp app {&log, nullptr, nullptr, nullptr, &spec, &env, nullptr};
};

}  // namespace

TEST_F(TpuAppTest, InitialisationRecordComesFromTheConfiguration) {
    INITSTRUCT_VUR in;
    memset(&in, 0, sizeof in);
    in.ReaderPlace = 2;
    in.DeviceCode[10] = 0x77;     // beyond the code: kept
    in.BomShiftID[0] = 0x11;      // caller's values kept
    in.OperationDate[3] = 0x22;
    in.AgentCode[0] = 0x33;       // always zero
    in.ErrFareCtrMax = 99;        // fixed values win
    ASSERT_EQ(app.TpuInit(in), 0);
    EXPECT_TRUE(app.CheckInitSucess());
    // After a successful InitTpu, TpuInit also reads the reader's status and information, in that
    // order, before it sets the flag.
    EXPECT_EQ(unit.Calls(), (std::vector<std::string>{"InitTpu", "GetStatus", "GetTpuInfo"}));
    EXPECT_EQ(unit.lastInitStatus, 0xFF);

    const INITSTRUCT_VUR& r = unit.lastInit;
    EXPECT_EQ(r.DelayTime, 1u) << "environment parameter 90 unset";
    // The text 0301A001 becomes the four bytes 03 01 A0 01 at the start of the 24-byte field. Byte
    // 10 keeps the caller's 0x77, and the rest is zero.
    Bytes device(24, 0);
    device[0] = 0x03;
    device[1] = 0x01;
    device[2] = 0xA0;
    device[3] = 0x01;
    device[10] = 0x77;
    EXPECT_EQ(Bytes(r.DeviceCode, r.DeviceCode + 24), device);
    EXPECT_EQ(r.DeviceType, 4);
    EXPECT_EQ(r.DeviceSubType, 0);
    // The station text 0301 fills the first two bytes; the other two are zero.
    EXPECT_EQ(Bytes(r.StationPLInfo, r.StationPLInfo + 4), (Bytes{0x03, 0x01, 0x00, 0x00}));
    EXPECT_EQ(r.BomShiftID[0], 0x11);
    EXPECT_EQ(Bytes(r.AgentCode, r.AgentCode + 4), Bytes(4, 0));
    EXPECT_EQ(r.OperationDate[3], 0x22);
    // CurrentDate is the first four BCD bytes of the time, 20 24 05 20, so the date holds without
    // the time of day.
    EXPECT_EQ(Bytes(r.CurrentDate, r.CurrentDate + 4), Bytes(kFixedBcd.begin(), kFixedBcd.begin() + 4));
    EXPECT_EQ(r.DeviceTestMode, 0);
    EXPECT_EQ(r.ReaderPlace, 2);
    // The caller's 99 is replaced: 4 here, with fixed values of 30 and 8 for the card wait and the
    // retries.
    EXPECT_EQ(r.ErrFareCtrMax, 4);
    EXPECT_EQ(r.WaitTimeForCardWR, 30);
    EXPECT_EQ(r.RetryTimesForCardWR, 8);
    // This is the environment's antenna mark of 1 set in SetUp.
    EXPECT_EQ(r.AntennaConfig, 1);
}

TEST_F(TpuAppTest, InitialisationRecordWithValuesMissingOrSet) {
    cSpecParamAnalysis sparse;  // no device code, no device type
    // The ten characters give 12 34 56 78: only the first eight digits fit the four bytes.
    sparse.SetSpecParamValue(STATION_CODE, "12345678AB");  // only the first 8 digits count
    // Setting this environment value gives DelayTime 25, where the unset case gave 1.
    env.SetEnvParamValue(PARAM_ENV_TPU_POLL_DELAY_NUM, 25);
    // This app uses the sparse store but shares the log, the environment store and the recording
    // unit with the fixture.
    CTestTpuApp other(&log, nullptr, nullptr, nullptr, &sparse, &env, nullptr);
    other.SetTpuUnitInstance(&unit);
    INITSTRUCT_VUR in;
    memset(&in, 0, sizeof in);
    in.DeviceCode[0] = 0x99;
    in.DeviceType = 7;
    ASSERT_EQ(other.TpuInit(in), 0);
    EXPECT_EQ(unit.lastInit.DelayTime, 25u);
    EXPECT_EQ(unit.lastInit.DeviceCode[0], 0x99) << "a missing device code leaves the caller's bytes";
    EXPECT_EQ(unit.lastInit.DeviceType, 0) << "a missing value gives zero";
    EXPECT_EQ(Bytes(unit.lastInit.StationPLInfo, unit.lastInit.StationPLInfo + 4), (Bytes{0x12, 0x34, 0x56, 0x78}));
}

TEST_F(TpuAppTest, InitialisationFailuresLeaveTheReaderNotInitialised) {
    struct Case {
        int init, info, want;
        std::vector<std::string> calls;
    } cases[] = {
        {5, 0, 5, {"InitTpu"}},
        {0, 7, 7, {"InitTpu", "GetStatus", "GetTpuInfo"}},
    };
    for (const Case& c : cases) {
        // Clearing the calls each round lets the expected list hold for that case alone.
        unit.ClearCalls();
        unit.SetResult("InitTpu", c.init);
        unit.SetResult("GetTpuInfo", c.info);
        // The flag is set first, so the false afterwards proves that the failed TpuInit cleared
        // it.
        app.SetInitSucess(true);
        INITSTRUCT_VUR in;
        memset(&in, 0, sizeof in);
        EXPECT_EQ(app.TpuInit(in), c.want);
        EXPECT_FALSE(app.CheckInitSucess());
        EXPECT_EQ(unit.Calls(), c.calls);
    }
}

TEST_F(TpuAppTest, ForwardedCallsCarryTimeStampsAndFixedValues) {
    _REVALUEINFO_VUR revalue;
    memset(&revalue, 0, sizeof revalue);
    // Caller values that the app must override: the payment method becomes cash, the period 365
    // and the product type 0, while the amount of 500 stays.
    revalue.PayMethed = 2;
    revalue.Period = 30;
    revalue.ProductType = 9;
    revalue.Amount = 500;
    unsigned long serial = 0;
    // Only the serial number points at storage; the recording unit ignores the other output
    // pointers.
    EXPECT_EQ(app.Fillvalue(&serial, revalue, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(unit.lastRevalue.PayMethed, PAY_METHOD_CASH);
    EXPECT_EQ(unit.lastRevalue.Period, 365u);
    EXPECT_EQ(unit.lastRevalue.ProductType, 0);
    EXPECT_EQ(unit.lastRevalue.Amount, 500u);
    EXPECT_EQ(unit.lastBcd, kFixedBcd);

    _SALECARD_VUR sale;
    memset(&sale, 0, sizeof sale);
    // The stamp is cleared so that the one left by Fillvalue cannot satisfy the check.
    unit.lastBcd.clear();
    app.IssueCard(&serial, sale, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(unit.lastBcd, kFixedBcd) << "the time goes right after the serial number";

    // The value is in minutes: 5 reaches the unit as 300 (5 × 60), with control code 16.
    EXPECT_TRUE(app.DelayTimeSetup(5));
    EXPECT_EQ(unit.lastControl, 16);
    EXPECT_EQ(unit.lastTime, 300u);
    // true sends the SET code (1) and false the RELIEVE code (2); the mode value 7 goes through a
    // pointer.
    EXPECT_TRUE(app.SetBusinessMode(true, 7));
    EXPECT_EQ(unit.lastControl, TPU_MODE_CONTROL_CODE_SET);
    EXPECT_EQ(unit.lastMode, 7);
    EXPECT_TRUE(app.SetBusinessMode(false, 7));
    EXPECT_EQ(unit.lastControl, TPU_MODE_CONTROL_CODE_RELIEVE);

    _MODE_Notify_VUR_ notify;
    // The record is filled with 0xEE, so ModeCode still holding 0xEE shows that only Time was
    // replaced.
    memset(&notify, 0xEE, sizeof notify);
    app.ModeNotify(notify);
    EXPECT_EQ(Bytes(unit.lastNotify.Time, unit.lastNotify.Time + 7), kFixedBcd);
    EXPECT_EQ(unit.lastNotify.ModeCode, 0xEE);

    _READ_CARD_PARAM_VUR_ read;
    memset(&read, 0, sizeof read);
    // TransCode 3 is the caller's and stays. The validity mark and read flag are forced to 1, and
    // TransTime gets the stamp.
    read.TransCode = 3;
    app.ReadCardInfo(&read, nullptr);
    EXPECT_EQ(unit.lastRead.ValidCheckMark, VALID_CHECK_MARK_YES);
    EXPECT_EQ(unit.lastRead.ucReadFlag, 1);
    EXPECT_EQ(unit.lastRead.TransCode, 3);
    EXPECT_EQ(Bytes(unit.lastRead.TransTime, unit.lastRead.TransTime + 7), kFixedBcd);

    _ST_QUERY_TICKET_PRICE_VUR_ query;
    memset(&query, 0, sizeof query);
    app.GetTpuTicketPrice(query, nullptr);
    EXPECT_EQ(Bytes(unit.lastQuery.Time, unit.lastQuery.Time + 7), kFixedBcd);

    app.EnterStation(nullptr, 1, true, 0x12345678ul, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(unit.lastSamSn, 0x12345678u);

    // ResetTpu first gives the unit the device code in its four-byte form, 03 01 A0 01.
    EXPECT_EQ(app.ResetTpu(), 0);
    EXPECT_EQ(unit.DeviceCode(), (Bytes{0x03, 0x01, 0xA0, 0x01}));

    // The sign-in sends serial number 0, flag 0, the text time 20240520083015 padded with zeros to
    // 20 bytes, and the device code text.
    EXPECT_EQ(app.SignInAcc(), 0);
    EXPECT_EQ(unit.Calls().back(), "SignInAcc");
    EXPECT_EQ(unit.lastSignSn, 0u);
    EXPECT_EQ(unit.lastSignFlag, 0);
    EXPECT_EQ(unit.lastSignText, std::string("20240520083015") + std::string(6, '\0'));
    EXPECT_EQ(unit.lastSignDevice, "0301A001");
}

// None of these calls reaches the unit. GetTpuTime refuses a null buffer with 1, CalculateMac
// fails on a null key version, Hours24Setup is true both ways, the four unused operations return 0
// and GetInstance returns 1.
TEST_F(TpuAppTest, RefusedAndIdleOperationsNeverReachTheUnit) {
    unsigned char mac[8];
    EXPECT_EQ(app.GetTpuTime(nullptr), 1);
    EXPECT_NE(app.CalculateMac(nullptr, mac, mac), 0);
    EXPECT_TRUE(app.Hours24Setup(true));
    EXPECT_TRUE(app.Hours24Setup(false));
    EXPECT_EQ(app.Unblock(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(app.ReverseTicket(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(app.CancelAutoTopUp(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(app.ReplaceUsedCard(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(app.GetInstance(3), 1);
    EXPECT_TRUE(unit.Calls().empty());

    unsigned char t[7];
    // With a buffer, GetTpuTime reaches the unit, and any nonzero unit result comes back as 1.
    EXPECT_EQ(app.GetTpuTime(t), 0);
    unit.SetResult("GetTpuTime", 0x23);
    EXPECT_EQ(app.GetTpuTime(t), 1);
}

TEST_F(TpuAppTest, WithoutAUnitEveryForwardFailsAsItsKindFailsAndLogsIt) {
    platform::testing::TempRoot root;
    CLogOper bareLog;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(bareLog.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "tpuapp_without_unit",
                                         root.Afc("Log/tpuapp.log").c_str(), 1048576, 1, "DEBUG"));
    ::testing::internal::GetCapturedStdout();
    // SetTpuUnitInstance is never called on this app, so every forwarding operation takes the
    // no-unit path.
    CTestTpuApp bare(&bareLog, nullptr, nullptr, nullptr, &spec, &env, nullptr);
    bare.SetInitSucess(true);

    // The failure value is compared as the int the operations return.
    const int kFail = static_cast<int>(0x80000000u);
    const int kFalse = 0;
    // The operations that answer true or false are turned into 1 and 0 so that they fit the same
    // int table.
    auto b = [](bool v) { return v ? 1 : 0; };
    INITSTRUCT_VUR in;
    memset(&in, 0, sizeof in);
    unsigned long serial = 0;
    unsigned char buf[512];
    // One zeroed scratch buffer serves as every byte argument; without a unit nothing reads or
    // writes it.
    memset(buf, 0, sizeof buf);
    char path[] = "127.0.0.1";
    unsigned short us = 0;
    int i1 = 0, i2 = 0;
    EM_CARD_USED_WAY way {};
    TPUINFO_VUR info {};
    _PARAINFO_VUR_ param[30] {};
    _READ_CARD_PARAM_VUR_ read {};
    _ST_QUERY_TICKET_PRICE_VUR_ query {};
    _ST_TICKET_PRICE_INFO_VUR_ price {};
    _ST_VENDIBILITY_TICKET_PRICE_INFO_VUR_ prices {};
    _MODE_Notify_VUR_ notify {};

    struct Case {
        const char* name;
        std::function<int()> call;
        int want;
    };
    // Each forwarding operation is listed with what its kind answers without a unit: 0x80000000
    // for int results, false for bool results, 1 for GetTpuTime, and nothing for Beep.
    const std::vector<Case> cases = {
        {"TpuInit", [&] { return bare.TpuInit(in); }, kFail},
        {"ResetTpu", [&] { return bare.ResetTpu(); }, kFail},
        {"OpenTpu", [&] { return bare.OpenTpu(path, 0, 0, 0, 'N'); }, kFail},
        {"Abort", [&] { return bare.Abort(); }, kFail},
        {"AbortForAg", [&] { return bare.AbortForAg(); }, kFail},
        {"TpuStop", [&] { return bare.TpuStop(); }, kFail},
        {"GetTpuStatus", [&] { return bare.GetTpuStatus(buf); }, kFail},
        {"PollCard", [&] { return bare.PollCard(0, buf, buf, &way, buf, nullptr); }, kFail},
        {"GetUDDATA", [&] { return bare.GetUDDATA(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }, kFail},
        {"EnterStation",
         [&] { return bare.EnterStation(buf, 1, true, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
         kFail},
        {"ExitStation",
         [&] { return bare.ExitStation(buf, 1, true, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
         kFail},
        {"SetBusinessTime", [&] { return bare.SetBusinessTime(16, 60, buf); }, kFail},
        {"SetBusinessMode", [&] { return b(bare.SetBusinessMode(true, 1)); }, kFalse},
        {"DelayTimeSetup", [&] { return b(bare.DelayTimeSetup(5)); }, kFalse},
        {"SetTpuTime", [&] { return b(bare.SetTpuTime(buf)); }, kFalse},
        {"GetTpuTime", [&] { return bare.GetTpuTime(buf); }, 1},
        {"ModeNotify", [&] { return bare.ModeNotify(notify); }, kFail},
        {"GetTpuInfo", [&] { return bare.GetTpuInfo(&info); }, kFail},
        {"GetParamInfo", [&] { return bare.GetParamInfo(&us, param); }, kFail},
        {"GetTpuErrorCode", [&] { return bare.GetTpuErrorCode(&i1, &i2, buf); }, kFail},
        {"CloseTpu", [&] { return bare.CloseTpu(); }, kFail},
        {"YktSignIn", [&] { return bare.YktSignIn(); }, kFail},
        {"YktSignOut", [&] { return bare.YktSignOut(); }, kFail},
        {"SignInAcc", [&] { return bare.SignInAcc(); }, kFail},
        {"ReadCardInfo", [&] { return bare.ReadCardInfo(&read, nullptr); }, kFail},
        {"GetTpuTicketPrice", [&] { return bare.GetTpuTicketPrice(query, &price); }, kFail},
        {"GetTpuTicketPriceInfo", [&] { return bare.GetTpuTicketPriceInfo(query, &prices); }, kFail},
        {"CalculateMac", [&] { return bare.CalculateMac(buf, buf, buf); }, kFail},
        {"IssueCard",
         [&] { return bare.IssueCard(&serial, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }, kFail},
        {"CompensationPaid",
         [&] { return bare.CompensationPaid(&serial, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
         kFail},
        {"Fillvalue",
         [&] { return bare.Fillvalue(&serial, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }, kFail},
        {"ChangeTicket",
         [&] { return bare.ChangeTicket(&serial, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
         kFail},
        {"UnlockCard",
         [&] { return bare.UnlockCard(&serial, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }, kFail},
        {"LockCard",
         [&] { return bare.LockCard(&serial, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }, kFail},
        {"Extensation",
         [&] { return bare.Extensation(&serial, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
         kFail},
        {"TopUpCounterBalanceAccounts",
         [&] {
             return bare.TopUpCounterBalanceAccounts(&serial, {}, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr);
         },
         kFail},
        {"TpuRefundTicket",
         [&] {
             return bare.TpuRefundTicket(&serial, buf, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         kFail},
        {"Beep",
         [&] {
             // Beep returns nothing, so the lambda supplies 0; it is listed only for its log line.
             bare.Beep();
             return 0;
         },
         0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.want) << c.name;
    // TpuInit is in the table, and failing without a unit clears the flag set earlier.
    EXPECT_FALSE(bare.CheckInitSucess()) << "a failed initialisation clears the flag";

    const std::string log = root.ReadFile("/data/Afc/Log/tpuapp.log");
    // Each name must appear in the log right after "] " and before ": no reader unit", so every
    // operation logs under the name the table uses.
    for (const Case& c : cases)
        EXPECT_NE(log.find(std::string("] ") + c.name + ": no reader unit"), std::string::npos) << c.name;
}

// ---- parameter and software synchronisation ----------------------------------------------------

namespace {

class TpuAppSyncTest : public TpuAppTest {
protected:
    // Each test gets a fresh database in its own temporary root, holding only the two tables and
    // the columns that the sync rows fill.
    void SetUp() override {
        TpuAppTest::SetUp();
        ASSERT_EQ(db.InitDb(root.Afc("Data/sledb.db").c_str(), true, false), 0);
        Exec("create table PARAM_VERSION_CURRENT (ParamId text, savefilepath text, savefilename text, "
             "innerversion text, innersubversion text, dependversion text);"
             "create table PARAM_EFFECTIVE_TYPE (Param_id text, IS_TPU_USED integer);");
    }
    void TearDown() override {
        // The database is closed here, before the members are destroyed and the temporary root
        // goes.
        db.CloseDb();
        TpuAppTest::TearDown();
    }
    void Exec(const std::string& sql) {
        char err[256] = {0};
        // A failing statement stops the test and shows the database's error text.
        ASSERT_EQ(db.Execute(sql.c_str(), err), 0) << err;
    }
    void AddParam(const char* id, const char* main, const char* version, bool tpuUsed = true) {
        // Each row is stored under path /data/param with file PRM.<id>, the main version, the
        // sub-version and an empty dependency. The second row marks whether the readers use it.
        Exec(std::string("insert into PARAM_VERSION_CURRENT values ('") + id + "', '/data/param', 'PRM." + id + "', '" +
             main + "', '" + version + "', '');" + "insert into PARAM_EFFECTIVE_TYPE values ('" + id + "', " +
             (tpuUsed ? "1" : "0") + ");");
    }
    platform::testing::TempRoot root;
    PubSleDb db;
    // This is a separate app from the fixture's. Only the tests that expect pushes attach the
    // recording unit to it.
    CTestTpuApp syncApp {&log, nullptr, &db, nullptr, &spec, &env, nullptr};
};

}  // namespace

TEST_F(TpuAppSyncTest, SingleParameterPush) {
    syncApp.SetTpuUnitInstance(&unit);
    AddParam("04A1", "M1", "V20240101");
    AddParam("0016", "APP", "105");  // the software package is never a parameter
    // Id 0x04a1 finds the row written as 04A1. The push carries innerversion as main,
    // innersubversion as version, and path "/" name as the file.
    EXPECT_EQ(syncApp.DownloadParamFile(0x04a1), 0);
    ASSERT_EQ(unit.downloads.size(), 1u);
    EXPECT_EQ(unit.downloads[0].id, 0x04A1);
    EXPECT_EQ(unit.downloads[0].main, "M1");
    EXPECT_EQ(unit.downloads[0].version, "V20240101");
    EXPECT_EQ(unit.downloads[0].file, "/data/param/PRM.04A1");
    // The software package 0016 and an id with no row both fail with 0x80000000 and push nothing.
    EXPECT_EQ(static_cast<unsigned>(syncApp.DownloadParamFile(0x0016)), 0x80000000u);
    EXPECT_EQ(static_cast<unsigned>(syncApp.DownloadParamFile(0x0999)), 0x80000000u);
    unit.SetResult("ParaDownLoad", 0x55);
    // The unit's nonzero answer to the push comes back unchanged.
    EXPECT_EQ(syncApp.DownloadParamFile(0x04a1), 0x55);
}

TEST_F(TpuAppSyncTest, AllParametersPushStopsAtTheFirstFailure) {
    syncApp.SetTpuUnitInstance(&unit);
    AddParam("0401", "M1", "A");
    AddParam("0402", "M2", "B");
    AddParam("0403", "M3", "C");
    AddParam("0404", "M4", "D", false);  // not used by the readers
    // Row 0404 is left out because IS_TPU_USED is 0, so three pushes are made, in the order the
    // rows were added.
    EXPECT_EQ(syncApp.DownloadParamFile(), 0);
    ASSERT_EQ(unit.downloads.size(), 3u);
    EXPECT_EQ(unit.downloads[1].id, 0x0402);
    EXPECT_EQ(unit.downloads[1].main, "M2");
    EXPECT_EQ(unit.downloads[1].version, "B");

    unit.downloads.clear();
    // The first push succeeds and the second answers 9. The run stops there, so 0403 is never
    // pushed and 9 is returned.
    unit.downloadResults = {0, 9};
    EXPECT_EQ(syncApp.DownloadParamFile(), 9);
    EXPECT_EQ(unit.downloads.size(), 2u);
}

TEST_F(TpuAppSyncTest, WithoutAUnitNothingIsPushed) {
    AddParam("0401", "M1", "A");
    // The software row carries its version, 105, in dependversion.
    Exec("insert into PARAM_VERSION_CURRENT values ('0016', '/data/app', 'TPU.APP', '', '', '105');");
    const struct {
        const char* name;
        std::function<int()> call;
    } cases[] = {
        {"single parameter", [&] { return syncApp.DownloadParamFile(0x0401); }},
        {"all parameters", [&] { return syncApp.DownloadParamFile(); }},
        {"parameters by version", [&] { return syncApp.SynTpuParamByCompareVersion(); }},
        {"software by version", [&] { return syncApp.SynTpuSoftwareByCompareVersion(); }},
        {"software", [&] { return syncApp.ExecFirmWareDownLoad(); }},
    };
    // Without a unit, each of the five operations fails with 0x80000000.
    for (const auto& c : cases) EXPECT_EQ(static_cast<unsigned>(c.call()), 0x80000000u) << c.name;
}

TEST_F(TpuAppSyncTest, ParametersAreComparedOverFourteenCharacters) {
    syncApp.SetTpuUnitInstance(&unit);
    AddParam("0401", "M1", "20240101000000AAA");  // equal in the first 14 characters
    AddParam("0402", "M2", "0");                  // "0" then zero bytes against "00"
    AddParam("0403", "M3", "V2");                 // the reader cannot report it
    AddParam("0405", "M5", "NEW");
    // 0401 matches over the first 14 characters and is not pushed. "0" against "00" differs and is
    // pushed. 0403 cannot be read and is skipped without failing the run. 0405 differs and is
    // pushed.
    unit.readerVersions = {{0x0401, "20240101000000BBB"}, {0x0402, "00"}, {0x0405, "OLD"}};
    unit.versionFailures = {0x0403};
    // The result is that of the last push made, 0405's.
    EXPECT_EQ(syncApp.SynTpuParamByCompareVersion(), 0) << "the last row was pushed";
    EXPECT_EQ(unit.lastListType, 1) << "the reader's list of parameters of type 1";
    ASSERT_EQ(unit.downloads.size(), 2u);
    EXPECT_EQ(unit.downloads[0].id, 0x0402);
    EXPECT_EQ(unit.downloads[1].id, 0x0405);
    EXPECT_EQ(unit.downloads[1].version, "NEW");

    unit.SetResult("GetParamInfoList", 3);
    // When the reader's parameter list cannot be read, the whole comparison fails with 0x80000000.
    EXPECT_EQ(static_cast<unsigned>(syncApp.SynTpuParamByCompareVersion()), 0x80000000u);
}

TEST_F(TpuAppSyncTest, SoftwareIsPushedOnlyToAnOlderReader) {
    syncApp.SetTpuUnitInstance(&unit);
    EXPECT_EQ(static_cast<unsigned>(syncApp.SynTpuSoftwareByCompareVersion()), 0x80000000u) << "no row";
    Exec("insert into PARAM_VERSION_CURRENT values ('0016', '/data/app', 'TPU.APP', '', '', '105');");
    struct Case {
        const char* reader;
        size_t pushes;
    } cases[] = {{"105", 0}, {"106", 0}, {"104", 1}, {"", 1}};
    for (const Case& c : cases) {
        unit.firmware.clear();
        TPUINFO_VUR info;
        memset(&info, 0, sizeof info);
        snprintf(info.SoftWareVer, sizeof info.SoftWareVer, "%s", c.reader);
        unit.SetTpuInfo(info);
        EXPECT_EQ(syncApp.SynTpuSoftwareByCompareVersion(), 0) << c.reader;
        EXPECT_EQ(unit.firmware.size(), c.pushes) << c.reader;
        if (c.pushes) {
            EXPECT_EQ(unit.firmware[0], "/data/app/TPU.APP");
        }
    }
    unit.SetResult("GetTpuInfo", 0x31);
    // A failed information query returns the unit's result as it is, and nothing is pushed.
    EXPECT_EQ(syncApp.SynTpuSoftwareByCompareVersion(), 0x31);
    unit.firmware.clear();
    // ExecFirmWareDownLoad pushes the same file without reading the reader's version.
    EXPECT_EQ(syncApp.ExecFirmWareDownLoad(), 0) << "pushed without comparing";
    EXPECT_EQ(unit.firmware.size(), 1u);
}

// ---- over the gate reader unit, against the reader-service simulator ---------------------------

namespace {

// A card-reader front end as far as these tests need one: it hears the reader unit on the unit's
// poll thread, stops polling when a card was found (as the front ends do before they post it) and,
// when the reader went down or came back, reads the reader's status again to set its initialised flag.
class CListeningTpuApp : public CTpuApp {
public:
    using CTpuApp::CTpuApp;
    bool EnablePollCard() override {
        unsigned char ucType = 0, ucAntenna = 0;
        EM_CARD_USED_WAY emWay {};
        unsigned char szPhid[16];
        memset(szPhid, 0, sizeof szPhid);
        // Polling is armed on antenna 0 and counts as started only when PollCard returns 0.
        return PollCard(0, &ucType, &ucAntenna, &emWay, szPhid, nullptr) == 0;
    }
    bool DisablePollCard() override { return Abort() == 0; }
    // The unit calls OnText on its poll thread with this app as the context.
    void Listen() { m_pTpuUnit->SetPollCardCallBackFunc(this, &CListeningTpuApp::OnText); }
    // A copy is returned under the lock because OnText appends from the poll thread while the test
    // thread reads.
    std::vector<std::optional<std::string>> Texts() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
    }
    size_t Count() { return Texts().size(); }

private:
    // A non-null text is a card: polling stops before it is stored. A null text means the reader
    // went away or came back: the flag is set again, true only when the status call succeeds and
    // reports 1.
    static void OnText(void* pThis, char* text) {
        CListeningTpuApp* self = static_cast<CListeningTpuApp*>(pThis);
        if (text != nullptr) {
            self->Abort();
        } else {
            unsigned char ucStatus = 0;
            self->SetInitSucess(self->GetTpuStatus(&ucStatus) == 0 && ucStatus == 1);
        }
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_texts.push_back(text != nullptr ? std::optional<std::string>(text) : std::nullopt);
    }
    std::mutex m_mutex;
    std::vector<std::optional<std::string>> m_texts;
};

class TpuAppReaderTest : public TpuAppTest {
protected:
    void SetUp() override {
        TpuAppTest::SetUp();
        // Each test uses its own port, and the variable is set before the gate unit is created so
        // that the unit connects to this simulator.
        port = platform::testing::OwnPort();  // a test stops the service and starts it there again
        setenv("AFC_READER_PORT", std::to_string(port).c_str(), 1);
        ASSERT_TRUE(sim.Start(port));
        sim.Command("hold 20");
        gate.reset(new CTpuUnitGzImpl(&log));
        front.SetTpuUnitInstance(gate.get());
        front.Listen();
    }
    void TearDown() override {
        sim.Stop();
        // The front end lets go of the unit before the unit is destroyed, so no app call reaches a
        // freed unit.
        front.SetTpuUnitInstance(nullptr);
        gate.reset();  // its poll thread ends before the time zone is put back
        unsetenv("AFC_READER_PORT");
        TpuAppTest::TearDown();
    }

    // Opens the reader and initialises it with the record of the front end of that side (all zero but
    // the reader place); the clock stands still (the poll thread's wait for the initialisation ends
    // with it).
    void OpenAndInit(uint8_t ucPlace) {
        char path[] = "127.0.0.1";
        ASSERT_EQ(front.OpenTpu(path, 115200, 8, 1, 'N'), 0);
        INITSTRUCT_VUR in;
        memset(&in, 0, sizeof in);
        in.ReaderPlace = ucPlace;
        ASSERT_EQ(front.TpuInit(in), 0);
    }
    // Moves the clock between the reader's commands (reader_service_testing::AdvanceBetweenCommands) in
    // steps of 100 ms until done() holds, at most 60 s: the reader gets past a pause before it connects
    // or initialises again; whether done() holds.
    bool AdvanceBetweenCommands(const std::function<bool()>& done) {
        return reader_service_testing::AdvanceBetweenCommands(
            clock, sim, [this] { return std::vector<CTpuUnitVur*>{gate.get()}; }, done, 100, 60000);
    }
    // Arms polling and waits for the first transaction: whatever the thread said before has been said.
    void StartPolling() {
        ASSERT_TRUE(front.EnablePollCard());
        // StartPolling waits until the reader service has seen one entry (0x0134) or exit (0x0135)
        // request. baseline then marks the texts already heard, so later checks index from it.
        ASSERT_TRUE(platform::testing::WaitUntil([&] { return Count(0x0134) + Count(0x0135) >= 1; }, platform::testing::kEventWaitMs));
        baseline = front.Count();
    }
    size_t Count(uint16_t usCmd) {
        size_t n = 0;
        // This counts the requests the simulator received that carry the given command.
        for (const readerd::Request& r : sim.Requests()) n += r.cmd == usCmd ? 1 : 0;
        return n;
    }

    CListeningTpuApp front {&log, nullptr, nullptr, nullptr, &spec, &env, nullptr};
    std::unique_ptr<CTpuUnitGzImpl> gate;
    readerd::ReaderSim sim;
    int port = 0;
    size_t baseline = 0;
};

}  // namespace

TEST_F(TpuAppReaderTest, OpenAndInitialiseGiveTheReaderServiceStationDeviceAndAntenna) {
    char path[] = "127.0.0.1";
    ASSERT_EQ(front.OpenTpu(path, 115200, 8, 1, 'N'), 0);
    INITSTRUCT_VUR in;
    memset(&in, 0, sizeof in);
    in.ReaderPlace = 2;
    ASSERT_EQ(front.TpuInit(in), 0);
    EXPECT_TRUE(front.CheckInitSucess());

    const std::vector<readerd::Request> req = sim.Requests();
    ASSERT_GE(req.size(), 3u);
    // Opening sends 0x0100 with the initialisation data, then 0x0133 and 0x0101 follow, each
    // carrying the antenna setting as ctrl.
    EXPECT_EQ(req[0].cmd, 0x0100);
    // Device code 0301A001 and station code 0301 from the configuration, environment parameter 89 = 1.
    const std::vector<uint8_t> kInitData = {
        0x03, 0x01,  // station: the first two bytes of StationPLInfo (03 01 00 00)
        0x04,        // reader type: always 4
        0x01, 0x00,  // device: the 4th and 5th bytes of DeviceCode (03 01 A0 01, then zero bytes)
        0x01,        // antenna: AntennaConfig, the low byte of environment parameter 89
        0x00,        // sub-antenna: always 0
    };
    EXPECT_EQ(req[0].data, kInitData);
    EXPECT_EQ(Bytes(req[0].dateTime, req[0].dateTime + 7), kFixedBcd) << "the local time goes with it";
    EXPECT_EQ(req[1].cmd, 0x0133);
    EXPECT_EQ(req[2].cmd, 0x0101);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(req[i].ctrl, 0x01) << "the antenna setting goes with every command";

    // The reader's SAM list and versions.
    TPUINFO_VUR info;
    // The record is filled with 0x5A, so the string checks pass only when GetTpuInfo writes
    // terminated text.
    memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(front.GetTpuInfo(&info), 0);
    EXPECT_STREQ(info.HardwareVer, "RF02");
    EXPECT_STREQ(info.FirmwareVer, "V1.0.03");
    EXPECT_STREQ(info.SoftWareVer, "API2024051");
    ASSERT_EQ(info.ucSamCount, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(info.arSamInfoList[i].CHANNEL_NUM, i + 1);
        // Each SAM id is 16 characters: fifteen zeros and then the channel number, 1 to 4.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(info.arSamInfoList[i].SAM_ID), 16),
                  "000000000000000" + std::to_string(i + 1));
    }
    unsigned char ucStatus = 0;
    EXPECT_EQ(front.GetTpuStatus(&ucStatus), 0);
    // After initialisation, the reader reports status 1, the value the listening app treats as
    // initialised.
    EXPECT_EQ(ucStatus, 1);
}

TEST_F(TpuAppReaderTest, EntryCardReachesTheFrontEndAndItsResultIsFetchedOnce) {
    OpenAndInit(1);
    StartPolling();
    std::vector<uint8_t> record = readerd::PresetEntryRecord();
    const std::string logicalId = "8765432112345678";
    std::copy(logicalId.begin(), logicalId.end(), record.begin() + 29);  // the record's logical id
    std::string hex = readerd::ToHex(record);
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());  // one word of the command
    const std::string reply = sim.Command("card entry " + hex);
    ASSERT_EQ(reply.compare(0, 2, "OK"), 0) << reply;

    // Exactly one new text must arrive, and it must be the card's.
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return front.Count() == baseline + 1; }, platform::testing::kEventWaitMs));
    // The front end hears the first eight characters of the 16-character logical id.
    EXPECT_EQ(front.Texts()[baseline], std::optional<std::string>("87654321"));

    TRANRESULT_VUR result;
    memset(&result, 0, sizeof result);
    ST_UD_DATA_VUR ud;
    memset(&ud, 0, sizeof ud);
    unsigned short udLen = 0, arLen = 99;
    // The full logical id comes back as CardNo. The UD length is the whole structure, with one
    // entry equal to the record, and the AR length is set to 0 over the 99 placed there.
    ASSERT_EQ(front.GetUDDATA(nullptr, &result, &udLen, &ud, &arLen, nullptr), 0);
    EXPECT_EQ(std::string(result.CardNo), logicalId);
    EXPECT_EQ(udLen, sizeof(ST_UD_DATA_VUR));
    EXPECT_EQ(arLen, 0);
    ASSERT_EQ(ud.ucUdCount, 1);
    ASSERT_EQ(ud.arSingleUdDataProjList[0].tranlen, record.size());
    EXPECT_EQ(Bytes(ud.arSingleUdDataProjList[0].trandata, ud.arSingleUdDataProjList[0].trandata + record.size()),
              Bytes(record.begin(), record.end()));

    memset(&result, 0, sizeof result);
    // A second fetch finds no result: it returns -1000 with result code 11, and both lengths and
    // the UD count are zero.
    EXPECT_EQ(front.GetUDDATA(nullptr, &result, &udLen, &ud, &arLen, nullptr), -1000) << "handed out once";
    EXPECT_EQ(result.TranResultCode, 11);
    EXPECT_EQ(udLen, 0);
    EXPECT_EQ(ud.ucUdCount, 0);
}

TEST_F(TpuAppReaderTest, EachSidePollsWithItsOwnTransaction) {
    const struct {
        uint8_t ucPlace;
        uint16_t usPolls;
        uint16_t usNever;
    } cases[] = {{1, 0x0134, 0x0135}, {2, 0x0135, 0x0134}};  // entry, exit
    char path[] = "127.0.0.1";
    ASSERT_EQ(front.OpenTpu(path, 115200, 8, 1, 'N'), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ucPlace);
        // Polling is stopped before the reader is initialised again for the next side.
        ASSERT_TRUE(front.DisablePollCard());
        INITSTRUCT_VUR in;
        memset(&in, 0, sizeof in);
        in.ReaderPlace = c.ucPlace;
        ASSERT_EQ(front.TpuInit(in), 0);  // after a poll still under way, if any: no poll comes after it
        // The counts are taken after initialisation, so only the polls made after EnablePollCard
        // are compared.
        const size_t polls = Count(c.usPolls), never = Count(c.usNever);
        ASSERT_TRUE(front.EnablePollCard());
        // The poll thread may initialise the reader again after the front end did, and pause: the clock
        // moves between commands until it polls.
        ASSERT_TRUE(AdvanceBetweenCommands([&] { return Count(c.usPolls) >= polls + 2; }));
        EXPECT_EQ(Count(c.usNever), never);
    }
}

TEST_F(TpuAppReaderTest, InitialisedFlagFollowsTheReaderServiceGoingAndComing) {
    OpenAndInit(1);
    StartPolling();
    ASSERT_TRUE(front.CheckInitSucess());

    sim.Stop();
    // Stopping the service must bring exactly one null text, and the flag turns false because the
    // status can no longer be read as 1.
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return front.Count() == baseline + 1; }, platform::testing::kEventWaitMs));
    EXPECT_EQ(front.Texts()[baseline], std::nullopt);
    EXPECT_FALSE(front.CheckInitSucess());

    // The poll thread connects again, after its pause when the service was not back yet: the clock
    // moves between commands until the reader is initialised again.
    ASSERT_TRUE(sim.Start(port));
    // After the service starts again on the same port, a second null text arrives once the reader
    // is back and initialised. That leaves exactly two texts after baseline, and the flag is true
    // again.
    ASSERT_TRUE(AdvanceBetweenCommands([&] { return front.Count() >= baseline + 2; }));
    EXPECT_EQ(front.Count(), baseline + 2);
    EXPECT_EQ(front.Texts()[baseline + 1], std::nullopt);
    EXPECT_TRUE(front.CheckInitSucess());
}
