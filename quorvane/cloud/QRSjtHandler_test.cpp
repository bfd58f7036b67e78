// The single-journey QR ticket check with the test keys under a scratch data root, QR business rules
// set by hand, its result store against the QR ticket service simulator ("qr") and the driven clocks;
// and the cloud gate service starting it with QR ticket support on, over the reader parameter fixtures.
#include "QRSjtHandler.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "CloudAGService.h"
#include "CloudAGServiceTesting.h"
#include "GzBizParameter.h"
#include "LogOper.h"
#include "ParamTesting.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "PubSleByteTrans.h"
#include "QRSJTResultProcess.h"
#include "QRSjtHandlerTesting.h"
#include "SoapSim.h"
#include "SoapSimTestClient.h"
#include "SpecParamAnalysis.h"
#include "StanderParamAnalysis.h"
#include "TicketProcess.h"
#include "TpuVurRecords.h"

using qrsjt_testing::CScriptedRules;
using qrsjt_testing::MakeCode;
using qrsjt_testing::ST_TICKET;

namespace {

const time_t kNow = 1718000000;  // 2024-06-10 14:13:20 in the fixtures' zone (CST-8)
const char* const kAcceptedCode = "QvlcwuOG4K5V8iSc76qx1Q==RtmqfwQOjf0iKMb0/FLOtQ==";
const char* const kCallerText = "set by the caller";
const uint8_t kUdFill = 0x33;

// Keeps the exact n bytes, embedded zeros included, so EXPECT_EQ compares raw record bytes and not
// C strings.
std::string Bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The text of the first element of that name in a body ("" when absent).
std::string Field(const std::string& strBody, const std::string& strName) {
    // Goes to the cloud tests' monitor-record helper, so the tests read SOAP bodies the same way
    // there and here.
    return cloudtest::CDeviceMonitorRecord::Field(strBody, strName);
}

// Lists the regular files in strDir whose names begin "QRSjt.", the handler's result files. A
// directory that cannot be opened gives an empty set, so counts before and after a check compare
// as equal.
std::set<std::string> ResultFiles(const std::string& strDir) {
    std::set<std::string> names;
    if (DIR* pDir = opendir(strDir.c_str())) {
        while (const dirent* p = readdir(pDir))
            if (p->d_type == DT_REG && strncmp(p->d_name, "QRSjt.", 6) == 0) names.insert(p->d_name);
        closedir(pDir);
    }
    return names;
}

// One check's outputs; the caller's records start with patterns so that untouched fields show.
struct ST_CHECK {
    // The handler's return: 0 for a pass, otherwise the refusal number the tests expect, such as
    // 10, 20, 40 or 90.
    int iRet;
    TRANRESULT_VUR stResult;
    ST_TPU_ERROR_INFO stError;
    ST_UD_DATA_VUR stUd;
};

// Fills every output with a pattern the check would not write. That is 0x5A in the result, -7 in
// both error numbers, the caller's text, kUdFill in the usage data, category 7 and count 0. A test
// can then tell the fields the check wrote from those it left alone.
void PrepareOutputs(ST_CHECK* pc) {
    pc->iRet = -12345;
    memset(&pc->stResult, 0x5A, sizeof pc->stResult);
    // Terminates CardNo so EXPECT_STREQ stays inside the array even when the check never writes
    // the card number.
    pc->stResult.CardNo[63] = '\0';
    memset(&pc->stError, 0, sizeof pc->stError);
    pc->stError.iLastError = pc->stError.iVurLastError = -7;
    strcpy(pc->stError.szErrorInfo, kCallerText);
    memset(&pc->stUd, kUdFill, sizeof pc->stUd);
    // A pass keeps category 7 and sets the count to 1, while a refusal leaves count 0; both are
    // asserted later.
    pc->stUd.ucUdCategoryProj = 7;
    pc->stUd.ucUdCount = 0;
}

// Runs one gate check with the code's length passed on its own, a channel of 1 and zeroed order
// buffers, and returns the outputs together with the handler's return.
ST_CHECK RunCheck(CQRSjtHandler* pHandler, bool bEntry, const std::string& strCode) {
    ST_CHECK c;
    PrepareOutputs(&c);
    // Copies the code into a writable buffer with a terminator, so an empty code still hands the
    // handler a valid pointer.
    std::vector<char> text(strCode.begin(), strCode.end());
    text.push_back('\0');
    int iChannel = 1;
    char caOrderNo[256] = {0}, caOrderToken[1024] = {0};
    c.iRet = pHandler->ExecuteGateTransaction(bEntry, static_cast<int>(strCode.size()), text.data(), &iChannel,
                                              caOrderNo, caOrderToken, &c.stResult, &c.stError, &c.stUd);
    return c;
}

// The gate's codes as the tests' station 0312 has them, and the QR ticket service at strUrl.
void SetGateCodes(const std::string& strUrl) {
    // Clears first, so codes left by an earlier test or by the cloud service test cannot leak into
    // this one.
    g_SpecParam.Clear();
    // Station "0312" is what the handler turns into the card station bytes 03 12 (checked in the
    // cloud service test).
    g_SpecParam.UpdateParamValueToMapList(STATION_CODE, "0312");
    g_SpecParam.UpdateParamValueToMapList(LINE_CODE, "03");
    g_SpecParam.UpdateParamValueToMapList(DEVICE_CODE, "0312010501");
    g_SpecParam.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_CITY_CODE, "4401");
    // Points the handler's service client at the simulator, so every upload and status query lands
    // in m_Sim.Requests().
    g_SpecParam.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER, strUrl.c_str());
}

// A check that waits on the driven clock for a newer state: run on its own thread while the clock moves
// a millisecond at a time.
ST_CHECK FinishDriven(platform::testing::DrivenClock& clock, std::future<ST_CHECK>& f) {
    // Polls the future and, each time it is not ready, moves the driven clock on by 1 ms. A check
    // waiting on that clock therefore sees time pass only while this loop runs. The expectation
    // fails if kEventWaitMs of real time goes by first.
    EXPECT_TRUE(platform::testing::WaitUntil(
        [&] {
            if (f.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
            clock.Advance(1);
            return false;
        },
        platform::testing::kEventWaitMs));
    // Even after a timed-out wait, get() blocks until the check returns, so the result is always
    // that of a finished check.
    return f.get();
}

// Runs the check on its own thread, because a check that waits on the driven clock would block
// forever if the same thread had to move the clock. The lambda's references stay valid because
// FinishDriven calls get() before this function returns.
ST_CHECK RunDriven(platform::testing::DrivenClock& clock, CQRSjtHandler* pHandler, bool bEntry,
                   const std::string& strCode) {
    std::future<ST_CHECK> f =
        std::async(std::launch::async, [&] { return RunCheck(pHandler, bEntry, strCode); });
    return FinishDriven(clock, f);
}

// The 7 BCD bytes of a local time, worked out here.
std::string Bcd7(time_t t) {
    // Works the time out independently of the handler's Time_t_to_BCD. For kNow in CST-8 it gives
    // 20 24 06 10 14 13 20, the bytes the routines test expects from that function.
    struct tm stTm = {};
    localtime_r(&t, &stTm);
    const int v[7] = {(stTm.tm_year + 1900) / 100, (stTm.tm_year + 1900) % 100, stTm.tm_mon + 1, stTm.tm_mday,
                      stTm.tm_hour, stTm.tm_min, stTm.tm_sec};
    std::string s;
    // Each value becomes two BCD digits in one byte, e.g. 24 gives (2 << 4) | 4 = 0x24; values
    // must be 0 to 99.
    for (int x : v) s.push_back(static_cast<char>(((x / 10) << 4) | (x % 10)));
    return s;
}

// Reads a little-endian 32-bit amount from a usage record, e.g. bytes 90 01 00 00 give 400 (a fare
// at offset 73 or 160).
int32_t Le32(const uint8_t* p) {
    // The top byte is widened to unsigned before the 24-bit shift, so a byte of 0x80 or more does
    // not shift into an int's sign bit.
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Each test gets a scratch root, a QR service simulator, a driven clock, the CST-8 zone, the gate
// codes of station 0312, the test keys and a handler from Make.
class QRSjtHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The log lives under the scratch root; tests search it through Log() for the handler's
        // own messages.
        m_Log.SetConfigureFile(m_Root.Afc("Config/SLELog.ini").c_str(), "qrsjt", m_Root.Afc("Log/qrsjt.log").c_str(),
                               10485760, 10, "DEBUG");
        // Port 0 lets the simulator take a free port, read back with Port() to build the URL.
        ASSERT_EQ(m_Sim.Start(0), 0);
        // With every status query failing, no service state can arrive and change a check's
        // outcome behind the test's back.
        Script("getQRTicketData", "fault=Server");  // no newer states unless a test scripts them
        m_strUrl = "http://127.0.0.1:" + std::to_string(m_Sim.Port()) + m_Sim.Service()->pszPath;
        // The wall clock is set before the handler is made, so the handler's "now" and the times
        // in Ticket() agree to the second.
        platform::SetWallClock(kNow);
        SetGateCodes(m_strUrl);
        // The handler files its results in Data/tran_data (see TranData); the directory and its
        // sended subdirectory must exist before it starts.
        ASSERT_EQ(platform::MakeDirs(m_Root.Afc("Data/tran_data/sended")), 0);
        // Installed before Make, because Init loads the keys; the no-key test removes these files
        // to see Init go on without them.
        qrsjt_testing::InstallKeys(m_Root);
        m_pHandler = Make();
    }
    void TearDown() override {
        qrsjt_testing::ReleaseHandler(m_pHandler);
        m_Sim.Stop();
        // The gate codes live in the global g_SpecParam, so they are cleared to keep the next test
        // from inheriting them.
        g_SpecParam.Clear();
    }

    // A started handler on the fixture's rules; checks do not wait for a newer state unless a test
    // sets the wait. Unless the test talks to the service, the store's threads are stopped again at
    // once, so that what the check hands to the store stays in its lists.
    CQRSjtHandler* Make() {
        // A failing Init still leaves a usable handler. Its result is only recorded in
        // m_iInitResult, which the key and rules tests assert.
        CQRSjtHandler* p = new CQRSjtHandler(&m_Log, &g_SpecParam);
        m_iInitResult = p->Init(&m_Rules);
        // A wait of 0 means a check takes the local state as it finds it; tests about newer states
        // set m_iLocalResultWaitMs again.
        p->m_iLocalResultWaitMs = 0;
        // m_bLive is set in the live fixture's constructor, before SetUp calls Make, so the choice
        // is known here.
        if (!m_bLive) p->pResultProcess->StopThreads();
        return p;
    }

    // A ticket of station 0312 with 500, handled 10 minutes ago, its code made now.
    static ST_TICKET Ticket(uint32_t id, int status) {
        // The block byte 5 is the balance in hundreds, so 500 (the routines test reads 0xFF as
        // 25500). Handled 600 s before kNow gives 1717999400, the HANDLE_DATE the accepted-code
        // test expects.
        return ST_TICKET{id, status, {0x03, 0x12}, 5, static_cast<int32_t>(kNow - 600), static_cast<int32_t>(kNow)};
    }
    ST_CHECK Check(bool bEntry, const std::string& strCode) { return RunCheck(m_pHandler, bEntry, strCode); }
    // bRsa picks the 196-character RSA-signed form; otherwise MakeCode gives the 48-character
    // DES-signed form.
    ST_CHECK Check(bool bEntry, const ST_TICKET& t, bool bRsa = false) { return Check(bEntry, MakeCode(t, bRsa)); }

    std::string TranData() const { return m_Root.Afc("Data/tran_data"); }
    // The result file of a passage of that ticket, decoded; false when there is none.
    bool FiledPassage(uint32_t id, ST_QRCodeSjtTxnData* pTxn) const {
        // Names run "QRSjt.<station>.<id>.<time>.dat". The trailing dot keeps ticket 100 from
        // matching the file of ticket 1001.
        const std::string strPrefix = "QRSjt.0312." + std::to_string(id) + ".";
        for (const std::string& name : ResultFiles(TranData())) {
            if (name.compare(0, strPrefix.size(), strPrefix) != 0) continue;
            const std::string bytes = platform::testing::ReadWholeFile(TranData() + "/" + name);
            // Returns on the first matching file, so a ticket with two passages would be judged by
            // whichever the sorted set lists first.
            return DecodeQRSjtTxnData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), pTxn);
        }
        return false;
    }
    // The local state of a ticket, or a state with id 0.
    ST_QRCodeSjtData Stored(uint32_t id) {
        // Zeroed, so an absent ticket reads as QR_SJT_ID 0, which the tests use to mean "not
        // kept".
        ST_QRCodeSjtData st;
        memset(&st, 0, sizeof st);
        CQRSJTResultProcess* pStore = m_pHandler->pResultProcess;
        // The lookup runs under the store's map mutex, and the record is copied before unlocking
        // so a store thread cannot change it mid-read.
        pthread_mutex_lock(&pStore->m_hMapMutex);
        if (const ST_QRCodeSjtData* p = pStore->GetLocalResult(static_cast<int>(id))) st = *p;
        pthread_mutex_unlock(&pStore->m_hMapMutex);
        return st;
    }
    // Counts the uploads waiting in the store's list under its own mutex; with the threads
    // stopped, nothing leaves that list.
    size_t QueuedUploads() {
        CQRSJTResultProcess* pStore = m_pHandler->pResultProcess;
        pthread_mutex_lock(&pStore->m_hMutex);
        const size_t n = pStore->m_SendServerList.size();
        pthread_mutex_unlock(&pStore->m_hMutex);
        return n;
    }
    // The ticket ids of the status queries waiting.
    std::multiset<uint32_t> QueuedQueries() {
        std::multiset<uint32_t> ids;
        CQRSJTResultProcess* pStore = m_pHandler->pResultProcess;
        pthread_mutex_lock(&pStore->m_hReqMutex);
        // The list holds pointers into the store's records, read only while m_hReqMutex is held.
        for (const ST_QRCodeSjtData* p : pStore->m_ServerStatusReqList) ids.insert(p->QR_SJT_ID);
        pthread_mutex_unlock(&pStore->m_hReqMutex);
        return ids;
    }
    // Gives the request bodies of one operation, in the order the simulator received them, with
    // the SOAP envelope stripped by soapsimtest::Body.
    std::vector<std::string> Bodies(const std::string& strOperation) const {
        std::vector<std::string> v;
        for (const ST_SOAP_SIM_REQUEST& r : m_Sim.Requests())
            if (r.strOperation == strOperation) v.push_back(soapsimtest::Body(r.strBody));
        return v;
    }
    // Whether the simulator comes to see a request of that operation whose "id" is the ticket's.
    bool SimSees(const std::string& strOperation, uint32_t id) {
        return platform::testing::WaitUntil(
            [&] {
                for (const std::string& b : Bodies(strOperation))
                    if (Field(b, "id") == std::to_string(id)) return true;
                return false;
            },
            platform::testing::kEventWaitMs);
    }
    // Returns the first matching body, or "" so that Field on it also gives "".
    std::string Body(const std::string& strOperation, uint32_t id) const {
        for (const std::string& b : Bodies(strOperation))
            if (Field(b, "id") == std::to_string(id)) return b;
        return "";
    }
    std::string Log() const { return platform::testing::ReadWholeFile(m_Root.Afc("Log/qrsjt.log")); }
    // An ASSERT in a void helper only returns from the helper, so a bad script fails the test but
    // the test body keeps running.
    void Script(const std::string& strOperation, const std::string& strScript) {
        std::string problem;
        ASSERT_EQ(m_Sim.SetScript(strOperation, strScript, &problem), 0) << problem;
    }

    // The refusal's transaction result: amounts unchanged, the result in both error numbers, the text kept.
    static void ExpectRefusalFields(const ST_CHECK& c) {
        EXPECT_EQ(c.stResult.AfterAmount, c.stResult.BeforAmount);
        EXPECT_EQ(c.stResult.TransValue, 0);
        EXPECT_EQ(c.stResult.TpuErrorCode, c.iRet);
        EXPECT_EQ(c.stResult.TpuDetailErrorCode, c.iRet);
        EXPECT_EQ(c.stError.iLastError, c.iRet);
        EXPECT_EQ(c.stError.iVurLastError, c.iRet);
        EXPECT_STREQ(c.stError.szErrorInfo, kCallerText);
        EXPECT_EQ(c.stUd.ucUdCount, 0);
        EXPECT_EQ(c.stUd.arSingleUdDataProjList[0].TranType, kUdFill);
    }

    // Members build in order, so the zone is set before the root, clock and simulator, and is
    // restored only after they are gone.
    platform::testing::ScopedTimeZone m_Tz{"CST-8"};
    platform::testing::TempRoot m_Root;
    platform::testing::DrivenClock m_Clock;
    CLogOper m_Log;
    CSoapSimServer m_Sim{"qr"};
    std::string m_strUrl;
    CScriptedRules m_Rules;
    bool m_bLive = false;  // the store's threads run (QRSjtHandlerLiveTest)
    // -99 stays until Make runs Init, so a test that never made a handler cannot pass an Init
    // check by chance.
    int m_iInitResult = -99;
    CQRSjtHandler* m_pHandler = nullptr;
};

// The same with the store's four threads running against the simulator.
class QRSjtHandlerLiveTest : public QRSjtHandlerTest {
  protected:
    // Runs before SetUp, so Make leaves the store's threads running against the simulator.
    QRSjtHandlerLiveTest() { m_bLive = true; }
};

}  // namespace

// ---- the free routines --------------------------------------------------------------------------------

TEST(QRSjtHandlerRoutines, TicketBlockStationCodeAndBcdTime) {
    // Time_t_to_BCD uses local time, so the expected bytes hold only in CST-8.
    platform::testing::ScopedTimeZone tz("CST-8");
    // Every field at an extreme: id above 2^31, state BCD 99, balance 255 x 100, times with the top bit.
    const unsigned char block[16] = {0xF0, 0x01, 0xE2, 0x40, 0x99, 0x04, 0x15, 0xFF,
                                     0x66, 0x66, 0x97, 0x28, 0x80, 0x00, 0x00, 0x01};
    ST_QRCodeSjtData st;
    // The 0xEE fill shows which fields Buf2stSjtData wrote. Worked from the block: the id is bytes
    // 0-3 big-endian, the status byte 4 is BCD, the station is bytes 5-6, byte 7 is the balance in
    // hundreds, and the handle date and timestamp are big-endian in bytes 8-11 and 12-15.
    memset(&st, 0xEE, sizeof st);
    Buf2stSjtData(block, &st);
    EXPECT_EQ(st.QR_SJT_ID, 0xF001E240u);
    EXPECT_EQ(st.SQ_SJT_STATUS, 99);
    EXPECT_EQ(st.HANDLE_STATION_CODE[0], 0x04);
    EXPECT_EQ(st.HANDLE_STATION_CODE[1], 0x15);
    EXPECT_EQ(st.SQ_SJT_BALANCE, 25500);
    EXPECT_EQ(st.HANDLE_DATE, 1717999400);
    EXPECT_EQ(st.TIMESTAMP, static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(static_cast<unsigned char>(st.SIGNATURE[0]), 0xEE);  // left as it was

    struct Case {
        const char* code;
        unsigned char b0, b1;
        const char* cut;
    };
    // Digits are read as hex pairs in either case. "68120" is cut in place to "6812", while "" and
    // "03" fill the missing bytes with 0 and are left as given.
    const Case cases[] = {{"0312", 0x03, 0x12, "0312"}, {"68120", 0x68, 0x12, "6812"}, {"0a1F", 0x0A, 0x1F, "0a1F"},
                          {"", 0x00, 0x00, ""}, {"03", 0x03, 0x00, "03"}};
    for (const Case& c : cases) {
        char sz[64] = {0};
        strcpy(sz, c.code);
        unsigned char aby[2] = {0xEE, 0xEE};
        ConvertStationCodeToCardCode(sz, aby);
        EXPECT_EQ(aby[0], c.b0) << c.code;
        EXPECT_EQ(aby[1], c.b1) << c.code;
        EXPECT_STREQ(sz, c.cut);
    }

    // The eighth byte keeps 0xEE, which shows Time_t_to_BCD writes exactly seven bytes.
    unsigned char bcd[8] = {0, 0, 0, 0, 0, 0, 0, 0xEE};
    Time_t_to_BCD(kNow, bcd);
    EXPECT_EQ(Bytes(bcd, 8), Bytes(reinterpret_cast<const uint8_t*>("\x20\x24\x06\x10\x14\x13\x20\xEE"), 8));
}

// ---- the code and its signature -----------------------------------------------------------------------

TEST_F(QRSjtHandlerLiveTest, TheKnownCodeEntersAndIsUploadedAndOneChangedSignatureCharacterLeavesNoTrace) {
    EXPECT_EQ(m_iInitResult, 0);
    const ST_CHECK c = Check(true, kAcceptedCode);
    ASSERT_EQ(c.iRet, 0);
    EXPECT_EQ(c.stResult.TranResultCode, 0);
    EXPECT_STREQ(c.stResult.CardNo, "00123456");
    EXPECT_EQ(c.stResult.CardPhysicaltype, 201);
    EXPECT_EQ(c.stResult.CardType, 201);
    EXPECT_EQ(c.stResult.ProductyType, 257);
    EXPECT_EQ(c.stResult.emVurProductIssuerId, 0);
    EXPECT_EQ(c.stResult.emVurProductyCategory, EM_VUR_PRODUCTY_CATEGORY_PURSE);
    EXPECT_EQ(c.stResult.PassengerType, 1);
    EXPECT_EQ(c.stResult.GroupAuthCount, 1);
    EXPECT_EQ(c.stResult.HighBlacklist, 0);
    EXPECT_EQ(c.stResult.ucBlockFlag, 0);
    EXPECT_EQ(c.stResult.BeforAmount, 500);
    EXPECT_EQ(c.stResult.AfterAmount, 500);
    EXPECT_EQ(c.stResult.TransValue, 0);
    EXPECT_EQ(c.stResult.TpuErrorCode, 0);
    EXPECT_EQ(c.stError.iLastError, 0);
    EXPECT_STREQ(c.stError.szErrorInfo, kCallerText);
    // Fields the check does not write keep the caller's bytes.
    EXPECT_EQ(c.stResult.TicketUsedCount, 0x5A5A5A5A);
    EXPECT_EQ(static_cast<uint8_t>(c.stResult.Reserved[0]), 0x5A);
    EXPECT_EQ(c.stResult.usProductySubType, 0x5A5A);

    // The entry record "53" with price 0.
    EXPECT_EQ(c.stUd.ucUdCount, 1);
    EXPECT_EQ(c.stUd.ucUdCategoryProj, 7);
    const ST_SINGLE_UD_DATA_VUR& ud = c.stUd.arSingleUdDataProjList[0];
    // An entry record is 168 bytes long and an exit record 212 (see the state table test).
    EXPECT_EQ(ud.tranlen, 168);
    EXPECT_EQ(Bytes(ud.trandata, 2), "53");
    // The price sits little-endian at offset 73, and it is 0 for an entry.
    EXPECT_EQ(Le32(ud.trandata + 73), 0);
    // Only one record was written; the second slot still holds the caller's fill.
    EXPECT_EQ(c.stUd.arSingleUdDataProjList[1].TranType, kUdFill);

    // The new state 4, filed, kept and uploaded as an entry.
    ST_QRCodeSjtTxnData stTxn;
    ASSERT_TRUE(FiledPassage(123456, &stTxn));
    EXPECT_TRUE(stTxn.bEntry);
    EXPECT_EQ(stTxn.emTxnResultCode, 0);
    // stCardData keeps the block as the code carried it, and stTxnData holds the new state written
    // by the passage.
    EXPECT_EQ(stTxn.stCardData.SQ_SJT_STATUS, EM_SQ_SJT_STATUS_SALE);
    EXPECT_EQ(stTxn.stCardData.HANDLE_DATE, 1717999400);
    EXPECT_EQ(std::string(stTxn.stCardData.SIGNATURE, 24), "RtmqfwQOjf0iKMb0/FLOtQ==");
    EXPECT_EQ(stTxn.stTxnData.SQ_SJT_STATUS, EM_SQ_SJT_STATUS_ENTRY);
    EXPECT_EQ(stTxn.stTxnData.HANDLE_DATE, kNow);
    EXPECT_EQ(stTxn.stTxnData.TIMESTAMP, kNow);
    EXPECT_EQ(stTxn.stTxnData.SQ_SJT_BALANCE, 500);
    EXPECT_EQ(std::string(stTxn.stTxnData.SIGNATURE, 24), "RtmqfwQOjf0iKMb0/FLOtQ==");
    EXPECT_EQ(Stored(123456).SQ_SJT_STATUS, EM_SQ_SJT_STATUS_ENTRY);
    // The store's threads upload on their own, so the test waits for the simulator to see the
    // notice.
    ASSERT_TRUE(SimSees("qrStatusUpdateNotice", 123456));
    const std::string strUpload = Body("qrStatusUpdateNotice", 123456);
    EXPECT_EQ(Field(strUpload, "sjtStatus"), "04");
    EXPECT_EQ(Field(strUpload, "trxType"), "01");
    EXPECT_EQ(Field(strUpload, "trxAmount"), "0");

    // Character 24 changed: refused with 10, the block never read, nothing handed to the store.
    std::string strBad = kAcceptedCode;
    // Guards the fixture, so that the edit below really changes a character.
    ASSERT_EQ(strBad[24], 'R');
    strBad[24] = 'S';
    // The file count is taken before the bad code, so a stray result file from the refusal would
    // show.
    const size_t nFiles = ResultFiles(TranData()).size();
    const ST_CHECK bad = Check(true, strBad);
    EXPECT_EQ(bad.iRet, 10);
    EXPECT_EQ(bad.stResult.TranResultCode, 99);
    // All zeros, because the block was never deciphered; a refusal after deciphering shows the
    // ticket id instead.
    EXPECT_STREQ(bad.stResult.CardNo, "00000000");
    EXPECT_EQ(bad.stResult.BeforAmount, 0);
    ExpectRefusalFields(bad);
    EXPECT_EQ(ResultFiles(TranData()).size(), nFiles);
    // The state read is logged right after its status query is queued: once only, for the good code.
    const std::string strLog = Log();
    // find and rfind agree only when the text appears at most once; they also agree when it never
    // appears.
    EXPECT_EQ(strLog.find("] stSjtData: QR_SJT_ID ["), strLog.rfind("] stSjtData: QR_SJT_ID ["));
}

TEST_F(QRSjtHandlerLiveTest, ExitsAreUploadedWithTheValueTakenAndTheStateWritten) {
    // State 4 at exit passes, taking the default fare of 200 from 500.
    const ST_CHECK x = Check(false, Ticket(6501, 4));
    ASSERT_EQ(x.iRet, 0);
    ST_TICKET t = Ticket(6502, 10);
    t.handleDate = static_cast<int32_t>(kNow - 1801);  // past the update limit: 34 writes state 30
    ASSERT_EQ(Check(false, t).iRet, 34);
    ASSERT_TRUE(SimSees("qrStatusUpdateNotice", 6501));
    const std::string strGood = Body("qrStatusUpdateNotice", 6501);
    // An exit is uploaded as type "02" with the fare as its amount and the new state 05.
    EXPECT_EQ(Field(strGood, "trxType"), "02");
    EXPECT_EQ(Field(strGood, "trxAmount"), "200");
    EXPECT_EQ(Field(strGood, "sjtStatus"), "05");
    ASSERT_TRUE(SimSees("qrStatusUpdateNotice", 6502));
    const std::string strOver = Body("qrStatusUpdateNotice", 6502);
    EXPECT_EQ(Field(strOver, "trxType"), "02");
    EXPECT_EQ(Field(strOver, "trxAmount"), "0");
    // The refused exit is still uploaded, with no amount and the state 30 it wrote.
    EXPECT_EQ(Field(strOver, "sjtStatus"), "30");
}

TEST_F(QRSjtHandlerTest, SignaturesOfBothLengthsAndCodesThatCannotBeChecked) {
    // Only the length decides here. 196 and 48 give 0 even with a null or one-character text, and
    // every other length gives 1.
    EXPECT_EQ(m_pHandler->CheckIsValidQRCode(196, nullptr), 0);
    EXPECT_EQ(m_pHandler->CheckIsValidQRCode(48, const_cast<char*>("x")), 0);
    for (int iLen : {-1, 0, 24, 47, 49, 195, 197}) EXPECT_EQ(m_pHandler->CheckIsValidQRCode(iLen, nullptr), 1) << iLen;

    // An RSA code of state 3 for ticket 1001; its status query is the one expected at the end.
    const std::string strRsa = MakeCode(Ticket(1001, 3), true);
    ASSERT_EQ(strRsa.size(), 196u);
    EXPECT_EQ(Check(true, strRsa).iRet, 0);
    // The committed 196-character fixture signs the known block.
    const std::string strFixture = platform::testing::ReadWholeFile(qrsjt_testing::TestDataDir() + "code196.txt");
    ASSERT_EQ(strFixture.size(), 196u);
    EXPECT_EQ(Check(true, strFixture).iRet, 0);
    struct Case {
        const char* what;
        std::string code;
        int length;  // as handed over
    };
    std::string strRsaBad = MakeCode(Ticket(1002, 3), true);
    // Swaps the character for one that surely differs, whatever MakeCode produced.
    strRsaBad[100] = strRsaBad[100] == 'A' ? 'B' : 'A';
    std::string strDesBad = MakeCode(Ticket(1003, 3), false);
    strDesBad[30] = strDesBad[30] == 'A' ? 'B' : 'A';
    std::string strForeign = MakeCode(Ticket(1004, 3), false);
    strForeign[5] = '*';  // outside the alphabet: a byte 255 in the block
    const std::string strDes = MakeCode(Ticket(1005, 3), false);
    // Each case is refused with 10 and the card number stays zeros, so none of them reached the
    // block.
    const Case cases[] = {
        {"RSA signature changed", strRsaBad, 196},
        {"DES signature changed", strDesBad, 48},
        {"character outside Base64", strForeign, 48},
        {"a 48-character code said to be 196 long", strDes, 196},
        {"a good code of another length", strDes + "A", 49},
        {"RSA signature as a 48-character code", strRsa.substr(0, 48), 48},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        ST_CHECK r;
        PrepareOutputs(&r);
        std::vector<char> text(c.code.begin(), c.code.end());
        text.push_back('\0');
        // Null channel and order pointers are passed; the refusing path does not need them.
        r.iRet = m_pHandler->ExecuteGateTransaction(true, c.length, text.data(), nullptr, nullptr, nullptr,
                                                    &r.stResult, &r.stError, &r.stUd);
        EXPECT_EQ(r.iRet, 10) << c.what;
        EXPECT_STREQ(r.stResult.CardNo, "00000000") << c.what;
        ExpectRefusalFields(r);
    }
    // Even a null text and null outputs give 10.
    EXPECT_EQ(m_pHandler->ExecuteGateTransaction(true, 48, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr),
              10);
    // Only the two codes that passed were deciphered and queued: 1001 and the fixture's ticket
    // 123456. Every refused code queued nothing.
    EXPECT_EQ(QueuedQueries(), (std::multiset<uint32_t>{1001, 123456}));
}

TEST_F(QRSjtHandlerTest, WithoutKeyFilesInitGoesOnAndEveryCodeIsRefusedWith10) {
    // The handler is released first, so it can be made again after the key files are removed.
    qrsjt_testing::ReleaseHandler(m_pHandler);
    for (const char* name : {"zorvel.der", "des.key", "dessign.key"})
        ASSERT_EQ(remove(m_Root.Afc(std::string("Config/") + name).c_str()), 0);
    // The scripted rules fail their Init with 257; the handler records and logs it but goes on.
    m_Rules.m_iInitResult = 257;
    m_pHandler = Make();
    EXPECT_EQ(m_iInitResult, 257);
    EXPECT_NE(Log().find("m_pParameter->Init() return [257]."), std::string::npos);
    EXPECT_NE(Log().find("LoadPublicKey [/data/Afc/Config/zorvel.der] return [-1]."), std::string::npos);
    // A key length of 0 shows no DES key was loaded.
    EXPECT_EQ(m_pHandler->m_DesKey.keyLen, 0);
    EXPECT_EQ(m_pHandler->m_DesSignKey.keyLen, 0);
    EXPECT_EQ(m_pHandler->m_pParameter, &m_Rules);
    // The result store still starts when the keys are missing.
    EXPECT_NE(Log().find("ServerResultProcess thread startup !"), std::string::npos);  // the store started
    for (bool bRsa : {true, false}) {
        const ST_CHECK c = Check(true, Ticket(2001, 3), bRsa);
        EXPECT_EQ(c.iRet, 10) << bRsa;
        ExpectRefusalFields(c);
    }
    EXPECT_EQ(Check(true, kAcceptedCode).iRet, 10);
    // With no keys, no code is deciphered, so no status query is queued.
    EXPECT_TRUE(QueuedQueries().empty());
}

// ---- time stamp, states and rules ---------------------------------------------------------------------

TEST_F(QRSjtHandlerLiveTest, TheTimeStampMayDifferByTheAllowedSecondsAndRefusedCodesStillAskTheService) {
    struct Case {
        uint32_t id;
        int offset;  // code made this many seconds after now
        int result;
    };
    // ±60 s passes and ±61 s is refused with 20, so the fixture's rules allow 60 s either way.
    const Case cases[] = {{3001, -60, 0}, {3002, 60, 0}, {3003, -61, 20}, {3004, 61, 20}};
    for (const Case& c : cases) {
        ST_TICKET t = Ticket(c.id, 3);
        t.timestamp = static_cast<int32_t>(kNow + c.offset);
        const ST_CHECK r = Check(true, t);
        EXPECT_EQ(r.iRet, c.result) << c.id;
        if (c.result != 0) {
            EXPECT_EQ(r.stResult.TranResultCode, 99);
            // A code refused after deciphering shows its id padded to eight digits, e.g. 3003
            // gives "00003003".
            EXPECT_STREQ(r.stResult.CardNo, ("0000" + std::to_string(c.id)).c_str());
            ExpectRefusalFields(r);
        }
    }
    // Lowering the allowance to 5 s refuses a code made 6 s early.
    m_Rules.m_iMaxTimeStampInSeconds = 5;
    ST_TICKET t = Ticket(3005, 3);
    t.timestamp = static_cast<int32_t>(kNow - 6);
    EXPECT_EQ(Check(true, t).iRet, 20);

    // Refused with 20 and with 40, the two codes had their status query queued, and the service was
    // asked for both.
    const ST_CHECK used = Check(true, Ticket(3006, 5));
    EXPECT_EQ(used.iRet, 40);
    // Both refused codes (20 and 40) still reach the service, because their queries were queued
    // before the refusal.
    EXPECT_TRUE(SimSees("getQRTicketData", 3004));
    EXPECT_TRUE(SimSees("getQRTicketData", 3006));
    // Only the two good entries were filed (the store's sender may already have uploaded and removed
    // them); none of the refused codes left a file.
    const std::set<std::string> files = ResultFiles(TranData());
    // At most two, because the live sender may already have uploaded and removed them.
    EXPECT_LE(files.size(), 2u);
    for (const std::string& name : files)
        EXPECT_TRUE(name.rfind("QRSjt.0312.3001.", 0) == 0 || name.rfind("QRSjt.0312.3002.", 0) == 0) << name;
}

TEST_F(QRSjtHandlerTest, TheStateTableAtEntryAndExit) {
    struct Case {
        int status;
        bool bEntry;
        int result;
        int tranResult;
        int newStatus;  // -1: the check ended before a new state (no file, nothing kept)
    };
    // At entry only state 3 passes, to 4. At exit states 4, 10, 12, 13 and 14 pass, to 5. States
    // 30, 31 and 32 are refused with their own numbers either way, and any other state with 40, or
    // 41 for 3 and 7 at exit.
    const Case cases[] = {
        {3, true, 0, 0, 4},     {4, true, 40, 9, -1},   {5, true, 40, 9, -1},   {10, true, 40, 9, -1},
        {12, true, 40, 9, -1},  {13, true, 40, 9, -1},  {14, true, 40, 9, -1},  {30, true, 30, 5, -1},
        {31, true, 31, 32, -1}, {32, true, 32, 33, -1}, {7, true, 40, 9, -1},   {3, false, 41, 9, -1},
        {4, false, 0, 0, 5},    {5, false, 40, 9, -1},  {10, false, 0, 0, 5},   {12, false, 0, 0, 5},
        {13, false, 0, 0, 5},   {14, false, 0, 0, 5},   {30, false, 30, 5, -1}, {31, false, 31, 32, -1},
        {32, false, 32, 33, -1}, {7, false, 41, 9, -1},
    };
    // A fresh id per case keeps each case's file and kept state apart.
    uint32_t id = 4000;
    for (const Case& c : cases) {
        ++id;
        SCOPED_TRACE(std::to_string(c.status) + (c.bEntry ? " entry" : " exit"));
        const ST_CHECK r = Check(c.bEntry, Ticket(id, c.status));
        EXPECT_EQ(r.iRet, c.result);
        EXPECT_EQ(r.stResult.TranResultCode, c.tranResult);
        EXPECT_EQ(r.stError.iLastError, c.result);
        // 500 is the ticket's balance as read, shown even when the check refuses.
        EXPECT_EQ(r.stResult.BeforAmount, 500);
        ST_QRCodeSjtTxnData stTxn;
        const bool bFiled = FiledPassage(id, &stTxn);
        EXPECT_EQ(bFiled, c.newStatus >= 0);
        if (c.result != 0) {
            ExpectRefusalFields(r);
            EXPECT_EQ(Stored(id).QR_SJT_ID, 0u);
            continue;
        }
        // A passage: the new state filed and kept; an exit takes the fare of 200.
        ASSERT_TRUE(bFiled);
        EXPECT_EQ(stTxn.stTxnData.SQ_SJT_STATUS, c.newStatus);
        EXPECT_EQ(stTxn.bEntry, c.bEntry);
        // An exit takes the default fare of 200, leaving 300.
        EXPECT_EQ(stTxn.stTxnData.SQ_SJT_BALANCE, c.bEntry ? 500 : 300);
        EXPECT_EQ(r.stResult.AfterAmount, c.bEntry ? 500 : 300);
        EXPECT_EQ(r.stResult.TransValue, c.bEntry ? 0 : 200);
        EXPECT_EQ(Stored(id).SQ_SJT_STATUS, c.newStatus);
        EXPECT_EQ(r.stUd.ucUdCount, 1);
        EXPECT_EQ(r.stUd.arSingleUdDataProjList[0].tranlen, c.bEntry ? 168 : 212);
    }
    // Every code that was deciphered asked the service.
    EXPECT_EQ(QueuedQueries().size(), sizeof cases / sizeof cases[0]);
}

TEST_F(QRSjtHandlerTest, EachRuleRefusesOnItsOwn) {
    struct Case {
        const char* what;
        std::function<void(CScriptedRules&)> change;
        int status;
        bool bEntry;
        int result;
        int tranResult;
    };
    const Case cases[] = {
        {"sold on another business day", [](CScriptedRules& r) { r.m_bDateExpired = true; }, 3, true, 51, 1},
        {"entry at a station not accepted", [](CScriptedRules& r) { r.m_bTransfer = false; }, 3, true, 61, 10},
        {"below the lowest entry fare", [](CScriptedRules& r) { r.m_iMinEntryFare = 501; }, 3, true, 72, 11},
        {"exactly the lowest entry fare", [](CScriptedRules& r) { r.m_iMinEntryFare = 500; }, 3, true, 0, 0},
        {"exit after an update at a station not accepted", [](CScriptedRules& r) { r.m_bTransfer = false; }, 13,
         false, 61, 10},
        {"exit after entry: the station is not asked", [](CScriptedRules& r) { r.m_bTransfer = false; }, 4, false, 0,
         0},
        {"no fare", [](CScriptedRules& r) { r.m_iFareResult = 33; }, 4, false, 71, 11},
        {"a fare of 0", [](CScriptedRules& r) { r.m_iFare = 0; }, 4, false, 71, 11},
    };
    uint32_t id = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CScriptedRules fresh;
        // Each case starts from fresh rules and changes one, so only that rule can refuse.
        m_Rules = fresh;
        c.change(m_Rules);
        const ST_CHECK r = Check(c.bEntry, Ticket(++id, c.status));
        EXPECT_EQ(r.iRet, c.result);
        EXPECT_EQ(r.stResult.TranResultCode, c.tranResult);
        ST_QRCodeSjtTxnData stTxn;
        EXPECT_EQ(FiledPassage(id, &stTxn), c.result == 0);
        if (c.result != 0) ExpectRefusalFields(r);
    }
    // What an exit asks of the fare: the ticket's station to the gate's, product 257, from the last handling.
    CScriptedRules fresh;
    m_Rules = fresh;
    ST_TICKET t = Ticket(++id, 4);
    t.station[0] = 0x04;
    t.station[1] = 0x15;
    EXPECT_EQ(Check(false, t).iRet, 0);
    // One fare query is made, from the ticket's station 04 15 to the gate's 03 12, product 257,
    // from the last handling to now.
    EXPECT_EQ(m_Rules.m_iFareCalls, 1);
    EXPECT_EQ(Bytes(m_Rules.m_abyFareOrigin, 2), "\x04\x15");
    EXPECT_EQ(Bytes(m_Rules.m_abyFareDest, 2), "\x03\x12");
    EXPECT_EQ(m_Rules.m_uiFareProduct, 257u);
    EXPECT_EQ(m_Rules.m_tFareEntry, kNow - 600);
    EXPECT_EQ(m_Rules.m_tFareExit, kNow);
    EXPECT_EQ(m_Rules.m_iTransferCalls, 0);
}

TEST_F(QRSjtHandlerTest, ExitFareAndJourneyTime) {
    struct Case {
        const char* what;
        int status;
        int fare;
        bool deduct;
        int handledAgo;  // seconds before now (negative: in the future)
        int result;
        int newStatus;   // -1: neither filed nor kept
        int after;       // AfterAmount
        bool kept;       // the new state is a local state
    };
    // The rows cover these rules. Deduct-to-zero takes the whole value. Too little value gives 31,
    // filed but not kept. The limits of 3600 s for a journey and 1800 s for an update pass exactly
    // at the limit. A handling up to 60 s in the future passes, while 61 s gives 33 with nothing
    // filed.
    const Case cases[] = {
        {"value equal to the fare", 4, 500, false, 600, 0, 5, 0, true},
        {"value equal to the fare, deduct to zero", 4, 500, true, 600, 0, 5, 0, true},
        {"value above the fare", 4, 200, false, 600, 0, 5, 300, true},
        {"value above the fare, deduct to zero", 4, 200, true, 600, 0, 5, 0, true},
        {"below the fare", 4, 600, false, 600, 31, 31, 500, false},
        {"below the fare and too long", 4, 600, false, 3601, 32, 32, 500, false},
        {"journey exactly at the limit", 4, 200, false, 3600, 0, 5, 300, true},
        {"journey too long", 4, 200, false, 3601, 30, 30, 500, false},
        {"last handling in the allowed future", 4, 200, false, -60, 0, 5, 300, true},
        {"last handling further in the future", 4, 200, false, -61, 33, -1, 500, false},
        {"update exactly at its limit", 10, 200, false, 1800, 0, 5, 300, true},
        {"state 10 past the update limit", 10, 200, false, 1801, 34, 30, 500, false},
        {"state 14 past the update limit, too little value", 14, 600, false, 1801, 32, 32, 500, false},
    };
    uint32_t id = 6000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Rules.m_iFare = c.fare;
        m_Rules.m_bIsDeductToZero = c.deduct;
        // Set again each round, because the cases rely on a 3600 s journey limit.
        m_Rules.m_iMaxJourneyTimeInSeconds = 3600;
        ST_TICKET t = Ticket(++id, c.status);
        t.handleDate = static_cast<int32_t>(kNow - c.handledAgo);
        const ST_CHECK r = Check(false, t);
        EXPECT_EQ(r.iRet, c.result);
        EXPECT_EQ(r.stResult.AfterAmount, c.after);
        // TransValue is always 500 minus what is left, so 0 on a refusal.
        EXPECT_EQ(r.stResult.TransValue, 500 - c.after);
        ST_QRCodeSjtTxnData stTxn;
        const bool bFiled = FiledPassage(id, &stTxn);
        EXPECT_EQ(bFiled, c.newStatus >= 0);
        if (bFiled) {
            EXPECT_FALSE(stTxn.bEntry);
            EXPECT_EQ(stTxn.emTxnResultCode, c.result);
            EXPECT_EQ(stTxn.stTxnData.SQ_SJT_STATUS, c.newStatus);
            // A refused exit's filed state keeps the balance of 500.
            EXPECT_EQ(stTxn.stTxnData.SQ_SJT_BALANCE, c.result == 0 ? c.after : 500);
        }
        // Only passing exits keep their new state in the store.
        EXPECT_EQ(Stored(id).QR_SJT_ID, c.kept ? id : 0u);
        if (c.result != 0) ExpectRefusalFields(r);
    }
    // 13 cases less the one refused with nothing filed gives 12, held in the list because the
    // threads are stopped.
    EXPECT_EQ(QueuedUploads(), 12u);  // all but the one in the future
}

// ---- the usage-data record ----------------------------------------------------------------------------

TEST_F(QRSjtHandlerTest, TheEntryAndExitRecordsOfATicket) {
    ST_TICKET t = Ticket(7001, 3);
    const ST_CHECK e = Check(true, t);
    ASSERT_EQ(e.iRet, 0);
    const uint8_t* p = e.stUd.arSingleUdDataProjList[0].trandata;
    EXPECT_EQ(e.stUd.arSingleUdDataProjList[0].TranType, 1);
    EXPECT_EQ(Bytes(p, 2), "53");
    // The device code "0312010501" is written as five BCD bytes.
    EXPECT_EQ(Bytes(p + 2, 5), "\x03\x12\x01\x05\x01");
    // The id is left-justified in 36 characters, padded with spaces.
    EXPECT_EQ(Bytes(p + 29, 36), "7001" + std::string(32, ' '));
    EXPECT_EQ(Bytes(p + 65, 7), Bcd7(kNow));          // dtDate: the passage
    EXPECT_EQ(Bytes(p + 121, 7), Bcd7(kNow - 600));   // dtLast: the ticket's last handling
    EXPECT_EQ(Le32(p + 73), 0);
    EXPECT_EQ(Bytes(p + 130, 4), "0000");
    EXPECT_EQ(Bytes(p + 93, 10), "3D411C4200");
    // The record is 168 bytes; the four bytes past it stay zero.
    EXPECT_EQ(Bytes(p + 168, 4), std::string(4, '\0'));

    t = Ticket(7002, 4);
    t.station[0] = 0x04;
    t.station[1] = 0x15;
    m_Rules.m_iFare = 400;
    const ST_CHECK x = Check(false, t);
    ASSERT_EQ(x.iRet, 0);
    p = x.stUd.arSingleUdDataProjList[0].trandata;
    EXPECT_EQ(x.stUd.arSingleUdDataProjList[0].tranlen, 212);
    EXPECT_EQ(Bytes(p, 2), "54");
    EXPECT_EQ(Bytes(p + 27, 7), Bcd7(kNow));
    EXPECT_EQ(Bytes(p + 36, 36), "7002" + std::string(32, ' '));
    // The fare of 400 appears at both offset 73 and offset 160 of the exit record.
    EXPECT_EQ(Le32(p + 73), 400);
    EXPECT_EQ(Le32(p + 160), 400);
    EXPECT_EQ(Bytes(p + 91, 4), "0000");
    EXPECT_EQ(Bytes(p + 105, 2), "\x04\x15");          // the ticket's station as read
    EXPECT_EQ(Bytes(p + 123, 7), Bcd7(kNow - 600));   // dtEntryDate
    EXPECT_EQ(Bytes(p + 153, 7), Bcd7(kNow - 600));   // dtLastDate
    EXPECT_EQ(Bytes(p + 174, 4), "0000");
}

TEST_F(QRSjtHandlerTest, AtAStationBeginningWith68AnEntryLeavesTheExitRecord) {
    // Init reads the station code, so the handler is made again after the code is set to a
    // six-digit one.
    qrsjt_testing::ReleaseHandler(m_pHandler);
    g_SpecParam.UpdateParamValueToMapList(STATION_CODE, "681234");
    m_pHandler = Make();
    EXPECT_STREQ(m_pHandler->m_caStationCode, "6812");
    EXPECT_EQ(Bytes(m_pHandler->m_caCardStationCode, 2), "\x68\x12");
    const ST_CHECK c = Check(true, Ticket(7101, 3));
    ASSERT_EQ(c.iRet, 0);
    // An entry at a station beginning 68 writes the 212-byte exit record "54", with the ticket's
    // station and a price of 0.
    EXPECT_EQ(c.stUd.arSingleUdDataProjList[0].tranlen, 212);
    const uint8_t* p = c.stUd.arSingleUdDataProjList[0].trandata;
    EXPECT_EQ(Bytes(p, 2), "54");
    EXPECT_EQ(Bytes(p + 105, 2), "\x03\x12");
    EXPECT_EQ(Le32(p + 73), 0);
    // The passage is the gate's: filed under its own station.
    EXPECT_EQ(ResultFiles(TranData()).count("QRSjt.6812.7101." + std::string([] {
                                                char sz[16] = {0};
                                                ConvertSecToString(static_cast<int>(kNow), sz);
                                                return std::string(sz);
                                            }()) + ".dat"),
              1u);
}

// ---- a newer state of the ticket ----------------------------------------------------------------------

TEST_F(QRSjtHandlerTest, TheSameEntryCodeAgainAfterItPassedIsRefusedWith90AndLeavesTheBlockAsGiven) {
    const std::string strCode = MakeCode(Ticket(8001, 3), true);
    ASSERT_EQ(Check(true, strCode).iRet, 0);
    ASSERT_EQ(ResultFiles(TranData()).size(), 1u);
    // The default wait is turned back on, so the check looks for a newer state.
    m_pHandler->m_iLocalResultWaitMs = QRSJT_LOCAL_RESULT_WAIT_MS;
    // 30 s later is still inside the 60 s timestamp allowance, so only the state can refuse.
    platform::SetWallClock(kNow + 30);
    const ST_CHECK again = Check(true, strCode);  // the passage's own state is there at once
    // The kept state 4 disagrees with the code's 3, so the check refuses with 90.
    EXPECT_EQ(again.iRet, 90);
    EXPECT_EQ(again.stResult.TranResultCode, 9);
    EXPECT_EQ(again.stResult.BeforAmount, 500);
    ExpectRefusalFields(again);
    // Untouched: the count, the category and every byte of the first entry.
    ST_CHECK given;
    PrepareOutputs(&given);
    // The usage data matches the prepared pattern byte for byte.
    EXPECT_EQ(memcmp(&again.stUd, &given.stUd, sizeof given.stUd), 0);
    EXPECT_EQ(ResultFiles(TranData()).size(), 1u);
    // The single upload is the first passage's; the refusal adds none.
    EXPECT_EQ(QueuedUploads(), 1u);
    // The kept state is still the first passage's, which shows the refusal did not overwrite it.
    EXPECT_EQ(Stored(8001).HANDLE_DATE, kNow);
    const std::string strLog = Log();
    EXPECT_NE(strLog.find("QRCode Data And Server Data not match: "), std::string::npos);
    EXPECT_NE(strLog.find("stServerData: QR_SJT_ID [8001], HANDLE_DATE [1718000000], SQ_SJT_STATUS [4]"),
              std::string::npos);
}

TEST_F(QRSjtHandlerLiveTest, TheServiceStateWithinTheWaitRefusesOnlyWhenItDisagrees) {
    // A long wait: the state of the service is there before it ends, however slow the machine.
    m_pHandler->m_iLocalResultWaitMs = 600000;
    struct Case {
        const char* script;
        int result;
    };
    // The service's state 03 agrees with the code, so it passes; 04 disagrees, so it is refused
    // with 90.
    const Case cases[] = {{"respCode=0000,sjtStatus=03", 0}, {"respCode=0000,sjtStatus=04", 90}};
    uint32_t id = 9000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Script("getQRTicketData", c.script);
        const std::string strCode = MakeCode(Ticket(++id, 3), false);
        // The check runs on its own thread, because it waits on the driven clock for a newer
        // state.
        std::future<ST_CHECK> f = std::async(std::launch::async, [&] { return Check(true, strCode); });
        ASSERT_TRUE(SimSees("getQRTicketData", id));
        // The test waits until the store holds the service's state, and only then drives the
        // clock.
        ASSERT_TRUE(platform::testing::WaitUntil([&] { return Stored(id).QR_SJT_ID == id; }, platform::testing::kEventWaitMs));
        const ST_CHECK r = FinishDriven(m_Clock, f);
        EXPECT_EQ(r.iRet, c.result);
        ST_QRCodeSjtTxnData stTxn;
        EXPECT_EQ(FiledPassage(id, &stTxn), c.result == 0);
    }

    // No state comes (the service fails): the check passes once the full wait has gone.
    Script("getQRTicketData", "fault=Server");
    // With the service failing, the check waits out the default wait; the log records 300 ms.
    m_pHandler->m_iLocalResultWaitMs = QRSJT_LOCAL_RESULT_WAIT_MS;
    const ST_CHECK r = RunDriven(m_Clock, m_pHandler, true, MakeCode(Ticket(++id, 3), false));
    EXPECT_EQ(r.iRet, 0);
    EXPECT_NE(Log().find("ms = [300]."), std::string::npos);
}

// ---- the cloud gate service starts the handler --------------------------------------------------------

TEST(CloudAGServiceQR, InitServiceStartsTheHandlerOverTheReaderParametersAndItsCodesPass) {
    platform::testing::ScopedTimeZone tz("CST-8");
    platform::testing::DrivenClock clock;
    CParamFolder folder;
    folder.AddFixtures(QV_GATE_PARAM_IDS);
    // The operating day runs from 04:30 to 23:00, so the noon below falls inside it.
    folder.Root().WriteFile("/data/Afc/Config/OperatringDay.ini", "StartTime=043000\nEndTime=230000\n");
    qrsjt_testing::InstallKeys(folder.Root());
    ASSERT_EQ(platform::MakeDirs(folder.Root().Afc("Data/tran_data/sended")), 0);
    // Loads the operating-day file just written into g_StanderPara.
    g_StanderPara.LoadOperDayIniFile();
    CSoapSimServer sim{"qr"};
    ASSERT_EQ(sim.Start(0), 0);
    std::string problem;
    ASSERT_EQ(sim.SetScript("getQRTicketData", "fault=Server", &problem), 0) << problem;  // no newer states
    const std::string strUrl = "http://127.0.0.1:" + std::to_string(sim.Port()) + sim.Service()->pszPath;
    // Thursday 2018-01-04 12:00 here.
    struct tm stTm = {};
    stTm.tm_year = 2018 - 1900;
    stTm.tm_mon = 0;
    stTm.tm_mday = 4;
    stTm.tm_hour = 12;
    // -1 lets mktime decide whether daylight time applies.
    stTm.tm_isdst = -1;
    const time_t tNow = mktime(&stTm);
    platform::SetWallClock(tNow);
    SetGateCodes(strUrl);
    CLogOper log;
    log.SetConfigureFile(folder.Root().Afc("Config/SLELog.ini").c_str(), "cloudqr",
                         folder.Root().Afc("Log/cloudqr.log").c_str(), 10485760, 10, "DEBUG");
    ::testing::internal::CaptureStdout();  // the key and the parameter library print

    {
        CCloudAGService off(&log, &g_SpecParam);
        // Without g_IsSupportQRCode set, InitService makes no handler.
        off.InitService();
        EXPECT_EQ(off.pSjtHanlder, nullptr);
        cloudtest::ReleaseClients(&off);
    }
    CCloudAGService svc(&log, &g_SpecParam);
    svc.g_IsSupportQRCode = true;
    svc.InitService();
    ASSERT_NE(svc.pSjtHanlder, nullptr);
    CQRSjtHandler* pHandler = svc.pSjtHanlder;
    const std::string strLogPath = folder.Root().Afc("Log/cloudqr.log");
    EXPECT_NE(platform::testing::ReadWholeFile(strLogPath).find("pSjtHanlder->Init (GzBizParameter), iRet = [0]."),
              std::string::npos);
    EXPECT_TRUE(pHandler->pResultProcess->m_bStarted);
    // The test waits for three status-query threads and one result thread to log their start.
    EXPECT_TRUE(platform::testing::WaitUntil(
        [&] {
            const std::string s = platform::testing::ReadWholeFile(strLogPath);
            size_t n = 0;
            for (size_t at = s.find("ServerStatusReqProcess thread startup !"); at != std::string::npos;
                 at = s.find("ServerStatusReqProcess thread startup !", at + 1))
                ++n;
            return n == 3 && s.find("ServerResultProcess thread startup !") != std::string::npos;
        },
        platform::testing::kEventWaitMs));
    EXPECT_EQ(Bytes(pHandler->m_caCardStationCode, 2), "\x03\x12");
    // Both DES keys load from the installed files with 16 bytes each.
    EXPECT_EQ(pHandler->m_DesKey.keyLen, 16);
    EXPECT_EQ(pHandler->m_DesSignKey.keyLen, 16);

    // An entry sold here ten minutes ago, then the exit of a ticket that entered here: the zone 0312 to
    // 0312 costs 200.
    const ST_TICKET entry{10001, 3, {0x03, 0x12}, 5, static_cast<int32_t>(tNow - 600), static_cast<int32_t>(tNow)};
    // Driven, because the service's handler keeps its default wait for a newer state.
    const ST_CHECK e = RunDriven(clock, pHandler, true, MakeCode(entry, true));
    EXPECT_EQ(e.iRet, 0);
    EXPECT_EQ(e.stResult.TransValue, 0);
    // The exit's times come from the wall clock after the driven entry, which may have moved it
    // on.
    const time_t tExit = platform::WallSeconds();
    const ST_TICKET exit{10002, 4, {0x03, 0x12}, 5, static_cast<int32_t>(tExit - 600), static_cast<int32_t>(tExit)};
    const ST_CHECK x = RunDriven(clock, pHandler, false, MakeCode(exit, false));
    EXPECT_EQ(x.iRet, 0);
    // The value taken depends on the real parameters' deduct-to-zero setting for product 257: the
    // whole 500 if set, otherwise the fare of 200.
    EXPECT_EQ(x.stResult.TransValue, pHandler->m_pParameter->IsDeductToZero(257) ? 500 : 200);
    // Offset 160 holds the fare of 200 whichever way the value was taken.
    EXPECT_EQ(Le32(x.stUd.arSingleUdDataProjList[0].trandata + 160), 200);

    ::testing::internal::GetCapturedStdout();
    // The handler's parameter object is deleted through its GzBizParameter type before the handler
    // is released.
    delete static_cast<GzBizParameter*>(pHandler->m_pParameter);
    qrsjt_testing::ReleaseHandler(pHandler);
    // Cleared after release, so the service no longer points at the released handler when its
    // clients are released.
    svc.pSjtHanlder = nullptr;
    cloudtest::ReleaseClients(&svc);
    sim.Stop();
    g_SpecParam.Clear();
}
