// Test harness of the reader service protocol: runs the protocol's state machine on bytes handed to
// it, the way the link's receive thread would, without a socket or a thread. Used by the unit tests
// and the fuzz target.
//
//   CGsTpuGzTestHarness h;
//   h.Begin(body, len);                 // a synchronous command: framed, first step run
//   h.Feed(answerBytes, n);             // bytes from the reader service, in the reads the protocol asks for
//   if (h.Ended() && h.Succeeded()) { int len; unsigned char* a = h.GetSyncMsgData(&len); }
//   h.Written();                        // every frame the protocol wrote (the request, resends)
#pragma once

#include <cstring>
#include <vector>

#include "GsTpuGzAtomicFunction.h"

class CGsTpuGzTestHarness : public CGsTpuGzAtomicFunction {
public:
    CGsTpuGzTestHarness() : CGsTpuGzAtomicFunction("harness") {}

    // Starts a synchronous command as SyncSendCommand does, up to the wait.
    void Begin(const unsigned char* pBody, int iLen) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_emCmdState = EM_SYNC_CMD_STATE;
        m_bCommSuccess = false;
        int frameLen = 2 * m_iBufferSize;
        Package(pBody, iLen, m_stCurrentCmdData.pcData.get(), &frameLen);
        m_stCurrentCmdData.iDataLength = frameLen;
        m_stCurrentRcvData.iDataLength = 0;
        while (m_CmdResponseSem.TryWait()) {
        }
        ST_DEVICE_STATEMACHINE st;
        memset(&st, 0, sizeof st);
        st.iOutStatus = m_iStatus;
        StateMachineEntry(m_stCurrentCmdData.pcData.get(), frameLen, &st);
        StatusMachineHandling(&st);
    }

    // Hands bytes to the state machine in reads no larger than the protocol asks for.
    void Feed(const unsigned char* p, int n) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        int done = 0;
        while (done < n) {
            int size = m_stCommParam.iRcvSize;
            if (size < 1) size = 1;
            if (size > m_iBufferSize) size = m_iBufferSize;
            const int chunk = (n - done < size) ? n - done : size;
            if (m_stCurrentRcvData.iDataLength + chunk > 2 * m_iBufferSize) m_stCurrentRcvData.iDataLength = 0;
            memcpy(m_stCurrentRcvData.pcData.get() + m_stCurrentRcvData.iDataLength, p + done,
                   static_cast<size_t>(chunk));
            m_stCurrentRcvData.iDataLength += chunk;
            done += chunk;
            ST_DEVICE_STATEMACHINE st;
            memset(&st, 0, sizeof st);
            st.iOutStatus = m_iStatus;
            EventStateMachine(m_stCurrentRcvData.pcData.get(), m_stCurrentRcvData.iDataLength, chunk, m_iStatus, &st);
            StatusMachineHandling(&st);
        }
    }
    void Feed(const std::vector<unsigned char>& v) { Feed(v.data(), static_cast<int>(v.size())); }

    // The state timer ran out.
    void Expire() {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        ST_DEVICE_STATEMACHINE st;
        memset(&st, 0, sizeof st);
        st.iOutStatus = m_iStatus;
        TimeoutStateMachine(m_iStatus, &st);
        StatusMachineHandling(&st);
    }

    // Ends the harness's command (as SyncSendCommand does after its wait).
    void Finish() { m_emCmdState = EM_NONE_CMD_STATE; }

    bool Ended() { return m_CmdResponseSem.TryWait(); }
    bool Succeeded() const { return m_bCommSuccess; }
    int State() const { return m_iStatus; }
    int TimeoutMs() const { return m_iTimeOut; }
    int NextReadSize() const { return m_stCommParam.iRcvSize; }
    const std::vector<std::vector<unsigned char>>& Written() const { return m_written; }

    // Link internals the tests reach.
    using CRs232DeviceBase::EndPendingCommand;
    using CRs232DeviceBase::GetAsyncMsgData;
    using CRs232DeviceBase::QueueAnswer;
    int AsyncCount() {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        return static_cast<int>(m_listAsyncMsgData.size());
    }
    void SetPendingSync(bool bPending) { m_emCmdState = bPending ? EM_SYNC_CMD_STATE : EM_NONE_CMD_STATE; }

protected:
    int WritePort(const unsigned char* pszBuf, int iCount) override {
        m_written.emplace_back(pszBuf, pszBuf + iCount);
        return iCount;
    }

private:
    std::vector<std::vector<unsigned char>> m_written;
};
