// The QR road from outside: the test-only build of the process with QR ticket support on
// (quorvane_qr_e2e, QrRoadSeam.cpp) on the main road's setting (MainRoadFixture: readerd, doord, the
// peers, a time server, an FTP server), at station 0312 with the reader and QR parameter files of
// rwparam's test data and the test keys, both scanners on FIFOs in point-of-sale mode, and the QR ticket
// service ("qr") and the SLE web service ("sle") simulated in the test itself. Codes go in at the
// scanners; what comes out is looked at where it lands: door frames at doord, record files, result
// files, the requests the services received, display notices at the peer.
//
// The gate's wall clock is moved to a Wednesday afternoon (UTC), so that the fare rules of the test data
// (weekday fares; Mondays 09:00 to 11:00, Saturdays and Sundays priced otherwise) give the same fare on
// any day the test runs; the time server is moved with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BatchReader.h"
#include "CloudAGServiceTesting.h"
#include "MainRoadFixture.h"
#include "QRSjtHandlerTesting.h"
#include "SoapSim.h"
#include "SoapSimTestClient.h"

namespace fs = std::filesystem;
using platform::testing::ReadWholeFile;
using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;
using qrsjt_testing::MakeCode;
using qrsjt_testing::ST_TICKET;
using Xml = cloudtest::CDeviceMonitorRecord;  // Items, Field: element texts of a body

namespace {

uint32_t Le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

std::string Time14(time_t t) {
    struct tm stTm {};
    gmtime_r(&t, &stTm);
    char sz[15];
    strftime(sz, sizeof sz, "%Y%m%d%H%M%S", &stTm);
    return sz;
}

// The 7 BCD bytes of a time (UTC, the gate's zone here): 20 26 12 16 14 00 05.
std::string Bcd7(time_t t) {
    const std::string digits = Time14(t);
    std::string out;
    for (size_t i = 0; i < digits.size(); i += 2)
        out += static_cast<char>(((digits[i] - '0') << 4) | (digits[i + 1] - '0'));
    return out;
}

// The seconds from now to a Wednesday at 14:00 UTC of this week or the next (the shift of the gate's clock).
time_t OffsetToAWednesdayAfternoon(time_t tNow) {
    const time_t kDay = 86400;
    const time_t tDay = tNow / kDay;  // 1970-01-01 was a Thursday (weekday 4)
    const time_t tWednesday = tDay + (3 - (tDay + 4) % 7 + 7) % 7;
    return tWednesday * kDay + 14 * 3600 - tNow;
}

class QrRoadTest : public MainRoadFixture {
  protected:
    static constexpr uint8_t kStation[2] = {0x03, 0x12};

    void SetUp() override {
        m_tOffset = OffsetToAWednesdayAfternoon(time(nullptr));
        iSntpOffsetSeconds = static_cast<int>(m_tOffset);
        MainRoadFixture::SetUp();
        if (HasFatalFailure()) return;

        // Station 0312 of the reader and QR parameter files, with a device code of 10 digits.
        std::string strSleSpec = ReadWholeFile(root.Afc("Config/SleSpec.xml"));
        for (const auto& kv : {std::make_pair(std::string("DeviceCode"), std::string("0312010501")),
                               std::make_pair(std::string("StationCode"), std::string("0312"))}) {
            const size_t at = strSleSpec.find("<" + kv.first + ">");
            const size_t end = strSleSpec.find("</" + kv.first + ">");
            ASSERT_TRUE(at != std::string::npos && end != std::string::npos) << kv.first;
            strSleSpec.replace(at, end - at, "<" + kv.first + ">" + kv.second);
        }
        root.WriteFile("/data/Afc/Config/SleSpec.xml", strSleSpec);
        for (const auto& e : fs::directory_iterator(platform::testing::SourceDir() + "/rwparam/testdata"))
            if (e.path().filename().string().rfind("PRM.", 0) == 0)
                root.WriteFile("/data/Afc/tpu/parameter/" + e.path().filename().string(),
                               ReadWholeFile(e.path().string()));
        qrsjt_testing::InstallKeys(root);

        // On a port of the test's own: the test stops the service and starts it there again.
        ASSERT_EQ(m_Qr.Start(platform::testing::OwnPort()), 0);
        ASSERT_EQ(m_Sle.Start(0), 0);
        root.WriteFile("/data/Afc/Run/SysRuntime.cfg",
                       ReadWholeFile(root.Afc("Run/SysRuntime.cfg")) + "WebServiceServer=" + Url(m_Qr) +
                           "\nWebServiceServerGZ=" + Url(m_Sle) + "\nServiceConnectTimeOut=1\n");
    }
    void TearDown() override {
        MainRoadFixture::TearDown();
        m_Qr.Stop();
        m_Sle.Stop();
    }

    static std::string Url(const CSoapSimServer& sim) {
        return "http://127.0.0.1:" + std::to_string(sim.Port()) + sim.Service()->pszPath;
    }
    // The gate's wall clock.
    time_t GateNow() const { return time(nullptr) + m_tOffset; }

    // Starts the gate (again): scanners in point-of-sale mode, the moved clock.
    void StartQrGate() {
        Start({{"TZ", "UTC"},
               {"AFC_FTP_PORT", std::to_string(ftpServer->Port())},
               {"AFC_USB_BACKEND", "fifo:pos:/data/Afc/Run/qr-a,fifo:pos:/data/Afc/Run/qr-b"},
               {"E2E_WALL_OFFSET", std::to_string(m_tOffset)}});
    }
    // The gate has started its QR ticket check over the parameter set, and both sides poll.
    void StartAndWaitQrReady() {
        const size_t uiReady = CountInLog("pSjtHanlder->Init (GzBizParameter), iRet = [0].");
        const size_t uiCycles = PackingCycles();
        StartQrGate();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitUntil(
            [&] { return CountInLog("pSjtHanlder->Init (GzBizParameter), iRet = [0].") > uiReady; }, kEventWaitMs))
            << Log().substr(Log().size() > 4000 ? Log().size() - 4000 : 0);
        ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
        // The start's packing cycle is over: a passage's record waits in its temp file (NewRecord).
        ASSERT_TRUE(WaitUntil([&] { return PackingCycles() > uiCycles; }, kEventWaitMs)) << Log();
    }

    // A side polls (again).
    bool WaitSidePolls(Side side) {
        const long l = Polls(side);
        return WaitUntil([&] { return Polls(side) > l + 2; }, kEventWaitMs);
    }
    // After an opening: the passenger walks through and the other side polls again.
    void PassThrough(Side side) {
        ASSERT_EQ(Door(side == kEntry ? "pass entry dwell=200" : "pass exit dwell=200").rfind("OK", 0), 0u);
        ASSERT_TRUE(WaitSidePolls(side == kEntry ? kExit : kEntry)) << Reader("polls");
    }

    std::vector<std::string> Bodies(const CSoapSimServer& sim, const std::string& strOperation) const {
        std::vector<std::string> v;
        for (const ST_SOAP_SIM_REQUEST& r : sim.Requests())
            if (r.strOperation == strOperation) v.push_back(soapsimtest::Body(r.strBody));
        return v;
    }
    size_t Uploads(const std::string& strId) const {
        size_t n = 0;
        for (const std::string& b : Bodies(m_Qr, "qrStatusUpdateNotice")) n += Xml::Field(b, "id") == strId;
        return n;
    }
    void Script(CSoapSimServer& sim, const std::string& strOperation, const std::string& strScript) {
        std::string problem;
        ASSERT_EQ(sim.SetScript(strOperation, strScript, &problem), 0) << problem;
    }

    // Result files of a folder of tran_data ("" or "sended") whose names begin with the prefix.
    std::vector<std::string> ResultFiles(const std::string& strFolder, const std::string& strPrefix) {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root.Afc("Data/tran_data/" + strFolder), ec)) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file() && name.rfind(strPrefix, 0) == 0) out.push_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string ResultPrefix(int32_t iSignedId) const {
        return "QRSjt.0312." + std::to_string(iSignedId) + ".";
    }

    // The record of the one temp file that is not among those given.
    std::string NewRecord(const std::vector<std::string>& before) {
        std::string record;
        EXPECT_TRUE(WaitUntil(
            [&] {
                for (const std::string& f : TempFiles())
                    if (std::find(before.begin(), before.end(), f) == before.end()) {
                        record = e2e::TempFileRecord(ReadWholeFile(f));
                        return !record.empty();
                    }
                return false;
            },
            kEventWaitMs));
        return record;
    }
    // The display notice of the next transaction after the given count.
    std::string NextNotice(size_t uiBefore) {
        std::string notice;
        EXPECT_TRUE(WaitUntil(
            [&] {
                const std::vector<std::string> v = UiTexts(kUiTicketTxn);
                if (v.size() <= uiBefore) return false;
                notice = v.back();
                return true;
            },
            kEventWaitMs));
        return notice;
    }

    // A ticket sold at the station ten minutes ago with 500 on it (state 3), its code made now.
    ST_TICKET Sold(uint32_t id) const {
        const time_t t = GateNow();
        return ST_TICKET{
            id, 3, {kStation[0], kStation[1]}, 5, static_cast<int32_t>(t - 600), static_cast<int32_t>(t)};
    }

    struct Passage {
        bool bPassed = false;  // the display shows a pass
        bool bOpened = false;  // an opening frame of the side reached the door unit
        std::string record;    // the usage-data record of a pass
        std::string notice;    // the display notice
    };
    // A code at a side: what the display shows and, for a pass, the opening and the record. (A refusal
    // sends no door command before its notice; the openings counted after a later pass show that none
    // followed.)
    Passage Present(Side side, const std::string& code) {
        Passage p;
        const std::vector<std::string> before = TempFiles();
        const size_t uiNotices = UiTexts(kUiTicketTxn).size();
        const int iOpenings = OpeningFrames(side);
        EXPECT_TRUE(WriteToScanner(side, CQrScannerSim::PosPackets(code)));
        p.notice = NextNotice(uiNotices);
        p.bPassed = p.notice.find("TxnResultCode:0,") != std::string::npos;
        if (!p.bPassed) return p;
        p.bOpened = WaitUntil([&] { return OpeningFrames(side) > iOpenings; }, kEventWaitMs);
        p.record = NewRecord(before);
        return p;
    }

    time_t m_tOffset = 0;
    CSoapSimServer m_Qr{"qr"};
    CSoapSimServer m_Sle{"sle"};
};

constexpr uint8_t QrRoadTest::kStation[2];

}  // namespace

// A single-journey ticket: its entry, the same code again, its exit; then a refused report and a ticket
// id of 2^31 and above.
TEST_F(QrRoadTest, ASingleJourneyTicketEntersOnceLeavesWithItsFareAndEveryPassageReachesTheService) {
    StartAndWaitQrReady();
    if (HasFatalFailure()) return;

    // Entry: a 48-character code of a ticket sold here (state 3).
    Script(m_Qr, "getQRTicketData", "respCode=0000,sjtStatus=03");
    const ST_TICKET sold = Sold(20001);
    const std::string entryCode = MakeCode(sold, false);
    ASSERT_EQ(entryCode.size(), 48u);
    const Passage entry = Present(kEntry, entryCode);
    // The gate took the code, and started the scanner's repeat window, by now: on a busy machine that
    // may be seconds after the scan began.
    const time_t tTaken = GateNow();
    ASSERT_TRUE(entry.bOpened) << entry.notice << "\n"
                               << Log().substr(Log().size() > 4000 ? Log().size() - 4000 : 0);
    ASSERT_EQ(entry.record.size(), 168u);
    EXPECT_EQ(entry.record.substr(0, 2), "53");
    EXPECT_EQ(entry.record.substr(29, 36), "20001" + std::string(31, ' '));
    EXPECT_EQ(Le32(entry.record, 73), 0u) << "an entry takes nothing";
    // The result file (116 bytes), uploaded and moved to sended/.
    std::vector<std::string> files;
    ASSERT_TRUE(
        WaitUntil([&] { return !(files = ResultFiles("sended", ResultPrefix(20001))).empty(); }, kEventWaitMs))
        << Log().substr(Log().size() > 4000 ? Log().size() - 4000 : 0);
    ASSERT_EQ(files.size(), 1u);
    const std::string result = ReadWholeFile(root.Afc("Data/tran_data/sended/" + files[0]));
    ASSERT_EQ(result.size(), 116u);
    EXPECT_EQ(result[4], 1) << "an entry";
    EXPECT_EQ(Le32(result, 12), 20001u);
    EXPECT_EQ(Le32(result, 16), 3u);
    EXPECT_EQ(Le32(result, 64), 20001u);
    EXPECT_EQ(Le32(result, 68), 4u) << "entered";
    EXPECT_EQ(result.substr(72, 2), "\x03\x12");
    const time_t tEntered = static_cast<int32_t>(Le32(result, 76));
    EXPECT_EQ(files[0], ResultPrefix(20001) + Time14(tEntered) + ".dat");
    EXPECT_EQ(entry.record.substr(65, 7), Bcd7(tEntered)) << "the passage time";
    EXPECT_EQ(entry.record.substr(121, 7), Bcd7(sold.handleDate)) << "the sale";
    EXPECT_LE(std::abs(static_cast<long>(tEntered - GateNow())), 60L);
    // What the service was told and asked.
    ASSERT_EQ(Uploads("20001"), 1u);
    const std::string notice = Bodies(m_Qr, "qrStatusUpdateNotice").back();
    EXPECT_EQ(Xml::Field(notice, "operationCode"), "S5-001");
    EXPECT_EQ(Xml::Field(notice, "channelType"), "00");
    EXPECT_EQ(Xml::Field(notice, "cityCode"), "4401");
    EXPECT_EQ(Xml::Field(notice, "deviceId"), "0312010501");
    EXPECT_EQ(Xml::Field(notice, "reqSysDate").size(), 14u);
    EXPECT_EQ(Xml::Field(notice, "sjtStatus"), "04");
    EXPECT_EQ(Xml::Field(notice, "handleDateTimes"), Time14(tEntered));
    EXPECT_EQ(Xml::Field(notice, "trxType"), "01");
    EXPECT_EQ(Xml::Field(notice, "trxAmount"), "0");
    ASSERT_FALSE(Bodies(m_Qr, "getQRTicketData").empty());
    EXPECT_EQ(Xml::Field(Bodies(m_Qr, "getQRTicketData").front(), "operationCode"), "S5-002");
    EXPECT_EQ(Xml::Field(Bodies(m_Qr, "getQRTicketData").front(), "id"), "20001");
    PassThrough(kEntry);
    if (HasFatalFailure()) return;

    // The same entry code again: the ticket has entered (the gate's own passage, and the service says
    // so too): refused with 90, nothing opens, nothing is reported.
    // (A scanner takes the same text again only after its repeat window of 2 s.)
    Script(m_Qr, "getQRTicketData", "respCode=0000,sjtStatus=04");
    ASSERT_TRUE(WaitUntil([&] { return GateNow() > tTaken + 2; }, kEventWaitMs));
    const Passage replay = Present(kEntry, entryCode);
    EXPECT_FALSE(replay.bPassed);
    EXPECT_NE(replay.notice.find("TxnDetailCode:\"90\""), std::string::npos) << replay.notice;
    EXPECT_EQ(Uploads("20001"), 1u);
    ASSERT_TRUE(WaitSidePolls(kExit)) << Reader("polls");

    // Exit with the ticket's next code (state 4, as the entry left it): the zone 0312 to 0312 costs 200 on
    // a weekday; the whole remaining value is taken (deduct to zero), the ticket has left (state 5).
    const ST_TICKET entered{20001,
                            4,
                            {kStation[0], kStation[1]},
                            5,
                            static_cast<int32_t>(tEntered),
                            static_cast<int32_t>(GateNow())};
    const Passage leave = Present(kExit, MakeCode(entered, false));
    ASSERT_TRUE(leave.bOpened) << leave.notice;
    ASSERT_EQ(leave.record.size(), 212u);
    EXPECT_EQ(leave.record.substr(0, 2), "54");
    EXPECT_EQ(leave.record.substr(36, 36), "20001" + std::string(31, ' '));
    EXPECT_EQ(Le32(leave.record, 73), 200u) << "the fare";
    EXPECT_EQ(Le32(leave.record, 160), 200u) << "the fare";
    EXPECT_EQ(leave.record.substr(105, 2), "\x03\x12") << "entered at 0312";
    EXPECT_EQ(leave.record.substr(123, 7), Bcd7(tEntered)) << "the entry time";
    EXPECT_NE(leave.notice.find("TransactionValue:500,"), std::string::npos) << leave.notice;
    ASSERT_TRUE(WaitUntil([&] { return Uploads("20001") == 2; }, kEventWaitMs));
    {
        const std::string b = Bodies(m_Qr, "qrStatusUpdateNotice").back();
        EXPECT_EQ(Xml::Field(b, "sjtStatus"), "05");
        EXPECT_EQ(Xml::Field(b, "trxType"), "02");
        EXPECT_EQ(Xml::Field(b, "trxAmount"), "500");
    }
    ASSERT_TRUE(WaitUntil([&] { return ResultFiles("sended", ResultPrefix(20001)).size() == 2; }, kEventWaitMs));
    PassThrough(kExit);
    if (HasFatalFailure()) return;

    // The service refuses the report with a code that is no number ("E01"): the result file stays and
    // the report is sent again until the service takes it.
    Script(m_Qr, "getQRTicketData", "respCode=0000,sjtStatus=03");
    Script(m_Qr, "qrStatusUpdateNotice", "respCode=E01,respCodeMemo=refused");
    const Passage refusedReport = Present(kEntry, MakeCode(Sold(20002), false));
    ASSERT_TRUE(refusedReport.bOpened) << refusedReport.notice;
    ASSERT_TRUE(WaitUntil([&] { return Uploads("20002") >= 2; }, kEventWaitMs)) << "sent again";
    EXPECT_EQ(ResultFiles("", ResultPrefix(20002)).size(), 1u);
    EXPECT_TRUE(ResultFiles("sended", ResultPrefix(20002)).empty());
    Script(m_Qr, "qrStatusUpdateNotice", "respCode=0000");
    ASSERT_TRUE(WaitUntil([&] { return ResultFiles("sended", ResultPrefix(20002)).size() == 1; }, kEventWaitMs));
    EXPECT_TRUE(ResultFiles("", ResultPrefix(20002)).empty());
    PassThrough(kEntry);
    if (HasFatalFailure()) return;

    // A ticket id of 2^31 and above: the same decimal id in the report and in the status query; the
    // result file keeps its signed name.
    const uint32_t kBigId = 3000000000u;
    const Passage big = Present(kEntry, MakeCode(Sold(kBigId), false));
    ASSERT_TRUE(big.bOpened) << big.notice;
    EXPECT_EQ(big.record.substr(29, 36), "3000000000" + std::string(26, ' '));
    ASSERT_TRUE(
        WaitUntil([&] { return ResultFiles("sended", ResultPrefix(-1294967296)).size() == 1; }, kEventWaitMs));
    EXPECT_EQ(Uploads("3000000000"), 1u);
    bool bQueried = false;
    for (const std::string& b : Bodies(m_Qr, "getQRTicketData"))
        bQueried |= Xml::Field(b, "id") == "3000000000";
    EXPECT_TRUE(bQueried);
    for (const std::string& b : Bodies(m_Qr, "qrStatusUpdateNotice"))
        EXPECT_EQ(Xml::Field(b, "id").find('-'), std::string::npos) << b;
    PassThrough(kEntry);
    // One opening for each pass (three entries, one exit), none for the code shown again.
    EXPECT_EQ(OpeningFrames(kEntry), 3);
    EXPECT_EQ(OpeningFrames(kExit), 1);
}

// A metro order code is verified with the SLE web service; a result pending when the service is down
// survives a power cut and is uploaded once after the restart.
TEST_F(QrRoadTest, AMetroOrderOpensOnTheServicesWordAndAPendingResultSurvivesAKill) {
    StartAndWaitQrReady();
    if (HasFatalFailure()) return;

    // A metro order sold here: "S1_010" at the SLE web service, the opening, the "53" record of the order.
    const Passage metro = Present(kEntry, "site_begin=0312&target=GATE&trade_no=MO77001&source=zazud&v=1");
    ASSERT_TRUE(metro.bOpened) << metro.notice;
    ASSERT_EQ(metro.record.size(), 168u);
    EXPECT_EQ(metro.record.substr(0, 2), "53");
    EXPECT_EQ(metro.record.substr(29, 36), "MO77001" + std::string(29, ' '));
    ASSERT_EQ(Bodies(m_Sle, "S1_010").size(), 1u);
    {
        const std::string b = Bodies(m_Sle, "S1_010")[0];
        EXPECT_EQ(Xml::Field(b, "tempuri:operationCode"), "S1_010") << b;
        EXPECT_EQ(Xml::Field(b, "tempuri:orderNo"), "MO77001") << b;
        EXPECT_EQ(Xml::Field(b, "tempuri:orderToken"),
                  "site_begin=0312&amp;target=GATE&amp;trade_no=MO77001&amp;source=zazud&amp;v=1")
            << b;
        EXPECT_EQ(Xml::Field(b, "tempuri:entryExitFlag"), "00") << b;
    }
    PassThrough(kEntry);
    if (HasFatalFailure()) return;

    // The service refuses the order: nothing opens, nothing is written.
    Script(m_Sle, "S1_010", "respCode=0001,respCodeMemo=used,openDoorFlag=00");
    const size_t uiRecords = TempFiles().size();
    const Passage refused = Present(kEntry, "site_begin=0312&target=GATE&trade_no=MO77002&source=zazud&v=1");
    EXPECT_FALSE(refused.bPassed);
    EXPECT_EQ(Bodies(m_Sle, "S1_010").size(), 2u);
    EXPECT_NE(refused.notice.find("TxnResultCode:255,TxnDetailCode:\"01\""), std::string::npos)
        << refused.notice;
    ASSERT_TRUE(WaitSidePolls(kExit)) << Reader("polls");

    // The QR ticket service is down: the entry of a sold ticket opens on the gate's own check, its result
    // file waits. A power cut, a restart, the service back: the result is uploaded once.
    const int iQrPort = m_Qr.Port();
    m_Qr.Stop();
    const size_t uiFailedBefore = CountInLog("Soap Call [qrStatusUpdateNotice] Error [");
    const Passage offline = Present(kEntry, MakeCode(Sold(20003), false));
    ASSERT_TRUE(offline.bOpened) << offline.notice;
    ASSERT_TRUE(WaitUntil(
        [&] { return CountInLog("Soap Call [qrStatusUpdateNotice] Error [") > uiFailedBefore; }, kEventWaitMs));
    ASSERT_EQ(ResultFiles("", ResultPrefix(20003)).size(), 1u);
    const std::string pending = ResultFiles("", ResultPrefix(20003))[0];
    EXPECT_EQ(TempFiles().size(), uiRecords + 1) << "the refused order wrote no record";
    PassThrough(kEntry);
    if (HasFatalFailure()) return;
    Kill();
    const size_t uiStarted = CountInLog("ServerResultProcess thread startup !");
    StartAndWaitQrReady();
    if (HasFatalFailure()) return;
    EXPECT_GT(CountInLog("ServerResultProcess thread startup !"), uiStarted);
    m_Qr.ClearRequests();
    ASSERT_EQ(m_Qr.Start(iQrPort), 0);
    ASSERT_TRUE(WaitUntil([&] { return ResultFiles("sended", ResultPrefix(20003)).size() == 1; }, kEventWaitMs));
    EXPECT_EQ(ResultFiles("sended", ResultPrefix(20003))[0], pending);
    EXPECT_TRUE(ResultFiles("", "QRSjt.").empty());
    EXPECT_EQ(Uploads("20003"), 1u);

    // Another passage afterwards is uploaded behind it; the pending one is not sent again.
    const Passage after = Present(kEntry, MakeCode(Sold(20004), false));
    ASSERT_TRUE(after.bOpened) << after.notice;
    ASSERT_TRUE(WaitUntil([&] { return ResultFiles("sended", ResultPrefix(20004)).size() == 1; }, kEventWaitMs));
    EXPECT_EQ(Uploads("20003"), 1u);
    EXPECT_EQ(Uploads("20004"), 1u);
    PassThrough(kEntry);
    // One opening for each pass (the order, the entry while the service was down, the one after the
    // restart), none for the refused order.
    EXPECT_EQ(OpeningFrames(kEntry), 3);
    EXPECT_EQ(OpeningFrames(kExit), 0);
}
