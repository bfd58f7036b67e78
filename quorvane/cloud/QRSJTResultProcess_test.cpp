// The QR result store against the QR ticket service simulator ("qr") in-process on a free loopback
// port, its result files under a scratch data root, and the driven clocks: result files, the local
// state table, the wait for a newer state, the sender, restarts, status queries, the gate's own
// passage against earlier answers of the service, and many passages while the four threads run.
#include "QRSJTResultProcess.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LogOper.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "PubSleByteTrans.h"
#include "QRSjtSoapProxy.h"
#include "SoapSim.h"
#include "SoapSimTestClient.h"
#include "SpecParamAnalysis.h"

namespace {

// The text of the first element of that name in a body, "(none)" when there is none.
std::string Field(const std::string& strBody, const std::string& strName) {
    const std::string open = "<" + strName + ">";
    const size_t at = strBody.find(open);
    if (at == std::string::npos) return strBody.find("<" + strName + "/>") == std::string::npos ? "(none)" : "";
    const size_t end = strBody.find("</" + strName + ">", at);
    return strBody.substr(at + open.size(), end - at - open.size());
}

size_t Count(const std::string& strText, const std::string& strPart) {
    size_t n = 0;
    for (size_t at = strText.find(strPart); at != std::string::npos; at = strText.find(strPart, at + 1)) ++n;
    return n;
}

// The names in a folder that begin with the prefix, sorted.
std::set<std::string> Names(const std::string& strDir, const std::string& strPrefix = "") {
    std::set<std::string> names;
    if (DIR* pDir = opendir(strDir.c_str())) {
        while (const dirent* p = readdir(pDir))
            if (p->d_type == DT_REG && std::string(p->d_name).compare(0, strPrefix.size(), strPrefix) == 0)
                names.insert(p->d_name);
        closedir(pDir);
    }
    return names;
}

std::string Time14(time_t t) {
    char sz[15] = {0};
    ConvertSecToString(static_cast<int>(t), sz);
    return sz;
}

class QRSJTResultProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_Log.SetConfigureFile(m_Root.Afc("Config/SLELog.ini").c_str(), "qrresult", m_Root.Afc("Log/qr.log").c_str(),
                               10485760, 10, "DEBUG");
        m_Spec.SetLog(&m_Log);
        ASSERT_EQ(m_Sim.Start(0), 0);
        m_strUrl = "http://127.0.0.1:" + std::to_string(m_Sim.Port()) + m_Sim.Service()->pszPath;
        struct tm stTm = {};
        stTm.tm_year = 2026 - 1900;
        stTm.tm_mon = 11;
        stTm.tm_mday = 12;
        stTm.tm_hour = 9;
        stTm.tm_min = 30;
        stTm.tm_sec = 5;
        stTm.tm_isdst = -1;
        m_tNow = mktime(&stTm);
        platform::SetWallClock(m_tNow);
        m_Spec.UpdateParamValueToMapList(DEVICE_CODE, "0312A01");
        m_Spec.UpdateParamValueToMapList(STATION_CODE, "0312");
        m_Spec.UpdateParamValueToMapList(LINE_CODE, "03");
        m_Spec.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_CITY_CODE, "020");
        m_Spec.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER, m_strUrl.c_str());
        m_Spec.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_CONNECT_MSG_TIMEOUT, "1");
        ASSERT_EQ(platform::MakeDirs(m_Root.Afc("Data/tran_data")), 0);
        m_pStore.reset(new CQRSJTResultProcess(&m_Log, &m_Spec));
    }
    void TearDown() override {
        m_pStore.reset();  // stops and joins the threads
        if (m_pProxy) {
            delete m_pProxy->m_pSoapProxy;
            m_pProxy.reset();
        }
        m_Sim.Stop();
    }

    // A state of ticket id at the time t (handled and stamped then).
    static ST_QRCodeSjtData State(uint32_t id, EM_SQ_SJT_STATUS emStatus, time_t t, uint16_t balance = 300) {
        ST_QRCodeSjtData st;
        memset(&st, 0, sizeof st);
        st.QR_SJT_ID = id;
        st.SQ_SJT_STATUS = emStatus;
        st.HANDLE_STATION_CODE[0] = 0x03;
        st.HANDLE_STATION_CODE[1] = 0x12;
        st.SQ_SJT_BALANCE = balance;
        st.HANDLE_DATE = static_cast<int32_t>(t);
        st.TIMESTAMP = static_cast<int32_t>(t);
        memcpy(st.SIGNATURE, "ABCDEFGHIJKLMNOPQRSTUVWX", 24);
        return st;
    }
    // A passage at the time t: an entry (3 -> 4) or an exit (4 -> 5) taking the fare.
    static ST_QRCodeSjtTxnData Passage(uint32_t id, bool bEntry, time_t t, EM_SQ_SJT_RESULT_CODE emResult =
                                                                              EM_SQ_SJT_RESULT_CODE_OK,
                                       uint16_t cardBalance = 500, uint16_t txnBalance = 500) {
        ST_QRCodeSjtTxnData stTxn;
        memset(&stTxn, 0, sizeof stTxn);
        stTxn.bEntry = bEntry;
        stTxn.emTxnResultCode = emResult;
        stTxn.stCardData = State(id, bEntry ? EM_SQ_SJT_STATUS_SALE : EM_SQ_SJT_STATUS_ENTRY, t - 60, cardBalance);
        stTxn.stTxnData = State(id, bEntry ? EM_SQ_SJT_STATUS_ENTRY : EM_SQ_SJT_STATUS_EXIT, t, txnBalance);
        stTxn.stTxnData.HANDLE_STATION_CODE[0] = 0x03;
        stTxn.stTxnData.HANDLE_STATION_CODE[1] = 0x12;
        return stTxn;
    }
    static std::string FileName(const ST_QRCodeSjtTxnData& stTxn) {
        char sz[512] = {0};
        GenResultFileName(&stTxn, sz, sizeof sz);
        return std::string(sz).substr(std::string("/data/Afc/Data/tran_data/").size());
    }
    static std::string Encoded(const ST_QRCodeSjtTxnData& stTxn) {
        uint8_t aby[QRSJT_TXN_DATA_FILE_SIZE];
        const size_t n = EncodeQRSjtTxnData(stTxn, aby, sizeof aby);
        return std::string(reinterpret_cast<const char*>(aby), n);
    }
    std::string TranData() const { return m_Root.Afc("Data/tran_data"); }
    std::string Sended() const { return m_Root.Afc("Data/tran_data/sended"); }
    // The stored state of a ticket, or a state with id 0 when there is none.
    ST_QRCodeSjtData Stored(int iKey) {
        ST_QRCodeSjtData st;
        memset(&st, 0, sizeof st);
        pthread_mutex_lock(&m_pStore->m_hMapMutex);
        if (const ST_QRCodeSjtData* p = m_pStore->GetLocalResult(iKey)) st = *p;
        pthread_mutex_unlock(&m_pStore->m_hMapMutex);
        return st;
    }
    size_t Queued() {
        pthread_mutex_lock(&m_pStore->m_hMutex);
        const size_t n = m_pStore->m_SendServerList.size();
        pthread_mutex_unlock(&m_pStore->m_hMutex);
        return n;
    }
    std::vector<std::string> Bodies(const std::string& strOperation) const {
        std::vector<std::string> v;
        for (const ST_SOAP_SIM_REQUEST& r : m_Sim.Requests())
            if (r.strOperation == strOperation) v.push_back(soapsimtest::Body(r.strBody));
        return v;
    }
    void Script(const std::string& strOperation, const std::string& strScript) {
        std::string problem;
        ASSERT_EQ(m_Sim.SetScript(strOperation, strScript, &problem), 0) << problem;
    }
    // A client of the test's own, as a query thread has one.
    CQRSjtSoapProxy* Proxy() {
        if (!m_pProxy) m_pProxy.reset(new CQRSjtSoapProxy(m_strUrl.c_str(), 5, 10, 10, false));
        return m_pProxy.get();
    }
    std::string Log() const { return platform::testing::ReadWholeFile(m_Root.Afc("Log/qr.log")); }
    // Waits (real time) until done() holds, moving the clock by stepMs at each look, at most 2 s in all:
    // a pause of the sender ends by the clock (or, once the moves are spent, by its own span of real
    // time), while an upload or a query under way sees the clock move by less than its answer wait
    // (10 s), however late the service answers on a busy machine.
    bool WaitMovingClock(const std::function<bool()>& done, uint64_t stepMs = 5) {
        uint64_t uiMoved = 0;
        return platform::testing::WaitUntil(
            [&] {
                if (done()) return true;
                if (uiMoved < 2000) {
                    m_Clock.Advance(stepMs);
                    uiMoved += stepMs;
                }
                return false;
            },
            platform::testing::kEventWaitMs);
    }

    platform::testing::TempRoot m_Root;
    platform::testing::DrivenClock m_Clock;
    CLogOper m_Log;
    cSpecParamAnalysis m_Spec;
    CSoapSimServer m_Sim{"qr"};
    std::string m_strUrl;
    time_t m_tNow = 0;
    std::unique_ptr<CQRSJTResultProcess> m_pStore;
    std::unique_ptr<CQRSjtSoapProxy> m_pProxy;
};

}  // namespace

// ---- passages handed over -----------------------------------------------------------------------------

TEST_F(QRSJTResultProcessTest, AGoodPassageIsAResultFileWrittenDurablyAQueuedCopyAndItsNewStateInTheMap) {
    const ST_QRCodeSjtTxnData stTxn = Passage(123456, true, m_tNow);
    platform::testing::FileStepRecorder steps;
    m_pStore->PushNewResult(123456, &stTxn, true);

    const std::string strName = "QRSjt.0312.123456." + Time14(m_tNow) + ".dat";
    EXPECT_EQ(strName.size(), std::string("QRSjt.0312.123456.").size() + 14 + 4);
    EXPECT_EQ(Names(TranData()), std::set<std::string>{strName});
    EXPECT_EQ(platform::testing::ReadWholeFile(TranData() + "/" + strName), Encoded(stTxn));
    EXPECT_EQ(Encoded(stTxn).size(), 116u);
    // Written under another name, flushed, then renamed into place.
    const std::vector<std::string> v = steps.Steps();
    ASSERT_GE(v.size(), 3u);
    EXPECT_EQ(v[0].compare(0, 6, "write "), 0) << v[0];
    EXPECT_EQ(v[0].find("QRSjt."), std::string::npos) << v[0];
    EXPECT_EQ(v[1].compare(0, 6, "fsync "), 0) << v[1];
    EXPECT_EQ(v[2].compare(0, 7, "rename "), 0) << v[2];
    EXPECT_NE(v[2].find(strName), std::string::npos) << v[2];

    EXPECT_EQ(Queued(), 1u);
    const ST_QRCodeSjtData stStored = Stored(123456);
    EXPECT_EQ(memcmp(&stStored, &stTxn.stTxnData, sizeof stStored), 0);

    // The same passage again (same name): the file is rewritten whole, a second copy queued.
    m_pStore->PushNewResult(123456, &stTxn, true);
    EXPECT_EQ(Names(TranData()).size(), 1u);
    EXPECT_EQ(platform::testing::ReadWholeFile(TranData() + "/" + strName), Encoded(stTxn));
    EXPECT_EQ(Queued(), 2u);
}

TEST_F(QRSJTResultProcessTest, RefusalsWithoutTheSendFlagAndNullPassagesWriteAndQueueNothing) {
    const ST_QRCodeSjtData stBefore = State(77, EM_SQ_SJT_STATUS_ENTRY, m_tNow - 10);
    m_pStore->AddToLocalMap(77, &stBefore);
    for (EM_SQ_SJT_RESULT_CODE emResult :
         {EM_SQ_SJT_RESULT_CODE_JOURNEY_TIME_ERROR, EM_SQ_SJT_RESULT_CODE_STATUS_ERROR}) {
        const ST_QRCodeSjtTxnData stTxn = Passage(77, false, m_tNow, emResult);
        m_pStore->PushNewResult(77, &stTxn, false);
    }
    m_pStore->PushNewResult(77, nullptr, true);
    m_pStore->PushNewStatusReq(77, nullptr);
    EXPECT_TRUE(Names(TranData()).empty());
    EXPECT_EQ(Queued(), 0u);
    EXPECT_TRUE(m_pStore->m_ServerStatusReqList.empty());
    const ST_QRCodeSjtData stStored = Stored(77);
    EXPECT_EQ(memcmp(&stStored, &stBefore, sizeof stStored), 0);

    // A refused exit with the send flag is filed and queued, but its state stays out of the map.
    const ST_QRCodeSjtTxnData stOver = Passage(77, false, m_tNow, EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME);
    m_pStore->PushNewResult(77, &stOver, true);
    EXPECT_EQ(Names(TranData()).size(), 1u);
    EXPECT_EQ(Queued(), 1u);
    EXPECT_EQ(Stored(77).HANDLE_DATE, stBefore.HANDLE_DATE);
}

// ---- the local state table ----------------------------------------------------------------------------

TEST_F(QRSJTResultProcessTest, TheMapKeepsTheNewestStateAndRefusesStatesOutOfTime) {
    struct Case {
        const char* name;
        int iStoredAt;  // seconds after the base time
        int iOfferedAt;
        bool bReplaced;
    };
    const Case cases[] = {
        {"later replaces", 0, 1, true},
        {"earlier does not", 1, 0, false},
        {"equal: the later offer", 0, 0, true},
    };
    const time_t tBase = m_tNow - 100;
    for (const Case& c : cases) {
        ST_QRCodeSjtData stOld = State(5, EM_SQ_SJT_STATUS_ENTRY, tBase + c.iStoredAt);
        ST_QRCodeSjtData stNew = State(5, EM_SQ_SJT_STATUS_EXIT, tBase + c.iOfferedAt);
        CQRSJTResultProcess store(&m_Log, &m_Spec);
        store.AddToLocalMap(5, &stOld);
        store.AddToLocalMap(5, &stNew);
        ASSERT_EQ(store.m_LocalResultMap.count(5), 1u) << c.name;
        EXPECT_EQ(store.m_LocalResultMap[5]->SQ_SJT_STATUS, c.bReplaced ? EM_SQ_SJT_STATUS_EXIT : EM_SQ_SJT_STATUS_ENTRY)
            << c.name;
    }

    // TIMESTAMP 300 s old is kept, 301 s not.
    ST_QRCodeSjtData stEdge = State(6, EM_SQ_SJT_STATUS_ENTRY, m_tNow - 300);
    ST_QRCodeSjtData stOld = State(7, EM_SQ_SJT_STATUS_ENTRY, m_tNow - 301);
    m_pStore->AddToLocalMap(6, &stEdge);
    m_pStore->AddToLocalMap(7, &stOld);
    EXPECT_EQ(Stored(6).QR_SJT_ID, 6u);
    EXPECT_EQ(Stored(7).QR_SJT_ID, 0u);
    m_pStore->AddToLocalMap(8, nullptr);
    EXPECT_EQ(m_pStore->m_LocalResultMap.size(), 1u);
}

TEST_F(QRSJTResultProcessTest, AboveTheLimitAnInsertionDropsTheStatesOutOfTimeOnly) {
    // 1025 states: the even ids stamped 200 s ago, the odd ones now.
    for (int i = 0; i < 1025; ++i) {
        ST_QRCodeSjtData st = State(1000 + i, EM_SQ_SJT_STATUS_ENTRY, m_tNow - (i % 2 == 0 ? 200 : 0));
        m_pStore->AddToLocalMap(1000 + i, &st);
    }
    ASSERT_EQ(m_pStore->m_LocalResultMap.size(), 1025u);
    platform::SetWallClock(m_tNow + 150);  // the even ones are now 350 s old
    ST_QRCodeSjtData stNew = State(5000, EM_SQ_SJT_STATUS_ENTRY, m_tNow + 150);
    m_pStore->AddToLocalMap(5000, &stNew);
    EXPECT_EQ(m_pStore->m_LocalResultMap.size(), 512u + 1u);
    for (const auto& kv : m_pStore->m_LocalResultMap) EXPECT_TRUE(kv.first == 5000 || kv.first % 2 == 1) << kv.first;

    // At the limit (1024 or fewer) nothing is dropped.
    CQRSJTResultProcess store(&m_Log, &m_Spec);
    for (int i = 0; i < 1024; ++i) {
        ST_QRCodeSjtData st = State(i, EM_SQ_SJT_STATUS_ENTRY, m_tNow);
        store.AddToLocalMap(i, &st);
    }
    platform::SetWallClock(m_tNow + 400);
    ST_QRCodeSjtData stLate = State(9999, EM_SQ_SJT_STATUS_ENTRY, m_tNow + 400);
    store.AddToLocalMap(9999, &stLate);
    EXPECT_EQ(store.m_LocalResultMap.size(), 1025u);
}

TEST_F(QRSJTResultProcessTest, TheWaitEndsWithNullAfterItsTimeOrAtOnceWithANewerState) {
    const ST_QRCodeSjtData stCode = State(42, EM_SQ_SJT_STATUS_SALE, m_tNow - 5);
    ST_QRCodeSjtData stSame = stCode;
    stSame.SQ_SJT_STATUS = EM_SQ_SJT_STATUS_ENTRY;
    m_pStore->AddToLocalMap(42, &stSame);

    // Same HANDLE_DATE: null once 300 ms of the driven clock have gone.
    const timespec tsStart = platform::MonotonicNow();
    std::future<ST_QRCodeSjtData*> wait =
        std::async(std::launch::async, [&] { return m_pStore->CheckLocalResultWait(42, &stCode, 300); });
    ASSERT_TRUE(m_Clock.WaitForSleepers(1, platform::testing::kEventWaitMs));
    m_Clock.Advance(300);
    ST_QRCodeSjtData* p = wait.get();
    EXPECT_EQ(p, nullptr);
    const timespec tsEnd = platform::MonotonicNow();
    EXPECT_GE((tsEnd.tv_sec - tsStart.tv_sec) * 1000 + (tsEnd.tv_nsec - tsStart.tv_nsec) / 1000000, 300);
    EXPECT_NE(Log().find("Time out, i = ["), std::string::npos);

    // One second later: the copy at once, without a sleep.
    ST_QRCodeSjtData stLater = stSame;
    stLater.HANDLE_DATE += 1;
    m_pStore->AddToLocalMap(42, &stLater);
    const timespec tsBefore = platform::MonotonicNow();
    p = m_pStore->CheckLocalResultWait(42, &stCode, 300);
    const timespec tsAfter = platform::MonotonicNow();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(memcmp(p, &stLater, sizeof stLater), 0);
    EXPECT_EQ(tsAfter.tv_sec, tsBefore.tv_sec);
    EXPECT_EQ(tsAfter.tv_nsec, tsBefore.tv_nsec);
    CQRSJTResultProcess::RemoveItem(p);

    // Another ticket under the key: never handed back.
    ST_QRCodeSjtData stOther = State(43, EM_SQ_SJT_STATUS_ENTRY, m_tNow);
    m_pStore->AddToLocalMap(42, &stOther);
    EXPECT_EQ(m_pStore->CheckLocalResult(42, &stCode), nullptr);
}

// ---- the sender -----------------------------------------------------------------------------------

TEST_F(QRSJTResultProcessTest, TheSenderRetriesAFailedUploadUntilTheServiceAcceptsItThenMovesTheFile) {
    Script("qrStatusUpdateNotice", "fault=Server|fault=Server|respCode=0000");
    m_pStore->Init();
    EXPECT_EQ(platform::FolderWritable(Sended()), 0);  // made by Init
    const ST_QRCodeSjtTxnData stTxn = Passage(123456, true, m_tNow);
    m_pStore->PushNewResult(123456, &stTxn, true);
    const std::string strName = FileName(stTxn);

    ASSERT_TRUE(platform::testing::WaitUntil([&] { return Bodies("qrStatusUpdateNotice").size() == 1; }, platform::testing::kEventWaitMs));
    EXPECT_EQ(Names(TranData()), std::set<std::string>{strName});
    ASSERT_TRUE(WaitMovingClock([&] { return Bodies("qrStatusUpdateNotice").size() == 2; }));
    EXPECT_EQ(Names(TranData()), std::set<std::string>{strName});
    ASSERT_TRUE(WaitMovingClock([&] { return Names(Sended()).count(strName) == 1; }));
    EXPECT_TRUE(Names(TranData()).empty());
    EXPECT_EQ(platform::testing::ReadWholeFile(Sended() + "/" + strName), Encoded(stTxn));
    EXPECT_EQ(Queued(), 0u);

    const std::vector<std::string> v = Bodies("qrStatusUpdateNotice");
    ASSERT_EQ(v.size(), 3u);
    for (const std::string& b : v) {
        EXPECT_EQ(Field(b, "operationCode"), "S5-001");
        EXPECT_EQ(Field(b, "channelType"), "00");
        EXPECT_EQ(Field(b, "cityCode"), "020");
        EXPECT_EQ(Field(b, "deviceId"), "0312A01");
        EXPECT_EQ(Field(b, "reqSysDate").size(), 14u);
        EXPECT_EQ(Field(b, "id"), "123456");
        EXPECT_EQ(Field(b, "sjtStatus"), "04");
        EXPECT_EQ(Field(b, "handleDateTimes"), Time14(m_tNow));
        EXPECT_EQ(Field(b, "trxType"), "01");
        EXPECT_EQ(Field(b, "trxAmount"), "0");
        EXPECT_EQ(Field(b, "expandAttribute"), "(none)");
    }
}

TEST_F(QRSJTResultProcessTest, AnExitSendsItsFareAndOnlyAResponseCodeOfValueZeroCountsAsAccepted) {
    struct Case {
        const char* script;
        bool bAccepted;
    };
    const Case cases[] = {{"respCode=00", true},  {"respCode=0001", false}, {"respCodeMemo=none", false},
                          {"respCode=E01", false}, {"respCode=", false}};
    m_pStore->Init();
    uint32_t id = 900;
    for (const Case& c : cases) {
        Script("qrStatusUpdateNotice", c.script);
        const size_t nBefore = Bodies("qrStatusUpdateNotice").size();
        const ST_QRCodeSjtTxnData stTxn = Passage(++id, false, m_tNow, EM_SQ_SJT_RESULT_CODE_OK, 500, 0);
        m_pStore->PushNewResult(static_cast<int>(id), &stTxn, true);
        ASSERT_TRUE(WaitMovingClock([&] {
            return Bodies("qrStatusUpdateNotice").size() >= nBefore + 2 ||
                   Names(Sended()).count(FileName(stTxn));
        })) << c.script;
        const std::string b = Bodies("qrStatusUpdateNotice")[nBefore];
        EXPECT_EQ(Field(b, "trxType"), "02") << c.script;
        EXPECT_EQ(Field(b, "trxAmount"), "500") << c.script;
        EXPECT_EQ(Field(b, "sjtStatus"), "05") << c.script;
        if (c.bAccepted) {
            EXPECT_EQ(Names(TranData(), "QRSjt.").size(), 0u) << c.script;
        } else {
            EXPECT_EQ(Names(TranData(), "QRSjt.").count(FileName(stTxn)), 1u) << c.script;
            EXPECT_EQ(Names(Sended()).count(FileName(stTxn)), 0u) << c.script;
        }
        // Let the refused one through before the next case.
        Script("qrStatusUpdateNotice", "respCode=0000");
        ASSERT_TRUE(WaitMovingClock([&] { return Names(TranData(), "QRSjt.").empty() && Queued() == 0; }))
            << c.script;
    }
}

// A ticket id of 2^31 or more is one number everywhere it is sent: the upload and the status query
// carry the same unsigned decimal; the result file keeps its signed name (the one made from its record
// when a file of an earlier run is moved).
TEST_F(QRSJTResultProcessTest, ATicketIdOfTwoToTheThirtyFirstAndAboveIsSentAsTheSameNumberByBothOperations) {
    Script("getQRTicketData", "respCode=0000,sjtStatus=04");
    m_pStore->Init();
    for (const uint32_t id : {2147483648u, 3000000000u, 4294967295u}) {
        const std::string strId = std::to_string(id);
        const ST_QRCodeSjtTxnData stTxn = Passage(id, true, m_tNow);
        m_pStore->PushNewStatusReq(static_cast<int>(id), &stTxn.stCardData);
        m_pStore->PushNewResult(static_cast<int>(id), &stTxn, true);
        EXPECT_EQ(FileName(stTxn), "QRSjt.0312." + std::to_string(static_cast<int32_t>(id)) + "." + Time14(m_tNow) +
                                       ".dat");
        ASSERT_TRUE(WaitMovingClock([&] { return Names(Sended()).count(FileName(stTxn)) == 1; })) << strId;
        ASSERT_TRUE(platform::testing::WaitUntil([&] { return !Bodies("getQRTicketData").empty(); }, platform::testing::kEventWaitMs));
        EXPECT_EQ(Field(Bodies("qrStatusUpdateNotice").back(), "id"), strId);
        EXPECT_EQ(Field(Bodies("getQRTicketData").back(), "id"), strId);
        m_Sim.ClearRequests();
    }
}

// ---- restart ----------------------------------------------------------------------------------------

TEST_F(QRSJTResultProcessTest, AtStartTheUnsentFilesAreSentOnceEachAndShortOrUnfinishedFilesAreNot) {
    const ST_QRCodeSjtTxnData stA = Passage(111, true, m_tNow - 30);
    const ST_QRCodeSjtTxnData stB = Passage(222, false, m_tNow - 20, EM_SQ_SJT_RESULT_CODE_OK, 400, 200);
    const ST_QRCodeSjtTxnData stSent = Passage(333, true, m_tNow - 40);
    m_Root.WriteFile("/data/Afc/Data/tran_data/" + FileName(stA), Encoded(stA));
    m_Root.WriteFile("/data/Afc/Data/tran_data/" + FileName(stB), Encoded(stB) + "trailing bytes");
    m_Root.WriteFile("/data/Afc/Data/tran_data/sended/" + FileName(stSent), Encoded(stSent));
    m_Root.WriteFile("/data/Afc/Data/tran_data/QRSjt.0312.444.short.dat", std::string(100, 'x'));
    m_Root.WriteFile(std::string("/data/Afc/Data/tran_data/") + platform::kInProgressPrefix + "0123abcd",
                     Encoded(stA).substr(0, 50));
    m_Root.WriteFile("/data/Afc/Data/tran_data/TRX.001.x.ud", "not ours");

    m_pStore->Init();
    ASSERT_TRUE(WaitMovingClock([&] { return Names(Sended()).size() == 3; }));
    EXPECT_EQ(Names(TranData()), (std::set<std::string>{"QRSjt.0312.444.short.dat", "TRX.001.x.ud"}));
    std::multiset<std::string> ids;
    for (const std::string& b : Bodies("qrStatusUpdateNotice")) ids.insert(Field(b, "id"));
    EXPECT_EQ(ids, (std::multiset<std::string>{"111", "222"}));
    EXPECT_EQ(Stored(111).QR_SJT_ID, 0u);
    EXPECT_EQ(Stored(222).QR_SJT_ID, 0u);
    const std::string log = Log();
    EXPECT_NE(log.find("Read File [" + TranData() + "//QRSjt.0312.444.short.dat] Size Error, expect[116], actual[100]."),
              std::string::npos);
    EXPECT_NE(log.find("ServerResultProcess thread startup !"), std::string::npos);
    EXPECT_TRUE(platform::testing::WaitUntil(
        [&] { return Count(Log(), "ServerStatusReqProcess thread startup !") == 3; }, platform::testing::kEventWaitMs));
    // The move is logged once it has run.
    const std::string strMoved =
        "Execute System [mv -f " + TranData() + "/" + FileName(stB) + " " + Sended() + "/], iRet = 0.";
    EXPECT_TRUE(platform::testing::WaitUntil([&] { return Log().find(strMoved) != std::string::npos; }, platform::testing::kEventWaitMs))
        << strMoved;
    EXPECT_NE(log.find("Load File [" + TranData() + "//QRSjt.0312.444.short.dat] Error, iRet = -2."),
              std::string::npos);
}

// A result folder that cannot be opened at start, or whose listing ends on an error, is not a folder
// without results: the sender lists it again until it is read whole, and each result is sent once.
TEST_F(QRSJTResultProcessTest, AResultFolderNotListedWholeAtStartIsListedAgainAndEachResultSentOnce) {
    const ST_QRCodeSjtTxnData stA = Passage(111, true, m_tNow - 30);
    const ST_QRCodeSjtTxnData stB = Passage(222, false, m_tNow - 20);
    static const char* s_pszStep;
    static std::string s_strAt;  // the folder, or the file the listing ends before
    const struct {
        const char* step;
        std::string at;
        int err;
    } cases[] = {
        {"opendir", TranData(), EMFILE},
        {"readdir", "/" + FileName(stB), EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        m_pStore.reset(new CQRSJTResultProcess(&m_Log, &m_Spec));
        std::filesystem::remove_all(Sended());
        m_Sim.ClearRequests();
        m_Root.WriteFile("/data/Afc/Data/tran_data/" + FileName(stA), Encoded(stA));
        m_Root.WriteFile("/data/Afc/Data/tran_data/" + FileName(stB), Encoded(stB));
        s_pszStep = c.step;
        s_strAt = c.at;
        static int s_iErr;
        s_iErr = c.err;
        platform::SetFileStepFault([](const char* step, const std::string& p) {
            if (strcmp(step, s_pszStep) != 0) return 0;
            const bool bAt = strcmp(step, "opendir") == 0
                                 ? p.compare(0, s_strAt.size(), s_strAt) == 0
                                 : p.size() >= s_strAt.size() &&
                                       p.compare(p.size() - s_strAt.size(), s_strAt.size(), s_strAt) == 0;
            return bAt ? s_iErr : 0;
        });
        const std::string strBefore = Log();
        const std::string strError = "Open Dir Error(" + TranData() + "/), errno [" + std::to_string(c.err) +
                                     "][" + strerror(c.err) + "].";
        m_pStore->Init();  // its own listing fails: the first error
        // Listed again by the sender while it cannot be read whole: at once as it starts, then once a
        // second of the clock. The sender takes the time of its next listing before it lists, so the
        // clock moves by the second only once that listing's error is logged (and never by as much as
        // an upload's answer wait).
        const auto errors = [&] { return Count(Log().substr(strBefore.size()), strError); };
        EXPECT_TRUE(
            platform::testing::WaitUntil([&] { return errors() >= 2; }, platform::testing::kEventWaitMs))
            << Log().substr(strBefore.size());
        m_Clock.Advance(1000);
        EXPECT_TRUE(
            platform::testing::WaitUntil([&] { return errors() >= 3; }, platform::testing::kEventWaitMs))
            << Log().substr(strBefore.size());
        EXPECT_EQ(errors(), 3u) << "once a second at most";
        EXPECT_EQ(Names(TranData(), "QRSjt.").count(FileName(stB)), 1u);  // not lost meanwhile
        platform::SetFileStepFault(nullptr);
        m_Clock.Advance(1000);
        ASSERT_TRUE(platform::testing::WaitUntil([&] { return Names(Sended()).size() == 2; },
                                                 platform::testing::kEventWaitMs));
        m_pStore->StopThreads();
        std::multiset<std::string> ids;
        for (const std::string& b : Bodies("qrStatusUpdateNotice")) ids.insert(Field(b, "id"));
        EXPECT_EQ(ids, (std::multiset<std::string>{"111", "222"}));
        EXPECT_TRUE(Names(TranData(), "QRSjt.").empty());
    }
}

// ---- status queries ------------------------------------------------------------------------------------

TEST_F(QRSJTResultProcessTest, AQueryAnswerBecomesTheTicketsStateHandledWhenTheQueryBegan) {
    struct Case {
        const char* script;
        bool bOk;
        int iStatus;
    };
    const Case cases[] = {
        {"respCode=0000,sjtStatus=04", true, 4},
        {"respCode=0000", true, 0},
        {"respCode=0000,sjtStatus=x", true, 0},
        {"fault=Server", false, 3},
        {"respCode=0002,sjtStatus=04", false, 3},
        {"respCode=E01,sjtStatus=04", false, 3},
        {"respCode=,sjtStatus=04", false, 3},
    };
    m_pStore->Init();  // the codes
    for (const Case& c : cases) {
        Script("getQRTicketData", c.script);
        ST_QRCodeSjtData st = State(4711, EM_SQ_SJT_STATUS_SALE, m_tNow - 90);
        EXPECT_EQ(m_pStore->GetServerQRTicketStatus(Proxy(), &st), c.bOk) << c.script;
        EXPECT_EQ(st.SQ_SJT_STATUS, c.iStatus) << c.script;
        EXPECT_EQ(st.HANDLE_DATE, static_cast<int32_t>(m_tNow)) << c.script;
        EXPECT_EQ(st.TIMESTAMP, static_cast<int32_t>(m_tNow)) << c.script;
        const std::string b = Bodies("getQRTicketData").back();
        EXPECT_EQ(Field(b, "operationCode"), "S5-002");
        EXPECT_EQ(Field(b, "channelType"), "00");
        EXPECT_EQ(Field(b, "id"), "4711");
    }

    // Through a query thread: the code in state 3 is stored as 4 handled now.
    Script("getQRTicketData", "respCode=0000,sjtStatus=04");
    const ST_QRCodeSjtData stCode = State(4712, EM_SQ_SJT_STATUS_SALE, m_tNow - 90);
    m_pStore->PushNewStatusReq(4712, &stCode);
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return Stored(4712).QR_SJT_ID == 4712u; }, platform::testing::kEventWaitMs));
    const ST_QRCodeSjtData stStored = Stored(4712);
    EXPECT_EQ(stStored.SQ_SJT_STATUS, EM_SQ_SJT_STATUS_ENTRY);
    EXPECT_EQ(stStored.HANDLE_DATE, static_cast<int32_t>(m_tNow));
    EXPECT_EQ(stStored.TIMESTAMP, static_cast<int32_t>(m_tNow));
    EXPECT_EQ(memcmp(stStored.SIGNATURE, stCode.SIGNATURE, sizeof stCode.SIGNATURE), 0);
}

TEST_F(QRSJTResultProcessTest, TheNewestQueryIsServedFirst) {
    for (uint32_t id : {1u, 2u, 3u}) {
        const ST_QRCodeSjtData st = State(id, EM_SQ_SJT_STATUS_SALE, m_tNow);
        m_pStore->PushNewStatusReq(static_cast<int>(id), &st);
    }
    std::vector<uint32_t> ids;
    for (const ST_QRCodeSjtData* p : m_pStore->m_ServerStatusReqList) ids.push_back(p->QR_SJT_ID);
    EXPECT_EQ(ids, (std::vector<uint32_t>{3, 2, 1}));
}

// An answer taken before the service knows of the gate's own passage does not undo it.
TEST_F(QRSJTResultProcessTest, TheGatesOwnPassageStandsUntilAQueryBegunAfterTheServiceTookItsUpload) {
    const time_t T = m_tNow;
    Script("qrStatusUpdateNotice", "respCode=0001");
    Script("getQRTicketData", "respCode=0000,sjtStatus=03");
    m_pStore->Init();
    const ST_QRCodeSjtTxnData stTxn = Passage(8080, true, T);
    m_pStore->PushNewResult(8080, &stTxn, true);
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return !Bodies("qrStatusUpdateNotice").empty(); }, platform::testing::kEventWaitMs));

    const auto Query = [&](time_t tAt) {
        platform::SetWallClock(tAt);
        ST_QRCodeSjtData st = stTxn.stCardData;
        if (m_pStore->GetServerQRTicketStatus(Proxy(), &st))
            m_pStore->AddToLocalMap(static_cast<int>(st.QR_SJT_ID), &st, CQRSJTResultProcess::ORIGIN_SERVER);
    };
    Query(T);
    EXPECT_EQ(Stored(8080).SQ_SJT_STATUS, EM_SQ_SJT_STATUS_ENTRY);
    Query(T + 5);
    EXPECT_EQ(Stored(8080).SQ_SJT_STATUS, EM_SQ_SJT_STATUS_ENTRY);
    // The same entry code finds the passage's state newer than its own and does not pass again.
    ST_QRCodeSjtData* p = m_pStore->CheckLocalResult(8080, &stTxn.stCardData);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->SQ_SJT_STATUS, EM_SQ_SJT_STATUS_ENTRY);
    CQRSJTResultProcess::RemoveItem(p);

    // The upload is taken at T + 10: a query in that second still leaves the passage, one after it not.
    platform::SetWallClock(T + 10);
    Script("qrStatusUpdateNotice", "respCode=0000");
    ASSERT_TRUE(platform::testing::WaitUntil(
        [&] { return Names(Sended()).count(FileName(stTxn)) == 1; }, platform::testing::kEventWaitMs));
    Query(T + 10);
    EXPECT_EQ(Stored(8080).SQ_SJT_STATUS, EM_SQ_SJT_STATUS_ENTRY);
    Query(T + 11);
    EXPECT_EQ(Stored(8080).SQ_SJT_STATUS, EM_SQ_SJT_STATUS_SALE);
    EXPECT_EQ(Stored(8080).HANDLE_DATE, static_cast<int32_t>(T + 11));

    // A later passage of the gate replaces any state by the usual rule.
    const ST_QRCodeSjtTxnData stExit = Passage(8080, false, T + 11);
    m_pStore->PushNewResult(8080, &stExit, true);
    EXPECT_EQ(Stored(8080).SQ_SJT_STATUS, EM_SQ_SJT_STATUS_EXIT);
}

// ---- many passages while the threads run -----------------------------------------------------------

TEST_F(QRSJTResultProcessTest, ManyPassagesAndQueriesFromOneThreadAreEachUploadedOnceAndTheThreadsStop) {
    Script("getQRTicketData", "respCode=0000,sjtStatus=04");
    m_pStore->Init();
    const int kPassages = 200;
    for (int i = 0; i < kPassages; ++i) {
        const uint32_t id = 10000 + i;
        const ST_QRCodeSjtTxnData stTxn = Passage(id, i % 2 == 0, m_tNow);
        m_pStore->PushNewStatusReq(static_cast<int>(id), &stTxn.stCardData);
        m_pStore->PushNewResult(static_cast<int>(id), &stTxn, true);
        ST_QRCodeSjtData* p = m_pStore->CheckLocalResultWait(static_cast<int>(id), &stTxn.stCardData, 1);
        CQRSJTResultProcess::RemoveItem(p);
    }
    ASSERT_TRUE(platform::testing::WaitUntil(
        [&] { return Bodies("qrStatusUpdateNotice").size() >= static_cast<size_t>(kPassages) && Queued() == 0; },
        platform::testing::kEventWaitMs));
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return Names(Sended()).size() == kPassages; }, platform::testing::kEventWaitMs));
    EXPECT_TRUE(Names(TranData(), "QRSjt.").empty());
    std::multiset<std::string> ids;
    for (const std::string& b : Bodies("qrStatusUpdateNotice")) ids.insert(Field(b, "id"));
    EXPECT_EQ(ids.size(), static_cast<size_t>(kPassages));
    for (int i = 0; i < kPassages; ++i) EXPECT_EQ(ids.count(std::to_string(10000 + i)), 1u) << i;
    m_pStore->StopThreads();
    EXPECT_FALSE(m_pStore->m_bStarted);
}
