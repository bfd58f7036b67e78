// Test rig for the handlers of the other processes: the exchange as the process runs it (request
// dispatch through Execute, TCP server on a free port), the boot (153), communication (2) and
// maintenance (49) processes as peers, and a reader of the internal queue of module 22. Tests only.
//
//   struct MyTest : SleBizRig {};
//   TEST_F(MyTest, X) {
//       m_Boot->SetAnswer(MSG_BOOT_UPDATE, 0);
//       CPeerFrame ack = Ask(*m_Sc, MSG_SC_SYNCPARA, {0});     // a request from module 2, its answer
//       EXPECT_EQ(ack.aiParam[0], 0);
//       EXPECT_EQ(PostedCodes(), std::vector<int>{});
//   }
//
// The monotonic clock is driven: a relay that gets no answer ends only when the test advances it. The
// process database g_cPubSleDb is a fresh sample database of the test's data root.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Exchange.h"
#include "Execute.h"
#include "InnerComm.h"
#include "ModeManageTesting.h"
#include "Peer.h"
#include "PlatformTesting.h"
#include "ProcessGlobals.h"
#include "SchemaTesting.h"
#include "SocketProxy.h"

typedef std::array<int, 6> SleBizParams;

// One internal message as the tests compare it.
struct SleBizPost {
    int iCode;
    SleBizParams aiParam;
    std::string strPayload;
    bool operator==(const SleBizPost& o) const {
        return iCode == o.iCode && aiParam == o.aiParam && strPayload == o.strPayload;
    }
};

inline std::ostream& operator<<(std::ostream& os, const SleBizPost& p) {
    os << "{code=" << p.iCode << " params=";
    for (int v : p.aiParam) os << v << ",";
    return os << " payload=" << p.strPayload.size() << " bytes}";
}

struct SleBizRig : ::testing::Test {
    static const int kRealMs = platform::testing::kEventWaitMs;  // real-time limit of every wait for a frame

    platform::testing::TempRoot m_Root;
    platform::testing::DrivenClock m_Clock;
    CInnerComm m_BizReader;
    CInnerComm m_ShareReader;  // module 23
    std::unique_ptr<CPeer> m_Sc, m_Oper, m_Boot;

    void SetUp() override {
        ::testing::internal::CaptureStdout();
        g_LogOper.SetConfigureFile(m_Root.Afc("Config/SLELog.ini").c_str(), "quorvane",
                                   m_Root.Afc("Log/quorvane.log").c_str(), 10485760, 10, "DEBUG");
        ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(db::testing::CreateSampleDb(), 0) << db::testing::LastSchemaError();
        ASSERT_EQ(g_cPubSleDb.InitDb(m_Root.Afc("Data/sledb.db").c_str(), true, false), 0);
        ASSERT_TRUE(VurShmInit(MODULE_CORE, Execute, g_arrSleModuleId, 8));
        // The exchange clears the queue table: the internal queues are bound after it, as at start-up.
        BindBizQueue();
        ASSERT_EQ(m_BizReader.Init(m_BizReader.GetKey(INNER_COMM_MARKER_BIZ), SLE_INNER_MODULE_ID_TICKETBIZ),
                  0);
        ASSERT_EQ(g_InnerShareComm.Init(g_InnerShareComm.GetKey(INNER_COMM_MARKER_SHARE), 0), 0);
        ASSERT_EQ(
            m_ShareReader.Init(m_ShareReader.GetKey(INNER_COMM_MARKER_SHARE), SLE_INNER_MODULE_ID_TICKETSHARE), 0);
        ASSERT_EQ(InitSocketProxy(MODULE_CORE, MODULE_CORE, nullptr, 0), 0);
        ASSERT_TRUE(platform::testing::WaitUntil([] { return espServerPort() != 0; }, kRealMs));
        m_Sc = StartPeer(MODULE_SC);
        m_Oper = StartPeer(MODULE_OPERATOR);
        m_Boot = StartPeer(MODULE_BOOT);
        Sync(*m_Sc);  // the connection notices have been handled
        Posted();
    }

    void TearDown() override {
        for (auto* p : {&m_Sc, &m_Oper, &m_Boot})
            if (*p) (*p)->Stop();
        // A relay still waiting for a peer's answer (a test that failed half-way) ends with its wait,
        // so that the exchange's reader thread can be joined.
        for (int i = 0; i < 3; ++i) m_Clock.AdvanceInSteps(61000, 61000);
        espStopSocketProxy();
        VurShmClose();
        g_cPubSleDb.CloseDb();
    }

    static void BindBizQueue() {
        ASSERT_EQ(g_InnerBizComm.Init(g_InnerBizComm.GetKey(INNER_COMM_MARKER_BIZ), 0), 0);
    }
    // Makes every post to the internal queue fail, as an endpoint that could not be bound.
    static void UnbindBizQueue() { g_InnerBizComm = CInnerComm(); }

    // Starts a peer and returns once the exchange has handled its connection notice (and whatever that
    // posted can be drained). The peer learns it is registered a moment before the exchange queues the
    // notice; the registration count grows once it is queued, and one thread handles the queue in
    // order, so the answer to a request sent after that comes after the notice was handled.
    std::unique_ptr<CPeer> StartPeer(int iModule) {
        const uint64_t uiBefore = espGetCounters().uiRegistered;
        auto p = std::make_unique<CPeer>(iModule, "127.0.0.1", espServerPort());
        EXPECT_TRUE(p->Start());
        EXPECT_TRUE(p->WaitRegistered(kRealMs));
        EXPECT_TRUE(platform::testing::WaitUntil([&] { return espGetCounters().uiRegistered > uiBefore; },
                                                 kRealMs));
        Sync(m_Sc ? *m_Sc : *p);  // the service centre answers an unknown command at once
        return p;
    }

    // Sends a request to module 1 without waiting; its sequence id.
    static int Send(CPeer& peer, int iCmd, SleBizParams aiParam = {}, const std::string& strPayload = "",
                    bool bNeedAck = true) {
        CPeerRequest req;
        req.iDest = MODULE_CORE;
        req.iCmd = iCmd;
        req.aiParam = aiParam;
        req.bNeedAck = bNeedAck;
        req.strPayload = strPayload;
        const int iSeq = peer.Send(req);
        EXPECT_GT(iSeq, 0);
        return iSeq;
    }

    // Waits (real time) for the answer of a sequence id.
    static bool WaitAnswer(CPeer& peer, int iSeq, CPeerFrame* pOut, int iRealMs = kRealMs) {
        return peer.WaitFrame(
            [&](const CPeerFrame& f) { return f.iNetFlag == VUR_NET_FLAG_ACK && f.iSeqId == iSeq; }, iRealMs,
            pOut);
    }

    // A request and its answer; a failed expectation when none comes.
    static CPeerFrame Ask(CPeer& peer, int iCmd, SleBizParams aiParam = {},
                          const std::string& strPayload = "") {
        CPeerFrame ack;
        const int iSeq = Send(peer, iCmd, aiParam, strPayload);
        EXPECT_TRUE(WaitAnswer(peer, iSeq, &ack)) << "no answer to 0x" << std::hex << iCmd;
        return ack;
    }

    // Returns once every request sent before has been handled: the exchange takes one request at a
    // time, and the handler answers a unknown command at once.
    static void Sync(CPeer& peer) {
        CPeerFrame ack = Ask(peer, 0x7FFF0000);
        EXPECT_EQ(ack.aiParam[0], IPCMSG_FORMAT_ERROR);
    }

    // Requests the peer received from module 1 with that command.
    static std::vector<CPeerFrame> RequestsTo(CPeer& peer, int iCmd) {
        std::vector<CPeerFrame> out;
        for (const CPeerFrame& f : peer.Received())
            if (f.iNetFlag == VUR_NET_FLAG_ENQ && f.iCmd == iCmd) out.push_back(f);
        return out;
    }
    static bool WaitRequest(CPeer& peer, int iCmd, size_t uiCount = 1) {
        return platform::testing::WaitUntil([&] { return RequestsTo(peer, iCmd).size() >= uiCount; },
                                            kRealMs);
    }
    static bool Answered(CPeer& peer, int iSeq) {
        for (const CPeerFrame& f : peer.Received())
            if (f.iNetFlag == VUR_NET_FLAG_ACK && f.iSeqId == iSeq) return true;
        return false;
    }

    // Internal messages queued for module 22 since the last call, in order.
    std::vector<SleBizPost> Posted() {
        std::vector<SleBizPost> out;
        ST_INNER_COMM_MSG m;
        while (m_BizReader.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETBIZ, &m, 0) > 0) {
            out.push_back({m.iCmdCode,
                           {m.iParam0, m.iParam1, m.iParam2, m.iParam3, m.iParam4, m.iParam5},
                           std::string(reinterpret_cast<const char*>(m.szParamData), m.iAppendArgLen)});
        }
        return out;
    }
    // Mode calculations finished since the last call: each ends by posting the device status list to
    // the ticket share threads (module 23). Other messages to module 23 are dropped.
    int ModeCalcs() { return DrainModeCalculations(m_ShareReader); }
    std::vector<int> PostedCodes() {
        std::vector<int> out;
        for (const SleBizPost& p : Posted()) out.push_back(p.iCode);
        return out;
    }

    // A request from a module built in this process, for direct calls of a handler; its answer goes
    // over the module's connection.
    static VurShmMsgStruct* Request(int iSrc, int iCmd, SleBizParams aiParam = {}, int iPayload = 0,
                                    int iSeq = 0x5EED) {
        VurShmMsgStruct* p = nullptr;
        EXPECT_TRUE(CreateShmMsg(iSrc, MODULE_CORE, iCmd, VUR_NET_FLAG_ENQ, iSeq, iPayload, &p));
        p->bNeedAck = true;
        VurProcMsgStruct& proc = p->stProcMsg;
        proc.iParam0 = aiParam[0];
        proc.iParam1 = aiParam[1];
        proc.iParam2 = aiParam[2];
        proc.iParam3 = aiParam[3];
        proc.iParam4 = aiParam[4];
        proc.iParam5 = aiParam[5];
        for (int i = 0; i < iPayload; ++i) proc.pszParamData[i] = static_cast<char>('a' + i % 26);
        return p;
    }

    // Advances the driven clock past the exchange's 60 s answer wait, in steps.
    void PassAnswerWait() { m_Clock.AdvanceInSteps(61000, 1000); }

    // The process log, once every request sent before has been handled (a handler may log after
    // it answered).
    std::string Log() {
        if (m_Sc) Sync(*m_Sc);
        return platform::testing::ReadWholeFile(m_Root.Afc("Log/quorvane.log"));
    }
};
