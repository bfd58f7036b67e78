// Handler of the maintenance process's requests (stand-in until its real code lands): logs and frees
// what reaches ExecuteCMD, records the operations the user-interface dispatch calls.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "VurShmMsg.h"

class CLogOper;

class cSleOperBiz {
public:
    cSleOperBiz();
    virtual ~cSleOperBiz();
    void SetLog(CLogOper* pLog) { m_pLogOper = pLog; }
    // Takes ownership of the request and frees it.
    int ExecuteCMD(VurShmMsgStruct* pMsg);
    // Called for the user-interface application; they never free the request.
    int OnServerState(VurShmMsgStruct* pMsg);
    int OnOperDirectionScreenTest(VurShmMsgStruct* pMsg);
    int OnBuEntryGateOpen(VurShmMsgStruct* pMsg);
    int OnBuExitGateOpen(VurShmMsgStruct* pMsg);
    int OnPcmSenserTest(VurShmMsgStruct* pMsg);
    void SetCurrentFunctionCode(int iCode) { m_iCurrentFunctionCode = iCode; }
    int GetCurrentFunctionCode() const { return m_iCurrentFunctionCode; }

    std::vector<std::string> Calls();
    void ClearCalls();

private:
    void Record(const std::string& strCall);
    CLogOper* m_pLogOper;
    int m_iCurrentFunctionCode;
    std::mutex m_Mutex;
    std::vector<std::string> m_Calls;
};

extern cSleOperBiz g_cSleOperBiz;
