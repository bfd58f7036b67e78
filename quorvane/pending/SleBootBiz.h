// Handler of the boot process's requests (stand-in until its real code lands): logs and frees.
#pragma once

#include "VurShmMsg.h"

class CLogOper;

class cSleBootBiz {
public:
    cSleBootBiz();
    virtual ~cSleBootBiz();
    void SetLog(CLogOper* pLog) { m_pLogOper = pLog; }
    // Takes ownership of the request and frees it.
    int ExecuteCMD(VurShmMsgStruct* pMsg);

private:
    CLogOper* m_pLogOper;
};

extern cSleBootBiz g_cSleBootBiz;
