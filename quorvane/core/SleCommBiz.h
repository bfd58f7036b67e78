// Handler of the communication process's requests (module 2): its start-up and the station-computer
// link state, and the station computer's commands (run control, run mode, service state, 24-hour
// operation, clock synchronisation, parameter synchronisation and rollback, forced logout, end of run).
//
//   // on the exchange's reader thread, for every request whose source module is 2:
//   g_cSleCommBiz.ExecuteCMD(pReq);     // answers when asked, posts to module 22, frees pReq
//
// Answers carry their code in iParam0 (0 done, -1 bad value or unknown command, -2 not done) and are
// sent only when the request asks for one. Internal messages go to the ticket business thread (module
// 22) through g_InnerBizComm; a command whose message cannot be queued there is answered -2. A relay
// to the boot (153) or maintenance (49) process waits up to 60 s for the answer on the exchange's
// reader thread.
//
// Link state: g_SlePublicStatus.ConnectState keeps 0 (interrupted) or 1 (normal); a reported 2
// (recovering) counts as 0. The maintenance process hears of each change of the kept state once, with
// the value as reported.
#pragma once

#include "VurShmMsg.h"

class CLogOper;

class cSleCommBiz {
  public:
    cSleCommBiz();
    virtual ~cSleCommBiz();

    // The log of the handler's own lines; the process log g_LogOper unless set. Null restores it.
    void SetLog(CLogOper* pLog);

    // Takes ownership of the request and frees it. 1 when handled (answered or not as its command
    // says), 0 for a null or malformed request (a payload length the message does not carry), which
    // is logged and freed without an answer.
    int ExecuteCMD(VurShmMsgStruct* pMsg);

    // Handlers of single commands; they answer when the command is answered but never free the
    // request. Their result is the answer code (0 for the commands that are never answered).
    int CommInitDone(VurShmMsgStruct* pMsg);
    int OnScUpdateEnd(VurShmMsgStruct* pMsg);
    int OnCyncPara(VurShmMsgStruct* pMsg);
    int OnCore24HoursRuningSetup(VurShmMsgStruct* pMsg);
    int OnServerStatus(VurShmMsgStruct* pMsg);
    int ForceExitLogin(VurShmMsgStruct* pMsg);
    int ConnectState(VurShmMsgStruct* pMsg);
    int OnCertificate(VurShmMsgStruct* pMsg);
    int OnVersionReverse(VurShmMsgStruct* pMsg);
    int OnRunModeCtrlCmd(VurShmMsgStruct* pMsg);
    int OnSearchRunStatus(VurShmMsgStruct* pMsg);
    int OnCommSyncTime(VurShmMsgStruct* pMsg);
    int OnRunControl(VurShmMsgStruct* pMsg);
    int OnRunModeCtrlCmdNotify(VurShmMsgStruct* pMsg);
    int OnRunEndFinish(VurShmMsgStruct* pMsg);
    int OnSetHeaterParam(VurShmMsgStruct* pMsg);
    int OnSearchHeaterStatus(VurShmMsgStruct* pMsg);

  private:
    int PostRunMode(VurShmMsgStruct* pMsg, int iInnerCode, const char* pszName);
    int RelayToBoot(VurShmMsgStruct* pMsg, int iBootCmd, const char* pszName);

    CLogOper* m_pLogOper;
};

extern cSleCommBiz g_cSleCommBiz;
