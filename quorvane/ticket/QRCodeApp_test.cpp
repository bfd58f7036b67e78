// The QR scanner front ends with their real driver, fed by a simulated keyboard-mode scanner through
// a FIFO, posting to the real ticket business queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "EntryQRCodeApp.h"
#include "ExitQRCodeApp.h"
#include "InnerComm.h"
#include "LogOper.h"
#include "PlatformTesting.h"
#include "Platform.h"
#include "QRCodeUsbPosImpl.h"
#include "QrScannerSim.h"
#include "StatusData.h"
#include "UsbQrDevice.h"

namespace {

using platform::testing::WaitUntil;

const uint64_t kWait = platform::testing::kEventWaitMs;          // real time-out of waits on the driver thread
const time_t kStart = 1700000000;     // a whole second

class ScopedBackend {
public:
    explicit ScopedBackend(const std::string& value) {
        const char* old = std::getenv("AFC_USB_BACKEND");
        m_had = old != nullptr;
        if (m_had) m_old = old;
        setenv("AFC_USB_BACKEND", value.c_str(), 1);
    }
    ~ScopedBackend() {
        if (m_had)
            setenv("AFC_USB_BACKEND", m_old.c_str(), 1);
        else
            unsetenv("AFC_USB_BACKEND");
    }

private:
    bool m_had = false;
    std::string m_old;
};

template <class App>
struct Side;
template <>
struct Side<CEntryQRCodeApp> {
    static constexpr int kWithScanner = AG_SUB_STANDARD_ENTRY;
    static constexpr int kWithoutScanner = AG_SUB_STANDARD_EXIT;
    static constexpr int kModule = 24;
    static constexpr int kCardFound = 0x1001;
    static constexpr short kStatus = QR1_STATE;
    static constexpr uint16_t kConfiguredPid = 0x2101;
};
template <>
struct Side<CExitQRCodeApp> {
    static constexpr int kWithScanner = AG_SUB_STANDARD_EXIT;
    static constexpr int kWithoutScanner = AG_SUB_STANDARD_ENTRY;
    static constexpr int kModule = 25;
    static constexpr int kCardFound = 0x1101;
    static constexpr short kStatus = QR2_STATE;
    static constexpr uint16_t kConfiguredPid = 0x2102;
};

const char* const kComXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ComEnv>\n"
    "  <Comtitle title=\"serial ports\"/>\n"
    "  <QRCode1><compath>1EAB:2101</compath></QRCode1>\n"
    "  <QRCode2><compath>1EAB:2102</compath></QRCode2>\n"
    "</ComEnv>\n";

template <class App>
class QRCodeAppTest : public ::testing::Test {
protected:
    using S = Side<App>;

    void SetUp() override {
        platform::SetWallClock(kStart);
        root.WriteFile("/data/Afc/Config/ComXml.xml", kComXml);
        sim.reset(new CQrScannerSim(root.Path() + "/qr"));
        backend.reset(new ScopedBackend("fifo:kbd:" + sim->Path()));
        const int key = reader.GetKey(INNER_COMM_MARKER_BIZ);
        ASSERT_GT(key, 0);
        ASSERT_EQ(reader.Init(key, 22), 0);
        ST_INNER_COMM_MSG msg;
        while (reader.ReadMsgWaitFor(22, &msg, 0) > 0) {
        }
        app.reset(new App(&log, &g_cStatusData));
    }
    void TearDown() override { app.reset(); }

    // Starts the side on a gate that has its scanner and waits for the scanner.
    void Start() {
        ASSERT_EQ(app->Init(S::kWithScanner, 0), 0);
        ASSERT_NE(Driver(), nullptr);
        ASSERT_TRUE(sim->WaitForReader(kWait));
    }
    CQRCodeUsbPosImpl* Driver() { return dynamic_cast<CQRCodeUsbPosImpl*>(app->QRUnit()); }

    // Scans a code and waits until the driver has read it and, when delivery was on, handed it on.
    void Scan(const std::string& code) {
        CQRCodeUsbPosImpl* d = Driver();
        ASSERT_NE(d, nullptr);
        const uint64_t read = d->Counters().ulCodes.load();
        const uint64_t delivered = d->Counters().ulDelivered.load();
        const bool working = d->IsWorking();
        ASSERT_TRUE(sim->WriteRecords(CQrScannerSim::KeyboardReports(code)));
        ASSERT_TRUE(WaitUntil([&] { return d->Counters().ulCodes.load() > read; }, kWait));
        if (working) {
            ASSERT_TRUE(WaitUntil([&] { return d->Counters().ulDelivered.load() > delivered; }, kWait));
        }
    }
    // The transaction has taken the code and arms the scanner again.
    void Rearm() {
        app->DisableBusnessSign();
        app->EnablePollCard();
    }
    // The next message for module 22, when one is queued.
    bool Next(ST_INNER_COMM_MSG* msg) { return reader.ReadMsgWaitFor(22, msg, 0) > 0; }
    std::string Payload(const ST_INNER_COMM_MSG& msg) {
        return std::string(reinterpret_cast<const char*>(msg.szParamData), msg.iAppendArgLen);
    }
    void ExpectCardFound(const std::string& code) {
        ST_INNER_COMM_MSG msg;
        ASSERT_TRUE(Next(&msg)) << "no card-found message for " << code;
        EXPECT_EQ(msg.iCmdCode, S::kCardFound);
        EXPECT_EQ(Payload(msg), code);
    }
    void ExpectNothing() {
        ST_INNER_COMM_MSG msg;
        EXPECT_FALSE(Next(&msg)) << "unexpected message " << msg.iCmdCode << " [" << Payload(msg) << "]";
    }

    platform::testing::TempRoot root;
    platform::testing::DrivenClock clock;
    CLogOper log;
    std::unique_ptr<CQrScannerSim> sim;
    std::unique_ptr<ScopedBackend> backend;
    CInnerComm reader;
    std::unique_ptr<App> app;
};

typedef ::testing::Types<CEntryQRCodeApp, CExitQRCodeApp> Sides;
TYPED_TEST_SUITE(QRCodeAppTest, Sides);

TYPED_TEST(QRCodeAppTest, ScannedCodeReachesTheTicketBusinessThread) {
    using S = Side<TypeParam>;
    g_cStatusData.SetStValue(S::kStatus, 7);
    this->Start();
    EXPECT_EQ(g_cStatusData.GetStValue(S::kStatus), 0);

    this->Scan("ABC123");
    ST_INNER_COMM_MSG msg;
    ASSERT_TRUE(this->Next(&msg));
    EXPECT_EQ(msg.iSrcModuleId, S::kModule);
    EXPECT_EQ(msg.iDestModuleId, 22);
    EXPECT_EQ(msg.iCmdCode, S::kCardFound);
    EXPECT_EQ(msg.iParam0, 201);
    EXPECT_EQ(msg.iParam1 | msg.iParam2 | msg.iParam3 | msg.iParam4 | msg.iParam5, 0);
    EXPECT_EQ(msg.iAppendArgLen, 6u);
    EXPECT_EQ(this->Payload(msg), "ABC123");
    EXPECT_EQ(msg.szParamData[6], 0) << "no terminator in the payload";

    // The scanner stops after an accepted code until it is armed again.
    EXPECT_FALSE(this->Driver()->IsWorking());
    this->Scan("XYZ");
    this->ExpectNothing();
    this->Rearm();
    this->Scan("XYZ");
    this->ExpectCardFound("XYZ");

    // The configured port text is the scanner's extra vendor/product pair.
    ST_VID_PID_PAIR pairs[VID_PID_LIST_SIZE];
    const int n = usb_qr_supported_pairs(pairs);
    bool found = false;
    for (int i = 4; i < n; ++i) found = found || (pairs[i].vendorId == 0x1EAB && pairs[i].productId == S::kConfiguredPid);
    EXPECT_TRUE(found);
}

TYPED_TEST(QRCodeAppTest, SameCodeWithinTwoSecondsIsDroppedOtherCodesAreNot) {
    this->Start();
    this->Scan("SAME");
    this->ExpectCardFound("SAME");

    this->Rearm();
    this->Scan("SAME");  // same second
    this->ExpectNothing();
    EXPECT_TRUE(this->Driver()->IsWorking()) << "a dropped repeat leaves the scanner armed";
    this->clock.Advance(2000);
    this->Scan("SAME");  // acceptance second + 2
    this->ExpectNothing();
    this->clock.Advance(1000);
    this->Scan("SAME");  // acceptance second + 3
    this->ExpectCardFound("SAME");

    this->Rearm();
    this->Scan("OTHER");
    this->ExpectCardFound("OTHER");

    // A shorter code after a longer one is compared with itself, not with the longer one's start.
    this->Rearm();
    this->Scan("OTHE");
    this->ExpectCardFound("OTHE");
    this->Rearm();
    this->Scan("OTHE");
    this->ExpectNothing();
}

// An arming while the side's code waits for its transaction is held back: the scanner reads no second
// code of the side; the transaction that takes the code arms it.
TYPED_TEST(QRCodeAppTest, ArmingWhileTheSidesCodeWaitsIsHeldUntilTheCodeIsTaken) {
    this->Start();
    this->Scan("FIRST");
    this->ExpectCardFound("FIRST");
    EXPECT_EQ(this->app->EnablePollCard(), 1);  // a mode change while the code waits
    EXPECT_FALSE(this->Driver()->IsWorking());
    EXPECT_FALSE(this->app->Reading());
    this->clock.Advance(5000);
    this->Scan("SECOND");
    this->ExpectNothing();

    this->app->DisableBusnessSign();
    EXPECT_EQ(this->app->ResumeIfHeld(), 1);  // the code's transaction, refused
    EXPECT_TRUE(this->Driver()->IsWorking());
    EXPECT_TRUE(this->app->Reading());
    this->Scan("THIRD");
    this->ExpectCardFound("THIRD");

    // Nothing held: a transaction's ResumeIfHeld leaves a stopped scanner stopped.
    this->app->DisableBusnessSign();
    EXPECT_EQ(this->app->ResumeIfHeld(), 1);
    EXPECT_FALSE(this->Driver()->IsWorking());
}

TYPED_TEST(QRCodeAppTest, DisarmedScannerPostsNothing) {
    this->Start();
    EXPECT_EQ(this->app->DisablePollCard(), 1);
    this->Scan("WAIT1");
    this->ExpectNothing();
    EXPECT_EQ(this->app->EnablePollCard(), 1);
    this->Scan("WAIT2");
    this->ExpectCardFound("WAIT2");
}

TYPED_TEST(QRCodeAppTest, PollTestKeepsTheCodeForTheMaintenanceTest) {
    this->Start();
    this->app->SetPollTestFlag(true);
    this->app->EnablePollCard();
    this->Scan("TEST01");
    this->ExpectNothing();
    EXPECT_FALSE(this->app->GetPollTestFlag());
    EXPECT_FALSE(this->Driver()->IsWorking()) << "the test disarms the scanner";
    char szCode[256];
    std::memset(szCode, 'x', sizeof szCode);
    this->app->GetLastUsedCSN(szCode);
    EXPECT_STREQ(szCode, "TEST01");
    this->app->GetLastUsedCSN(nullptr);

    // The next scan after re-arming is processed normally.
    this->app->EnablePollCard();
    this->Scan("TEST01");
    this->ExpectCardFound("TEST01");

    // A code longer than the test's 256-byte buffer is cut to fit it.
    const std::string longCode(600, 'L');
    this->app->SetPollTestFlag(true);
    this->Rearm();  // TEST01 taken by its transaction
    this->Scan(longCode);
    this->ExpectNothing();
    char szShort[256];
    std::memset(szShort, 'x', sizeof szShort);
    this->app->GetLastUsedCSN(szShort);
    EXPECT_EQ(std::string(szShort), longCode.substr(0, 255));
    char szWhole[1024];
    this->app->GetLastUsedCSN(szWhole, sizeof szWhole);
    EXPECT_EQ(std::string(szWhole), longCode);
}

TYPED_TEST(QRCodeAppTest, GateWithoutThisSidesScannerMakesNoDriver) {
    using S = Side<TypeParam>;
    for (int type : {S::kWithoutScanner, int(AG_SUB_WIDE_CHUNNEL_ENTRY), int(AG_SUB_WIDE_CHUNNEL_EXIT),
                     int(AG_SUB_WIDE_CHUNNEL_ENTRY_AND_EXIT), 0}) {
        this->app.reset(new TypeParam(&this->log, &g_cStatusData));
        EXPECT_EQ(this->app->Init(type, 0), -1) << type;
        EXPECT_EQ(this->app->QRUnit(), nullptr) << type;
        EXPECT_EQ(this->app->EnablePollCard(), 1);
        EXPECT_EQ(this->app->DisablePollCard(), 1);
        this->app->SetPollTestFlag(true);
        EXPECT_TRUE(this->app->GetPollTestFlag());
    }
    this->app.reset(new TypeParam(&this->log, &g_cStatusData));
    EXPECT_EQ(this->app->Init(AG_SUB_STANDARD_ENTRY_AND_EXIT, 0), 0) << "both sides on sub-type 3";
}

// Without a key for the ticket business queue the front end goes on unbound: a code it cannot post
// leaves the scanner armed so that the passenger can scan again.
TYPED_TEST(QRCodeAppTest, CodeThatCannotBePostedLeavesTheScannerArmed) {
    std::filesystem::remove_all(this->root.Afc("/data/Afc/Run/Res/TmpFiles"));
    this->root.WriteFile("/data/Afc/Run/Res/TmpFiles", "not a folder");
    this->app.reset(new TypeParam(&this->log, &g_cStatusData));
    ASSERT_EQ(this->app->Init(Side<TypeParam>::kWithScanner, 0), 0);
    ASSERT_TRUE(this->sim->WaitForReader(kWait));
    this->Scan("LOST1");
    EXPECT_TRUE(this->Driver()->IsWorking());
    this->Scan("LOST1");
    EXPECT_EQ(this->Driver()->Counters().ulDelivered.load(), 2u) << "the repeat is handed on again";
    EXPECT_TRUE(this->Driver()->IsWorking());
}

// A gate of sub-type 3 with both scanners: each side posts its own message.
TEST(QRCodeAppBothSides, EachScannerPostsForItsSide) {
    platform::testing::TempRoot root;
    platform::testing::DrivenClock clock;
    platform::SetWallClock(kStart);
    root.WriteFile("/data/Afc/Config/ComXml.xml", kComXml);
    CQrScannerSim simEntry(root.Path() + "/qr1");
    CQrScannerSim simExit(root.Path() + "/qr2");
    ScopedBackend backend("fifo:kbd:" + simEntry.Path() + ",fifo:kbd:" + simExit.Path());
    CInnerComm reader;
    ASSERT_EQ(reader.Init(reader.GetKey(INNER_COMM_MARKER_BIZ), 22), 0);
    CLogOper log;
    CEntryQRCodeApp entry(&log, &g_cStatusData);
    CExitQRCodeApp exitSide(&log, &g_cStatusData);
    ASSERT_EQ(entry.Init(AG_SUB_STANDARD_ENTRY_AND_EXIT, 0), 0);
    ASSERT_TRUE(simEntry.WaitForReader(kWait));  // the entry scanner holds the first FIFO
    ASSERT_EQ(exitSide.Init(AG_SUB_STANDARD_ENTRY_AND_EXIT, 0), 0);
    ASSERT_TRUE(simExit.WaitForReader(kWait));

    ASSERT_TRUE(simExit.WriteRecords(CQrScannerSim::KeyboardReports("OUT-1")));
    ST_INNER_COMM_MSG msg;
    ASSERT_TRUE(WaitUntil([&] { return reader.ReadMsgWaitFor(22, &msg, 0) > 0; }, kWait));
    EXPECT_EQ(msg.iSrcModuleId, 25);
    EXPECT_EQ(msg.iCmdCode, 0x1101);
    ASSERT_TRUE(simEntry.WriteRecords(CQrScannerSim::KeyboardReports("IN-1")));
    ASSERT_TRUE(WaitUntil([&] { return reader.ReadMsgWaitFor(22, &msg, 0) > 0; }, kWait));
    EXPECT_EQ(msg.iSrcModuleId, 24);
    EXPECT_EQ(msg.iCmdCode, 0x1001);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(msg.szParamData), msg.iAppendArgLen), "IN-1");
}

}  // namespace
