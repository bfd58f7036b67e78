// Handler of the maintenance process's requests (module 49): operator login, version and status
// queries, run and service control, clock setting, ticket-box change and the device tests.
//
//   // the dispatcher, on the exchange's reader thread, for every request from module 49:
//   g_cSleOperBiz.ExecuteCMD(pReq);            // answers, and frees the request
//
//   // the user-interface application's tests reuse four handlers (they never free the request):
//   g_cSleOperBiz.SetCurrentFunctionCode(MSG_APPUI_GATE_SENSOR_TEST);
//   g_cSleOperBiz.OnPcmSenserTest(pReq);
//
// Every handler runs on the exchange's reader thread, one request at a time: a relayed request waits up
// to 60 s for its answer, the QR and reader poll tests up to 40 s for a code or card, and the halt
// service state 5 s before its power-off, holding every later request meanwhile. Answers go through
// MsgSendAck, so nothing is sent when the requester did not ask for an answer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "VurShmMsg.h"

class CLogOper;
class CQRCodeApp;
class CTpuApp;

// Payload of MSG_OPER_LOGIN_INFO (44 bytes, read field by field):
//    0 szOperatorId[9] (NUL-terminated)   9 szPwdId[32] (not used)   41 szLoginType (0 login, else logout)
//   42 szShiftID[2] (not used)
typedef struct _ST_LOG_IN_OUT_REQ_ {
    char szOperatorId[9];
    char szPwdId[32];
    char szLoginType;
    char szShiftID[2];
} ST_LOG_IN_OUT_REQ;
const int LOG_IN_OUT_REQ_SIZE = 44;
static_assert(sizeof(ST_LOG_IN_OUT_REQ) == LOG_IN_OUT_REQ_SIZE, "login request is 44 bytes");

// Targets of the version query (iParam0 of MSG_MODULE_QUERY_VERSION).
enum DEST_MODULE {
    DEST_MODULE_VERSION_TICKET = 1,
    DEST_MODULE_VERSION_SC = 3,
    DEST_MODULE_VERSION_WD = 4,
    DEST_MODULE_VERSION_DOOR = 5,
    DEST_MODULE_VERSION_ENTRY_READER = 6,
    DEST_MODULE_VERSION_EXIT_READER = 7,
    DEST_MODULE_VERSION_WD_READER = 8,
};

// Door sensor test answer (ST_DOOR_SERSOR_STATUS, 260 bytes, little-endian as on the device):
//     0 SersorNum (u32, always 24)
//     4 + 8*i SersorID (u32, i + 1)   8 + 8*i SersorStatus (u8, 1 active)   9 + 8*i three zero bytes
//   196 entries 24..31, all zero
const int DOOR_SENSOR_COUNT = 24;
const int DOOR_SENSOR_RECORD_ENTRIES = 32;
const int DOOR_SENSOR_RECORD_SIZE = 4 + 8 * DOOR_SENSOR_RECORD_ENTRIES;
static_assert(DOOR_SENSOR_RECORD_SIZE == 260, "sensor record is 260 bytes");
// Writes the record of a sensor mask (bit n - 1 = sensor n) into 260 bytes.
void EncodeDoorSensorRecord(unsigned int uiMask, unsigned char* pOut);
// The sensor text for the user-interface application: "{SensorCount:24,SensorStatusList :[1,0,...]}".
// Returns its length; the buffer holds at least 4096 bytes.
int FormatDoorSensorText(unsigned int uiMask, char* pszText, size_t nCap);

// True when the text is a local time of exactly 14 digits YYYYMMDDhhmmss whose fields are in range
// (year 1970 on, a real calendar day, 00..23, 00..59, 00..59). The length counts the given bytes;
// zero bytes after the 14 digits are allowed (a terminated text).
bool IsManualClockText(const char* pszText, int iLen);

const int QRCODE_TEST_WAIT_S = 40;        // a scanner or poll test waits this long for a code
const int QRCODE_TEST_BUFFER_SIZE = 256;  // the code's answer buffer, sent whole
const int QRCODE_TEST_TIMEOUT = -202;     // iParam1 of the answer when no code came
const int HALT_POWER_OFF_DELAY_MS = 5000;  // the halt service state waits this long before power-off

class cSleOperBiz {
public:
    cSleOperBiz();
    virtual ~cSleOperBiz();
    void SetLog(CLogOper* pLog) { m_pLogOper = pLog; }

    // Handles one request of module 49 and frees it. False for a malformed request (null, or a payload
    // length without payload), which gets no answer.
    bool ExecuteCMD(VurShmMsgStruct* pMsg);

    // ---- commands (each answers its request; none frees it) -----------------------------------------
    int InitDone(VurShmMsgStruct* pMsg);
    int OnMsgTicketQueryVersion(VurShmMsgStruct* pMsg);
    int OnOperUpdateEnd(VurShmMsgStruct* pMsg);
    int OnMsgCoreGetSystemStatus(VurShmMsgStruct* pMsg);
    int OnDownloadVersionReq(VurShmMsgStruct* pMsg);
    int OnRunModeCtrlCmd(VurShmMsgStruct* pMsg);
    int OnOperRunControl(VurShmMsgStruct* pMsg);
    int OnServerState(VurShmMsgStruct* pMsg);
    int OnCoreGetServiceSetting(VurShmMsgStruct* pMsg);
    int OnGetStatusInfo(VurShmMsgStruct* pMsg);
    int OnMsgCoreGetBoxStatus(VurShmMsgStruct* pMsg);
    int LogInOut(VurShmMsgStruct* pMsg);
    int LoginLockOperator(VurShmMsgStruct* pMsg);
    int OnOperSyncTime(VurShmMsgStruct* pMsg);
    int OnTicBoxChangBegin(VurShmMsgStruct* pMsg);
    int OnTicBoxChangFinish(VurShmMsgStruct* pMsg);
    int OnTicBoxChangeUnlock(VurShmMsgStruct* pMsg);
    int OnClearError(VurShmMsgStruct* pMsg);

    // ---- device tests and test settings ---------------------------------------------------------
    int OnBuEntryGateOpen(VurShmMsgStruct* pMsg);
    int OnBuExitGateOpen(VurShmMsgStruct* pMsg);
    int OnOperClearWarningTest(VurShmMsgStruct* pMsg);
    int OnOperPcmGateModeTest(VurShmMsgStruct* pMsg);
    int OnOperDiTest(VurShmMsgStruct* pMsg);
    int OnOperGetDiStatusTest(VurShmMsgStruct* pMsg);
    int OnBuzzerTest(VurShmMsgStruct* pMsg);
    int OnPcmSenserTest(VurShmMsgStruct* pMsg);
    int OnOperDirectionScreenTest(VurShmMsgStruct* pMsg);
    int OnOperTongueRungsTest(VurShmMsgStruct* pMsg);
    int OnOperCheckWdHaveCard(VurShmMsgStruct* pMsg);
    int OnOperSingleWithDrawTicketTest(VurShmMsgStruct* pMsg);
    int OnOperSingleRejectTicketTest(VurShmMsgStruct* pMsg);
    int OnOperWdTest(VurShmMsgStruct* pMsg);
    int OnOperGetTestTicketCount(VurShmMsgStruct* pMsg);
    int OnOperTicketBoxLockTest(VurShmMsgStruct* pMsg);
    int OnOperWrongResetTest(VurShmMsgStruct* pMsg);
    int OnOperTicketBoxStatus(VurShmMsgStruct* pMsg);
    int OnOperRridReadTest(VurShmMsgStruct* pMsg);
    int OnOperRridWriteTest(VurShmMsgStruct* pMsg);
    int OnOperCautionLedTest(VurShmMsgStruct* pMsg);
    int OnOperTopwizardLedTest(VurShmMsgStruct* pMsg);
    int OnOperWithDrawInitilize(VurShmMsgStruct* pMsg);
    int OnSingleBodyActionTest(VurShmMsgStruct* pMsg);
    int OnMsgOperBodyCheckSetup(VurShmMsgStruct* pMsg);
    int OnMsgOperTestModeSetup(VurShmMsgStruct* pMsg);
    int OnMsgGateModeSetup(VurShmMsgStruct* pMsg);
    int OnBuEnterLeaveTest(VurShmMsgStruct* pMsg);
    // Arms the scanner in test mode and answers with the first code read within 40 s.
    int OnQRCodeTest(VurShmMsgStruct* pMsg, CLogOper* pLogOper, CQRCodeApp* pQRCodeApp);

    // The build date of the process; returns year * 65536 + month * 256 + day.
    int GetComplileDate(int* piYear, int* piMonth, int* piDay);

    // The maintenance test the user-interface application runs (its command id), 0 when none.
    int GetCurrentFunctionCode() { return iCurrentFunctionCode; }
    void SetCurrentFunctionCode(int iCode) { iCurrentFunctionCode = iCode; }

private:
    CLogOper& Log();
    // Posts an internal message to the ticket business thread; 0 when queued.
    int PostToBiz(int iCode, int iParam0, int iParam1 = 0, int iParam2 = 0, int iParam3 = 0, int iParam4 = 0,
                  int iParam5 = 0, int iLen = 0, const char* pData = nullptr);
    // Reader tests: the entry or exit reader when the gate's sub-type has it.
    void TpuTestBySubType(VurShmMsgStruct* pMsg, bool bEntry);
    void SetStation(VurShmMsgStruct* pMsg);
    // The QR test on the entry or exit scanner.
    void QRCodeTestBySide(VurShmMsgStruct* pMsg, bool bEntry);

    CLogOper* m_pLogOper;
    std::atomic<int> iCurrentFunctionCode;  // written by the dispatch, read by the door unit's threads
};

extern cSleOperBiz g_cSleOperBiz;
