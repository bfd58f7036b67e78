// Test rig of the register door driver: a scratch data root whose ComXml.xml names the door-unit
// simulator, a driven clock, the internal queues with readers of modules 22 and 23. Tests only.
//
//   struct MyTest : GlbPcmRig {};
//   TEST_F(MyTest, X) {
//       StartDoor(m_Sim.PtyPath());                // Init against doord, its start-up frames forgotten
//       m_pDoor->OpenDoor(ENTRY);
//       EXPECT_EQ(Frames(), Lines{"21 60 90 90 81 83 A8 B3 C0"});
//       EXPECT_EQ(Codes(Posted(22)), ...);
//   }
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "DoorLinkTesting.h"
#include "DoorSim.h"
#include "GlbPcm.h"
#include "InnerComm.h"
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

struct GlbPcmRig : ::testing::Test {
    static const int kRealMs = 5000;  // real-time limit of every wait on a condition

    platform::testing::TempRoot m_Root;
    platform::testing::DrivenClock m_Clock;
    doord::DoorSim m_Sim;
    CInnerComm m_BizReader;    // module 22
    CInnerComm m_ShareReader;  // module 23
    std::unique_ptr<CGlbPcm> m_pDoor;

    void SetUp() override {
        doorlink_testing::BindProcessLog(m_Root);
        MsgInitLock();
        ASSERT_EQ(g_InnerBizComm.Init(g_InnerBizComm.GetKey(INNER_COMM_MARKER_BIZ), 0), 0);
        ASSERT_EQ(g_InnerShareComm.Init(g_InnerShareComm.GetKey(INNER_COMM_MARKER_SHARE), 0), 0);
        ASSERT_EQ(m_BizReader.Init(m_BizReader.GetKey(INNER_COMM_MARKER_BIZ), SLE_INNER_MODULE_ID_TICKETBIZ),
                  0);
        ASSERT_EQ(m_ShareReader.Init(m_ShareReader.GetKey(INNER_COMM_MARKER_SHARE),
                                     SLE_INNER_MODULE_ID_TICKETSHARE),
                  0);
        for (SLE_ALL_STATE_ID id : {GATE_STATE, SENSOR_STATE, SERVICE_STATE, RUN_MODE, STATE_CHANNELE_MODE,
                                    STATE_CHANNELE_DIRECTION, PASSENGER_CHECK, MAINTENANCE_MODE})
            g_cStatusData.SetStValue(id, 0);
        ASSERT_TRUE(m_Sim.StartPty());
    }

    void TearDown() override {
        m_pDoor.reset();
        m_Sim.Stop();
        g_SpecParam.Clear();
    }

    void WriteDoorPath(const std::string& strPath) {
        m_Root.WriteFile(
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
        m_Sim.ClearRequests();
        Posted(SLE_INNER_MODULE_ID_TICKETBIZ);
        Posted(SLE_INNER_MODULE_ID_TICKETSHARE);
    }

    // Every request the simulator received since it was last cleared, as hexadecimal lines.
    Lines Frames() const {
        Lines out;
        for (const doord::DoorRequest& r : m_Sim.Requests()) out.push_back(HexLine(r.raw));
        return out;
    }
    // The same without the polls.
    Lines Commands() const {
        Lines out;
        for (const doord::DoorRequest& r : m_Sim.Requests())
            if (!r.poll) out.push_back(HexLine(r.raw));
        return out;
    }

    // The messages queued for a module, taken off its queue.
    std::vector<ST_INNER_COMM_MSG> Posted(int iModule) {
        CInnerComm& reader = iModule == SLE_INNER_MODULE_ID_TICKETSHARE ? m_ShareReader : m_BizReader;
        std::vector<ST_INNER_COMM_MSG> out;
        ST_INNER_COMM_MSG msg;
        while (reader.ReadMsgWaitFor(iModule, &msg, 0) > 0) out.push_back(msg);
        return out;
    }

    // Runs f on a thread while the driven clock moves in 100 ms steps; its result, and in *puiMs the
    // driven time f took.
    template <class F>
    auto Driven(F f, uint64_t* puiMs = nullptr) -> decltype(f()) {
        auto fut = std::async(std::launch::async, [f, puiMs] {
            const uint64_t uiStart = platform::MonotonicMs();
            auto r = f();
            if (puiMs) *puiMs = platform::MonotonicMs() - uiStart;
            return r;
        });
        for (int i = 0; i < 1200 && fut.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready;
             ++i)
            m_Clock.AdvanceInSteps(100, 100, 12);
        return fut.get();
    }
};
