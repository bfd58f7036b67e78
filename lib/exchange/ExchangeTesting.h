// Test support: a callback for VurShmInit that records every request the reader hands over and
// answers it by simple rules. Tests only.
//
//   exchange_testing::Reset();
//   VurShmInit(MODULE_CORE, exchange_testing::Callback, g_arrSleModuleId, 8);
//   exchange_testing::SetSilent(MSG_OPER_RUN_CONTROL);        // requests of this command get no answer
//   ASSERT_TRUE(exchange_testing::WaitSeen(ESP_CMD_PEER_CONNECTED, MODULE_APPUI));
//
// Rules for a request that asks for an answer: IPCMSG_OK with iParam1 = the request's iParam0 + 1000
// and the request's payload sent back, unless its command is silent. A held command blocks the reader
// thread inside the callback until Release().
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Exchange.h"
#include "PlatformTesting.h"

namespace exchange_testing {

struct SeenMsg {
    int iAppId;
    int iDestAppId;
    int iSeqId;
    int iNetFlag;
    bool bNeedAck;
    int iCmd;
    int aiParam[6];
    std::string strPayload;
    bool bPayloadBehindHeader;  // pszParamData pointed just behind the header (or was null without payload)
};

struct State {
    std::mutex m;
    std::condition_variable cv;
    std::vector<SeenMsg> seen;
    std::set<int> silent;
    std::set<int> held;
    bool bReleased = false;
};

inline State& S() {
    static State s;
    return s;
}

inline void Reset() {
    std::lock_guard<std::mutex> lock(S().m);
    S().seen.clear();
    S().silent.clear();
    S().held.clear();
    S().bReleased = false;
}

inline void SetSilent(int iCmd) {
    std::lock_guard<std::mutex> lock(S().m);
    S().silent.insert(iCmd);
}

inline void SetHeld(int iCmd) {
    std::lock_guard<std::mutex> lock(S().m);
    S().held.insert(iCmd);
    S().bReleased = false;
}

inline void Release() {
    {
        std::lock_guard<std::mutex> lock(S().m);
        S().bReleased = true;
    }
    S().cv.notify_all();
}

inline int Callback(VurShmMsgStruct* pMsg) {
    SeenMsg s;
    s.iAppId = pMsg->iAppId;
    s.iDestAppId = pMsg->iDestAppId;
    s.iSeqId = pMsg->iSeqId;
    s.iNetFlag = pMsg->iNetFlag;
    s.bNeedAck = pMsg->bNeedAck;
    s.iCmd = pMsg->stProcMsg.iCmd;
    const VurProcMsgStruct& p = pMsg->stProcMsg;
    const int aiParam[6] = {p.iParam0, p.iParam1, p.iParam2, p.iParam3, p.iParam4, p.iParam5};
    std::copy(aiParam, aiParam + 6, s.aiParam);
    if (p.iAppendArgLen > 0 && p.pszParamData != nullptr) s.strPayload.assign(p.pszParamData, p.iAppendArgLen);
    s.bPayloadBehindHeader = p.iAppendArgLen > 0 ? p.pszParamData == reinterpret_cast<char*>(pMsg + 1)
                                                 : p.pszParamData == nullptr;
    bool bSilent;
    {
        std::unique_lock<std::mutex> lock(S().m);
        S().seen.push_back(s);
        S().cv.notify_all();
        if (S().held.count(s.iCmd)) S().cv.wait(lock, [] { return S().bReleased; });
        bSilent = S().silent.count(s.iCmd) > 0;
    }
    if (pMsg->bNeedAck && !bSilent) {
        MsgSendAck(pMsg, IPCMSG_OK, p.iParam0 + 1000, 0, 0, 0, 0, p.iAppendArgLen, p.pszParamData);
    }
    VurShmFree(&pMsg);
    return 1;
}

inline std::vector<SeenMsg> Seen() {
    std::lock_guard<std::mutex> lock(S().m);
    return S().seen;
}

inline size_t CountSeen(int iCmd, int iAppId) {
    std::lock_guard<std::mutex> lock(S().m);
    return std::count_if(S().seen.begin(), S().seen.end(),
                         [&](const SeenMsg& s) { return s.iCmd == iCmd && s.iAppId == iAppId; });
}

// Waits (real time) until at least iCount requests of that command from that module were seen.
inline bool WaitSeen(int iCmd, int iAppId, size_t iCount = 1, uint64_t uiRealMs = platform::testing::kEventWaitMs) {
    std::unique_lock<std::mutex> lock(S().m);
    return S().cv.wait_for(lock, std::chrono::milliseconds(uiRealMs), [&] {
        return static_cast<size_t>(std::count_if(S().seen.begin(), S().seen.end(), [&](const SeenMsg& s) {
                   return s.iCmd == iCmd && s.iAppId == iAppId;
               })) >= iCount;
    });
}

}  // namespace exchange_testing
