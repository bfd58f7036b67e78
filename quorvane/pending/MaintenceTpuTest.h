// Reader test of the maintenance and boot processes (stand-in until the reader test lands): the test
// numbers and the answer helper are final; TpuTest records the call and answers -2.
#pragma once

#include <vector>

#include "VurShmMsg.h"

class CLogOper;
class CTpuApp;

enum TPU_TEST_NO {
    TPU_RESET_TEST = 1,
    TPU_INIT_TEST = 2,
    TPU_STOP_TEST = 3,
    TPU_SUSPEND_TEST = 4,
    TPU_POLL_TEST = 5,
    TPU_TPUVERSION_TEST = 6,
    TPU_PARAMVERSION_TEST = 7,
    TPU_GETERRORCODE_TEST = 8,
    TPU_SOFTWARE_UPDATE_TEST = 9,
    TPU_HARDWARE_UPDATE_TEST = 16,
    TPU_PARAM_UPDATE_TEST = 17,
    TPU_GETTPUSTATUS_TEST = 18,
    TPU_SINGLEPARAM_UPDATE_TEST = 19,
    TPU_SIGNINOROUT_OCT_TEST = 20,
    TPU_SIGNINOROUT_ACC_TEST = 21,
};

// One call of TpuTest as the stand-in records it.
struct ST_TPU_TEST_CALL {
    int iCmd;
    int iParam0;
    int iParam1;
    CTpuApp* pTpuApp;
};

class CMaintenceTpuTest {
public:
    // Runs the test named by the request's iParam0 on the reader and answers; never frees the request.
    int TpuTest(VurShmMsgStruct* pMsg, CLogOper* pLogOper, CTpuApp* pTpuApp);
    // Answers the request: IPCMSG_OK when iResult is 0, else IPCMSG_EXECUTE_ERROR; then iParam1 and
    // the payload. Returns 0.
    int TpuMsgSendAck(VurShmMsgStruct* pMsg, int iResult, int iParam1, int iLen, char* pData);

    // The calls of TpuTest so far (all instances).
    static std::vector<ST_TPU_TEST_CALL> Calls();
    static void ClearCalls();
};
