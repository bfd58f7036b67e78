// Test rig of the shared door: the door facade with the register driver on doord's pty (door-unit type
// 0, so its link supervision runs), free door and discovery ports, the gate's address 127.0.0.1 (so its
// broadcast address is 127.0.0.255), and paired gates or announcers from other loopback addresses.
// Tests only.
//
//   struct MyTest : PcmShareRig {};
//   TEST_F(MyTest, X) {
//       StartGate();                                  // Init(0) on the pty, the monitor running
//       ASSERT_TRUE(WaitServer());                    // the door server is up
//       doord::DoorPeer& peer = Peer("127.0.0.2");   // a paired gate
//       peer.Command("peer poll");
//       ASSERT_TRUE(WaitAnswers(peer, 1));
//   }
#pragma once

#include <stdlib.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "DoorPeer.h"
#include "GlbPcmTesting.h"
#include "PcmApp.h"
#include "ProtocolApi.h"
#include "SleOperBiz.h"

// Sets an environment variable for the scope (unset for an empty value).
class CScopedEnv {
  public:
    CScopedEnv(const char* pszName, const std::string& strValue) : m_strName(pszName) {
        const char* pszOld = getenv(pszName);
        m_bHad = pszOld != nullptr;
        if (m_bHad) m_strOld = pszOld;
        if (strValue.empty())
            unsetenv(pszName);
        else
            setenv(pszName, strValue.c_str(), 1);
    }
    ~CScopedEnv() {
        if (m_bHad)
            setenv(m_strName.c_str(), m_strOld.c_str(), 1);
        else
            unsetenv(m_strName.c_str());
    }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

  private:
    std::string m_strName;
    std::string m_strOld;
    bool m_bHad;
};

using doorlink_testing::ProcessLog;

// The lines of the process log that hold the text, and how many of them are at error level.
inline int ErrorLines(const platform::testing::TempRoot& root, const std::string& strText, int* piAll = nullptr) {
    const std::string strLog = ProcessLog(root);
    int iErrors = 0, iAll = 0;
    for (size_t at = strLog.find(strText); at != std::string::npos; at = strLog.find(strText, at + 1)) {
        const size_t uiStart = strLog.rfind('\n', at);
        const std::string strLine = strLog.substr(uiStart == std::string::npos ? 0 : uiStart + 1, at);
        ++iAll;
        if (strLine.compare(0, 7, "$ERROR ") == 0) ++iErrors;
    }
    if (piAll) *piAll = iAll;
    return iErrors;
}

struct PcmShareRig : GlbPcmRig {
    CScopedEnv m_DoorPort{"AFC_DOOR_PORT", std::to_string(platform::testing::OwnPort())};
    CScopedEnv m_DiscoveryPort{"AFC_DISCOVERY_PORT", std::to_string(platform::testing::OwnPort())};
    CScopedEnv m_LocalIp{"AFC_LOCAL_IP", "127.0.0.1"};
    std::unique_ptr<CPcmApp> m_pApp;
    std::list<doord::DoorPeer> m_Peers;

    void SetUp() override {
        GlbPcmRig::SetUp();
        g_SpecParam.UpdateParamValueToMapList(DEVICE_CODE, "04010203");
        g_SpecParam.UpdateParamValueToMapList(DEVICE_GROUP_CODE, "G01");
        WriteDoorPath(m_Sim.PtyPath());
    }
    void TearDown() override {
        m_Peers.clear();
        m_vecLooks.clear();
        m_pApp.reset();  // its threads end before the simulator goes
        g_cSleOperBiz.SetCurrentFunctionCode(0);
        GlbPcmRig::TearDown();
    }
    CPcmApp& App() { return *m_pApp; }
    CPcmVirtualUnit& Server() { return m_pApp->PcmVirtualUnit; }

    // The facade made for the type and started; with the register driver its monitor runs (and, unless
    // the door is silent, has read the door).
    void StartGate(int iType = 0, bool bDoorAnswers = true) {
        m_pApp.reset(new CPcmApp());
        CPcmApp* pApp = m_pApp.get();
        ASSERT_EQ(Driven([pApp, iType] { return pApp->Init(iType); }),
                  0);  // a silent door waits out its time
        if (iType != 0) return;
        m_iClockThreads = 2;  // the door's monitor and the link supervision
        if (bDoorAnswers)
            LetMonitorRun();
        else
            g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 0);
    }
    // The door server has started (the supervision saw the serial link up).
    bool WaitServer() {
        return WaitDriven([&] { return Server().m_bReadCommWorkFlag.load(); });
    }

    // A paired gate sending from the address to this gate's door server (at this gate's address unless
    // told another of the machine's).
    doord::DoorPeer& Peer(const std::string& strFrom, const std::string& strHdr = "0 6",
                          const std::string& strTo = "127.0.0.1") {
        m_Peers.emplace_back();
        doord::DoorPeer& peer = m_Peers.back();
        EXPECT_TRUE(peer.Start(strTo, DoorPort(), strFrom)) << strFrom;
        EXPECT_EQ(peer.Command("peer hdr " + strHdr).substr(0, 2), "OK");
        return peer;
    }
    static bool WaitAnswers(const doord::DoorPeer& peer, size_t n) {
        return platform::testing::WaitUntil([&] { return peer.Answers().size() >= n; }, kWaitMs);
    }
    // Sends the command and returns the answer it brought.
    static std::string Ask(doord::DoorPeer& peer, const std::string& strCommand) {
        const size_t n = peer.Answers().size();
        EXPECT_EQ(peer.Command(strCommand).substr(0, 2), "OK") << strCommand;
        if (!WaitAnswers(peer, n + 1)) return "(none)";
        return HexLine(peer.Answers()[n].bytes);
    }
    // Moves the driven clock by whole seconds in 100 ms steps with the rig's threads and the peers.
    void AdvanceSeconds(int iSeconds) { AdvanceDriven(static_cast<uint64_t>(iSeconds) * 1000, 100); }

    // The paired gates and announcers run on the driven clock too, looking at it from a loop of their
    // own: the clock moves on once the rig is at rest and each of them has looked since its last move.
    // The door server takes their requests on a thread of its own, which waits on its socket and is
    // no sleeper the rig counts: the clock moves on only once it has taken every request they sent, so
    // that a server thread running late does not see its paired gate fall silent 6 s on requests still
    // on their way.
    std::vector<uint64_t> m_vecLooks;
    bool AtRest(int iOthers) override {
        size_t i = 0;
        uint64_t uiSent = 0;
        for (const doord::DoorPeer& peer : m_Peers) {
            if (i < m_vecLooks.size() && peer.ClockLooks() <= m_vecLooks[i]) return false;
            uiSent += peer.RequestsSent();
            ++i;
        }
        if (m_pApp && Server().m_bReadCommWorkFlag && Server().GetCounters().ulDatagrams < uiSent) return false;
        return GlbPcmRig::AtRest(iOthers);
    }
    void Stepped() override {
        m_vecLooks.clear();
        for (const doord::DoorPeer& peer : m_Peers) m_vecLooks.push_back(peer.ClockLooks());
    }
};
