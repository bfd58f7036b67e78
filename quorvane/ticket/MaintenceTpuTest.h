// The reader test of the maintenance and boot processes: one reader operation named by the request's
// test number (iParam0), answered with its result; the downloads also tell the requester and the boot
// process that they have finished.
//
//   CMaintenceTpuTest cTpuTest;                        // on the handler's stack, one per request
//   cTpuTest.TpuTest(pMsg, &g_LogOper, &g_EntryTpuApp); // answers pMsg (when it asks for an answer)
//   VurShmFree(&pMsg);                                 // the request stays the caller's
//
// Answers: iParam0 IPCMSG_OK when the operation answered 0, else IPCMSG_EXECUTE_ERROR; iParam1 and a
// payload where the test has them (poll test: the card serial number, 8 bytes and a zero; reader
// information: 339 bytes; parameter versions: 30 records of 81 bytes, those past the reader's count
// zero). An unknown test number is logged and not answered.
//
// The poll test blocks the calling thread (the exchange's request reader) for up to 40 s, counted on
// the monotonic clock, and always leaves the reader's poll-test flag clear. The initialisation test
// gives the exit reader the exit place and every other reader the place 0x22 (an entry reader).
#pragma once

#include <cstdint>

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

// Poll test results (iParam1 of its failure answer).
const int TPU_POLL_TEST_TIMEOUT = -202;
const int TPU_POLL_TEST_NOT_STARTED = -201;
// The poll test waits while at most this many whole seconds have passed.
const int TPU_POLL_TEST_WAIT_S = 39;
// Answer payload sizes.
const int TPU_TEST_CSN_SIZE = 9;
const int TPU_TEST_PARAM_RECORDS = 30;
const int TPU_TEST_PARAM_BLOCK_SIZE = 2430;
// Reader place of the initialisation test on a reader that is not the exit reader.
const unsigned char TPU_TEST_INIT_PLACE = 0x22;

class CMaintenceTpuTest {
public:
    // Runs the test named by the request's iParam0 on the reader and answers; never frees the request.
    // The reader operation's result (0 when none ran).
    int TpuTest(VurShmMsgStruct* pMsg, CLogOper* pLogOper, CTpuApp* pTpuApp);
    // Answers the request: IPCMSG_OK when iResult is 0, else IPCMSG_EXECUTE_ERROR; then iParam1 and
    // the payload. Returns 0.
    int TpuMsgSendAck(VurShmMsgStruct* pMsg, int iResult, int iParam1, int iLen, char* pData);

private:
    // The card poll test, started at iStart (monotonic seconds); 0, or why it found no card.
    int PollTest(VurShmMsgStruct* pMsg, CLogOper& log, CTpuApp* pTpuApp, int64_t iStart);
};
