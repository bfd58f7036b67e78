// The reader application layer over a recording reader unit: the initialisation record, the time
// stamps and fixed values it adds, the operations that never reach the unit, and the parameter and
// software synchronisation against a real database.
#include "TpuApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EnvParamAnalysis.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "PubSleDb.h"
#include "SpecParamAnalysis.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A reader unit that records what reaches it and answers as told.
class CRecordingUnit : public CTpuUnitVur {
public:
    CRecordingUnit() : CTpuUnitVur(nullptr) {}

    std::vector<std::string> calls;
    int initResult = 0;
    int infoResult = 0;
    int timeResult = 0;
    int paramListResult = 0;
    int downloadResult = 0;
    std::vector<int> downloadResults;  // per call, then downloadResult
    TPUINFO_VUR info {};
    std::vector<std::pair<unsigned short, std::string>> readerVersions;  // single-parameter answers
    std::vector<unsigned short> versionFailures;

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
    std::string lastSignText, lastSignDevice;
    struct Download {
        unsigned short id;
        std::string main, version, file;
    };
    std::vector<Download> downloads;
    std::vector<std::string> firmware;

    Bytes DeviceCode() const { return Bytes(m_szDeviceCode, m_szDeviceCode + 4); }

    int InitTpu(_INITSTRUCT_VUR st, unsigned char* pStatus) override {
        calls.push_back("InitTpu");
        lastInit = st;
        lastInitStatus = *pStatus;
        return initResult;
    }
    int GetStatus(unsigned char* pStatus) override {
        calls.push_back("GetStatus");
        *pStatus = 1;
        return 0;
    }
    int GetTpuInfo(_TPUINFO_VUR* p) override {
        calls.push_back("GetTpuInfo");
        if (infoResult == 0) *p = info;
        return infoResult;
    }
    int ResetTpu(unsigned char*) override {
        calls.push_back("ResetTpu");
        return 0;
    }
    int Fillvalue(unsigned long*, unsigned char* pTime, _REVALUEINFO_VUR st, unsigned char*, __TRANRESULT_VUR*,
                  unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) override {
        calls.push_back("Fillvalue");
        lastBcd.assign(pTime, pTime + 7);
        lastRevalue = st;
        return 0;
    }
    int IssueCard(unsigned long*, unsigned char* pTime, _SALECARD_VUR, unsigned char*, __TRANRESULT_VUR*,
                  unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) override {
        calls.push_back("IssueCard");
        lastBcd.assign(pTime, pTime + 7);
        return 0;
    }
    int SetBusinesstime(unsigned char c, unsigned long t, unsigned char*) override {
        calls.push_back("SetBusinesstime");
        lastControl = c;
        lastTime = t;
        return 0;
    }
    int SetBusinessmode(unsigned char c, unsigned short* pMode, unsigned char*) override {
        calls.push_back("SetBusinessmode");
        lastControl = c;
        lastMode = *pMode;
        return 0;
    }
    int GetTpuTime(unsigned char*) override {
        calls.push_back("GetTpuTime");
        return timeResult;
    }
    int CalculateMac(unsigned char*, unsigned char*, unsigned char*) override {
        calls.push_back("CalculateMac");
        return 0;
    }
    int ModeNotify(_MODE_Notify_VUR_ st) override {
        calls.push_back("ModeNotify");
        lastNotify = st;
        return 0;
    }
    int ReadCardData(_READ_CARD_PARAM_VUR_* p, _CARDINFO_VUR*) override {
        calls.push_back("ReadCardData");
        lastRead = *p;
        return 0;
    }
    int GetTicketPrice(_ST_QUERY_TICKET_PRICE_VUR_ q, _ST_TICKET_PRICE_INFO_VUR_*) override {
        calls.push_back("GetTicketPrice");
        lastQuery = q;
        return 0;
    }
    int EnterStation(unsigned char*, unsigned long, bool, _ENTRY_PARAM_VUR_* p, unsigned char*, __TRANRESULT_VUR*,
                     unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) override {
        calls.push_back("EnterStation");
        lastSamSn = p->ulYktSamSn;
        return 0;
    }
    int SignInAcc(unsigned int sn, unsigned char* pTime, unsigned char* pDevice, unsigned char flag) override {
        calls.push_back("SignInAcc " + std::to_string(sn) + " " + std::to_string(flag));
        lastSignText.assign(reinterpret_cast<char*>(pTime), 20);
        lastSignDevice = reinterpret_cast<char*>(pDevice);
        return 0;
    }
    int GetParamInfo(unsigned short* pType, unsigned short* pCount, _PARAINFO_VUR_*) override {
        calls.push_back("GetParamInfoList " + std::to_string(*pType));
        *pCount = static_cast<unsigned short>(readerVersions.size());
        return paramListResult;
    }
    int GetParamInfo(unsigned short id, _PARAINFO_VUR_* p) override {
        calls.push_back("GetParamInfo");
        for (unsigned short f : versionFailures)
            if (f == id) return 0x44;
        for (const auto& v : readerVersions)
            if (v.first == id) memcpy(p->ParaVer, v.second.data(), std::min(v.second.size(), sizeof p->ParaVer));
        return 0;
    }
    int ParaDownLoad(unsigned short id, const unsigned char* main, const unsigned char* ver, char* file) override {
        calls.push_back("ParaDownLoad");
        downloads.push_back({id, reinterpret_cast<const char*>(main), reinterpret_cast<const char*>(ver), file});
        if (!downloadResults.empty()) {
            const int r = downloadResults.front();
            downloadResults.erase(downloadResults.begin());
            return r;
        }
        return downloadResult;
    }
    int ExecFirmWareDownLoad(char* file) override {
        calls.push_back("ExecFirmWareDownLoad");
        firmware.push_back(file);
        return downloadResult;
    }
};

class CTestTpuApp : public CTpuApp {
public:
    using CTpuApp::CTpuApp;
    bool EnablePollCard() override { return true; }
    bool DisablePollCard() override { return true; }
};

const time_t kFixedTime = 1716193815;  // 2024-05-20 08:30:15 UTC
const Bytes kFixedBcd = {0x20, 0x24, 0x05, 0x20, 0x08, 0x30, 0x15};

class TpuAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        m_hadTz = tz != nullptr;
        if (tz) m_tz = tz;
        setenv("TZ", "UTC", 1);
        tzset();
        platform::SetWallClock(kFixedTime);
        spec.SetSpecParamValue(DEVICE_CODE, "0301A001");
        spec.SetSpecParamValue(STATION_CODE, "0301");
        spec.SetSpecParamValue(DEVICE_TYPE, "4");
        spec.SetSpecParamValue(DEVICE_SUB_TYPE, "0");
        spec.SetSpecParamValue(IS_TEST_MODE, "0");
        env.SetEnvParamValue(PARAM_ENV_TPU_ANTENNAMARK, 1);
        app.SetTpuUnitInstance(&unit);
    }
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    platform::testing::DrivenClock clock;
    cSpecParamAnalysis spec;
    cEnvParamAnalysis env;
    CLogOper log;
    CRecordingUnit unit;
    CTestTpuApp app {&log, nullptr, nullptr, nullptr, &spec, &env, nullptr};
    bool m_hadTz = false;
    std::string m_tz;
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
    EXPECT_EQ(unit.calls, (std::vector<std::string>{"InitTpu", "GetStatus", "GetTpuInfo"}));
    EXPECT_EQ(unit.lastInitStatus, 0xFF);

    const INITSTRUCT_VUR& r = unit.lastInit;
    EXPECT_EQ(r.DelayTime, 1u) << "environment parameter 90 unset";
    Bytes device(24, 0);
    device[0] = 0x03;
    device[1] = 0x01;
    device[2] = 0xA0;
    device[3] = 0x01;
    device[10] = 0x77;
    EXPECT_EQ(Bytes(r.DeviceCode, r.DeviceCode + 24), device);
    EXPECT_EQ(r.DeviceType, 4);
    EXPECT_EQ(r.DeviceSubType, 0);
    EXPECT_EQ(Bytes(r.StationPLInfo, r.StationPLInfo + 4), (Bytes{0x03, 0x01, 0x00, 0x00}));
    EXPECT_EQ(r.BomShiftID[0], 0x11);
    EXPECT_EQ(Bytes(r.AgentCode, r.AgentCode + 4), Bytes(4, 0));
    EXPECT_EQ(r.OperationDate[3], 0x22);
    EXPECT_EQ(Bytes(r.CurrentDate, r.CurrentDate + 4), Bytes(kFixedBcd.begin(), kFixedBcd.begin() + 4));
    EXPECT_EQ(r.DeviceTestMode, 0);
    EXPECT_EQ(r.ReaderPlace, 2);
    EXPECT_EQ(r.ErrFareCtrMax, 4);
    EXPECT_EQ(r.WaitTimeForCardWR, 30);
    EXPECT_EQ(r.RetryTimesForCardWR, 8);
    EXPECT_EQ(r.AntennaConfig, 1);
}

TEST_F(TpuAppTest, InitialisationRecordWithValuesMissingOrSet) {
    cSpecParamAnalysis sparse;  // no device code, no device type
    sparse.SetSpecParamValue(STATION_CODE, "12345678AB");  // only the first 8 digits count
    env.SetEnvParamValue(PARAM_ENV_TPU_POLL_DELAY_NUM, 25);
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
        unit.calls.clear();
        unit.initResult = c.init;
        unit.infoResult = c.info;
        app.SetInitSucess(true);
        INITSTRUCT_VUR in;
        memset(&in, 0, sizeof in);
        EXPECT_EQ(app.TpuInit(in), c.want);
        EXPECT_FALSE(app.CheckInitSucess());
        EXPECT_EQ(unit.calls, c.calls);
    }
}

TEST_F(TpuAppTest, ForwardedCallsCarryTimeStampsAndFixedValues) {
    _REVALUEINFO_VUR revalue;
    memset(&revalue, 0, sizeof revalue);
    revalue.PayMethed = 2;
    revalue.Period = 30;
    revalue.ProductType = 9;
    revalue.Amount = 500;
    unsigned long serial = 0;
    EXPECT_EQ(app.Fillvalue(&serial, revalue, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(unit.lastRevalue.PayMethed, PAY_METHOD_CASH);
    EXPECT_EQ(unit.lastRevalue.Period, 365u);
    EXPECT_EQ(unit.lastRevalue.ProductType, 0);
    EXPECT_EQ(unit.lastRevalue.Amount, 500u);
    EXPECT_EQ(unit.lastBcd, kFixedBcd);

    _SALECARD_VUR sale;
    memset(&sale, 0, sizeof sale);
    unit.lastBcd.clear();
    app.IssueCard(&serial, sale, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(unit.lastBcd, kFixedBcd) << "the time goes right after the serial number";

    EXPECT_TRUE(app.DelayTimeSetup(5));
    EXPECT_EQ(unit.lastControl, 16);
    EXPECT_EQ(unit.lastTime, 300u);
    EXPECT_TRUE(app.SetBusinessMode(true, 7));
    EXPECT_EQ(unit.lastControl, TPU_MODE_CONTROL_CODE_SET);
    EXPECT_EQ(unit.lastMode, 7);
    EXPECT_TRUE(app.SetBusinessMode(false, 7));
    EXPECT_EQ(unit.lastControl, TPU_MODE_CONTROL_CODE_RELIEVE);

    _MODE_Notify_VUR_ notify;
    memset(&notify, 0xEE, sizeof notify);
    app.ModeNotify(notify);
    EXPECT_EQ(Bytes(unit.lastNotify.Time, unit.lastNotify.Time + 7), kFixedBcd);
    EXPECT_EQ(unit.lastNotify.ModeCode, 0xEE);

    _READ_CARD_PARAM_VUR_ read;
    memset(&read, 0, sizeof read);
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

    EXPECT_EQ(app.ResetTpu(), 0);
    EXPECT_EQ(unit.DeviceCode(), (Bytes{0x03, 0x01, 0xA0, 0x01}));

    EXPECT_EQ(app.SignInAcc(), 0);
    EXPECT_EQ(unit.calls.back(), "SignInAcc 0 0");
    EXPECT_EQ(unit.lastSignText, std::string("20240520083015") + std::string(6, '\0'));
    EXPECT_EQ(unit.lastSignDevice, "0301A001");
}

TEST_F(TpuAppTest, RefusedAndIdleOperationsNeverReachTheUnit) {
    unsigned char mac[8];
    EXPECT_EQ(app.GetTpuTime(nullptr), 1);
    EXPECT_NE(app.CalculateMac(nullptr, mac, mac), 0);
    EXPECT_TRUE(app.Hours24Setup(true));
    EXPECT_EQ(app.Unblock(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(app.ReverseTicket(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(app.CancelAutoTopUp(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(app.ReplaceUsedCard(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(app.GetInstance(3), 1);
    EXPECT_TRUE(unit.calls.empty());

    unsigned char t[7];
    EXPECT_EQ(app.GetTpuTime(t), 0);
    unit.timeResult = 0x23;
    EXPECT_EQ(app.GetTpuTime(t), 1);
}

TEST_F(TpuAppTest, WithoutAUnitEveryCallFailsCleanly) {
    CTestTpuApp bare(&log, nullptr, nullptr, nullptr, &spec, &env, nullptr);
    const int kFail = static_cast<int>(0x80000000u);
    INITSTRUCT_VUR in;
    memset(&in, 0, sizeof in);
    EXPECT_EQ(bare.TpuInit(in), kFail);
    EXPECT_FALSE(bare.CheckInitSucess());
    EXPECT_EQ(bare.ResetTpu(), kFail);
    EXPECT_EQ(bare.Abort(), kFail);
    EXPECT_EQ(bare.GetUDDATA(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), kFail);
    EXPECT_FALSE(bare.DelayTimeSetup(1));
    EXPECT_FALSE(bare.SetTpuTime(nullptr));
    unsigned char t[7];
    EXPECT_EQ(bare.GetTpuTime(t), 1);
    char path[] = "127.0.0.1";
    EXPECT_EQ(bare.OpenTpu(path, 0, 0, 0, 'N'), kFail);
    bare.Beep();
}

// ---- parameter and software synchronisation ----------------------------------------------------

namespace {

class TpuAppSyncTest : public TpuAppTest {
protected:
    void SetUp() override {
        TpuAppTest::SetUp();
        ASSERT_EQ(db.InitDb(root.Afc("Data/sledb.db").c_str(), true, false), 0);
        Exec("create table PARAM_VERSION_CURRENT (ParamId text, savefilepath text, savefilename text, "
             "innerversion text, innersubversion text, dependversion text);"
             "create table PARAM_EFFECTIVE_TYPE (Param_id text, IS_TPU_USED integer);");
    }
    void TearDown() override {
        db.CloseDb();
        TpuAppTest::TearDown();
    }
    void Exec(const std::string& sql) {
        char err[256] = {0};
        ASSERT_EQ(db.Execute(sql.c_str(), err), 0) << err;
    }
    void AddParam(const char* id, const char* main, const char* version, bool tpuUsed = true) {
        Exec(std::string("insert into PARAM_VERSION_CURRENT values ('") + id + "', '/data/param', 'PRM." + id + "', '" +
             main + "', '" + version + "', '');" + "insert into PARAM_EFFECTIVE_TYPE values ('" + id + "', " +
             (tpuUsed ? "1" : "0") + ");");
    }
    platform::testing::TempRoot root;
    PubSleDb db;
    CTestTpuApp syncApp {&log, nullptr, &db, nullptr, &spec, &env, nullptr};
};

}  // namespace

TEST_F(TpuAppSyncTest, SingleParameterPush) {
    syncApp.SetTpuUnitInstance(&unit);
    AddParam("04A1", "M1", "V20240101");
    AddParam("0016", "APP", "105");  // the software package is never a parameter
    EXPECT_EQ(syncApp.DownloadParamFile(0x04a1), 0);
    ASSERT_EQ(unit.downloads.size(), 1u);
    EXPECT_EQ(unit.downloads[0].id, 0x04A1);
    EXPECT_EQ(unit.downloads[0].main, "M1");
    EXPECT_EQ(unit.downloads[0].version, "V20240101");
    EXPECT_EQ(unit.downloads[0].file, "/data/param/PRM.04A1");
    EXPECT_EQ(static_cast<unsigned>(syncApp.DownloadParamFile(0x0016)), 0x80000000u);
    EXPECT_EQ(static_cast<unsigned>(syncApp.DownloadParamFile(0x0999)), 0x80000000u);
    unit.downloadResult = 0x55;
    EXPECT_EQ(syncApp.DownloadParamFile(0x04a1), 0x55);
}

TEST_F(TpuAppSyncTest, AllParametersPushStopsAtTheFirstFailure) {
    syncApp.SetTpuUnitInstance(&unit);
    AddParam("0401", "M1", "A");
    AddParam("0402", "M2", "B");
    AddParam("0403", "M3", "C");
    AddParam("0404", "M4", "D", false);  // not used by the readers
    EXPECT_EQ(syncApp.DownloadParamFile(), 0);
    ASSERT_EQ(unit.downloads.size(), 3u);
    EXPECT_EQ(unit.downloads[1].id, 0x0402);
    EXPECT_EQ(unit.downloads[1].main, "M2");
    EXPECT_EQ(unit.downloads[1].version, "B");

    unit.downloads.clear();
    unit.downloadResults = {0, 9};
    EXPECT_EQ(syncApp.DownloadParamFile(), 9);
    EXPECT_EQ(unit.downloads.size(), 2u);
}

TEST_F(TpuAppSyncTest, ParametersAreComparedOverFourteenCharacters) {
    syncApp.SetTpuUnitInstance(&unit);
    AddParam("0401", "M1", "20240101000000AAA");  // equal in the first 14 characters
    AddParam("0402", "M2", "0");                  // "0" then zero bytes against "00"
    AddParam("0403", "M3", "V2");                 // the reader cannot report it
    AddParam("0405", "M5", "NEW");
    unit.readerVersions = {{0x0401, "20240101000000BBB"}, {0x0402, "00"}, {0x0405, "OLD"}};
    unit.versionFailures = {0x0403};
    EXPECT_EQ(syncApp.SynTpuParamByCompareVersion(), 0) << "the last row was pushed";
    ASSERT_EQ(unit.downloads.size(), 2u);
    EXPECT_EQ(unit.downloads[0].id, 0x0402);
    EXPECT_EQ(unit.downloads[1].id, 0x0405);
    EXPECT_EQ(unit.downloads[1].version, "NEW");

    unit.paramListResult = 3;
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
        memset(&unit.info, 0, sizeof unit.info);
        snprintf(unit.info.SoftWareVer, sizeof unit.info.SoftWareVer, "%s", c.reader);
        EXPECT_EQ(syncApp.SynTpuSoftwareByCompareVersion(), 0) << c.reader;
        EXPECT_EQ(unit.firmware.size(), c.pushes) << c.reader;
        if (c.pushes) {
            EXPECT_EQ(unit.firmware[0], "/data/app/TPU.APP");
        }
    }
    unit.infoResult = 0x31;
    EXPECT_EQ(syncApp.SynTpuSoftwareByCompareVersion(), 0x31);
    unit.firmware.clear();
    EXPECT_EQ(syncApp.ExecFirmWareDownLoad(), 0) << "pushed without comparing";
    EXPECT_EQ(unit.firmware.size(), 1u);
}
