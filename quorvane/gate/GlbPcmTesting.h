// Test rig of the register door driver: a scratch data root whose ComXml.xml names the door-unit
// simulator, a driven clock, the internal queues with readers of modules 22 and 23. Tests only.
//
//   struct MyTest : GlbPcmRig {};
//   TEST_F(MyTest, X) {
//       StartDoor(m_Sim.PtyPath());                // Init against doord, its start-up frames forgotten
//       m_pDoor->OpenDoor(ENTRY);
//       EXPECT_EQ(Frames(), Lines{"21 60 90 90 81 83 A8 B3 C0"});
//       EXPECT_EQ(Codes(Notices(22)), ...);
//   }
//
// The driver's monitor is kept off the link (TPU_DOWNLOADING 1) until a test calls LetMonitorRun(), so
// that the frames a test sees are its own. GlbPcmRigParts holds what does not depend on the fixture, so
// that a fixture with a data root and clock of its own (the exchange rig) can use it too.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "DoorLinkTesting.h"
#include "DoorSim.h"
#include "GlbPcm.h"
#include "InnerComm.h"
#include "InnerStatus.h"
#include "MsgApp.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "ProcessGlobals.h"
#include "SpecParamAnalysis.h"
#include "StatusData.h"

typedef std::vector<std::string> Lines;

inline std::string HexLine(const std::vector<uint8_t>& bytes) {
    std::string s;
    char sz[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        snprintf(sz, sizeof sz, i ? " %02X" : "%02X", bytes[i]);
        s += sz;
    }
    return s;
}

inline std::vector<int> Codes(const std::vector<ST_INNER_COMM_MSG>& msgs) {
    std::vector<int> out;
    for (const ST_INNER_COMM_MSG& m : msgs) out.push_back(m.iCmdCode);
    return out;
}

const char* const kFullRead =
    "21 70 90 90 90 91 90 92 90 93 90 94 90 95 90 96 90 97 90 98 90 99 90 9A 90 9B 90 9C A9 BD C0";

struct GlbPcmRigParts {
    static const int kWaitMs = platform::testing::kEventWaitMs;  // real-time limit of every wait on a condition

    platform::testing::TempRoot* m_pRoot = nullptr;
    platform::testing::DrivenClock* m_pClock = nullptr;
    doord::DoorSim m_Sim;
    CInnerComm m_Reader22;  // module 22
    CInnerComm m_Reader23;  // module 23
    std::unique_ptr<CGlbPcm> m_pDoor;

    // Binds the process endpoints and the readers (the queue table must be in place).
    void BindQueues() {
        ASSERT_EQ(g_InnerBizComm.Init(g_InnerBizComm.GetKey(INNER_COMM_MARKER_BIZ), 0), 0);
        ASSERT_EQ(g_InnerShareComm.Init(g_InnerShareComm.GetKey(INNER_COMM_MARKER_SHARE), 0), 0);
        ASSERT_EQ(m_Reader22.Init(m_Reader22.GetKey(INNER_COMM_MARKER_BIZ), SLE_INNER_MODULE_ID_TICKETBIZ),
                  0);
        ASSERT_EQ(
            m_Reader23.Init(m_Reader23.GetKey(INNER_COMM_MARKER_SHARE), SLE_INNER_MODULE_ID_TICKETSHARE), 0);
    }
    void ResetStatuses() {
        for (SLE_ALL_STATE_ID id : {GATE_STATE, SENSOR_STATE, SERVICE_STATE, RUN_MODE, STATE_CHANNELE_MODE,
                                    STATE_CHANNELE_DIRECTION, PASSENGER_CHECK, MAINTENANCE_MODE})
            g_cStatusData.SetStValue(id, 0);
        g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 1);
    }
    void StopAll() {
        m_pDoor.reset();
        m_iClockThreads = 0;
        m_Sim.Stop();
        g_SpecParam.Clear();
        g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 0);
    }

    void WriteDoorPath(const std::string& strPath) {
        m_pRoot->WriteFile(
            "/data/Afc/Config/ComXml.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ComEnv>\n<Comtitle title=\"ComXml\"/>\n"
            "<Door><compath>" +
                strPath + "</compath><comSpeed>9600</comSpeed></Door>\n</ComEnv>\n");
    }

    // A driver started on the path (its start-up frames and notices forgotten).
    void StartDoor(const std::string& strPath) {
        WriteDoorPath(strPath);
        m_pDoor.reset(new CGlbPcm());
        ASSERT_TRUE(m_pDoor->Init());
        m_iClockThreads = 1;
        m_Sim.ClearRequests();
        Notices(SLE_INNER_MODULE_ID_TICKETBIZ);
        Notices(SLE_INNER_MODULE_ID_TICKETSHARE);
    }
    // The monitor polls from now on; returns once it has decoded what there was to decode, with every
    // frame and notice so far forgotten.
    void LetMonitorRun() {
        g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 0);
        ASSERT_TRUE(Settle());
        m_Sim.ClearRequests();
        Notices(SLE_INNER_MODULE_ID_TICKETBIZ);
        Notices(SLE_INNER_MODULE_ID_TICKETSHARE);
    }

    // A control command of the simulator, which must take it.
    void Sim(const std::string& strLine) { ASSERT_EQ(m_Sim.Command(strLine).substr(0, 2), "OK") << strLine; }

    // Every request the simulator received since it was last cleared, as hexadecimal lines.
    Lines Frames() const {
        Lines out;
        for (const doord::DoorRequest& r : m_Sim.Requests()) out.push_back(HexLine(r.raw));
        return out;
    }
    // The same without the polls and the full register reads.
    Lines Commands() const {
        Lines out;
        for (const doord::DoorRequest& r : m_Sim.Requests())
            if (!r.poll && HexLine(r.raw) != kFullRead) out.push_back(HexLine(r.raw));
        return out;
    }
    int FullReads() const {
        int n = 0;
        for (const doord::DoorRequest& r : m_Sim.Requests()) n += HexLine(r.raw) == kFullRead;
        return n;
    }

    // The messages queued for a module, taken off its queue.
    std::vector<ST_INNER_COMM_MSG> Notices(int iModule) {
        CInnerComm& reader = iModule == SLE_INNER_MODULE_ID_TICKETSHARE ? m_Reader23 : m_Reader22;
        std::vector<ST_INNER_COMM_MSG> out;
        ST_INNER_COMM_MSG msg;
        while (reader.ReadMsgWaitFor(iModule, &msg, 0) > 0) out.push_back(msg);
        return out;
    }

    // The threads of the rig that sleep on the driven clock while they wait for it: the door driver's
    // monitor once it runs (a fixture with more sets its own count).
    int m_iClockThreads = 0;
    // At rest: the rig's threads and iOthers more are asleep on the clock, or all but one, which waits
    // on a door that has been quiet (nothing taken, answered or silenced) since a slice of that wait
    // (10 ms of real time) and since the last move: it waits for the clock alone, and looks at it once a
    // slice, so the clock moves on no faster and the wait sees each move.
    std::chrono::steady_clock::time_point m_tStepped{};
    std::chrono::steady_clock::time_point m_tDoorChanged{};
    uint64_t m_uiDoorSeen = 0;
    bool DoorQuiet() {
        const doord::DoorCounters c = m_Sim.Counters();
        const uint64_t uiSeen = c.framesIn + c.answersOut + c.silenced;
        const auto now = std::chrono::steady_clock::now();
        if (uiSeen != m_uiDoorSeen) {
            m_uiDoorSeen = uiSeen;
            m_tDoorChanged = now;
            return false;
        }
        const auto slice = std::chrono::milliseconds(10);
        return now - m_tDoorChanged >= slice && now - m_tStepped >= slice;
    }
    virtual bool AtRest(int iOthers) {
        const int iThreads = m_iClockThreads + iOthers;
        const int iAsleep = m_pClock->Sleepers();
        return iAsleep >= iThreads || (iAsleep == iThreads - 1 && DoorQuiet());
    }
    // One step of the clock, once the rig is at rest (or bDone holds). A rig that does not come to
    // rest within kRestMs has a thread waiting on something the rig does not count (a datagram, a
    // closed line): it is stepped all the same.
    static const uint64_t kRestMs = 100;
    // A step longer than 10 ms is taken only with every thread asleep; the time moved is returned.
    uint64_t Step(int iOthers, const std::function<bool()>& bDone, uint64_t uiStepMs = 10) {
        platform::testing::WaitUntil([&] { return bDone() || AtRest(iOthers); }, kRestMs);
        if (m_pClock->Sleepers() < m_iClockThreads + iOthers) uiStepMs = std::min<uint64_t>(uiStepMs, 10);
        m_pClock->Advance(uiStepMs);
        m_tStepped = std::chrono::steady_clock::now();
        Stepped();
        return uiStepMs;
    }
    virtual void Stepped() {}
    virtual ~GlbPcmRigParts() = default;
    // Moves the clock by the time, step by step with the rig's threads.
    void AdvanceDriven(uint64_t uiMs, uint64_t uiStepMs = 10) {
        for (uint64_t i = 0; i < uiMs;) i += Step(0, [] { return false; }, std::min(uiStepMs, uiMs - i));
    }

    // Runs f on a thread of its own, counted with the rig's, while the clock moves with them; its
    // result, and in *puiMs the driven time f took.
    template <class F>
    auto Driven(F f, uint64_t* puiMs = nullptr) -> decltype(f()) {
        auto fut = std::async(std::launch::async, [f, puiMs] {
            const uint64_t uiStart = platform::MonotonicMs();
            auto r = f();
            if (puiMs) *puiMs = platform::MonotonicMs() - uiStart;
            return r;
        });
        const auto ready = [&] { return fut.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; };
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(platform::testing::kEventWaitMs);
        while (!ready() && std::chrono::steady_clock::now() < end) Step(1, ready);
        return fut.get();
    }

    // Moves the driven clock in 10 ms steps with the rig's threads until the condition holds (at most
    // about a minute of it, and the real-time limit of a wait on an event).
    bool WaitDriven(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(platform::testing::kEventWaitMs);
        for (int i = 0; i < 6000 && std::chrono::steady_clock::now() < end; ++i) {
            if (condition()) return true;
            Step(0, condition);
        }
        return condition();
    }

    // Returns once the monitor has decoded every change of the simulator: nothing is left to report, and
    // two polls have come after the last register read (the monitor polls only after it has decoded).
    bool Settle() {
        for (int iRound = 0; iRound < 20; ++iRound) {
            if (!WaitDriven([&] { return !m_Sim.Changed() && m_Sim.PassesRunning() == 0; })) return false;
            const uint64_t uiPolls = m_Sim.Counters().polls;
            if (!WaitDriven([&] { return m_Sim.Counters().polls >= uiPolls + 2; })) return false;
            if (!m_Sim.Changed()) return true;
        }
        return false;
    }
};

struct GlbPcmRig : ::testing::Test, GlbPcmRigParts {
    platform::testing::TempRoot m_Root;
    platform::testing::DrivenClock m_Clock;

    void SetUp() override {
        m_pRoot = &m_Root;
        m_pClock = &m_Clock;
        doorlink_testing::BindProcessLog(m_Root);
        MsgInitLock();
        BindQueues();
        ResetStatuses();
        ASSERT_TRUE(m_Sim.StartPty());
    }
    void TearDown() override { StopAll(); }
};
