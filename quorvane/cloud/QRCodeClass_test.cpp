// The QR code classification and the metro order QR passage of the cloud gate service object: which
// codes a side accepts and what it extracts from them, and the passage of a metro order code against
// a scripted SLE web service client (a subclass whose verification answers from a script and records
// what it was asked) and once through the real client against the simulator ("sle").
#include <errno.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "CloudAGService.h"
#include "CloudAGServiceTesting.h"
#include "LogOper.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "PubSleByteTrans.h"
#include "QRSJTResultProcess.h"
#include "QRSjtHandler.h"
#include "SoapSim.h"
#include "SoapSimTestClient.h"
#include "SpecParamAnalysis.h"
#include "TVIPBizProcDoDarov.h"
#include "TicketProcess.h"
#include "TpuVurRecords.h"

namespace {

// Removes const so that literals and c_str() texts can be passed where the service or the client
// answer takes char*. The text behind the pointer must not be written.
char* T(const char* psz) { return const_cast<char*>(psz); }

const time_t kNow = 1765505707;  // 2025-12-12 10:15:07 at UTC+8
// The 14-digit local form of kNow under the fixture's CST-8 zone. Tests expect it as the request
// date, in the log and in CardValidDate.
const char* const kNow14 = "20251212101507";

// What a classification gave.
struct ST_CLASS {
    // The value returned by CheckIsValidQRCode.
    int iRet;
    // The channel CheckIsValidQRCode wrote. Classify presets it to 77, outside every expected
    // value, so an untouched channel shows.
    int iChannel;
    // Read from the order number buffer up to its first NUL.
    std::string strOrderNo;
    std::string strToken;
};

// A text that is (null) when absent, for the recorded requests.
std::string Text(const char* psz) { return psz ? std::string(psz) : std::string("(null)"); }

// The SLE web service client with a scripted verification: it records each request and answers with
// the script (its texts live in the object, as a client's answer texts live in its SOAP context).
class CScriptedDoDarov : public CTVIPBizProcDoDarov {
  public:
    // One recorded verification request. Absent texts are kept as "(null)" so that a missing field
    // can be told from an empty one.
    struct ST_SEEN {
        std::string strDate, strOperation, strCity, strDevice, strChannel, strOrderNo, strToken, strFlag;
        int iAttrCount;
        bool bMutexHeld;  // the service object's m_hMutex was held during the call
    };
    // The base client gets an address and timeouts that are never used, because the verification
    // is overridden. pMutex is the service object's m_hMutex.
    explicit CScriptedDoDarov(pthread_mutex_t* pMutex)
        : CTVIPBizProcDoDarov("http://127.0.0.1:9/unused", 1, 1, 1, false), m_pMutex(pMutex) {}

    // Records the request first, then either returns the scripted failure without touching rs, or
    // fills rs from the script.
    int AGMIOVerification(StAGMIOVerificationReq rq, StAGMIORerificationRes* rs) override {
        // A trylock from the same thread gives EBUSY when the mutex is already locked. Otherwise
        // it succeeds, and the mutex is unlocked at once so that the probe leaves it as it found
        // it.
        const int iLock = pthread_mutex_trylock(m_pMutex);
        if (iLock == 0) pthread_mutex_unlock(m_pMutex);
        m_vecSeen.push_back(ST_SEEN{Text(rq.szReqSysDate), Text(rq.szOperationCode), Text(rq.szCityCode),
                                    Text(rq.szDeviceId), Text(rq.szChannelType), Text(rq.szOrderNo),
                                    Text(rq.szOrderToken), Text(rq.entryExitFlag), rq.iExpandAttrCount,
                                    iLock == EBUSY});
        // A nonzero scripted result stands for a failed call: rs stays as the caller left it.
        if (m_iCallResult != 0) return m_iCallResult;
        // Opt gives null for any field whose flag is off, so the service sees that part of the
        // answer as missing.
        rs->szRespCode = Opt(m_bCode, m_strCode);
        rs->szRespCodeMemo = Opt(m_bMemo, m_strMemo);
        rs->pickupStationCode = Opt(m_bPickup, m_strPickup);
        rs->openDoorFlag = Opt(m_bDoor, m_strDoor);
        // Always "1", which the passage log is expected to show as operationMode=[1].
        rs->operationMode = T("1");
        rs->singleTicketPrice = m_iPrice;
        rs->singleTicketNum = m_iNum;
        // Attributes are handed back only when m_iAttrs is positive. Accept does not reset
        // m_iAttrs, so a count set by a test lasts for the following calls.
        if (m_iAttrs > 0) {
            // Handed over with the answer, as the client does: the caller releases it.
            rs->iExpandAttrCount = m_iAttrs;
            rs->pstTVIPExpandAttr = new StTVIPExpandAttr[m_iAttrs]();
        }
        return 0;
    }

    // The answer of a verified order.
    void Accept(const char* pszPickup, int iPrice, int iNum, const char* pszDoor) {
        m_iCallResult = 0;
        m_bCode = true;
        m_strCode = "0000";
        m_bMemo = true;
        m_strMemo = "成功";
        m_bPickup = pszPickup != nullptr;
        m_strPickup = pszPickup ? pszPickup : "";
        m_iPrice = iPrice;
        m_iNum = iNum;
        m_bDoor = pszDoor != nullptr;
        m_strDoor = pszDoor ? pszDoor : "";
    }

    // Nonzero: returned as the call result instead of an answer.
    int m_iCallResult = 0;
    // Whether the matching answer text is present; when it is false, Opt hands over null.
    bool m_bCode = false, m_bMemo = false, m_bPickup = false, m_bDoor = false;
    std::string m_strCode, m_strMemo, m_strPickup, m_strDoor;
    int m_iPrice = 0, m_iNum = 0, m_iAttrs = 0;
    // Grows by one entry per call and is never cleared by the class, so its size counts the calls.
    std::vector<ST_SEEN> m_vecSeen;

  private:
    // Points into the member string's own buffer. The answer text stays readable after the call
    // for as long as the string is not reassigned.
    static char* Opt(bool b, std::string& str) { return b ? &str[0] : nullptr; }
    pthread_mutex_t* m_pMutex;
};

class QRCodeTest : public ::testing::Test {
  protected:
    // The wall clock is pinned to kNow so that dates in requests, results and the log are
    // predictable. The log goes to a file under the temp root, which Log() reads back.
    void SetUp() override {
        platform::SetWallClock(kNow);
        m_Log.SetConfigureFile(m_Root.Afc("Config/SLELog.ini").c_str(), "qrclasstest",
                               m_Root.Afc("Log/qrclass.log").c_str(), 10485760, 10, "DEBUG");
        m_Spec.SetLog(&m_Log);
    }
    void TearDown() override {
        // The service's clients are released through cloudtest::ReleaseClients before m_pSvc is
        // destroyed with the fixture.
        if (m_pSvc) cloudtest::ReleaseClients(m_pSvc.get());
    }

    // The service of a gate at that station with QR support on, its SLE client the scripted one.
    CCloudAGService& Service(const char* pszStationCode = "0301", bool bQrSupport = true) {
        // The station parameters must be set before the service is built. The device code is
        // expected to come back as the request's deviceId.
        m_Spec.UpdateParamValueToMapList(DEVICE_CODE, "0301020304");
        m_Spec.UpdateParamValueToMapList(STATION_CODE, pszStationCode);
        m_Spec.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_CITY_CODE, "010");
        // Each call builds a new service, so a test can call Service again for another station.
        // The old clients are released first.
        if (m_pSvc) cloudtest::ReleaseClients(m_pSvc.get());
        m_pSvc.reset(new CCloudAGService(&m_Log, &m_Spec));
        m_pSvc->InitService();
        // The QR flag and the client are replaced after InitService.
        m_pSvc->g_IsSupportQRCode = bQrSupport;
        // The client the service made is deleted and replaced by the scripted one, which receives
        // the service's own mutex so that it can see whether the call runs under it.
        delete m_pSvc->m_doDarovProc;
        m_pSle = new CScriptedDoDarov(&m_pSvc->m_hMutex);
        m_pSvc->m_doDarovProc = m_pSle;
        return *m_pSvc;
    }
    // The code is handed over in a buffer of exactly its length, without a terminator.
    ST_CLASS Classify(const std::string& strCode, bool bEntry) {
        // Copies the code without a terminator, so the service can only rely on the length it is
        // given.
        std::vector<char> vecCode(strCode.begin(), strCode.end());
        // The 'x' fill means the checks below pass only if the service cleared the last byte of
        // each buffer, whatever it wrote before that.
        std::vector<char> vecOrderNo(256, 'x'), vecToken(1024, 'x');
        ST_CLASS st;
        st.iChannel = 77;
        // An empty code is handed over as null, as the fuzz entry does.
        st.iRet = m_pSvc->CheckIsValidQRCode(static_cast<int>(vecCode.size()), vecCode.empty() ? nullptr : vecCode.data(),
                                             &st.iChannel, vecOrderNo.data(), vecToken.data(), bEntry);
        EXPECT_EQ(vecOrderNo[255], '\0');
        EXPECT_EQ(vecToken[1023], '\0');
        // Reads up to the first NUL. The checks above put one at index 255 and 1023 at the latest.
        st.strOrderNo = vecOrderNo.data();
        st.strToken = vecToken.data();
        return st;
    }
    // Reads the whole log file, which every service built in the test writes to.
    std::string Log() const { return platform::testing::ReadWholeFile(m_Root.Afc("Log/qrclass.log")); }

    platform::testing::TempRoot m_Root;
    platform::testing::DrivenClock m_Clock;
    // CST-8 is UTC+8, the zone in which kNow14 is the local form of kNow.
    platform::testing::ScopedTimeZone m_Zone{"CST-8"};
    CLogOper m_Log;
    cSpecParamAnalysis m_Spec;
    std::unique_ptr<CCloudAGService> m_pSvc;
    CScriptedDoDarov* m_pSle = nullptr;  // owned by the service object
};

// The source and target parts that a metro order code carries. It is appended after the order
// number or before site_begin in the cases below.
const std::string kGate = "&source=zazud&target=GATE";

// ---- classification -----------------------------------------------------------------------------------

TEST_F(QRCodeTest, WhileQrSupportIsOffEveryCodeIsRefusedWithNothingExtracted) {
    // With QR support off, every code is expected to be refused.
    Service("0301", false);
    for (const std::string& strCode :
         {std::string("trade_no=AB12") + kGate + "&site_begin=0301", std::string(48, 'Q'), std::string(196, 'Q')}) {
        for (const bool bEntry : {true, false}) {
            const ST_CLASS st = Classify(strCode, bEntry);
            // Refusal is 4 on both sides, with the channel set to -1 and both outputs left empty.
            EXPECT_EQ(st.iRet, 4) << strCode;
            EXPECT_EQ(st.iChannel, -1);
            EXPECT_EQ(st.strOrderNo, "");
            EXPECT_EQ(st.strToken, "");
        }
    }
    // No code at all, with support on as well.
    Service("0301", true);
    // Preset to 5 so that writing -1 shows.
    int iChannel = 5;
    char szOrderNo[256], szToken[1024];
    char szCode[] = "x";
    // A zero length, a null code and a negative length are all refused with 4, even with support
    // on.
    EXPECT_EQ(m_pSvc->CheckIsValidQRCode(0, szCode, &iChannel, szOrderNo, szToken, true), 4);
    EXPECT_EQ(m_pSvc->CheckIsValidQRCode(5, nullptr, &iChannel, szOrderNo, szToken, true), 4);
    EXPECT_EQ(m_pSvc->CheckIsValidQRCode(-3, szCode, &iChannel, szOrderNo, szToken, false), 4);
    // Only the last call's channel is checked here.
    EXPECT_EQ(iChannel, -1);
}

TEST_F(QRCodeTest, MetroOrderCodesAreClassifiedAndTheirPartsExtracted) {
    // The transfer parameter file that ParseTransferParam reads below. The cases that name a
    // listed pair depend on its content.
    m_Root.WriteFile("/data/Afc/tpu/parameter/PRM.0204.0001.dat", "0204:03010415\r\nCRC:0000\r\n");
    struct Case {
        const char* name;
        const char* station;  // own station
        std::string code;
        bool entry;
        int ret;
        const char* orderNo;  // expected order number; the token is the code unless noted
        const char* token;
    };
    // The trailing '&' ends the order number: a trade_no with no '&' after it gives no number.
    const std::string kOrder = "trade_no=ORD20261212&";
    // Expected results: 91 when no order number is extracted (both outputs empty), 92 when the
    // target is missing, 18 when an entry is not from the own or a listed station, and 0
    // otherwise. Exits are not checked against the sale station.
    const Case cases[] = {
        {"order number of one character", "0301", "a" + kGate + "&trade_no=1&x=y", false, 91, "", ""},
        {"no trade_no", "0301", "a" + kGate + "&site_begin=0301", false, 91, "", ""},
        {"trade_no without a later &", "0301", "a" + kGate + "&trade_no=AB", false, 91, "", ""},
        {"no target: 92 after number and token", "0301", kOrder + "source=zazud&site_begin=0301&x=1", true, 92,
         "ORD20261212", nullptr},
        {"target=APMGATE", "0301", kOrder + "source=zazud&target=APMGATE", false, 0, "ORD20261212", nullptr},
        {"target=STREETGATE", "0301", kOrder + "source=zazud&target=STREETGATE", false, 0, "ORD20261212", nullptr},
        {"exit without site_begin", "0301", kOrder + kGate, false, 0, "ORD20261212", nullptr},
        {"entry without site_begin", "0301", kOrder + kGate, true, 18, "ORD20261212", nullptr},
        {"entry sold here", "0301", kOrder + kGate + "&site_begin=0301", true, 0, "ORD20261212", nullptr},
        {"entry sold elsewhere", "0301", kOrder + kGate + "&site_begin=0302", true, 18, "ORD20261212", nullptr},
        {"exit sold elsewhere", "0301", kOrder + kGate + "&site_begin=0302", false, 0, "ORD20261212", nullptr},
        {"site_begin=3G at 0003", "0003", kOrder + kGate + "&site_begin=3G", true, 0, "ORD20261212", nullptr},
        {"short site_begin: leading digits", "0003", kOrder + "site_begin=03&" + kGate, true, 0, "ORD20261212",
         nullptr},
        {"listed pair: sold at B enters at A", "0301", kOrder + kGate + "&site_begin=0415", true, 0, "ORD20261212",
         nullptr},
        {"listed pair: sold at A not at B", "0415", kOrder + kGate + "&site_begin=0301", true, 18, "ORD20261212",
         nullptr},
        {"ssite_ code: token loses its first character", "0301", "ssite_x&" + kOrder + kGate, false, 0,
         "ORD20261212", "site_x&trade_no=ORD20261212&&source=zazud&target=GATE"},
        {"site_ code keeps its token", "0301", "site_x&" + kOrder + kGate, false, 0, "ORD20261212", nullptr},
    };
    for (const Case& c : cases) {
        // A new service per case, so each case classifies at its own station after parsing the
        // transfer file.
        Service(c.station);
        ASSERT_TRUE(m_pSvc->ParseTransferParam());
        const ST_CLASS st = Classify(c.code, c.entry);
        EXPECT_EQ(st.iRet, c.ret) << c.name;
        // Every code in the table is classified as channel 2, the refused ones included.
        EXPECT_EQ(st.iChannel, 2) << c.name;
        EXPECT_EQ(st.strOrderNo, c.orderNo) << c.name;
        // The expected token is the explicit text if one is given, empty for 91, and otherwise the
        // whole code. For example, "ssite_x&..." expects the code without its leading 's'.
        EXPECT_EQ(st.strToken, c.token ? std::string(c.token) : c.ret == 91 ? std::string() : c.code) << c.name;
    }
}

TEST_F(QRCodeTest, TheOwnStationIsReadAgainAtEachEntryCheckWithoutATransferFile) {
    // No transfer file is written here, so only the own station can match.
    Service("0312");
    const std::string strCode = "trade_no=AB&" + kGate + "&site_begin=0312";
    EXPECT_EQ(Classify(strCode, true).iRet, 0);
    // Both log lines carry the station code as read at this check.
    EXPECT_NE(Log().find("] QRCode site_begin= [0312],caStationCode=[0312]"), std::string::npos);
    EXPECT_NE(Log().find("] QRCode dwCurrStation= [0312],dwSaleStation=[0312]"), std::string::npos);
    // The parameter changes without a new service, and the next entry check already sees 0313, so
    // the result is 18.
    m_Spec.UpdateParamValueToMapList(STATION_CODE, "0313");
    EXPECT_EQ(Classify(strCode, true).iRet, 18);
    // An own station code of 16 characters or more is read as its first 15.
    m_Spec.UpdateParamValueToMapList(STATION_CODE, "00000000000031299");
    // Of the 17 characters only "000000000000312" is read, which still compares equal to the sale
    // station 0312.
    EXPECT_EQ(Classify(strCode, true).iRet, 0);
}

TEST_F(QRCodeTest, TheCodeIsReadOnlyAsFarAsItsLength) {
    Service("0301");
    // "site_begin=" at the very end of a code that has no terminator: nothing after it is read.
    EXPECT_EQ(Classify("trade_no=AB&" + kGate + "&site_begin=", true).iRet, 18);
    // At station 0301 the two digits do not match, whereas the same short site_begin matched at
    // station 0003 in the table above.
    EXPECT_EQ(Classify("trade_no=AB&" + kGate + "&site_begin=03", true).iRet, 18);  // 0x03
    // A marker past the given length does not count.
    std::vector<char> vecCode;
    // The code handed over is 10 characters long, so the kGate marker and the terminator lie past
    // its length.
    const std::string strFull = std::string(48, 'Q') + kGate;
    vecCode.assign(strFull.begin(), strFull.end());
    vecCode.push_back('\0');
    int iChannel = 0;
    char szOrderNo[256], szToken[1024];
    EXPECT_EQ(m_pSvc->CheckIsValidQRCode(10, vecCode.data(), &iChannel, szOrderNo, szToken, false), 4);
    EXPECT_EQ(iChannel, 1);  // a single-journey code: no handler in this object, so refused
    // The refusal is expected to be logged with this text.
    EXPECT_NE(Log().find("no single-journey QR handler"), std::string::npos);
}

TEST_F(QRCodeTest, LongOrderNumbersAndTokensAreCutToTheirBuffers) {
    Service("0301");
    // A 300-digit order number, followed by 1200 trailing characters, pushes the token past its
    // 1024-byte buffer too.
    const std::string strOrder(300, '7');
    const std::string strCode = "trade_no=" + strOrder + "&" + kGate + std::string(1200, 'z');
    const ST_CLASS st = Classify(strCode, false);
    EXPECT_EQ(st.iRet, 0);
    // Cut to 255 characters plus the terminator, and the token to 1023.
    EXPECT_EQ(st.strOrderNo, strOrder.substr(0, 255));
    EXPECT_EQ(st.strToken, strCode.substr(0, 1023));

    // The passage puts at most 63 characters of it into CardNo.
    m_pSle->Accept("0301", 400, 1, "00");
    __TRANRESULT_VUR stResult;
    // The 0x5A fill means the CardNo check below holds only if the service wrote a terminated
    // number.
    memset(&stResult, 0x5A, sizeof stResult);
    _ST_TPU_ERROR_INFO_ stError = {};
    ST_UD_DATA_VUR stUd = {};
    // The extracted texts go into zeroed buffers of the caller's full sizes, as a ticket process
    // would pass them.
    std::vector<char> vecOrder(st.strOrderNo.begin(), st.strOrderNo.end());
    vecOrder.resize(256, '\0');
    std::vector<char> vecToken(st.strToken.begin(), st.strToken.end());
    vecToken.resize(1024, '\0');
    int iChannel = 2;
    EXPECT_EQ(m_pSvc->ExeTicketTrade(false, static_cast<int>(strCode.size()), T(strCode.c_str()), &iChannel,
                                     vecOrder.data(), vecToken.data(), &stResult, &stError, &stUd),
              0);
    EXPECT_EQ(std::string(stResult.CardNo), strOrder.substr(0, 63));
    ASSERT_EQ(m_pSle->m_vecSeen.size(), 1u);
    // The request carries the cut order number and token, not the full texts.
    EXPECT_EQ(m_pSle->m_vecSeen[0].strOrderNo, strOrder.substr(0, 255));
    EXPECT_EQ(m_pSle->m_vecSeen[0].strToken, strCode.substr(0, 1023));
}

// ---- the metro order passage ----------------------------------------------------------------------------

class DoDarovPassageTest : public QRCodeTest {
  protected:
    // The caller's preset, as the ticket process makes it, then the passage.
    int Pass(bool bEntry, int iChannel = 2) {
        // Rebuilds the preset before each passage, so every check compares against the same
        // markers: 255 codes and -7 amounts.
        memset(&m_stResult, 0, sizeof m_stResult);
        m_stResult.TranResultCode = m_stResult.TpuErrorCode = m_stResult.TpuDetailErrorCode = 255;
        m_stResult.GroupAuthCount = 1;
        m_stResult.ProductyType = 0x0800;
        m_stResult.CardType = 201;
        m_stResult.TransValue = m_stResult.AfterAmount = m_stResult.BeforAmount = -7;
        memset(&m_stError, 0, sizeof m_stError);
        // "before" shows whether the passage wrote the error text.
        strcpy(m_stError.szErrorInfo, "before");
        memset(&m_stUd, 0, sizeof m_stUd);
        m_iChannel = iChannel;
        // The code is passed with its length, and the order number and token as the classification
        // would have given them.
        return m_pSvc->ExeTicketTrade(bEntry, static_cast<int>(m_strCode.size()), &m_strCode[0], &m_iChannel,
                                      m_szOrderNo, m_szToken, &m_stResult, &m_stError, &m_stUd);
    }
    void SetUp() override {
        QRCodeTest::SetUp();
        // Matches m_strCode as classified. A test that changes m_strCode later keeps this token.
        strcpy(m_szOrderNo, "ORD20261212");
        strcpy(m_szToken, m_strCode.c_str());
    }

    // A metro order code sold at 0301.
    std::string m_strCode = "trade_no=ORD20261212&source=zazud&target=GATE&site_begin=0301";
    char m_szOrderNo[256] = {0};
    char m_szToken[1024] = {0};
    int m_iChannel = 2;
    __TRANRESULT_VUR m_stResult;
    _ST_TPU_ERROR_INFO_ m_stError;
    ST_UD_DATA_VUR m_stUd;
};

TEST_F(DoDarovPassageTest, TheRequestCarriesTheOrderAndTheSideUnderTheMutex) {
    Service("0301");
    m_pSle->Accept("0301", 400, 1, "00");
    // Entry first, then exit; the recorded flags are expected to be "00" and then "01".
    ASSERT_EQ(Pass(true), 0);
    ASSERT_EQ(Pass(false), 0);
    ASSERT_EQ(m_pSle->m_vecSeen.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const CScriptedDoDarov::ST_SEEN& s = m_pSle->m_vecSeen[i];
        EXPECT_EQ(s.strOperation, "S1_010");
        EXPECT_EQ(s.strChannel, "00");
        EXPECT_EQ(s.strCity, "020");  // fixed, not the configured "010"
        EXPECT_EQ(s.strDevice, "0301020304");
        EXPECT_EQ(s.strDate, kNow14);
        EXPECT_EQ(s.strOrderNo, "ORD20261212");
        EXPECT_EQ(s.strToken, m_strCode);
        EXPECT_EQ(s.iAttrCount, 0);
        // The verification is expected to run while the service holds m_hMutex.
        EXPECT_TRUE(s.bMutexHeld);
        EXPECT_EQ(s.strFlag, i == 0 ? "00" : "01");
    }
    EXPECT_NE(Log().find(std::string("] FillDoDarovReqBase GetLocalTimeString=[") + kNow14 + "]!"), std::string::npos);
    // The order log spans two lines, with the token on the second.
    EXPECT_NE(Log().find("] QRCODE_CHANNELTYPE_ZAZUD , pszQRCode=[" + m_strCode +
                         "], caOrderNo=[ORD20261212],iQRCodeChannelType=[2]\nOrderToken=[" + m_strCode + "] !"),
              std::string::npos);
    EXPECT_NE(Log().find("] DODarov AMP AG szSourceStationCode=[0301], m_caStationCode=[0301], iTicketPrice=[400],"
                         "iTicketNum=[1], openDoorFlag=[00], operationMode=[1]!"),
              std::string::npos);
}

TEST_F(DoDarovPassageTest, ServiceRefusalsFillTheErrorInformation) {
    Service("0301");
    struct Case {
        const char* name;
        int callResult;
        bool code;
        const char* codeText;
        const char* memo;  // null: none
        int ret;
        int highBlacklist;
        const char* text;
    };
    // A failed call gives -1 and HighBlacklist 100. A missing, empty or "0" code gives -2. Any
    // other code becomes the return value, for example "0005" becoming 5, and its memo becomes the
    // error text when there is one.
    const Case cases[] = {
        {"the call failed", 1, false, "", nullptr, -1, 100, "网络连接故障"},
        {"no result code", 0, false, "", "ignored", -2, 200, "服务器异常：返回码为空"},
        {"a server code with a memo", 0, true, "0005", "订单已取票", 5, 200, "订单已取票"},
        {"a server code without a memo", 0, true, "0009", nullptr, 9, 200, "before"},
        {"a code other than 0000 worth 0", 0, true, "0", "odd", -2, 200, "服务器异常：返回码为空"},
        {"an empty code", 0, true, "", nullptr, -2, 200, "服务器异常：返回码为空"},
    };
    for (const Case& c : cases) {
        // Accept restores a success before each case's overrides. Two attributes are handed back
        // even with a refusal.
        m_pSle->Accept("0301", 400, 1, "00");
        m_pSle->m_iCallResult = c.callResult;
        m_pSle->m_bCode = c.code;
        m_pSle->m_strCode = c.codeText;
        m_pSle->m_bMemo = c.memo != nullptr;
        m_pSle->m_strMemo = c.memo ? c.memo : "";
        m_pSle->m_iAttrs = 2;
        EXPECT_EQ(Pass(true), c.ret) << c.name;
        EXPECT_EQ(m_stResult.HighBlacklist, c.highBlacklist) << c.name;
        EXPECT_EQ(m_stError.iLastError, c.ret) << c.name;
        EXPECT_EQ(m_stError.iVurLastError, c.ret) << c.name;
        EXPECT_STREQ(m_stError.szErrorInfo, c.text) << c.name;
        EXPECT_EQ(m_stResult.TpuErrorCode, c.ret) << c.name;
        EXPECT_EQ(m_stResult.TpuDetailErrorCode, c.ret) << c.name;
        // The rest stays as the caller preset it; no usage data.
        EXPECT_EQ(m_stResult.TranResultCode, 255) << c.name;
        EXPECT_EQ(m_stResult.BeforAmount, -7) << c.name;
        EXPECT_EQ(m_stResult.TransValue, -7) << c.name;
        EXPECT_EQ(m_stUd.ucUdCount, 0) << c.name;
        // CardValidDate is expected to hold kNow14 even on a refusal.
        EXPECT_EQ(std::string(m_stResult.CardValidDate), kNow14) << c.name;
    }
}

TEST_F(DoDarovPassageTest, AVerifiedOrderPassesWithTheAmountsOfItsSide) {
    Service("0301");
    m_pSle->Accept("0999", 400, 3, "00");  // elsewhere than a "68" station, pickup and count are not checked
    m_pSle->m_iAttrs = 3;                   // released by the passage (the leak check sees it)
    struct Case {
        bool entry;
        int transValue, afterAmount;
        const char* type;
        uint16_t len;
    };
    // Entry takes nothing and leaves 400; exit takes the 400 and leaves 0. They leave usage
    // records of type "53" and length 168, and "54" and 212.
    for (const Case& c : {Case{true, 0, 400, "53", 168}, Case{false, 400, 0, "54", 212}}) {
        ASSERT_EQ(Pass(c.entry), 0) << c.type;
        EXPECT_EQ(m_stResult.TranResultCode, 0);
        EXPECT_EQ(m_stResult.HighBlacklist, 0);
        EXPECT_EQ(m_stResult.TpuErrorCode, 0);
        EXPECT_EQ(m_stResult.TpuDetailErrorCode, 0);
        EXPECT_EQ(m_stResult.BeforAmount, 400);
        EXPECT_EQ(m_stResult.TransValue, c.transValue);
        EXPECT_EQ(m_stResult.AfterAmount, c.afterAmount);
        // The 14 digits followed by a terminator within the first 15 bytes.
        EXPECT_EQ(std::string(m_stResult.CardValidDate, 15), std::string(kNow14) + '\0');
        EXPECT_STREQ(m_stResult.CardNo, "ORD20261212");
        EXPECT_EQ(m_stResult.ProductyType, 256);
        EXPECT_EQ(m_stResult.emVurProductyCategory, EM_VUR_PRODUCTY_CATEGORY_PURSE);
        EXPECT_EQ(m_stResult.emVurProductIssuerId, EM_VUR_PRODUCT_ISSUERID_ACC);
        EXPECT_EQ(m_stResult.CardPhysicaltype, 201);
        EXPECT_EQ(m_stResult.GroupAuthCount, 1);  // the caller's
        EXPECT_EQ(m_stError.iLastError, 0);
        // A success leaves the error text untouched.
        EXPECT_STREQ(m_stError.szErrorInfo, "before");
        ASSERT_EQ(m_stUd.ucUdCount, 1);
        EXPECT_EQ(m_stUd.arSingleUdDataProjList[0].tranlen, c.len);
        // The first two bytes of the usage record are its type text.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_stUd.arSingleUdDataProjList[0].trandata), 2), c.type);
    }
}

TEST_F(DoDarovPassageTest, TheGateRefusesOrdersNotFitForItsStationOrDoor) {
    struct Case {
        const char* name;
        const char* station;
        const char* pickup;
        int price, num;
        const char* door;
        bool entry;
        int ret;
        const char* text;
    };
    // At stations starting with "68", only an order picked up there for one ticket priced 200 or
    // more passes (199 fails, 200 and 250 pass). The door flags 00 and 001 open, while 01, 0 and a
    // missing flag refuse. When both fail, the door refusal -6 is returned.
    const Case cases[] = {
        {"68: picked up elsewhere", "6801", "6802", 400, 1, "00", true, -5, "szSourceStationCode not Match"},
        {"68: price 199", "6801", "6801", 199, 1, "00", false, -5, "szSourceStationCode not Match"},
        {"68: two tickets", "6801", "6801", 400, 2, "00", true, -5, "szSourceStationCode not Match"},
        {"68: no pickup station", "6801", nullptr, 400, 1, "00", true, -5, "szSourceStationCode not Match"},
        {"68: and the door closed", "6801", "6802", 400, 1, "01", true, -6, "Server Return openDoorFlag is FALSE."},
        {"door 01", "0301", "0301", 400, 1, "01", true, -6, "Server Return openDoorFlag is FALSE."},
        {"door 0", "0301", "0301", 400, 1, "0", false, -6, "Server Return openDoorFlag is FALSE."},
        {"no door flag", "0301", "0301", 400, 1, nullptr, false, -6, "Server Return openDoorFlag is FALSE."},
        {"door 001 opens", "0301", "0301", 400, 1, "001", true, 0, "before"},
        {"68: fit, entry side", "6801", "6801", 200, 1, "00", true, 0, "before"},
        {"68: fit, exit side", "6801", "6801", 250, 1, "00", false, 0, "before"},
    };
    for (const Case& c : cases) {
        Service(c.station);
        m_pSle->Accept(c.pickup, c.price, c.num, c.door);
        EXPECT_EQ(Pass(c.entry), c.ret) << c.name;
        EXPECT_EQ(m_stResult.HighBlacklist, c.ret == 0 ? 0 : 200) << c.name;
        EXPECT_EQ(m_stResult.TranResultCode, c.ret == 0 ? 0 : 255) << c.name;
        EXPECT_EQ(m_stError.iLastError, c.ret) << c.name;
        EXPECT_STREQ(m_stError.szErrorInfo, c.text) << c.name;
        // The answer's code ("0000") is the reader error code, also on the gate's own refusal.
        EXPECT_EQ(m_stResult.TpuErrorCode, 0) << c.name;
        // The amounts are filled from the answer even when the gate refuses.
        EXPECT_EQ(m_stResult.BeforAmount, c.price) << c.name;
        // The price is taken on exit, and on both sides at a station starting with '6'. For
        // example, "68: fit, entry side" takes 200 and leaves 0.
        const bool bTakes = !c.entry || c.station[0] == '6';
        EXPECT_EQ(m_stResult.TransValue, bTakes ? c.price : 0) << c.name;
        EXPECT_EQ(m_stResult.AfterAmount, bTakes ? 0 : c.price) << c.name;
        EXPECT_EQ(m_stUd.ucUdCount, c.ret == 0 ? 1 : 0) << c.name;
        if (c.ret == 0) {  // a "68" station always leaves the exit record
            const char* pszType = c.station[0] == '6' || !c.entry ? "54" : "53";
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_stUd.arSingleUdDataProjList[0].trandata), 2),
                      pszType)
                << c.name;
        }
    }
    // An absent pickup station is logged as (null).
    EXPECT_NE(Log().find("] DODarov AMP AG Entry Error: szSourceStationCode=[(null)], m_caStationCode=[6801], "
                         "iTicketPrice=[400],iTicketNum=[1]!"),
              std::string::npos);
}

TEST_F(DoDarovPassageTest, OtherChannelsGetThePresetsAndNoCall) {
    Service("0301");
    // For any channel other than 1 and 2, the passage returns -100 without calling the client.
    for (const int iChannel : {3, 0, -1}) {
        EXPECT_EQ(Pass(true, iChannel), -100);
        EXPECT_STREQ(m_stResult.CardNo, "ORD20261212");
        EXPECT_EQ(m_stResult.ProductyType, 256);
        EXPECT_EQ(m_stResult.emVurProductyCategory, EM_VUR_PRODUCTY_CATEGORY_PURSE);
        // The issuer field is expected to take the channel value itself.
        EXPECT_EQ(static_cast<int>(m_stResult.emVurProductIssuerId), iChannel);
        EXPECT_EQ(m_stResult.CardPhysicaltype, 201);
        EXPECT_EQ(m_stResult.HighBlacklist, 200);
        // No date is written on this path, so the zeroed preset stays.
        EXPECT_EQ(std::string(m_stResult.CardValidDate, 15), std::string(15, '\0'));
        EXPECT_EQ(m_stResult.TranResultCode, 255);
    }
    EXPECT_TRUE(m_pSle->m_vecSeen.empty());
}

TEST_F(DoDarovPassageTest, FillInErrorInfoAndTheRequestBase) {
    Service("0301");
    __TRANRESULT_VUR stResult = {};
    _ST_TPU_ERROR_INFO_ stError = {};
    const std::string strLong(300, 'M');
    // A 300-character text is cut to 255.
    m_pSvc->FillInErrorInfo(&stResult, &stError, 12, T(strLong.c_str()));
    EXPECT_EQ(std::string(stError.szErrorInfo), strLong.substr(0, 255));
    EXPECT_EQ(stResult.TpuErrorCode, 12);
    // For -1 the fixed network text replaces the memo passed in.
    m_pSvc->FillInErrorInfo(&stResult, &stError, -1, T("memo"));
    EXPECT_STREQ(stError.szErrorInfo, "网络连接故障");
    m_pSvc->FillInErrorInfo(nullptr, nullptr, -2, nullptr);  // nothing to fill

    StTVIPBaseReq stReq;
    // The 0x5A fill means every checked field must have been written by FillDoDarovReqBase.
    memset(&stReq, 0x5A, sizeof stReq);
    m_pSvc->FillDoDarovReqBase(&stReq);
    EXPECT_STREQ(stReq.szReqSysDate, kNow14);
    // "020" is expected whatever the configured city code.
    EXPECT_STREQ(stReq.szCityCode, "020");
    EXPECT_STREQ(stReq.szDeviceId, "0301020304");
    EXPECT_STREQ(stReq.szChannelType, "00");
    EXPECT_EQ(stReq.iExpandAttrCount, 0);
    EXPECT_EQ(stReq.pstTVIPExpandAttr, nullptr);
    StTVIPBaseRes stRes = {};
    stRes.iExpandAttrCount = 2;
    stRes.pstTVIPExpandAttr = new StTVIPExpandAttr[2]();
    // Releasing sets the date and the attribute pointer to null. That is what lets a second
    // release and null arguments pass below.
    m_pSvc->FreeDoDarovReqResBase(&stReq, &stRes);
    EXPECT_EQ(stReq.szReqSysDate, nullptr);
    EXPECT_EQ(stRes.pstTVIPExpandAttr, nullptr);
    m_pSvc->FreeDoDarovReqResBase(&stReq, &stRes);  // twice is harmless
    m_pSvc->FreeDoDarovReqResBase(nullptr, nullptr);
}

// ---- single-journey codes ------------------------------------------------------------------------------

// A handler as the service object makes it, not initialised (no keys, no rules): its answers are its own,
// and the service must hand them over unchanged. The test releases its result store.
struct CHandlerRelease {
    // The result store is deleted before the handler, because p is still read to reach it.
    void operator()(CQRSjtHandler* p) const {
        delete p->pResultProcess;
        delete p;
    }
};
typedef std::unique_ptr<CQRSjtHandler, CHandlerRelease> HandlerPtr;

TEST_F(DoDarovPassageTest, SingleJourneyCodesGoToTheHandlerUnchanged) {
    Service("0301");
    // Two handlers built the same way: one goes to the service, the other answers the same calls
    // directly as the reference.
    HandlerPtr pHandler(new CQRSjtHandler(&m_Log, &m_Spec));
    HandlerPtr pReference(new CQRSjtHandler(&m_Log, &m_Spec));
    m_pSvc->pSjtHanlder = pHandler.get();

    // Classification: channel 1 and the handler's validity answer for every length.
    for (const size_t nLen : {size_t(1), size_t(47), size_t(48), size_t(196), size_t(197)}) {
        const std::string strCode(nLen, 'Q');
        const ST_CLASS st = Classify(strCode, true);
        EXPECT_EQ(st.iChannel, 1) << nLen;
        EXPECT_EQ(st.iRet, pReference->CheckIsValidQRCode(static_cast<int>(nLen), T(strCode.c_str()))) << nLen;
        EXPECT_EQ(st.strOrderNo, "");
        EXPECT_EQ(st.strToken, "");
    }
    // The exit side accepts the 48-character code with 0.
    EXPECT_EQ(Classify(std::string(48, 'Q'), false).iRet, 0);

    // The passage: the presets, then the handler's own result and records.
    m_strCode = std::string(48, 'Q');
    // The order number is emptied, as for a single-journey code, whose classification extracts
    // none.
    m_szOrderNo[0] = '\0';
    const int iRet = Pass(true, 1);
    // Copies are taken before the reference call, so both results can be compared afterwards.
    const __TRANRESULT_VUR stByService = m_stResult;
    const _ST_TPU_ERROR_INFO_ stErrorByService = m_stError;
    EXPECT_TRUE(m_pSle->m_vecSeen.empty());

    // The direct call gets Pass's preset plus the fields the service is expected to set before it
    // hands over: product type 256, PURSE, physical type 201, the channel as issuer and
    // HighBlacklist 200.
    __TRANRESULT_VUR stDirect;
    memset(&stDirect, 0, sizeof stDirect);
    stDirect.TranResultCode = stDirect.TpuErrorCode = stDirect.TpuDetailErrorCode = 255;
    stDirect.GroupAuthCount = 1;
    stDirect.CardType = 201;
    stDirect.TransValue = stDirect.AfterAmount = stDirect.BeforAmount = -7;
    stDirect.ProductyType = 256;
    stDirect.emVurProductyCategory = EM_VUR_PRODUCTY_CATEGORY_PURSE;
    stDirect.CardPhysicaltype = 201;
    stDirect.emVurProductIssuerId = static_cast<EM_VUR_PRODUCT_ISSUER_ID>(1);
    stDirect.HighBlacklist = 200;
    _ST_TPU_ERROR_INFO_ stError = {};
    strcpy(stError.szErrorInfo, "before");
    ST_UD_DATA_VUR stUd = {};
    int iChannel = 1;
    char szEmpty[256] = {0};
    EXPECT_EQ(iRet, pReference->ExecuteGateTransaction(true, 48, &m_strCode[0], &iChannel, szEmpty, m_szToken,
                                                       &stDirect, &stError, &stUd));
    // The whole result must match byte for byte, so the service changes nothing after the handler
    // answers.
    EXPECT_EQ(memcmp(&stByService, &stDirect, sizeof stDirect), 0);
    EXPECT_EQ(stErrorByService.iLastError, stError.iLastError);
    EXPECT_STREQ(stErrorByService.szErrorInfo, stError.szErrorInfo);
    EXPECT_EQ(m_stUd.ucUdCount, stUd.ucUdCount);

    // Without a handler (QR support switched on after set-up) a single-journey code is refused.
    m_pSvc->pSjtHanlder = nullptr;
    // Without a handler, classification gives 4 and the passage gives -100.
    EXPECT_EQ(Classify(std::string(48, 'Q'), true).iRet, 4);
    EXPECT_EQ(Pass(true, 1), -100);
}

// ---- through the real client ----------------------------------------------------------------------------

TEST_F(DoDarovPassageTest, ThePassageThroughTheRealClientAgainstTheSimulator) {
    // The simulator for the "sle" service, started on port 0 and read back through Port().
    CSoapSimServer sim("sle");
    ASSERT_EQ(sim.Start(0), 0);
    const std::string strUrl = "http://127.0.0.1:" + std::to_string(sim.Port()) + sim.Service()->pszPath;
    Service("0301");
    // The scripted client is replaced by the real one pointing at the simulator. m_pSle is cleared
    // because the object it pointed at is gone.
    delete m_pSvc->m_doDarovProc;
    m_pSle = nullptr;
    m_pSvc->m_doDarovProc = new CTVIPBizProcDoDarov(strUrl.c_str(), 5, 5, 5, false);

    // Three answers separated by '|', used one per call in order: a success priced 300, the code
    // 0007 with a memo, and a server fault.
    ASSERT_EQ(sim.SetScript("S1_010",
                            "respCode=0000,expandAttribute=<string>a</string><string>b</string>,"
                            "pickupStationCode=0301,singleTicketPrice=300,singleTicketNum=1,openDoorFlag=00|"
                            "respCode=0007,respCodeMemo=订单未支付|fault=Server"),
              0);
    // The exit takes the 300 and leaves one usage record.
    EXPECT_EQ(Pass(false), 0);
    EXPECT_EQ(m_stResult.TransValue, 300);
    EXPECT_EQ(m_stResult.AfterAmount, 0);
    EXPECT_EQ(m_stUd.ucUdCount, 1);
    const std::vector<ST_SOAP_SIM_REQUEST> vecRequests = sim.Requests();
    ASSERT_EQ(vecRequests.size(), 1u);
    // Checks only the parts of the SOAP body that FillDoDarovReqBase and the order fill.
    const std::string strBody = soapsimtest::Body(vecRequests[0].strBody);
    for (const std::string& strPart :
         {std::string("<tempuri:reqSysDate>") + kNow14 + "</tempuri:reqSysDate>",
          std::string("<tempuri:operationCode>S1_010</tempuri:operationCode>"),
          std::string("<tempuri:cityCode>020</tempuri:cityCode>"),
          std::string("<tempuri:deviceId>0301020304</tempuri:deviceId>"),
          std::string("<tempuri:channelType>00</tempuri:channelType>"),
          std::string("<tempuri:orderNo>ORD20261212</tempuri:orderNo>"),
          std::string("<tempuri:entryExitFlag>01</tempuri:entryExitFlag>")})
        EXPECT_NE(strBody.find(strPart), std::string::npos) << strPart << "\n" << strBody;

    // The 0007 answer gives 7 and its memo as the error text.
    EXPECT_EQ(Pass(true), 7);
    EXPECT_EQ(m_stResult.HighBlacklist, 200);
    EXPECT_STREQ(m_stError.szErrorInfo, "订单未支付");
    // A fault is handled like a failed call: -1, HighBlacklist 100 and the network text.
    EXPECT_EQ(Pass(true), -1);
    EXPECT_EQ(m_stResult.HighBlacklist, 100);
    EXPECT_STREQ(m_stError.szErrorInfo, "网络连接故障");
    sim.Stop();
}

}  // namespace
