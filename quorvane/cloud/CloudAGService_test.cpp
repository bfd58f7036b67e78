// The cloud gate service object against the device monitor simulator ("dm") in-process on a free
// loopback port, its parameters in a store of its own, its log and parameter files under a scratch
// data root, and the driven clock: set-up, the three device monitoring operations, result judging,
// callers on several threads, and the transfer-station table.
#include "CloudAGService.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CloudAGServiceTesting.h"
#include "LogOper.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "ProcessGlobals.h"
#include "PubSleByteTrans.h"
#include "SoapSim.h"
#include "SoapSimTestClient.h"
#include "SpecParamAnalysis.h"

using soapsimtest::Body;

namespace {

// Lets literals, and null, be passed where the service's signatures take char*; a null stays null,
// which the result-judging cases use for a missing code or memo.
char* T(const char* psz) { return const_cast<char*>(psz); }

// Counts every match, overlapping ones too, since the search resumes one character after each hit:
// "aa" is found 3 times in "aaaa". The tests compare the count before and after a call, so only
// lines that call wrote are counted.
size_t Count(const std::string& strText, const std::string& strPart) {
    size_t n = 0;
    for (size_t at = strText.find(strPart); at != std::string::npos; at = strText.find(strPart, at + 1)) ++n;
    return n;
}

// The texts of each element of that name, in order.
std::vector<std::string> Elements(const std::string& strXml, const std::string& strName) {
    // Matches only the exact open tag "<name>", with no attributes, and each item runs to the
    // first matching close tag after it.
    return cloudtest::CDeviceMonitorRecord::Items(strXml, strName);
}

// The number of threads of this process.
int ThreadCount() {
    // Counts the entries of /proc/self/task other than "." and ".."; it gives 0 when that folder
    // cannot be opened.
    int n = 0;
    if (DIR* pDir = opendir("/proc/self/task")) {
        while (const dirent* p = readdir(pDir))
            if (p->d_name[0] != '.') ++n;
        closedir(pDir);
    }
    return n;
}

// Each test gets its own scratch data root, log, parameter store, simulator on a free loopback
// port and a fixed wall clock, so request dates and log contents can be predicted exactly.
class CloudAGServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // DEBUG level, so the informational lines the tests search for are written.
        m_Log.SetConfigureFile(m_Root.Afc("Config/SLELog.ini").c_str(), "cloudtest", m_Root.Afc("Log/cloud.log").c_str(),
                               10485760, 10, "DEBUG");
        // The parameter store logs into the same file; the set-up test looks for the store's own
        // line about an absent key.
        m_Spec.SetLog(&m_Log);
        // Port 0 lets the simulator take a free port; the URL below is built from the port it
        // actually got.
        ASSERT_EQ(m_Sim.Start(0), 0);
        m_strUrl = "http://127.0.0.1:" + std::to_string(m_Sim.Port()) + m_Sim.Service()->pszPath;
        // tm_year counts from 1900 and tm_mon from 0; tm_isdst -1 lets mktime work out daylight
        // saving, so the local fields come back unchanged when the time is formatted.
        struct tm stTm = {};
        stTm.tm_year = 2025 - 1900;
        stTm.tm_mon = 2;
        stTm.tm_mday = 14;
        stTm.tm_hour = 10;
        stTm.tm_min = 15;
        stTm.tm_sec = 7;
        stTm.tm_isdst = -1;
        m_tNow = mktime(&stTm);
        // The service stamps requests from this clock, so each reqSysDate must equal Now14().
        platform::SetWallClock(m_tNow);
    }
    // Only the clients are released here; the object goes with the fixture. Its clients hold the
    // simulator's URL, so this runs before the simulator stops.
    void TearDown() override {
        if (m_pSvc) cloudtest::ReleaseClients(m_pSvc.get());
        m_Sim.Stop();
    }

    // The configured gate: codes, the device monitor endpoint, a receive time-out of 1 s.
    void Configure() {
        // Values only go into the store; InitService reads them once, so Configure has to come
        // before Init.
        m_Spec.UpdateParamValueToMapList(DEVICE_CODE, "0312A01");
        m_Spec.UpdateParamValueToMapList(STATION_CODE, "0312");
        m_Spec.UpdateParamValueToMapList(LINE_CODE, "03");
        m_Spec.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_CITY_CODE, "020");
        // Keeps the stalled-answer case short: it ends once the driven clock has moved 1 s past
        // the request.
        m_Spec.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_RECEIVE_MSG_TIMEOUT, "1");
        m_Spec.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_DM, m_strUrl.c_str());
    }
    // Every test that needs a configured object calls this once; the object takes this fixture's
    // log and store.
    CCloudAGService& Init() {
        m_pSvc.reset(new CCloudAGService(&m_Log, &m_Spec));
        m_pSvc->InitService();
        return *m_pSvc;
    }
    std::string Log() const { return platform::testing::ReadWholeFile(m_Root.Afc("Log/cloud.log")); }
    // Scans every recorded request and keeps the last body of that operation, or "(none)" when
    // there is no such request.
    std::string LastBody(const std::string& strOperation) const {
        std::string strBody = "(none)";
        for (const ST_SOAP_SIM_REQUEST& r : m_Sim.Requests())
            if (r.strOperation == strOperation) strBody = Body(r.strBody);
        return strBody;
    }
    std::string Now14() const {
        char sz[15] = {0};
        // The same 14-digit conversion of the fixed time the service should be using for
        // reqSysDate.
        ConvertSecToString(static_cast<int>(m_tNow), sz);
        return sz;
    }

    platform::testing::TempRoot m_Root;
    // Time moves only when a test advances it, as the stalled-answer case does; the failed
    // heartbeat below shows no time passing.
    platform::testing::DrivenClock m_Clock;
    CLogOper m_Log;
    cSpecParamAnalysis m_Spec;
    CSoapSimServer m_Sim{"dm"};
    std::string m_strUrl;
    time_t m_tNow = 0;
    // Declared last, so it is destroyed first, before the log and parameter store it points to.
    std::unique_ptr<CCloudAGService> m_pSvc;
};

}  // namespace

// ---- object and set-up --------------------------------------------------------------------------------

TEST(CloudAGServiceGlobal, TheProcessObjectUsesTheProcessLogAndParametersWithQrSupportOff) {
    // Holds only while nothing in this program has called InitService on the process object yet: a
    // null device monitor client and the constructor's time-outs (1, 2, 2) show it untouched.
    EXPECT_EQ(g_cloudAgService.m_pLogOper, &g_LogOper);
    EXPECT_EQ(g_cloudAgService.m_SpecPara, &g_SpecParam);
    EXPECT_FALSE(g_cloudAgService.g_IsSupportQRCode);
    EXPECT_EQ(g_cloudAgService.pSjtHanlder, nullptr);
    EXPECT_EQ(g_cloudAgService.m_bgDMBizProc, nullptr);
    EXPECT_EQ(g_cloudAgService.m_iConnectTimeout, 1u);
    EXPECT_EQ(g_cloudAgService.m_iRecvTimeout, 2u);
    EXPECT_EQ(g_cloudAgService.m_iSendTimeout, 2u);
}

// Without Configure every code and endpoint stays an empty text.
TEST_F(CloudAGServiceTest, WithoutParametersTheClientsGetEmptyEndpointsAndDefaultTimeOuts) {
    CCloudAGService& svc = Init();
    for (const char* psz : {svc.m_caWebSericeUrl, svc.m_caWebSericeUrlGz, svc.m_caWebSericeUrlDM, svc.m_caCityCode,
                            svc.m_caStationCode, svc.m_caDeviceCode, svc.m_caLineCode})
        EXPECT_STREQ(psz, "");
    // Each client holds the member itself: an empty text, not the client's default endpoint.
    EXPECT_EQ(svc.m_bgDMBizProc->m_pDeviceBizProxy->soap_endpoint, svc.m_caWebSericeUrlDM);
    // Pointer comparisons: each proxy's endpoint is the object's own array, so writing that array
    // later redirects the client, as the heartbeat test does with a closed port.
    EXPECT_EQ(svc.m_cagBizProc->m_pCloudAgBizProxy->soap_endpoint, svc.m_caWebSericeUrl);
    EXPECT_EQ(svc.m_doDarovProc->m_pSleProxy->soap_endpoint, svc.m_caWebSericeUrlGz);
    // The second cloud AG client gets five times each time-out: 1 becomes 5, 2 becomes 10.
    struct Case {
        const char* name;
        const struct soap* s;
        int iConnect, iSend, iRecv;
    } cases[] = {
        {"device monitor", svc.m_bgDMBizProc->m_pDeviceBizProxy, 1, 2, 2},
        {"cloud AG", svc.m_cagBizProc->m_pCloudAgBizProxy, 1, 2, 2},
        {"second cloud AG", svc.m_bgCagBizProc->m_pCloudAgBizProxy, 5, 10, 10},
        {"SLE", svc.m_doDarovProc->m_pSleProxy, 1, 2, 2},
        {"second SLE", svc.m_bgDoDarovProc->m_pSleProxy, 1, 2, 2},
    };
    // The SLE clients, the second included, keep the configured values unscaled.
    for (const Case& c : cases) {
        EXPECT_EQ(c.s->connect_timeout, c.iConnect) << c.name;
        EXPECT_EQ(c.s->send_timeout, c.iSend) << c.name;
        EXPECT_EQ(c.s->recv_timeout, c.iRecv) << c.name;
    }

    // The heartbeat fails at once, reaching no one and writing nothing on standard output.
    testing::internal::CaptureStdout();
    // Standard error carries the client's report of the failed call and is thrown away; only
    // standard output has to stay empty.
    testing::internal::CaptureStderr();
    // An unchanged monotonic reading shows the empty endpoint fails without waiting on any
    // time-out.
    const uint64_t uiStart = platform::MonotonicMs();
    EXPECT_EQ(svc.SendHeartbeat(), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(platform::MonotonicMs(), uiStart);
    EXPECT_EQ(m_Sim.RequestCount(), 0u);

    // Each expected line is searched for as a substring of the whole log; the last one comes from
    // the parameter store on a key it lacks.
    const std::string log = Log();
    for (const char* pszLine : {"] station code is []!", "] webservice connect time out is [1]!",
                                "] webservice send time out is [2]!", "] webservice receive time out is [2]!",
                                "] m_caWebSericeUrlDM URL is []!", "] Cloud Ag Service Initialize Done!",
                                "mapSpecParamList not contains the key"})
        EXPECT_NE(log.find(pszLine), std::string::npos) << pszLine;
}

// Every parameter set, the device code longer than its 64-byte buffer.
TEST_F(CloudAGServiceTest, InitServiceReadsTheParametersOnceAndBuildsNoQrHandler) {
    Configure();
    m_Spec.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_CONNECT_MSG_TIMEOUT, "3");
    m_Spec.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_SEND_MSG_TIMEOUT, "4");
    m_Spec.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_GZ, "http://127.0.0.1:1/sle");
    m_Spec.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER, "http://127.0.0.1:2/ag");
    // 70 characters go in; 63 remain, leaving room for the terminator.
    m_Spec.UpdateParamValueToMapList(DEVICE_CODE, std::string(70, 'd').c_str());  // cut to its buffer
    // Counting threads before and after shows InitService starts none.
    const int iThreads = ThreadCount();
    CCloudAGService& svc = Init();
    EXPECT_EQ(ThreadCount(), iThreads);
    EXPECT_EQ(svc.pSjtHanlder, nullptr);
    EXPECT_STREQ(svc.m_caDeviceCode, std::string(63, 'd').c_str());
    EXPECT_STREQ(svc.m_caStationCode, "0312");
    EXPECT_STREQ(svc.m_caLineCode, "03");
    EXPECT_STREQ(svc.m_caCityCode, "020");
    EXPECT_STREQ(svc.m_caWebSericeUrl, "http://127.0.0.1:2/ag");
    EXPECT_STREQ(svc.m_caWebSericeUrlGz, "http://127.0.0.1:1/sle");
    EXPECT_EQ(m_strUrl, svc.m_caWebSericeUrlDM);
    // The device monitor client takes connect 3 and send 4 from the store and receive 1 from
    // Configure.
    EXPECT_EQ(svc.m_bgDMBizProc->m_pDeviceBizProxy->connect_timeout, 3);
    EXPECT_EQ(svc.m_bgDMBizProc->m_pDeviceBizProxy->send_timeout, 4);
    EXPECT_EQ(svc.m_bgDMBizProc->m_pDeviceBizProxy->recv_timeout, 1);
    // The second cloud AG client: 3 × 5 = 15.
    EXPECT_EQ(svc.m_bgCagBizProc->m_pCloudAgBizProxy->connect_timeout, 15);
    EXPECT_NE(Log().find("] station code is [0312]!"), std::string::npos);

    // A second call changes nothing the clients hold.
    CDeviceBizProc* pDm = svc.m_bgDMBizProc;
    // Changing the store after the first initialisation must not reach the clients.
    m_Spec.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_DM, "http://elsewhere/");
    svc.InitService();
    EXPECT_EQ(svc.m_bgDMBizProc, pDm);
    EXPECT_EQ(m_strUrl, svc.m_caWebSericeUrlDM);
    // The heartbeat still reaches the simulator, since the endpoint array was not rewritten.
    EXPECT_EQ(svc.SendHeartbeat(), 0);
}

TEST_F(CloudAGServiceTest, TheDeviceMonitorEndpointComesFromTheRuntimeFile) {
    // The endpoint is given only in the runtime file, read when the store parses the spec file.
    m_Root.WriteFile("/data/Afc/Run/SysRuntime.cfg", "WebServiceServerDM=" + m_strUrl + "\n");
    m_Spec.ParseSpecParam(platform::DataPath("/data/Afc/Config/SleSpec.xml").c_str());
    CCloudAGService& svc = Init();
    EXPECT_EQ(m_strUrl, svc.m_caWebSericeUrlDM);
    EXPECT_EQ(svc.SendHeartbeat(), 0);
    // Exactly one request: the heartbeat reached the endpoint from that file.
    EXPECT_EQ(m_Sim.RequestCount(), 1u);
}

// ---- result judging -----------------------------------------------------------------------------------

TEST_F(CloudAGServiceTest, CheckSoapCallResultTurnsACallIntoOneResult) {
    // Not initialised: judging a result needs no clients.
    CCloudAGService svc(&m_Log, &m_Spec);
    struct Case {
        int iSoapRet;
        const char *pszCode, *pszMemo;
        int iResult;
        unsigned char ucProcess;
        const char* pszLogged;
    } cases[] = {
        {0, "0000", "fine", 0, 0, "Soap Call [c0] Result, szRespCode [0000], szRespCodeMemo[fine]!"},
        {0, "0001", "busy", 1, 200, "Soap Call [c1] Result, szRespCode [0001], szRespCodeMemo[busy]!"},
        {0, "E01", nullptr, -2, 200, "Soap Call [c2] Result, szRespCode [E01], szRespCodeMemo[(null)]!"},
        {0, "99999999999", "", 2147483647, 200, "Soap Call [c3] Result"},
        {0, nullptr, "memo", -2, 200, "Soap Call [c4] Error, pszRespCode is NULL!"},
        {28, "0000", "fine", -1, 100, "Soap Call [c5] Error [28]!"},
        // Accepted: digits only, of value 0; the process result stays 200 for all but "0000".
        {0, "00", "", 0, 200, "Soap Call [c6] Result, szRespCode [00]"},
        // Refused without a number: a code that does not begin with a digit, or one of value 0 that goes on.
        {0, "", "", -2, 200, "Soap Call [c7] Result, szRespCode []"},
        {0, " 1", "", -2, 200, "Soap Call [c8] Result"},
        {0, "-0", "", -2, 200, "Soap Call [c9] Result"},
        {0, "0E1", "", -2, 200, "Soap Call [c10] Result"},
        {0, "12x", "", 12, 200, "Soap Call [c11] Result"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string strName = "c" + std::to_string(i++);
        // Preset to 77 so that each case shows the process result is always written.
        unsigned char ucProcess = 77;
        EXPECT_EQ(svc.CheckSoapCallResult(strName.c_str(), c.iSoapRet, T(c.pszCode), T(c.pszMemo), &ucProcess),
                  c.iResult)
            << strName;
        EXPECT_EQ(ucProcess, c.ucProcess) << strName;
        // Names c0, c1 and so on make each case's log line distinct.
        EXPECT_NE(Log().find(c.pszLogged), std::string::npos) << strName;
    }
}

// ---- heartbeat ------------------------------------------------------------------------------------------

TEST_F(CloudAGServiceTest, AHeartbeatSendsTheRequestBaseOfTheGate) {
    Configure();
    CCloudAGService& svc = Init();
    testing::internal::CaptureStderr();
    // The simulator answers "0000" here; the body is compared whole, date included.
    EXPECT_EQ(svc.SendHeartbeat(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(LastBody("deviceAGHeartbeat"),
              "<S2WS:deviceAGHeartbeat xsi:type=\"S2WS:deviceAGHeartbeatRq\"><channelType>02</channelType>"
              "<cityCode>020</cityCode><deviceId>0312A01</deviceId><operationCode>S2-004</operationCode>"
              "<reqSysDate>" +
                  Now14() + "</reqSysDate></S2WS:deviceAGHeartbeat>");
    // Guards the comparison above against a date shorter than its 14 digits.
    EXPECT_EQ(Now14().size(), 14u);
}

// "respCodeMemo=no code" sends no code, and is the only case that logs the null-code line (checked
// after the loop); "respCode=" sends an empty code, which is refused with -2 but not as null.
TEST_F(CloudAGServiceTest, HeartbeatAnswersAndFailures) {
    Configure();
    CCloudAGService& svc = Init();
    struct Case {
        const char* script;
        int iResult;
    } cases[] = {
        {"respCode=0000", 0},     {"respCode=0001,respCodeMemo=busy", 1}, {"respCodeMemo=no code", -2},
        {"respCode=E01", -2},     {"fault=Server", -1},                   {"malformed", -1},
        {"respCode=", -2},        {"respCode=00", 0},
        {"close", -1},            {"stall=600000", -1},  // the receive time-out (1 s) ends it
    };
    // Written once for each failed call only, so -1 cases add one line and the rest add none.
    const std::string strError = "Soap Call [DM-equipmentHeartbeat] Error [";
    for (const Case& c : cases) {
        ASSERT_EQ(m_Sim.SetScript("deviceAGHeartbeat", c.script), 0) << c.script;
        const size_t uiErrors = Count(Log(), strError);
        testing::internal::CaptureStderr();
        // A stalled answer runs the call on another thread: wait until the simulator holds the
        // request, then move the driven clock until the call has returned.
        if (strncmp(c.script, "stall=", 6) == 0) {
            // The answer is not coming: the receive time-out ends the wait once the clock has moved by it.
            const size_t uiRequests = m_Sim.RequestCount();
            std::future<int> call = std::async(std::launch::async, [&svc] { return svc.SendHeartbeat(); });
            const auto ended = [&call] {
                return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            };
            // Waiting for the request first means the clock moves only once the call is already
            // waiting for its answer, so the time-out counts from then.
            EXPECT_TRUE(platform::testing::WaitUntil([&] { return m_Sim.RequestCount() > uiRequests; },
                                                     platform::testing::kEventWaitMs));
            EXPECT_TRUE(m_Clock.AdvanceUntil(ended, 100, 60000)) << c.script;
            EXPECT_EQ(call.get(), c.iResult) << c.script;
        } else {
            EXPECT_EQ(svc.SendHeartbeat(), c.iResult) << c.script;
        }
        testing::internal::GetCapturedStderr();
        // Every failing case adds exactly one error line.
        EXPECT_EQ(Count(Log(), strError), uiErrors + (c.iResult == -1 ? 1 : 0)) << c.script;
    }
    EXPECT_EQ(Count(Log(), "Soap Call [DM-equipmentHeartbeat] Error, pszRespCode is NULL!"), 1u);

    // Nobody listening: the endpoint (the object's own text, which its client reads) on a port the test
    // holds closed.
    const platform::testing::ClosedPort closed;
    // Writes the object's own endpoint array, which the client reads (see the pointer checks
    // above), pointing it at a port nobody listens on.
    snprintf(svc.m_caWebSericeUrlDM, sizeof svc.m_caWebSericeUrlDM, "http://127.0.0.1:%d%s", closed.Port(),
             m_Sim.Service()->pszPath);
    testing::internal::CaptureStderr();
    EXPECT_EQ(svc.SendHeartbeat(), -1);
    testing::internal::GetCapturedStderr();
    const std::string log = Log();
    const size_t at = log.rfind(strError);
    ASSERT_NE(at, std::string::npos);
    // The text between the prefix and the line end: a non-zero error number closed by "]!".
    const std::string strTail = log.substr(at + strError.size(), log.find('\n', at) - at - strError.size());
    EXPECT_NE(atoi(strTail.c_str()), 0) << strTail;
    EXPECT_EQ(strTail.substr(strTail.find(']')), "]!") << strTail;
}

// ---- device status list ---------------------------------------------------------------------------------

TEST_F(CloudAGServiceTest, AStatusListSendsItsPairsUpToFifty) {
    // 51 pairs, ids "id0" to "id50", values i % 3.
    Configure();
    CCloudAGService& svc = Init();
    std::vector<std::string> vecTexts;
    for (int i = 0; i < 51; ++i) {
        vecTexts.push_back("id" + std::to_string(i));
        vecTexts.push_back(std::to_string(i % 3));
    }
    std::vector<char*> vecPairs;
    for (std::string& s : vecTexts) vecPairs.push_back(&s[0]);

    // As the results below show, the first call is answered "0000" and each later one "0002" with
    // memo "later".
    ASSERT_EQ(m_Sim.SetScript("synDeviceStatusList", "respCode=0000|respCode=0002,respCodeMemo=later"), 0);
    // 13 pairs: ids id0 to id12; the value of pair 5 is 5 % 3 = 2.
    EXPECT_EQ(svc.SynDeviceStatusList(T("0"), 13, vecPairs.data()), 0);
    std::string body = LastBody("synDeviceStatusList");
    EXPECT_EQ(body.substr(0, body.find("<deviceStatusList>")),
              "<S2WS:synDeviceStatusList xsi:type=\"S2WS:synDeviceStatusListRq\"><channelType>02</channelType>"
              "<cityCode>020</cityCode><deviceId>0312A01</deviceId><operationCode>S2-005</operationCode>"
              "<reqSysDate>" +
                  Now14() + "</reqSysDate><lineCode>03</lineCode><stationCode>0312</stationCode>"
                            "<deviceStatus>0</deviceStatus>");
    std::vector<std::string> vecIds = Elements(body, "statusId");
    ASSERT_EQ(vecIds.size(), 13u);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(vecIds[i], "id" + std::to_string(i));
    EXPECT_EQ(Elements(body, "statusValue")[5], "2");

    struct Case {
        int iCount;
        size_t uiSent;
        bool bError;
    } cases[] = {{50, 50, false}, {51, 50, true}, {-3, 0, false}, {0, 0, false}};
    for (const Case& c : cases) {
        const size_t uiErrors = Count(Log(), "status count [");
        EXPECT_EQ(svc.SynDeviceStatusList(T("2"), c.iCount, vecPairs.data()), 2) << c.iCount;
        body = LastBody("synDeviceStatusList");
        vecIds = Elements(body, "statusId");
        EXPECT_EQ(vecIds.size(), c.uiSent) << c.iCount;
        if (!vecIds.empty()) {
            // The last id sent proves the first pairs are kept: id49 for 50 sent.
            EXPECT_EQ(vecIds.back(), "id" + std::to_string(c.uiSent - 1)) << c.iCount;
        }
        EXPECT_EQ(Elements(body, "deviceStatus"), std::vector<std::string>{"2"}) << c.iCount;
        EXPECT_EQ(Count(Log(), "status count ["), uiErrors + (c.bError ? 1 : 0)) << c.iCount;
    }
    EXPECT_NE(Log().find("Soap Call [synDeviceStatusList] Result, szRespCode [0002], szRespCodeMemo[later]!"),
              std::string::npos);
}

// ---- passenger flow -------------------------------------------------------------------------------------

TEST_F(CloudAGServiceTest, AFlowUploadMapsTheFiveTextsOfEachRecord) {
    Configure();
    CCloudAGService& svc = Init();
    // Two records of five texts each; the count "12x" should be sent as 12.
    const char* apsz[] = {"202503141015", "1", "0200", "01", "12x", "202503141016", "2", "0800", "02", "3"};
    testing::internal::CaptureStdout();
    EXPECT_EQ(svc.UploadAgFlow(2, const_cast<char**>(apsz)), 0);
    // A count of 0 still sends a request, with no agFlowList element (body 1 below).
    EXPECT_EQ(svc.UploadAgFlow(0, const_cast<char**>(apsz)), 0);
    ASSERT_EQ(m_Sim.SetScript("uploadAgFlow", "fault=Client"), 0);
    testing::internal::CaptureStderr();
    // A SOAP fault gives -1 and the "uploadAgFlowReq" error line.
    EXPECT_EQ(svc.UploadAgFlow(1, const_cast<char**>(apsz)), -1);
    testing::internal::GetCapturedStderr();
    // A refusal without a number is no acceptance: the caller leaves its rows to be sent again.
    ASSERT_EQ(m_Sim.SetScript("uploadAgFlow", "respCode=E01"), 0);
    EXPECT_EQ(svc.UploadAgFlow(1, const_cast<char**>(apsz)), -2);
    testing::internal::GetCapturedStdout();

    std::vector<std::string> vecBodies;
    for (const ST_SOAP_SIM_REQUEST& r : m_Sim.Requests()) vecBodies.push_back(Body(r.strBody));
    // All four calls reached the simulator, the refused ones too.
    ASSERT_EQ(vecBodies.size(), 4u);
    EXPECT_EQ(vecBodies[0],
              "<S2WS:uploadAgFlow xsi:type=\"S2WS:uploadAgFlowRq\"><channelType>02</channelType>"
              "<cityCode>020</cityCode><deviceId>0312A01</deviceId><operationCode>S2-006</operationCode>"
              "<reqSysDate>" +
                  Now14() +
                  "</reqSysDate><lineCode>03</lineCode><stationCode>0312</stationCode>"
                  "<agFlowList><driection>01</driection><flowNum>12</flowNum><issuerId>1</issuerId>"
                  "<statiscalDate>202503141015</statiscalDate><ticketType>0200</ticketType></agFlowList>"
                  "<agFlowList><driection>02</driection><flowNum>3</flowNum><issuerId>2</issuerId>"
                  "<statiscalDate>202503141016</statiscalDate><ticketType>0800</ticketType></agFlowList>"
                  "</S2WS:uploadAgFlow>");
    EXPECT_EQ(vecBodies[1].find("agFlowList"), std::string::npos) << vecBodies[1];
    EXPECT_NE(vecBodies[1].find("<operationCode>S2-006</operationCode>"), std::string::npos) << vecBodies[1];
    // A count of 1 sends only the first five texts.
    EXPECT_EQ(Count(vecBodies[2], "<agFlowList>"), 1u);
    EXPECT_NE(Log().find("Soap Call [uploadAgFlowReq] Error ["), std::string::npos);
}

// ---- callers on several threads -------------------------------------------------------------------------

TEST_F(CloudAGServiceTest, TheWorkerAndThreeShareThreadsEachGetTheirOwnResults) {
    Configure();
    CCloudAGService& svc = Init();
    ASSERT_EQ(m_Sim.SetScript("deviceAGHeartbeat", "respCode=0001"), 0);
    ASSERT_EQ(m_Sim.SetScript("synDeviceStatusList", "respCode=0002,respCodeMemo=s"), 0);
    ASSERT_EQ(m_Sim.SetScript("uploadAgFlow", "respCode=0000,respCodeMemo=f"), 0);
    const char* apszPairs[] = {"1004", "0", "1005", "834"};
    const char* apszFlow[] = {"202503141015", "1", "0200", "01", "4"};
    const int kRounds = 40;
    std::atomic<int> iWrong{0};
    testing::internal::CaptureStdout();
    std::vector<std::thread> vecThreads;
    vecThreads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i)
            if (svc.SendHeartbeat() != 1) ++iWrong;
    });
    for (int t = 0; t < 3; ++t)
        vecThreads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                if ((i + t) % 2 == 0) {
                    if (svc.SynDeviceStatusList(T("0"), 2, const_cast<char**>(apszPairs)) != 2) ++iWrong;
                } else if (svc.UploadAgFlow(1, const_cast<char**>(apszFlow)) != 0) {
                    ++iWrong;
                }
            }
        });
    for (std::thread& th : vecThreads) th.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(iWrong.load(), 0);
    // 40 heartbeats plus 3 × 40 share-thread calls: 160 requests, none lost.
    EXPECT_EQ(m_Sim.RequestCount(), static_cast<size_t>(4 * kRounds));
}

// ---- transfer-station table -----------------------------------------------------------------------------

TEST_F(CloudAGServiceTest, TheTransferTableComesFromTheFirstPrm0204File) {
    // Each case has a fresh root, so no file carries over; a null parameter store shows loading
    // needs none. Traced: "031204aF" gives 0x04af (hex is read in either case); the CRC line ends
    // the load, so the 0999 record is never read; a short body "0312" leaves B as 0; a missing
    // folder loads an empty table and still succeeds.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // name in the parameter folder, content
        bool bResult;
        std::map<uint32_t, std::list<uint32_t>> table;
    } cases[] = {
        {"no parameter folder", {}, true, {}},
        {"no file of the type", {{"PRM.0205.0001.dat", "0205:03120415\r\n"}}, true, {}},
        {"records up to the check line",
         {{"PRM.0204.0003.dat", "0204:03120415\r\n0204:031204aF\r\n0204:05000312\r\nCRC:1234\r\n0204:09990888\r\n"}},
         true,
         {{0x0312, {0x0415, 0x04af}}, {0x0500, {0x0312}}}},
        {"a line of another type ends it",
         {{"PRM.0204.0001.dat", "0204:03120415\r\n0203:11112222\r\n0204:05000600\r\n"}}, true, {{0x0312, {0x0415}}}},
        {"a long body keeps 8 characters, the next line is read whole",
         {{"PRM.0204.0001.dat", "0204:031204151234\r\n0204:05000600\r\n"}}, true,
         {{0x0312, {0x0415}}, {0x0500, {0x0600}}}},
        {"a short body", {{"PRM.0204.0001.dat", "0204:0312\r\n"}}, true, {{0x0312, {0}}}},
        {"an empty file", {{"PRM.0204.0001.dat", ""}}, true, {}},
    };
    for (const Case& c : cases) {
        platform::testing::TempRoot root;
        CLogOper log;
        log.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "cloudtest2", root.Afc("Log/cloud.log").c_str(),
                             10485760, 10, "DEBUG");
        for (const auto& f : c.files) root.WriteFile("/data/Afc/tpu/parameter/" + f.first, f.second);
        // A null store: the transfer load never reads parameters.
        CCloudAGService svc(&log, nullptr);
        EXPECT_EQ(svc.ParseTransferParam(), c.bResult) << c.name;
        EXPECT_EQ(svc.m_mapTransfer, c.table) << c.name;
    }
}

// A dangling link named like the table's file: found by its name (1), then opening it fails. The
// other file keeps the folder from being empty.
TEST_F(CloudAGServiceTest, ADanglingTransferFileFailsToOpen) {
    m_Root.WriteFile("/data/Afc/tpu/parameter/PRM.0101.0001.dat", "x");
    ASSERT_EQ(symlink(m_Root.Afc("tpu/parameter/gone").c_str(), m_Root.Afc("tpu/parameter/PRM.0204.0002.dat").c_str()),
              0);
    CCloudAGService svc(&m_Log, &m_Spec);
    char szPath[1024];
    // Filled with 'x' so the checks below show a terminated path is written.
    memset(szPath, 'x', sizeof szPath);
    EXPECT_EQ(svc.GetSourceParamFromDIR(T("0204"), szPath), 1);
    EXPECT_EQ(std::string(szPath), m_Root.Afc("tpu/parameter/PRM.0204.0002.dat"));
    EXPECT_FALSE(svc.ParseTransferParam());
    EXPECT_TRUE(svc.m_mapTransfer.empty());
    EXPECT_NE(Log().find("] fopen failure"), std::string::npos);
    // No file of that type: 0, and the path is cleared even though it held the earlier result.
    EXPECT_EQ(svc.GetSourceParamFromDIR(T("0300"), szPath), 0);  // none of the type, not "cannot tell"
    EXPECT_STREQ(szPath, "");
}

// A parameter folder that cannot be opened, or whose listing ends on an error before the table's file,
// is not a station without transfers: the load fails and says so, and the next check that needs the
// table loads it again.
TEST_F(CloudAGServiceTest, AParameterFolderNotListedWholeIsLoadedAgainAtTheNextTransferCheck) {
    // The fault hook captures nothing, so what it compares against is kept in statics.
    static const char* s_pszStep;
    static std::string s_strAt;
    const std::string strDir = m_Root.Afc("tpu/parameter");
    m_Root.WriteFile("/data/Afc/tpu/parameter/PRM.0204.0001.dat", "0204:03120415\r\nCRC:0000\r\n");
    const struct {
        const char* step;
        std::string at;
        int err;
    } cases[] = {
        {"opendir", strDir, EMFILE},
        {"readdir", strDir + "/PRM.0204.0001.dat", EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        s_pszStep = c.step;
        s_strAt = c.at;
        static int s_iErr;
        s_iErr = c.err;
        platform::SetFileStepFault([](const char* step, const std::string& p) {
            return strcmp(step, s_pszStep) == 0 && p == s_strAt ? s_iErr : 0;
        });
        CCloudAGService svc(&m_Log, &m_Spec);
        char szPath[1024];
        const std::string strBefore = Log();
        // -1 with an empty path: the folder could not be listed, which differs from holding no
        // such file.
        EXPECT_EQ(svc.GetSourceParamFromDIR(T("0204"), szPath), -1);
        EXPECT_STREQ(szPath, "");
        EXPECT_FALSE(svc.ParseTransferParam());
        EXPECT_TRUE(svc.m_mapTransfer.empty());
        // Different stations are refused while the table cannot be loaded; the same station needs
        // no table.
        EXPECT_FALSE(svc.CheckCurrentStation(0x0312, 0x0415));  // still cannot be told
        EXPECT_TRUE(svc.CheckCurrentStation(0x0312, 0x0312));
        // Only the log written since this case began is searched: errno and its strerror text.
        EXPECT_NE(Log()
                      .substr(strBefore.size())
                      .find("] Open Dir Error(" + strDir + "), errno [" + std::to_string(c.err) + "] " +
                            strerror(c.err) + "."),
                  std::string::npos);
        platform::SetFileStepFault(nullptr);
        // With the fault cleared, this check reloads the table and finds the transfer.
        EXPECT_TRUE(svc.CheckCurrentStation(0x0312, 0x0415));  // loaded at this check
        EXPECT_EQ(svc.m_mapTransfer, (std::map<uint32_t, std::list<uint32_t>>{{0x0312, {0x0415}}}));
    }
}

TEST_F(CloudAGServiceTest, TheEntryCheckAcceptsTheOwnStationAndListedTransfersOneWay) {
    m_Root.WriteFile("/data/Afc/tpu/parameter/PRM.0204.0001.dat", "0204:03120415\r\n0204:03120416\r\nCRC:0000\r\n");
    Configure();
    // InitService loads the table from the file written above.
    CCloudAGService& svc = Init();  // loads the table
    struct Case {
        DWORD dwCurr, dwSale;
        bool bResult;
    } cases[] = {
        {0x0312, 0x0312, true}, {0x0777, 0x0777, true},   // the own station, listed or not
        {0x0312, 0x0415, true}, {0x0312, 0x0416, true},   // listed transfers
        {0x0415, 0x0312, false},                          // the pair is listed one way only
        {0x0312, 0x0417, false}, {0x0777, 0x0415, false},  // not listed; current station unknown
    };
    for (const Case& c : cases)
        EXPECT_EQ(svc.CheckCurrentStation(c.dwCurr, c.dwSale), c.bResult) << std::hex << c.dwCurr << " " << c.dwSale;
    // The check logs stations as 4 hexadecimal digits.
    EXPECT_NE(Log().find("QRCode dwCurrStation= [0312],dwSaleStation=[0415]"), std::string::npos);
    // The load logs in decimal: 0x0312 = 786, 0x0416 = 1046.
    EXPECT_NE(Log().find("] Transfer station: 786 -> 1046."), std::string::npos);
}

TEST_F(CloudAGServiceTest, ReadBytesByLineReadsOneRecordLine) {
    CCloudAGService svc(&m_Log, nullptr);
    char szBuf[9] = {0};
    // A null file is refused with a log line.
    EXPECT_FALSE(svc.ReadBytesByLine(nullptr, szBuf, T("0204")));
    EXPECT_NE(Log().find("] Param is Error ! "), std::string::npos);

    char szText[] = "0204:0312\r\n0204:04150312\r\nCRC:1\r\n";
    // strlen leaves the terminator out, so the stream ends after the CRC line.
    FILE* fp = fmemopen(szText, strlen(szText), "r");
    ASSERT_NE(fp, nullptr);
    // A null buffer is refused without consuming the line: the next call still reads "0204:0312".
    EXPECT_FALSE(svc.ReadBytesByLine(fp, nullptr, T("0204")));
    EXPECT_TRUE(svc.ReadBytesByLine(fp, szBuf, T("0204")));
    EXPECT_STREQ(szBuf, "0312");
    EXPECT_TRUE(svc.ReadBytesByLine(fp, szBuf, T("0204")));  // appended to what the buffer holds
    // The buffer keeps at most 8 characters: "0312" plus the first four of "04150312".
    EXPECT_STREQ(szBuf, "03120415");
    EXPECT_FALSE(svc.ReadBytesByLine(fp, szBuf, T("0204")));
    EXPECT_NE(Log().find("] This line is Check Code!"), std::string::npos);
    // Past the end of the stream the read fails and is logged.
    EXPECT_FALSE(svc.ReadBytesByLine(fp, szBuf, T("0204")));
    EXPECT_NE(Log().find("] fread 5 fail "), std::string::npos);
    fclose(fp);
}

// ---- QR codes while QR support is off ---------------------------------------------------------------------------

TEST_F(CloudAGServiceTest, WhileQrSupportIsOffEveryCodeIsRefused) {
    CCloudAGService svc(&m_Log, &m_Spec);
    char szCode[] = "trade_no=12&source=zazud&target=GATE";
    std::vector<char> vecOrderNo(256, 'x'), vecToken(1024, 'x');
    int iChannel = 9;
    EXPECT_EQ(svc.CheckIsValidQRCode(static_cast<int>(strlen(szCode)), szCode, &iChannel, vecOrderNo.data(),
                                     vecToken.data(), true),
              4);
    // Both output buffers are zeroed whole, even on refusal.
    EXPECT_EQ(vecOrderNo, std::vector<char>(256, 0));
    EXPECT_EQ(vecToken, std::vector<char>(1024, 0));
    // A null code of length 0 gets the same result.
    EXPECT_EQ(svc.CheckIsValidQRCode(0, nullptr, &iChannel, vecOrderNo.data(), vecToken.data(), false), 4);
}
