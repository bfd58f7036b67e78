// Handler of the boot process's requests (module 153): parameter movement and reload, parameter
// updates, the restart request, the module-close relay and the reader tests.
//
//   // on the exchange's reader thread, for every request whose source module is 153:
//   g_cSleBootBiz.ExecuteCMD(pReq);     // answers when asked, posts to module 22, frees pReq
//
// The handler keeps no state between requests. Answers carry their code in iParam0 and 0 in the other
// parameters; they are sent only when the request asks for one. Internal messages go to the ticket
// business thread (module 22) through g_InnerBizComm. The module-close relay waits up to 60 s for
// each of the maintenance and communication processes, and a reader test up to 40 s: both hold the
// exchange's reader thread meanwhile.
#pragma once

#include "VurShmMsg.h"

class CLogOper;

class cSleBootBiz {
  public:
    cSleBootBiz();
    virtual ~cSleBootBiz();

    // The log of the handler's own lines; the process log g_LogOper unless set. Null restores it.
    void SetLog(CLogOper* pLog);

    // Takes ownership of the request and frees it. 1 when handled (answered or not as its command
    // says), 0 for a null or malformed request (a payload length the message does not carry), which
    // is logged and freed without an answer.
    int ExecuteCMD(VurShmMsgStruct* pMsg);

    // Handlers of single commands; they answer but never free the request. Their result is the answer
    // code sent (or that would have been sent).
    int OnModuleClose(VurShmMsgStruct* pMsg);
    int OnParamUpdate(VurShmMsgStruct* pMsg);
    int OnBootRunControl(VurShmMsgStruct* pMsg);

  private:
    void OnParamMovementBegin();
    void OnParamMovementFinish();
    void OnReloadParam();
    void OnTpuTest(VurShmMsgStruct* pMsg, bool bEntry);
    bool RelayClose(int iModule, const char* pszName);

    CLogOper* m_pLogOper;
};

extern cSleBootBiz g_cSleBootBiz;
