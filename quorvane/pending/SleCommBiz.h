// Handler of the comm process's requests (stand-in until its real code lands): logs and frees.
#pragma once

#include "VurShmMsg.h"

class CLogOper;

class cSleCommBiz {
public:
    cSleCommBiz();
    virtual ~cSleCommBiz();
    void SetLog(CLogOper* pLog) { m_pLogOper = pLog; }
    // Takes ownership of the request and frees it.
    int ExecuteCMD(VurShmMsgStruct* pMsg);

private:
    CLogOper* m_pLogOper;
};

extern cSleCommBiz g_cSleCommBiz;
