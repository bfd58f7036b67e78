// The drivers on their reading threads, fed by a simulated scanner through a FIFO.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LogOper.h"
#include "PlatformTesting.h"
#include "QRCodeUsbImpl.h"
#include "QRCodeUsbPosImpl.h"
#include "QRCodeVur.h"
#include "QrScannerSim.h"
#include "UsbQrDevice.h"
#include "UsbQrTransport.h"

namespace {

using platform::testing::WaitUntil;

// Every WaitUntil below polls for at most this long; a false result fails the ASSERT instead of
// hanging the test.
const uint64_t kWait = platform::testing::kEventWaitMs;  // real time-out of a wait on the driver thread

// Records the codes that the driver hands to its callback. OnCode runs on the driver's reading
// thread while the test thread calls Count and Codes, so every access goes through the mutex.
class Collector {
public:
    // Static so that it matches the driver's void(*)(void*, char*) callback; self is the object
    // given to CallBackPolling, and push_back copies the text into a std::string, so it outlives
    // the driver's buffer.
    static void OnCode(void* self, char* code) {
        Collector* c = static_cast<Collector*>(self);
        std::lock_guard<std::mutex> lock(c->m_mutex);
        c->m_codes.push_back(code);
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_codes.size();
    }
    // Returns a copy, so the caller can compare it after the lock is released.
    std::vector<std::string> Codes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_codes;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_codes.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_codes;
};

// Sets AFC_USB_BACKEND for one scope and puts back the earlier value on destruction, or removes
// the variable if it was unset; an empty value unsets it.
class ScopedBackend {
public:
    explicit ScopedBackend(const std::string& value) {
        // The old value is copied into m_old before setenv runs, because a later setenv may
        // invalidate the pointer returned by getenv.
        const char* old = std::getenv("AFC_USB_BACKEND");
        m_had = old != nullptr;
        if (m_had) m_old = old;
        if (value.empty())
            unsetenv("AFC_USB_BACKEND");
        else
            setenv("AFC_USB_BACKEND", value.c_str(), 1);
    }
    ~ScopedBackend() {
        if (m_had)
            setenv("AFC_USB_BACKEND", m_old.c_str(), 1);
        else
            unsetenv("AFC_USB_BACKEND");
    }

private:
    // Keeps "unset" apart from "set to empty", so the destructor restores exactly what was there.
    bool m_had = false;
    std::string m_old;
};

// A USB driver reading a simulated scanner in the given mode ("kbd" or "pos").
class UsbFifoDriver : public ::testing::Test {
protected:
    // The order matters. The old simulator is destroyed before the new one takes the same qr1
    // path. The old backend restores the variable before the new one records it, so the nesting
    // unwinds to the original value. The driver is built only after the variable names the FIFO
    // "fifo:<mode>:<path>". With work false, codes are read and counted but not delivered.
    // WaitForReader makes sure the driver has the FIFO open before any record is written.
    void Start(const std::string& mode, bool work = true) {
        sim.reset();  // the old one removes its FIFO
        sim.reset(new CQrScannerSim(root.Path() + "/qr1"));
        backend.reset();
        backend.reset(new ScopedBackend("fifo:" + mode + ":" + sim->Path()));
        driver.reset(new CQRCodeUsbPosImpl(&log));
        driver->CallBackPolling(&collector, &Collector::OnCode);
        ASSERT_EQ(driver->OpenQRCode(nullptr, 9600, 8, 1, 'N'), 0);
        if (work) driver->StartWork();
        ASSERT_TRUE(sim->WaitForReader(kWait));
    }
    // Stops the reading thread while sim, collector and log still exist, so it never reads from or
    // calls into destroyed members.
    void TearDown() override {
        if (driver) driver->StopThread();
    }
    bool WaitCodes(size_t n) {
        // Returns false if fewer than n codes have reached the collector within kWait.
        return WaitUntil([&] { return collector.Count() >= n; }, kWait);
    }
    // ulCodes counts codes read whether or not they were delivered, so this is the only way to see
    // progress while delivery is off.
    bool WaitRead(uint64_t codes) {
        return WaitUntil([&] { return driver->Counters().ulCodes.load() >= codes; }, kWait);
    }

    platform::testing::TempRoot root;
    CLogOper log;
    Collector collector;
    std::unique_ptr<CQrScannerSim> sim;
    std::unique_ptr<ScopedBackend> backend;
    std::unique_ptr<CQRCodeUsbPosImpl> driver;
};

// Each KeyboardReports call carries one code and its terminator. Two codes arrive without the
// terminator and in order, and ulOpens staying at 1 shows that no reconnect happened.
TEST_F(UsbFifoDriver, KeyboardModeDeliversTheCodeWithoutItsTerminator) {
    Start("kbd");
    ASSERT_TRUE(sim->WriteRecords(CQrScannerSim::KeyboardReports("ABC123")));
    ASSERT_TRUE(sim->WriteRecords(CQrScannerSim::KeyboardReports("x-Y_z")));
    ASSERT_TRUE(WaitCodes(2));
    EXPECT_EQ(collector.Codes(), (std::vector<std::string>{"ABC123", "x-Y_z"}));
    EXPECT_EQ(driver->Counters().ulOpens.load(), 1u);
    EXPECT_EQ(driver->Counters().ulTransferErrors.load(), 0u);
}

// Only the first three reports are written, which leaves the code unfinished. The driver is then
// left to time out at least twice before the rest arrives, which shows that a partial code
// survives those time-outs.
TEST_F(UsbFifoDriver, KeyboardCodeSurvivesTransferTimeOuts) {
    Start("kbd");
    const std::vector<std::string> reports = CQrScannerSim::KeyboardReports("AB9");
    ASSERT_TRUE(sim->WriteRecords(std::vector<std::string>(reports.begin(), reports.begin() + 3)));  // "A", "B" pressed
    const uint64_t timeouts = driver->Counters().ulTimeouts.load();
    ASSERT_TRUE(WaitUntil([&] { return driver->Counters().ulTimeouts.load() >= timeouts + 2; }, kWait));
    ASSERT_TRUE(sim->WriteRecords(std::vector<std::string>(reports.begin() + 3, reports.end())));
    ASSERT_TRUE(WaitCodes(1));
    EXPECT_EQ(collector.Codes()[0], "AB9");
    EXPECT_EQ(driver->Counters().ulTransferErrors.load(), 0u) << "a time-out is no transfer error";
    EXPECT_EQ(driver->Counters().ulOpens.load(), 1u);
}

TEST_F(UsbFifoDriver, PointOfSaleModeJoinsPacketsAndTrimsTheEnd) {
    Start("pos");
    std::string hundred;
    // 'A' + i % 26 gives the alphabet three times (78 characters) and then A to V (22), so the 100
    // bytes must be spread over several packets that the driver joins.
    for (int i = 0; i < 100; ++i) hundred.push_back(static_cast<char>('A' + i % 26));
    ASSERT_TRUE(sim->WriteRecords(CQrScannerSim::PosPackets(hundred)));
    ASSERT_TRUE(sim->WriteRecords(CQrScannerSim::PosPackets("CODE\r\n")));
    // The explicit length of 5 keeps the embedded NUL in the packet. The expected "AB" shows that
    // delivery ends at the NUL.
    ASSERT_TRUE(sim->WriteRecords(CQrScannerSim::PosPackets(std::string("AB\0CD", 5))));
    ASSERT_TRUE(WaitCodes(3));
    EXPECT_EQ(collector.Codes(), (std::vector<std::string>{hundred, "CODE", "AB"}));
}

// 1500 bytes is more than the driver buffers. The code is counted in ulDroppedLong and discarded,
// the link stays open, and the next code arrives on its own.
TEST_F(UsbFifoDriver, OverlongCodeIsDroppedAndReadingGoesOn) {
    Start("pos");
    ASSERT_TRUE(sim->WriteRecords(CQrScannerSim::PosPackets(std::string(1500, 'L'))));
    ASSERT_TRUE(sim->WriteRecords(CQrScannerSim::PosPackets("after")));
    ASSERT_TRUE(WaitCodes(1));
    EXPECT_EQ(collector.Codes()[0], "after");
    EXPECT_EQ(driver->Counters().ulDroppedLong.load(), 1u);
    EXPECT_EQ(driver->Counters().ulOpens.load(), 1u) << "no reconnect";
}

// The same rule in keyboard mode, with 1100 characters: only "k2" is delivered.
TEST_F(UsbFifoDriver, OverlongKeyboardCodeIsDropped) {
    Start("kbd");
    ASSERT_TRUE(sim->WriteRecords(CQrScannerSim::KeyboardReports(std::string(1100, 'k'))));
    ASSERT_TRUE(sim->WriteRecords(CQrScannerSim::KeyboardReports("k2")));
    ASSERT_TRUE(WaitCodes(1));
    EXPECT_EQ(collector.Codes()[0], "k2");
    EXPECT_EQ(driver->Counters().ulDroppedLong.load(), 1u);
}

// The sequence is: OFF1 is read with delivery off, ON1 after StartWork, OFF2 after StopWork, and
// ON2 after Polling. WaitRead(3) counts OFF1, ON1 and OFF2. The final list holding only ON1 and
// ON2 shows that codes read while delivery is off are discarded, not queued.
TEST_F(UsbFifoDriver, DeliveryOffLogsTheCodeAndNeverDeliversItLater) {
    Start("kbd", false);
    ASSERT_TRUE(sim->WriteRecords(CQrScannerSim::KeyboardReports("OFF1")));
    ASSERT_TRUE(WaitRead(1));
    driver->StartWork();
    ASSERT_TRUE(sim->WriteRecords(CQrScannerSim::KeyboardReports("ON1")));
    ASSERT_TRUE(WaitCodes(1));
    driver->StopWork();
    ASSERT_TRUE(sim->WriteRecords(CQrScannerSim::KeyboardReports("OFF2")));
    ASSERT_TRUE(WaitRead(3));
    driver->Polling();  // Polling turns delivery on, like StartWork
    ASSERT_TRUE(sim->WriteRecords(CQrScannerSim::KeyboardReports("ON2")));
    ASSERT_TRUE(WaitCodes(2));
    EXPECT_EQ(collector.Codes(), (std::vector<std::string>{"ON1", "ON2"}));
}

// A code being handed to its owner when delivery is switched off (a stop of the ticket business): the
// wait for the hand-over returns once the owner has it, never before.
TEST_F(UsbFifoDriver, TheWaitAfterStopWorkEndsOnceTheCodeUnderWayIsHandedOver) {
    // A callback that blocks on the reading thread until LetGo. It sets bIn first, so the test
    // knows that the hand-over has begun and that the driver is marked as delivering.
    struct HeldOwner {
        std::mutex mutex;
        std::condition_variable cv;
        bool bIn = false, bLetGo = false;
        std::vector<std::string> codes;
        static void OnCode(void* self, char* code) {
            HeldOwner* o = static_cast<HeldOwner*>(self);
            std::unique_lock<std::mutex> lock(o->mutex);
            o->bIn = true;
            o->cv.notify_all();
            o->cv.wait(lock, [o] { return o->bLetGo; });
            o->codes.push_back(code);
        }
        void LetGo() {
            std::lock_guard<std::mutex> lock(mutex);
            bLetGo = true;
            cv.notify_all();
        }
    } owner;
    // Its destructor releases the owner if an ASSERT leaves the body early, so TearDown's
    // StopThread never joins a thread stuck in the callback. It is declared after owner, so it is
    // destroyed first.
    struct CLetGo {
        HeldOwner& owner;
        ~CLetGo() { owner.LetGo(); }
    } letGo{owner};
    Start("kbd");
    // Replaces the Collector callback installed by Start before any code is written.
    driver->CallBackPolling(&owner, &HeldOwner::OnCode);
    ASSERT_TRUE(sim->WriteRecords(CQrScannerSim::KeyboardReports("HELD1")));
    {
        std::unique_lock<std::mutex> lock(owner.mutex);
        // Waits until the reading thread is inside the callback.
        ASSERT_TRUE(owner.cv.wait_for(lock, std::chrono::milliseconds(kWait), [&] { return owner.bIn; }));
    }
    driver->StopWork();
    // WaitDeliveryEnd blocks, so it runs on another thread; it must still be blocked after 100 ms
    // because the callback is held.
    auto wait = std::async(std::launch::async, [&] { return driver->WaitDeliveryEnd(kWait); });
    EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "returned while the code was still on its way";
    // Once released, the callback stores the code and returns; the driver clears its delivering
    // flag and notifies, so the wait ends with true.
    owner.LetGo();
    ASSERT_EQ(wait.wait_for(std::chrono::milliseconds(kWait)), std::future_status::ready);
    EXPECT_TRUE(wait.get());
    std::lock_guard<std::mutex> lock(owner.mutex);
    EXPECT_EQ(owner.codes, std::vector<std::string>{"HELD1"});
}

// A null object with a valid function counts as no callback. The code is counted in ulCodes but
// never in ulDelivered.
TEST_F(UsbFifoDriver, NoCallbackObjectDropsTheCode) {
    Start("kbd");
    driver->CallBackPolling(nullptr, &Collector::OnCode);
    ASSERT_TRUE(sim->WriteRecords(CQrScannerSim::KeyboardReports("LOST")));
    ASSERT_TRUE(WaitRead(1));
    EXPECT_EQ(driver->Counters().ulDelivered.load(), 0u);
    EXPECT_EQ(collector.Count(), 0u);
}

// A transfer error (malformed packet, unplugged scanner) reconnects after exactly 1 s.
TEST_F(UsbFifoDriver, TransferErrorReconnectsAfterOneSecond) {
    // Four ways to cause a transfer error, each named after the fault it carries: two malformed
    // POS packets, a 9-byte report in keyboard mode, and an unplugged scanner.
    const struct {
        const char* name;
        std::string mode;
        bool unplug;
        std::string record;
    } cases[] = {
        {"length 57", "pos", false, CQrScannerSim::PosPacket(2, 57, "", false)},
        {"packet id 3", "pos", false, CQrScannerSim::PosPacket(3, 1, "a", false)},
        {"report of 9 bytes", "kbd", false, std::string(9, '\0')},
        {"scanner unplugged", "kbd", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With this clock in scope, the driver's waits advance only through clock.Advance, so the
        // steps of 999 and 1 below pin the reconnect to exactly 1000 ms.
        platform::testing::DrivenClock clock;
        // The collector is shared by all cases, so it is emptied before each one.
        collector.Clear();
        Start(c.mode);
        if (c.unplug)
            sim->Unplug();
        else
            ASSERT_TRUE(sim->WriteRecord(c.record));
        // A reference into the current driver's counters; it is taken again in each case because
        // the driver is replaced.
        const ST_QR_LINK_COUNTERS& n = driver->Counters();
        ASSERT_TRUE(WaitUntil([&] { return n.ulTransferErrors.load() == 1 && !driver->IsConnected(); }, kWait));
        // One wake-up shows that the thread is inside its reconnect wait before time is moved.
        uint64_t checks = n.ulWaitChecks.load();
        ASSERT_TRUE(WaitUntil([&] { return n.ulWaitChecks.load() > checks; }, kWait));
        clock.Advance(999);
        // Two more wake-ups after 999 ms show that the thread kept waiting instead of reopening.
        checks = n.ulWaitChecks.load();
        ASSERT_TRUE(WaitUntil([&] { return n.ulWaitChecks.load() >= checks + 2; }, kWait));
        EXPECT_EQ(n.ulOpens.load(), 1u) << "not before 1 s";
        // The last millisecond ends the wait, and the reconnect raises ulOpens from 1 to 2.
        clock.Advance(1);
        ASSERT_TRUE(WaitUntil([&] { return n.ulOpens.load() == 2; }, kWait));
        // After an unplug, the simulator must be opened again by the driver before a record can be
        // written.
        if (c.unplug) {
            ASSERT_TRUE(sim->WaitForReader(kWait));
        }
        const std::vector<std::string> after =
            c.mode == "pos" ? CQrScannerSim::PosPackets("again") : CQrScannerSim::KeyboardReports("again");
        ASSERT_TRUE(sim->WriteRecords(after));
        ASSERT_TRUE(WaitCodes(1));
        EXPECT_EQ(collector.Codes()[0], "again");
        // The driver is stopped and destroyed before this case's clock leaves scope and before the
        // next Start replaces the simulator.
        driver->StopThread();
        driver.reset();
    }
}

// The return value is 0 when no FIFO backend is named (null, empty or "libusb") and 1 when at
// least one entry is valid. It is -1 when nothing valid remains. A bad entry among good ones is
// reported in bad while the good ones are still used, and an empty path makes an entry bad.
TEST(UsbFifoBackend, ParsesTheBackendText) {
    const struct {
        const char* text;
        int kind;
        std::vector<std::string> paths;
        std::vector<unsigned char> modes;
        std::string bad;
    } cases[] = {
        {nullptr, 0, {}, {}, ""},
        {"", 0, {}, {}, ""},
        {"libusb", 0, {}, {}, ""},
        {"fifo:kbd:/tmp/a", 1, {"/tmp/a"}, {USB_QR_MODE_KEYBOARD}, ""},
        {"fifo:pos:/tmp/b", 1, {"/tmp/b"}, {USB_QR_MODE_POS}, ""},
        {"fifo:kbd:/tmp/a,fifo:pos:/tmp/b", 1, {"/tmp/a", "/tmp/b"}, {USB_QR_MODE_KEYBOARD, USB_QR_MODE_POS}, ""},
        {"fifo:kbd:/tmp/a,fifo:hid:/tmp/c", 1, {"/tmp/a"}, {USB_QR_MODE_KEYBOARD}, "fifo:hid:/tmp/c"},
        {"fifo:kbd:", -1, {}, {}, "fifo:kbd:"},
        {"usb", -1, {}, {}, "usb"},
    };
    for (const auto& c : cases) {
        std::vector<ST_USB_FIFO_DEVICE> devices;
        std::string bad;
        // A null text is printed as "(null)", because streaming a null char* into the message is
        // undefined.
        EXPECT_EQ(ParseUsbBackend(c.text, &devices, &bad), c.kind) << (c.text ? c.text : "(null)");
        std::vector<std::string> paths;
        std::vector<unsigned char> modes;
        for (const auto& d : devices) {
            paths.push_back(d.strPath);
            modes.push_back(d.devclass);
        }
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(modes, c.modes);
        EXPECT_EQ(bad, c.bad);
    }
}

// An absolute data path is placed under the temporary root, as root.Afc maps it.
TEST(UsbFifoBackend, DataPathsGoUnderTheDataRoot) {
    platform::testing::TempRoot root;
    std::vector<ST_USB_FIFO_DEVICE> devices;
    std::string bad;
    ASSERT_EQ(ParseUsbBackend("fifo:pos:/data/Afc/Run/qr1", &devices, &bad), 1);
    EXPECT_EQ(devices[0].strPath, root.Afc("/data/Afc/Run/qr1"));
}

// Two drivers and two FIFO scanners: each driver claims its own, as with two USB scanners.
TEST(UsbFifoBackend, EachDriverClaimsItsOwnScanner) {
    platform::testing::TempRoot root;
    CQrScannerSim sim1(root.Path() + "/qr1");
    CQrScannerSim sim2(root.Path() + "/qr2");
    ScopedBackend backend("fifo:kbd:" + sim1.Path() + ",fifo:pos:" + sim2.Path());
    CLogOper log;
    Collector c1, c2;
    CQRCodeUsbPosImpl d1(&log), d2(&log);
    d1.CallBackPolling(&c1, &Collector::OnCode);
    d2.CallBackPolling(&c2, &Collector::OnCode);
    d1.StartWork();
    d2.StartWork();
    ASSERT_EQ(d1.OpenQRCode(nullptr, 9600, 8, 1, 'N'), 0);
    ASSERT_TRUE(WaitUntil([&] { return d1.IsConnected(); }, kWait));
    ASSERT_EQ(d2.OpenQRCode(nullptr, 9600, 8, 1, 'N'), 0);
    ASSERT_TRUE(WaitUntil([&] { return d2.IsConnected(); }, kWait));
    ASSERT_TRUE(sim1.WaitForReader(kWait));
    ASSERT_TRUE(sim2.WaitForReader(kWait));
    ASSERT_TRUE(sim1.WriteRecords(CQrScannerSim::KeyboardReports("one")));
    ASSERT_TRUE(sim2.WriteRecords(CQrScannerSim::PosPackets("two")));
    ASSERT_TRUE(WaitUntil([&] { return c1.Count() == 1 && c2.Count() == 1; }, kWait));
    EXPECT_EQ(c1.Codes()[0], "one");
    EXPECT_EQ(c2.Codes()[0], "two");
}

// ---- the real libusb without a scanner ---------------------------------------------------------------

TEST(UsbLibusbDriver, WithoutAScannerRetriesEveryFiveSecondsAndHoldsNothingUp) {
    // With the real libusb and no scanner, there is one failure at start and then one attempt per
    // 5 s of driven time. In each round, 4999 ms plus two wake-ups must leave the attempt count at
    // round, and the last 1 ms must add one failure.
    ScopedBackend backend("libusb");
    platform::testing::TempRoot root;
    platform::testing::DrivenClock clock;
    CLogOper log;
    // A log file of its own, so that the failure lines can be counted after the thread ends.
    const std::string logFile = root.Afc("/data/Afc/Log/QRCodeLibusb.log");
    ASSERT_TRUE(log.SetConfigureFile(root.Afc("/data/Afc/Config/SLELog.ini").c_str(), "QRCodeLibusbTest",
                                     logFile.c_str(), 10485760, 10, "DEBUG"));
    CQRCodeUsbPosImpl driver(&log);
    ASSERT_EQ(driver.OpenQRCode(nullptr, 9600, 8, 1, 'N'), 0);
    const ST_QR_LINK_COUNTERS& n = driver.Counters();
    ASSERT_TRUE(WaitUntil([&] { return n.ulFindFailures.load() == 1; }, kWait));
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        uint64_t checks = n.ulWaitChecks.load();
        ASSERT_TRUE(WaitUntil([&] { return n.ulWaitChecks.load() > checks; }, kWait));
        clock.Advance(4999);
        checks = n.ulWaitChecks.load();
        ASSERT_TRUE(WaitUntil([&] { return n.ulWaitChecks.load() >= checks + 2; }, kWait));
        // The attempt count equals the first attempt plus one for each 5 s wait already finished.
        EXPECT_EQ(n.ulFindAttempts.load(), static_cast<uint64_t>(round)) << "not before 5 s";
        // Meanwhile the driver answers at once.
        EXPECT_EQ(driver.StartWork(), 0);
        EXPECT_EQ(driver.StopWork(), 0);
        EXPECT_EQ(driver.CloseQRCode(), 0);
        clock.Advance(1);
        ASSERT_TRUE(WaitUntil([&] { return n.ulFindFailures.load() == static_cast<uint64_t>(round + 1); }, kWait));
    }
    EXPECT_FALSE(driver.IsConnected());
    EXPECT_EQ(n.ulOpens.load(), 0u);
    driver.StopThread();  // ends within one wait slice, with the driven clock standing still

    // Failures are logged at most once per pair and attempt, never in between.
    ST_VID_PID_PAIR pairs[VID_PID_LIST_SIZE];
    // Each attempt may log at most one line per supported pair, so the limit on failure lines is
    // attempts times pairs.
    const uint64_t perAttempt = static_cast<uint64_t>(usb_qr_supported_pairs(pairs));
    std::ifstream in(logFile);
    uint64_t failureLines = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find("openUsbDevice") != std::string::npos || line.find("libusb_init") != std::string::npos)
            ++failureLines;
    EXPECT_LE(failureLines, n.ulFindAttempts.load() * perAttempt);
}

TEST(UsbSupportedList, ConfiguredPairIsAddedOnceAfterTheBuiltInPairs) {
    // A FIFO backend whose path does not exist keeps these drivers off libusb while OpenQRCode
    // still returns 0.
    ScopedBackend backend("fifo:kbd:/nonexistent/qr");
    CLogOper log;
    ST_VID_PID_PAIR before[VID_PID_LIST_SIZE];
    const int n0 = usb_qr_supported_pairs(before);
    // The built-in pairs come first, at least four of them, in this order.
    ASSERT_GE(n0, 4);
    EXPECT_EQ(before[0].vendorId, 0x1EAB);
    EXPECT_EQ(before[0].productId, 0x1310);
    EXPECT_EQ(before[1].productId, 0x1303);
    EXPECT_EQ(before[2].productId, 0x8210);
    EXPECT_EQ(before[3].productId, 0x8203);

    char valid[] = "1EAB:2100";
    char zero[] = "0000:1234";
    char port[] = "/dev/ttyS3";
    // The valid pair is opened twice, then a pair with vendor 0, then a serial-port path. Each
    // driver keeps the path exactly as given in m_szEventPath.
    for (char* path : {valid, valid, zero, port}) {
        CQRCodeUsbPosImpl driver(&log);
        EXPECT_EQ(driver.OpenQRCode(path, 9600, 8, 1, 'N'), 0);
        EXPECT_STREQ(driver.m_szEventPath, path);
    }
    ST_VID_PID_PAIR after[VID_PID_LIST_SIZE];
    const int n1 = usb_qr_supported_pairs(after);
    int found = 0;
    for (int i = 0; i < n1; ++i)
        if (after[i].vendorId == 0x1EAB && after[i].productId == 0x2100) ++found;
    EXPECT_EQ(found, 1);
    // The count grows by one only if the list held just the four built-in pairs before; if the
    // pair had already been added earlier in the process, the count stays the same.
    EXPECT_EQ(n1, n0 + (n0 == 4 ? 1 : 0));
}

// ---- the input-event driver --------------------------------------------------------------------

class InputEventDriver : public ::testing::Test {
protected:
    // Only the path is fixed here. Each test creates its simulator itself, so one test can open
    // before the device file exists.
    void SetUp() override { path = root.Path() + "/event0"; }
    void TearDown() override {
        if (driver) driver->StopThread();
    }
    // StartWork comes before OpenQRCode, so codes are delivered from the first read. The path is
    // copied into a writable NUL-terminated buffer because OpenQRCode takes a char*.
    void Open() {
        driver.reset(new CQRCodeUsbImpl(&log));
        driver->CallBackPolling(&collector, &Collector::OnCode);
        driver->StartWork();
        std::vector<char> p(path.begin(), path.end());
        p.push_back('\0');
        ASSERT_EQ(driver->OpenQRCode(p.data(), 9600, 8, 1, 'N'), 0);
    }

    platform::testing::TempRoot root;
    std::string path;
    CLogOper log;
    Collector collector;
    std::unique_ptr<CQRCodeUsbImpl> driver;
};

TEST_F(InputEventDriver, DeliversCodesEndedByEnter) {
    CQrScannerSim sim(path);
    Open();
    ASSERT_TRUE(sim.WaitForReader(kWait));
    // Two codes in one write: both reach the callback.
    ASSERT_TRUE(sim.WriteRaw(CQrScannerSim::InputEvents("Ab1;") + CQrScannerSim::InputEvents("Q-9")));
    ASSERT_TRUE(WaitUntil([&] { return collector.Count() >= 2; }, kWait));
    EXPECT_EQ(collector.Codes(), (std::vector<std::string>{"Ab1;", "Q-9"}));
    driver->StopWork();
    ASSERT_TRUE(sim.WriteRaw(CQrScannerSim::InputEvents("quiet")));
    // After StopWork, "quiet" is read (ulCodes reaches 3) but not delivered, so the collector
    // still holds two codes.
    ASSERT_TRUE(WaitUntil([&] { return driver->Counters().ulCodes.load() == 3; }, kWait));
    EXPECT_EQ(collector.Count(), 2u);
}

// An Enter with no characters before it makes the driver reopen the device (ulOpens becomes 2),
// after which reading goes on normally.
TEST_F(InputEventDriver, EnterWithoutACodeReopensTheDevice) {
    CQrScannerSim sim(path);
    Open();
    ASSERT_TRUE(sim.WaitForReader(kWait));
    ASSERT_TRUE(sim.WriteRaw(CQrScannerSim::InputEvent(EV_KEY_TYPE, KEY_CODE_ENTER, 1)));
    ASSERT_TRUE(WaitUntil([&] { return driver->Counters().ulOpens.load() == 2; }, kWait));
    ASSERT_TRUE(sim.WriteRaw(CQrScannerSim::InputEvents("next")));
    ASSERT_TRUE(WaitUntil([&] { return collector.Count() == 1; }, kWait));
    EXPECT_EQ(collector.Codes()[0], "next");
}

// There is no device file yet, so OpenQRCode fails once and the thread fails once at once. After
// the simulator creates the file, 999 ms bring no open and the last 1 ms connects.
TEST_F(InputEventDriver, MissingDeviceIsTriedAgainEverySecond) {
    platform::testing::DrivenClock clock;
    Open();
    EXPECT_FALSE(driver->IsConnected());
    const ST_QR_LINK_COUNTERS& n = driver->Counters();
    ASSERT_TRUE(WaitUntil([&] { return n.ulFindFailures.load() == 2; }, kWait));  // at open and at once on the thread
    CQrScannerSim sim(path);
    uint64_t checks = n.ulWaitChecks.load();
    ASSERT_TRUE(WaitUntil([&] { return n.ulWaitChecks.load() > checks; }, kWait));
    clock.Advance(999);
    checks = n.ulWaitChecks.load();
    ASSERT_TRUE(WaitUntil([&] { return n.ulWaitChecks.load() >= checks + 2; }, kWait));
    EXPECT_EQ(n.ulOpens.load(), 0u);
    clock.Advance(1);
    ASSERT_TRUE(WaitUntil([&] { return driver->IsConnected(); }, kWait));
    ASSERT_TRUE(sim.WaitForReader(kWait));
    ASSERT_TRUE(sim.WriteRaw(CQrScannerSim::InputEvents("late")));
    ASSERT_TRUE(WaitUntil([&] { return collector.Count() == 1; }, kWait));
    EXPECT_EQ(collector.Codes()[0], "late");
}

// ---- the factory and the null scanner ----------------------------------------------------------------

TEST(QRCodeFactory, MakesEachScannerByClassName) {
    CLogOper log;
    std::unique_ptr<CQRCodeVur> pos(CQRCodeVurFactory::Instance().CreateObject("CQRCodeUsbPosImpl", &log));
    std::unique_ptr<CQRCodeVur> events(CQRCodeVurFactory::Instance().CreateObject("CQRCodeUsbImpl", &log));
    std::unique_ptr<CQRCodeVur> null(CQRCodeVurFactory::Instance().CreateObject("CQRCodeVur", &log));
    EXPECT_NE(dynamic_cast<CQRCodeUsbPosImpl*>(pos.get()), nullptr);
    EXPECT_NE(dynamic_cast<CQRCodeUsbImpl*>(events.get()), nullptr);
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(CQRCodeVurFactory::Instance().CreateObject(&log, "CQRCodeNone", &log), nullptr);

    char path[] = "1EAB:9999";
    EXPECT_EQ(null->OpenQRCode(path, 9600, 8, 1, 'N'), 0);
    EXPECT_EQ(null->StartWork(), 0);
    EXPECT_EQ(null->StopWork(), 0);
    EXPECT_EQ(null->Polling(), 0);
    EXPECT_EQ(null->CloseQRCode(), 0);
    // Even a null callback object and function are accepted by the null scanner.
    null->CallBackPolling(nullptr, nullptr);
}

}  // namespace
