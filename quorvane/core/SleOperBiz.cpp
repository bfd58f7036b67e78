// Maintenance process handler: dispatch by command id and the commands that are not device tests
// (those are in SleOperTest.cpp).
#include "SleOperBiz.h"

#include "PubSleByteTrans.h"

#include <cstdio>
#include <cstring>

#include "BoxChange.h"
#include "Exchange.h"
#include "InnerComm.h"
#include "InnerStatus.h"
#include "LogOper.h"
#include "ModeManage.h"
#include "PcmApp.h"
#include "Platform.h"
#include "ProcessGlobals.h"
#include "RunControl.h"
#include "SleBizCommon.h"
#include "StatusData.h"
#include "EntryTpuApp.h"
#include "ErrorCode.h"
#include "ExitTpuApp.h"
#include "SyncClockBase.h"
#include "TicketBiz.h"
#include "TpuVurRecordCodec.h"


using slebiz::AnswerCode;

namespace {

// Operator id written to g_szOperatorId when the maintenance operator logs out; it is also the
// operator recorded with a failed manual clock setting.
const char kAutoOperator[] = "000000";

// One row of the name table: a command id and the text printed for it when a message with that id
// is received.
struct ST_CMD_NAME {
    int iCmd;
    const char* pszName;
};

// Names of the commands this handler knows, for its receipt log line.
const ST_CMD_NAME kCmdNames[] = {
    {MSG_MODULE_INITIALIZE_DONE, "MSG_MODULE_INITIALIZE_DONE"},
    {MSG_MODULE_QUERY_VERSION, "MSG_MODULE_QUERY_VERSION"},
    {MSG_MODULE_PARAM_UPDATE, "MSG_MODULE_PARAM_UPDATE"},
    {MSG_MODULE_PARAM_UPDATE_END, "MSG_MODULE_PARAM_UPDATE_END"},
    {MSG_CORE_RUN_STATE_QUERY, "MSG_CORE_RUN_STATE_QUERY"},
    {MSG_SC_DOWNLOAD_VERSION_REQ, "MSG_SC_DOWNLOAD_VERSION_REQ"},
    {MSG_CORE_RUN_MODE_CTRL_CMD, "MSG_CORE_RUN_MODE_CTRL_CMD"},
    {MSG_CORE_RUN_CONTROL, "MSG_CORE_RUN_CONTROL"},
    {MSG_CORE_SERVICE_MODE_CTRL_CMD, "MSG_CORE_SERVICE_MODE_CTRL_CMD"},
    {MSG_CORE_GET_SERVICE_SETTING, "MSG_CORE_GET_SERVICE_SETTING"},
    {MSG_CORE_GET_STATUS_INFO, "MSG_CORE_GET_STATUS_INFO"},
    {MSG_CORE_GET_TIC_BOX_STATUS, "MSG_CORE_GET_TIC_BOX_STATUS"},
    {MSG_OPER_LOGIN_INFO, "MSG_OPER_LOGIN_INFO"},
    {MSG_OPER_LOGIN_LOCK_OPERATOR, "MSG_OPER_LOGIN_LOCK_OPERATOR"},
    {MSG_OPER_DOWNLOAD_VERSION_REQ, "MSG_OPER_DOWNLOAD_VERSION_REQ"},
    {MSG_OPER_SYNTIME, "MSG_OPER_SYNTIME"},
    {MSG_OPER_TPU_ONE_TEST, "MSG_OPER_TPU_ONE_TEST"},
    {MSG_OPER_TPU_TWO_TEST, "MSG_OPER_TPU_TWO_TEST"},
    {MSG_OPER_SET_STATION, "MSG_OPER_SET_STATION"},
    {MSG_OPER_SET_STATION_UI, "MSG_OPER_SET_STATION_UI"},
    {MSG_OPER_TICKET_BOX_CHANGE_BEGIN, "MSG_OPER_TICKET_BOX_CHANGE_BEGIN"},
    {MSG_OPER_TICKET_BOX_CHANGE_FINISH, "MSG_OPER_TICKET_BOX_CHANGE_FINISH"},
    {MSG_OPER_TICKET_BOX_UNLOCK, "MSG_OPER_TICKET_BOX_UNLOCK"},
    {MSG_OPER_CLEAR_ERROR, "MSG_OPER_CLEAR_ERROR"},
    {MSG_OPER_ENTRY_GATE_OPEN, "MSG_OPER_ENTRY_GATE_OPEN"},
    {MSG_OPER_EXIT_GATE_OPEN, "MSG_OPER_EXIT_GATE_OPEN"},
    {MSG_OPER_CLEAR_WARNING_TEST, "MSG_OPER_CLEAR_WARNING_TEST"},
    {MSG_OPER_PCM_GATEMODE_CTRL_TEST, "MSG_OPER_PCM_GATEMODE_CTRL_TEST"},
    {MSG_OPER_DI_TEST, "MSG_OPER_DI_TEST"},
    {MSG_OPER_GET_DI_STATUS_TEST, "MSG_OPER_GET_DI_STATUS_TEST"},
    {MSG_OPER_BUZZER_TEST, "MSG_OPER_BUZZER_TEST"},
    {MSG_OPER_SENSER_TEST, "MSG_OPER_SENSER_TEST"},
    {MSG_OPER_DIRECTION_SCREEN_TEST, "MSG_OPER_DIRECTION_SCREEN_TEST"},
    {MSG_OPER_TONGUE_RUNGS_TEST, "MSG_OPER_TONGUE_RUNGS_TEST"},
    {MSG_OPER_CHECK_WD_HAVE_CARD, "MSG_OPER_CHECK_WD_HAVE_CARD"},
    {MSG_OPER_SINGLE_WITHDRAW_TICKET_TEST, "MSG_OPER_SINGLE_WITHDRAW_TICKET_TEST"},
    {MSG_OPER_SINGLE_REJECT_TICKET_TEST, "MSG_OPER_SINGLE_REJECT_TICKET_TEST"},
    {MSG_OPER_WD_TEST, "MSG_OPER_WD_TEST"},
    {MSG_OPER_GET_TEST_TICKET_COUNT, "MSG_OPER_GET_TEST_TICKET_COUNT"},
    {MSG_OPER_TICKET_BOX_LOCK_TEST, "MSG_OPER_TICKET_BOX_LOCK_TEST"},
    {MSG_OPER_WRONG_RESET_TEST, "MSG_OPER_WRONG_RESET_TEST"},
    {MSG_OPER_TICKET_BOX_STATUS, "MSG_OPER_TICKET_BOX_STATUS"},
    {MSG_OPER_RFID_READ_TEST, "MSG_OPER_RFID_READ_TEST"},
    {MSG_OPER_RFID_WRITE_TEST, "MSG_OPER_RFID_WRITE_TEST"},
    {MSG_OPER_CAUTION_LED_TEST, "MSG_OPER_CAUTION_LED_TEST"},
    {MSG_OPER_TOPWIZARD_LED_TEST, "MSG_OPER_TOPWIZARD_LED_TEST"},
    {MSG_OPER_WITHDRAW_INITILIZE, "MSG_OPER_WITHDRAW_INITILIZE"},
    {MSG_OPER_SINGLE_BODY_ACTION_TEST, "MSG_OPER_SINGLE_BODY_ACTION_TEST"},
    {MSG_OPER_BODY_CHECK_SETUP, "MSG_OPER_BODY_CHECK_SETUP"},
    {MSG_OPER_TEST_MODE_SETUP, "MSG_OPER_TEST_MODE_SETUP"},
    {MSG_OPER_GATE_MODE_SETUP, "MSG_OPER_GATE_MODE_SETUP"},
    {MSG_MODULE_TEST_ENTER_LEAVE_MODE, "MSG_MODULE_TEST_ENTER_LEAVE_MODE"},
    {MSG_OPER_QRCODE_ONE_TEST, "MSG_OPER_QRCODE_ONE_TEST"},
    {MSG_OPER_QRCODE_TWO_TEST, "MSG_OPER_QRCODE_TWO_TEST"},
};

// Searches kCmdNames from the start and returns the first row whose id matches. It returns nullptr
// for an id not in the table, and the caller then logs nothing for that message.
const char* CmdName(int iCmd) {
    for (const ST_CMD_NAME& st : kCmdNames) {
        if (st.iCmd == iCmd) return st.pszName;
    }
    return nullptr;
}

// The payload of a message when it carries one.
bool HasPayload(const VurShmMsgStruct* pMsg) {
    // Both checks are needed: a positive length with a null pointer, or a pointer with length 0,
    // counts as no payload, so callers never read pszParamData without a length to bound it.
    return pMsg->stProcMsg.iAppendArgLen > 0 && pMsg->stProcMsg.pszParamData != nullptr;
}

}  // namespace

// Accepts a manual clock text only when it has at least 14 bytes, every byte after the fourteenth
// is a zero byte, and the first part passes PubIsDateTimeText. For example, 14 digits followed by
// two zero bytes (length 16) goes on to the date check, while 14 digits and a trailing space
// (length 15) is refused before any parsing. A null pointer or a shorter length is refused
// outright.
bool IsManualClockText(const char* pszText, int iLen) {
    const int kDigits = 14;
    if (pszText == nullptr || iLen < kDigits) return false;
    for (int i = kDigits; i < iLen; ++i) {
        if (pszText[i] != '\0') return false;
    }
    return PubIsDateTimeText(pszText);
}

// Starts logging through the global g_LogOper with no current function code.
cSleOperBiz::cSleOperBiz() : m_pLogOper(&g_LogOper), iCurrentFunctionCode(0) {}

cSleOperBiz::~cSleOperBiz() = default;

// Falls back to g_LogOper when m_pLogOper is null, so every handler can log without checking the
// pointer.
CLogOper& cSleOperBiz::Log() { return m_pLogOper ? *m_pLogOper : g_LogOper; }

// Member wrapper that forwards all nine arguments unchanged to slebiz::PostToBiz and returns its
// result. Callers treat 0 as "queued" and anything else as "not queued".
int cSleOperBiz::PostToBiz(int iCode, int iParam0, int iParam1, int iParam2, int iParam3, int iParam4, int iParam5,
                           int iLen, const char* pData) {
    return slebiz::PostToBiz(iCode, iParam0, iParam1, iParam2, iParam3, iParam4, iParam5, iLen, pData);
}

// Takes ownership of pMsg. On a null or incomplete message it logs twice, frees the message and
// returns false without answering. Otherwise it hands the message to exactly one handler and frees
// it after that handler returns, so handlers only read and answer the message and must never free
// it. Ids not listed get an unknown-command answer.
bool cSleOperBiz::ExecuteCMD(VurShmMsgStruct* pMsg) {
    if (pMsg == nullptr || !VurShmPayloadIsWhole(pMsg)) {
        Log().LogError(0, 0, "[%s][%d]Msg Error!Quit! ", __FILE__, __LINE__);
        // Recorded in the log only: the fault table takes no fault code for a bad request.
        Log().LogError(0, 0, "[%s][%d]处理维修单元业务失败", __FILE__, __LINE__);
        // The message is freed even though it was not answered, because ownership passed to this
        // method.
        VurShmFree(&pMsg);
        return false;
    }

    const int iCmd = pMsg->stProcMsg.iCmd;
    const char* pszName = CmdName(iCmd);
    // Only ids found in kCmdNames get a receipt line; unknown ids are still answered by the
    // default case below.
    if (pszName != nullptr)
        Log().LogError(0, 0, "[%s][%d]接收到维修单元消息 %s iParam0=[%d]", __FILE__, __LINE__, pszName,
                       pMsg->stProcMsg.iParam0);

    switch (iCmd) {
        case MSG_MODULE_INITIALIZE_DONE:
            InitDone(pMsg);
            break;
        case MSG_MODULE_QUERY_VERSION:
            OnMsgTicketQueryVersion(pMsg);
            break;
        case MSG_MODULE_PARAM_UPDATE:
        // Both the update notice and its end notice only get an OK code.
        case MSG_MODULE_PARAM_UPDATE_END:
            OnOperUpdateEnd(pMsg);
            break;
        case MSG_CORE_RUN_STATE_QUERY:
            OnMsgCoreGetSystemStatus(pMsg);
            break;
        case MSG_SC_DOWNLOAD_VERSION_REQ:
        // The station controller's request and the operator's request share one handler. That
        // handler always asks MODULE_SC, whichever side sent the request.
        case MSG_OPER_DOWNLOAD_VERSION_REQ:
            OnDownloadVersionReq(pMsg);
            break;
        case MSG_CORE_RUN_MODE_CTRL_CMD:
            OnRunModeCtrlCmd(pMsg);
            break;
        case MSG_CORE_RUN_CONTROL:
            OnOperRunControl(pMsg);
            break;
        case MSG_CORE_SERVICE_MODE_CTRL_CMD:
            OnServerState(pMsg);
            break;
        case MSG_CORE_GET_SERVICE_SETTING:
            OnCoreGetServiceSetting(pMsg);
            break;
        case MSG_CORE_GET_STATUS_INFO:
            OnGetStatusInfo(pMsg);
            break;
        case MSG_CORE_GET_TIC_BOX_STATUS:
            OnMsgCoreGetBoxStatus(pMsg);
            break;
        case MSG_OPER_LOGIN_INFO:
            LogInOut(pMsg);
            break;
        case MSG_OPER_LOGIN_LOCK_OPERATOR:
            LoginLockOperator(pMsg);
            break;
        case MSG_OPER_SYNTIME:
            OnOperSyncTime(pMsg);
            break;
        case MSG_OPER_TPU_ONE_TEST:
            // The second argument picks the first reader (true) or the second (false).
            TpuTestBySubType(pMsg, true);
            break;
        case MSG_OPER_TPU_TWO_TEST:
            TpuTestBySubType(pMsg, false);
            break;
        case MSG_OPER_SET_STATION:  // also MSG_OPER_RUN_START_FINISH
            SetStation(pMsg);
            break;
        // This id carries no work here and gets no answer, so the sender must not wait for one.
        case MSG_OPER_SET_STATION_UI:  // also MSG_OPER_RUN_END_FINISH: nothing, no answer
            break;
        case MSG_OPER_TICKET_BOX_CHANGE_BEGIN:
            OnTicBoxChangBegin(pMsg);
            break;
        case MSG_OPER_TICKET_BOX_CHANGE_FINISH:
            OnTicBoxChangFinish(pMsg);
            break;
        case MSG_OPER_TICKET_BOX_UNLOCK:
            OnTicBoxChangeUnlock(pMsg);
            break;
        case MSG_OPER_CLEAR_ERROR:
            OnClearError(pMsg);
            break;
        case MSG_OPER_ENTRY_GATE_OPEN:
            OnBuEntryGateOpen(pMsg);
            break;
        case MSG_OPER_EXIT_GATE_OPEN:
            OnBuExitGateOpen(pMsg);
            break;
        case MSG_OPER_CLEAR_WARNING_TEST:
            OnOperClearWarningTest(pMsg);
            break;
        case MSG_OPER_PCM_GATEMODE_CTRL_TEST:
            OnOperPcmGateModeTest(pMsg);
            break;
        case MSG_OPER_DI_TEST:
            OnOperDiTest(pMsg);
            break;
        case MSG_OPER_GET_DI_STATUS_TEST:
            OnOperGetDiStatusTest(pMsg);
            break;
        case MSG_OPER_BUZZER_TEST:
            OnBuzzerTest(pMsg);
            break;
        case MSG_OPER_SENSER_TEST:
            OnPcmSenserTest(pMsg);
            break;
        case MSG_OPER_DIRECTION_SCREEN_TEST:
            OnOperDirectionScreenTest(pMsg);
            break;
        case MSG_OPER_TONGUE_RUNGS_TEST:
            OnOperTongueRungsTest(pMsg);
            break;
        case MSG_OPER_CHECK_WD_HAVE_CARD:
            OnOperCheckWdHaveCard(pMsg);
            break;
        case MSG_OPER_SINGLE_WITHDRAW_TICKET_TEST:
            OnOperSingleWithDrawTicketTest(pMsg);
            break;
        case MSG_OPER_SINGLE_REJECT_TICKET_TEST:
            OnOperSingleRejectTicketTest(pMsg);
            break;
        case MSG_OPER_WD_TEST:
            OnOperWdTest(pMsg);
            break;
        case MSG_OPER_GET_TEST_TICKET_COUNT:
            OnOperGetTestTicketCount(pMsg);
            break;
        case MSG_OPER_TICKET_BOX_LOCK_TEST:
            OnOperTicketBoxLockTest(pMsg);
            break;
        case MSG_OPER_WRONG_RESET_TEST:
            OnOperWrongResetTest(pMsg);
            break;
        case MSG_OPER_TICKET_BOX_STATUS:
            OnOperTicketBoxStatus(pMsg);
            break;
        case MSG_OPER_RFID_READ_TEST:
            OnOperRridReadTest(pMsg);
            break;
        case MSG_OPER_RFID_WRITE_TEST:
            OnOperRridWriteTest(pMsg);
            break;
        case MSG_OPER_CAUTION_LED_TEST:
            OnOperCautionLedTest(pMsg);
            break;
        case MSG_OPER_TOPWIZARD_LED_TEST:
            OnOperTopwizardLedTest(pMsg);
            break;
        case MSG_OPER_WITHDRAW_INITILIZE:
            OnOperWithDrawInitilize(pMsg);
            break;
        case MSG_OPER_SINGLE_BODY_ACTION_TEST:
            OnSingleBodyActionTest(pMsg);
            break;
        case MSG_OPER_BODY_CHECK_SETUP:
            OnMsgOperBodyCheckSetup(pMsg);
            break;
        case MSG_OPER_TEST_MODE_SETUP:
            OnMsgOperTestModeSetup(pMsg);
            break;
        case MSG_OPER_GATE_MODE_SETUP:
            OnMsgGateModeSetup(pMsg);
            break;
        case MSG_MODULE_TEST_ENTER_LEAVE_MODE:
            OnBuEnterLeaveTest(pMsg);
            break;
        case MSG_OPER_QRCODE_ONE_TEST:
        case MSG_OPER_QRCODE_TWO_TEST:
            // One handler serves both scanner tests; the flag is true only for the first scanner's
            // id.
            QRCodeTestBySide(pMsg, iCmd == MSG_OPER_QRCODE_ONE_TEST);
            break;
        default:
            slebiz::AnswerUnknown(pMsg, Log());
            break;
    }
    // Reached after every dispatched case, including the unknown default, so each message is freed
    // exactly once on this path.
    VurShmFree(&pMsg);
    return true;
}

// Marks the maintenance module as initialized in the shared status block, then acknowledges with
// OK.
int cSleOperBiz::InitDone(VurShmMsgStruct* pMsg) {
    g_stAgStatus.stModule.bOperInitDone = true;
    AnswerCode(pMsg, IPCMSG_OK);
    return 0;
}

// Parses the compiler's __DATE__ text ("Mmm dd yyyy") into year, month and day, and writes each
// one only through a non-null pointer. It returns the three values packed as year*65536 +
// month*256 + day; for example, month 3 and day 5 of year Y give Y*65536 + 773. A month text not
// in the table leaves the month at 0.
int cSleOperBiz::GetComplileDate(int* piYear, int* piMonth, int* piDay) {
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char szMonth[4] = {0};
    int iDay = 0;
    int iYear = 0;
    sscanf(__DATE__, "%3s %d %d", szMonth, &iDay, &iYear);
    int iMonth = 0;
    for (int i = 0; i < 12; ++i) {
        if (strncmp(szMonth, kMonths[i], 3) == 0) {
            iMonth = i + 1;
            break;
        }
    }
    if (piYear) *piYear = iYear;
    if (piMonth) *piMonth = iMonth;
    if (piDay) *piDay = iDay;
    return iYear * 65536 + iMonth * 256 + iDay;
}

// Answers a version query for the unit named in iParam0. The ticket unit and the two readers get
// the module version plus the build date. The door unit gets its own version text. The recycling
// unit always gets an execute error. Any other unit gets no answer at all.
int cSleOperBiz::OnMsgTicketQueryVersion(VurShmMsgStruct* pMsg) {
    int iYear = 0, iMonth = 0, iDay = 0;
    GetComplileDate(&iYear, &iMonth, &iDay);
    switch (pMsg->stProcMsg.iParam0) {
        case DEST_MODULE_VERSION_TICKET: {
            char szVersion[32];
            memset(szVersion, 0, sizeof szVersion);
            // The text is "V" and the module version number; iLen is the length snprintf reports,
            // which is the payload length sent.
            const int iLen = snprintf(szVersion, sizeof szVersion, "V%d", g_iModuleVersion);
            MsgSendAck(pMsg, IPCMSG_OK, g_iModuleVersion, iYear, iMonth, iDay, 100, iLen, szVersion);
            break;
        }
        case DEST_MODULE_VERSION_WD:
            AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
            Log().LogError(0, 0, "[%s][%d]回收单元获取版本失败 ", __FILE__, __LINE__);
            break;
        case DEST_MODULE_VERSION_DOOR: {
            char szDoor[512];
            memset(szDoor, 0, sizeof szDoor);
            if (!g_PcmApp.GetVersion(szDoor)) {
                AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
                Log().LogError(0, 0, "[%s][%d]门单元获取版本失败 ", __FILE__, __LINE__);
                break;
            }
            // "V" and the door unit's version bytes up to the first zero byte.
            char szVersion[32];
            memset(szVersion, 0, sizeof szVersion);
            szVersion[0] = 'V';
            // The loop stops at i = 29, so at most 30 door bytes land in positions 1 to 30.
            // Position 31 stays zero from the memset, so the text always ends with a zero byte
            // within the 32-byte buffer.
            for (size_t i = 0; i + 2 < sizeof szVersion && szDoor[i] != '\0'; ++i) szVersion[i + 1] = szDoor[i];
            // Unlike the other units, the door answer carries no version number or date in its
            // parameters, only the text.
            MsgSendAck(pMsg, IPCMSG_OK, 0, 0, 0, 0, 0, static_cast<int>(strlen(szVersion)), szVersion);
            break;
        }
        case DEST_MODULE_VERSION_ENTRY_READER:
        case DEST_MODULE_VERSION_EXIT_READER: {
            // Both reader cases share this block; bEntry picks which reader object is asked and
            // which failure is logged.
            const bool bEntry = pMsg->stProcMsg.iParam0 == DEST_MODULE_VERSION_ENTRY_READER;
            TPUINFO_VUR stInfo;
            memset(&stInfo, 0, sizeof stInfo);
            const int iRet = bEntry ? g_EntryTpuApp.GetTpuInfo(&stInfo) : g_ExitTpuApp.GetTpuInfo(&stInfo);
            if (iRet != 0) {
                AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
                if (bEntry)
                    Log().LogError(0, 0, "[%s][%d]进站读卡器获取版本失败 ", __FILE__, __LINE__);
                else
                    Log().LogError(0, 0, "[%s][%d]出站读卡器获取版本失败 ", __FILE__, __LINE__);
                break;
            }
            uint8_t abyInfo[TPUINFO_VUR_WIRE_SIZE];
            // The reader information goes out in its wire encoding rather than as the in-memory
            // struct; nLen is whatever EncodeTpuInfo reports writing into the buffer.
            const size_t nLen = EncodeTpuInfo(stInfo, abyInfo, sizeof abyInfo);
            MsgSendAck(pMsg, IPCMSG_OK, g_iModuleVersion, iYear, iMonth, iDay, 100, static_cast<int>(nLen),
                       reinterpret_cast<const char*>(abyInfo));
            break;
        }
        default:  // no version to give for the other units: no answer
            break;
    }
    return 0;
}

int cSleOperBiz::OnOperUpdateEnd(VurShmMsgStruct* pMsg) {
    AnswerCode(pMsg, IPCMSG_OK);
    return 0;
}

// Reads every status record and sends them as one payload. The count is clamped to 0 to 256 so the
// 4-byte records never pass the 1024-byte buffer; 256 records fill it exactly.
int cSleOperBiz::OnMsgCoreGetSystemStatus(VurShmMsgStruct* pMsg) {
    const int kBufferBytes = 1024;
    const int kMaxRecords = kBufferBytes / 4;
    _ST_VUR_STATUS_INFO_ astStatus[kMaxRecords];
    memset(astStatus, 0, sizeof astStatus);
    int iCount = g_cStatusData.GetAllStatus(astStatus, kMaxRecords);
    if (iCount < 0) iCount = 0;
    if (iCount > kMaxRecords) iCount = kMaxRecords;
    // Each record: iVURID then iVURValue, 16 bits each, in the device's (little-endian) order.
    char szPayload[kBufferBytes];
    memset(szPayload, 0, sizeof szPayload);
    for (int i = 0; i < iCount; ++i) {
        unsigned char* p = reinterpret_cast<unsigned char*>(szPayload) + 4 * i;
        // Low byte first, then high byte: for example, id 0x0102 with value 0x0304 becomes the
        // bytes 02 01 04 03. Bits above 16 in either field are dropped.
        p[0] = static_cast<unsigned char>(astStatus[i].iVURID);
        p[1] = static_cast<unsigned char>(astStatus[i].iVURID >> 8);
        p[2] = static_cast<unsigned char>(astStatus[i].iVURValue);
        p[3] = static_cast<unsigned char>(astStatus[i].iVURValue >> 8);
    }
    // With no records, the answer is OK with a zero length and a null payload rather than an empty
    // buffer.
    MsgSendAck(pMsg, IPCMSG_OK, 0, 0, 0, 0, 0, iCount * 4, iCount > 0 ? szPayload : nullptr);
    return 0;
}

// Forwards the request to MODULE_SC and waits for its answer. Only an answer whose iParam0 is OK
// is relayed, with iParam1 to iParam5 and any payload copied into this answer. No answer, or any
// other code, becomes an execute error. The station controller's answer is freed on both paths.
int cSleOperBiz::OnDownloadVersionReq(VurShmMsgStruct* pMsg) {
    VurShmMsgStruct* pAck = nullptr;
    const bool bAnswered =
        MsgSendEnq(MODULE_SC, MSG_SC_DOWNLOAD_VERSION_REQ, 0, 0, 0, 0, 0, 0, 0, nullptr, &pAck) && pAck != nullptr;
    if (bAnswered && pAck->stProcMsg.iParam0 == IPCMSG_OK) {
        const VurProcMsgStruct& ack = pAck->stProcMsg;
        const bool bData = HasPayload(pAck);
        MsgSendAck(pMsg, IPCMSG_OK, ack.iParam1, ack.iParam2, ack.iParam3, ack.iParam4, ack.iParam5,
                   bData ? ack.iAppendArgLen : 0, bData ? ack.pszParamData : nullptr);
    } else {
        Log().LogError(0, 0, "[%s][%d]通讯进程下载版本请求失败 answered=[%d]", __FILE__, __LINE__, bAnswered ? 1 : 0);
        AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
    }
    VurShmFree(&pAck);
    return 0;
}

// Stores the new run mode and queues RUN_MODE_CMD as one step. If queuing fails, the previous mode
// is restored before the hold ends, so no other code ever sees a mode whose command was never
// queued.
int cSleOperBiz::OnRunModeCtrlCmd(VurShmMsgStruct* pMsg) {
    const VurProcMsgStruct& proc = pMsg->stProcMsg;
    // RUN_MODE is kept as a 16-bit value, so values outside 0 to 65535 are refused before anything
    // changes.
    if (proc.iParam0 < 0 || proc.iParam0 > 65535) {
        AnswerCode(pMsg, IPCMSG_FORMAT_ERROR);
        return -1;
    }
    {
        // The mode is set with its command queued, or not at all: no calculation sees it in between.
        const auto hold = CModeManage::Hold();
        const int iBefore = g_cStatusData.GetStValue(RUN_MODE);
        // Cast through uint16_t so values from 32768 to 65535 keep their bit pattern; for example,
        // 40000 is stored as the short -25536 (0x9C40).
        g_cStatusData.SetStValue(RUN_MODE, static_cast<short>(static_cast<uint16_t>(proc.iParam0)));
        if (PostToBiz(RUN_MODE_CMD, proc.iParam0, proc.iParam1, proc.iParam2, proc.iParam3, proc.iParam4,
                      proc.iParam5) != 0) {
            g_cStatusData.SetStValue(RUN_MODE, static_cast<short>(iBefore));
            Log().LogError(0, 0, "[%s][%d]运行模式命令发送到内部队列失败, 运行模式不变 [%d]", __FILE__,
                           __LINE__, iBefore);
            AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
            return -1;
        }
    }
    // The answer is sent after the hold is released and echoes RUN_MODE and the requested mode.
    AnswerCode(pMsg, IPCMSG_OK, RUN_MODE, proc.iParam0);
    return 0;
}

// Answers OK before acting, so the sender never learns whether the run control command took
// effect.
int cSleOperBiz::OnOperRunControl(VurShmMsgStruct* pMsg) {
    const int iCmd = pMsg->stProcMsg.iParam0;
    AnswerCode(pMsg, IPCMSG_OK);
    // The run control object is optional; without it the command is only acknowledged.
    if (pRunControl != nullptr) pRunControl->DealRunControlCmd(iCmd, 1);
    // After a start, the operator module is told the start finished and this call waits for its
    // reply. Only the send result is logged; the reply itself is freed unread.
    if (iCmd == RUN_START) {
        VurShmMsgStruct* pAck = nullptr;
        if (MsgSendEnq(MODULE_OPERATOR, MSG_OPER_RUN_START_FINISH, 0, 0, 0, 0, 0, 0, 0, nullptr, &pAck))
            Log().LogDebug(0, 0, "[%s][%d]运营开始完成通知维修单元成功", __FILE__, __LINE__);
        else
            Log().LogDebug(0, 0, "[%s][%d]运营开始完成通知维修单元失败", __FILE__, __LINE__);
        VurShmFree(&pAck);
    }
    return 0;
}

// Applies a service state from iParam0. Values outside the normal-to-urgency range are refused
// before any change. Each accepted state is answered OK only after its changes, so a failure to
// queue the start answers an execute error instead.
int cSleOperBiz::OnServerState(VurShmMsgStruct* pMsg) {
    const int iState = pMsg->stProcMsg.iParam0;
    Log().LogDebug(0, 0, "[%s][%d]设置服务状态 iParam0=[%d]", __FILE__, __LINE__, iState);
    if (iState < SERVICE_STATE_DEVICE_NORMAL || iState > SERVICE_STATE_DEVICE_URGENCY) {
        AnswerCode(pMsg, IPCMSG_FORMAT_ERROR);
        return -1;
    }
    switch (iState) {
        case SERVICE_STATE_DEVICE_NORMAL: {
            // The start is set with its run control queued, or not at all.
            const auto hold = CModeManage::Hold();
            // Both old values are saved so a failed queue can put back exactly what was there,
            // under the same hold.
            const int iServiceBefore = g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE);
            const int iModeBefore = g_cInnerStatus.GetInnerValue(SC_SET_SERVICE_MODE);
            g_cInnerStatus.SetInnerValue(SET_SERVICE_STATE, START_SERVICE);
            g_cInnerStatus.SetInnerValue(SC_SET_SERVICE_MODE, iState);
            if (PostToBiz(MSG_RUN_CONTROL, RUN_START) != 0) {
                g_cInnerStatus.SetInnerValue(SET_SERVICE_STATE, iServiceBefore);
                g_cInnerStatus.SetInnerValue(SC_SET_SERVICE_MODE, iModeBefore);
                Log().LogError(0, 0, "[%s][%d]运营开始消息发送到内部队列失败, 服务状态不变", __FILE__,
                               __LINE__);
                AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
                return -1;
            }
            break;
        }
        case SERVICE_STATE_DEVICE_PAUSE:
        case SERVICE_STATE_DEVICE_FAULT_CLOSE:
        case SERVICE_STATE_DEVICE_MAINTAIN_CLOSE:
        case SERVICE_STATE_DEVICE_HALT:
            {
                // The changes and their calculation under one hold; the wait before a power-off without.
                const auto hold = CModeManage::Hold();
                // The channel's always-open mode is closed for every stop state except the
                // maintenance close, which keeps the channel mode as it is.
                if (iState != SERVICE_STATE_DEVICE_MAINTAIN_CLOSE)
                    CModeManage::SetChannelModeByCommand(GATE_ALWAYS_ON_MODE_CLOSE);
                g_cInnerStatus.SetInnerValue(SET_SERVICE_STATE, PAUSE_SERVICE);
                g_cInnerStatus.SetInnerValue(SC_SET_SERVICE_MODE, iState);
                // The mode calculation runs inside the hold so it sees both inner values as one
                // change.
                g_ModeManage.ParseAndChangeMode();
            }
            if (iState == SERVICE_STATE_DEVICE_HALT) {
                // The wait runs outside the hold so other code can take the hold during the
                // power-off delay.
                platform::SleepMs(HALT_POWER_OFF_DELAY_MS);
                // As every stop before its command: the readers and scanners stop, the transaction
                // under way ends and every debited card is recorded before the power goes; where the
                // process goes on, the stop ends and its business goes on.
                g_TicketBiz.StopThread();
                Log().LogDebug(0, 0, "[%s] [%d]设备停止服务 运营结束 -- reboot -p Power off.", __FILE__, __LINE__);
                platform::System("reboot -p");
                // Only reached if the process keeps running after the reboot command; the ticket
                // thread is started again so business goes on.
                g_TicketBiz.StartThread();
            }
            break;
        // Covers the in-range states not listed above. Only the service state is set to started
        // here; SC_SET_SERVICE_MODE is left unchanged.
        default: {  // warning, await mode, urgency
            const auto hold = CModeManage::Hold();
            g_cInnerStatus.SetInnerValue(SET_SERVICE_STATE, START_SERVICE);
            g_ModeManage.ParseAndChangeMode();
            break;
        }
    }
    AnswerCode(pMsg, IPCMSG_OK);
    return 0;
}

// Maps iParam0 to an inner status code: 1 to 5 pick one setting each, and any other value reads
// SET_SERVICE_STATE. The answer is always OK, carrying the value read.
int cSleOperBiz::OnCoreGetServiceSetting(VurShmMsgStruct* pMsg) {
    int iCode = SET_SERVICE_STATE;
    switch (pMsg->stProcMsg.iParam0) {
        case 1:
            iCode = CERTIFICATE;
            break;
        case 2:
            iCode = RFID_STATUS;
            break;
        case 3:
            iCode = RUN_STATE_CMD;
            break;
        case 4:
            iCode = DATA_BASE_STATUS;
            break;
        case 5:
            iCode = TPU_DOWNLOADING;
            break;
        default:
            break;
    }
    const int iValue = g_cInnerStatus.GetInnerValue(iCode);
    if (iCode == RFID_STATUS) Log().LogDebug(0, 0, "[%s][%d]RFID_STATUS=[%d]", __FILE__, __LINE__, iValue);
    AnswerCode(pMsg, IPCMSG_OK, iValue);
    return 0;
}

// A stored value of -1 is treated as an unknown id and answered as an execute error, so -1 can
// never be returned as a valid value.
int cSleOperBiz::OnGetStatusInfo(VurShmMsgStruct* pMsg) {
    const int iId = pMsg->stProcMsg.iParam0;
    int iValue = g_cStatusData.GetStValue(static_cast<short>(iId));
    if (iValue == -1) {
        AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR, -1);
        return -1;
    }
    // For the delay state, the answer is the delay time when the state is 1 and 0 otherwise; for
    // example, state 1 with a delay time of 30 answers 30.
    if (iId == DELAY_RUN_STATE) iValue = (iValue == 1) ? g_cInnerStatus.GetInnerValue(DELAY_RUN_TIME_VALUE) : 0;
    AnswerCode(pMsg, IPCMSG_OK, iValue);
    return 0;
}

// Never answers the request. The coalesced send means several requests arriving before the ticket
// business reads its queue cause only one box read.
int cSleOperBiz::OnMsgCoreGetBoxStatus(VurShmMsgStruct*) {
    // A notice without answer: one unread notice reads the boxes for this one too.
    if (g_InnerBizComm.SendCoalesced(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_BIZ_TICKETBOX_CHANGE_NOTIFY) != 0)
        Log().LogError(0, 0, "[%s][%d]票箱变化通知发送到内部队列失败", __FILE__, __LINE__);
    return 0;
}

// Reads a 44-byte login record and switches maintenance state on or off under one hold. Login type
// 0 logs in; any other value logs out.
int cSleOperBiz::LogInOut(VurShmMsgStruct* pMsg) {
    // A request too short for the 44-byte record is refused like one without payload: nothing is read
    // past the message.
    if (!HasPayload(pMsg) || pMsg->stProcMsg.iAppendArgLen < LOG_IN_OUT_REQ_SIZE) {
        AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
        Log().LogError(0, 0, "[%s][%d] 维修界面附加数据段错误，发送附加数据段应为%d 或者指针 = NULL", __FILE__, __LINE__,
                       LOG_IN_OUT_REQ_SIZE);
        return -1;
    }
    const char* pData = pMsg->stProcMsg.pszParamData;
    ST_LOG_IN_OUT_REQ stReq;
    // Fixed record layout: operator id at offset 0, password at 9, login type byte at 41, shift id
    // at 42.
    memcpy(stReq.szOperatorId, pData, sizeof stReq.szOperatorId);
    memcpy(stReq.szPwdId, pData + 9, sizeof stReq.szPwdId);
    stReq.szLoginType = pData[41];
    memcpy(stReq.szShiftID, pData + 42, sizeof stReq.szShiftID);

    // The maintenance state and the calculation that applies it under one hold.
    const auto hold = CModeManage::Hold();
    if (stReq.szLoginType == 0) {
        g_cStatusData.SetStValue(LOGIN_STATE, LOGIN_STATE_WITH_SOMEBODY);
        g_cStatusData.SetStValue(MAINTENANCE_MODE, 1);
        memset(g_szOperatorId, 0, sizeof g_szOperatorId);
        // Copies up to the first zero byte and at most one byte less than the buffer, so
        // g_szOperatorId always ends with a zero byte.
        for (size_t i = 0; i + 1 < sizeof g_szOperatorId && stReq.szOperatorId[i] != '\0'; ++i)
            g_szOperatorId[i] = stReq.szOperatorId[i];
        g_cInnerStatus.SetInnerValue(TEST_MODE, 1);
        Log().LogInfo(0, 0, "[%s][%d]维修操作员登录 [%s]", __FILE__, __LINE__, g_szOperatorId);
    } else {
        g_cStatusData.SetStValue(LOGIN_STATE, LOGIN_STATE_WITH_NOBODY);
        g_cStatusData.SetStValue(MAINTENANCE_MODE, 0);
        g_cInnerStatus.SetInnerValue(TEST_MODE, 0);
        memset(g_szOperatorId, 0, sizeof g_szOperatorId);
        // The copy includes the constant's terminating zero byte.
        memcpy(g_szOperatorId, kAutoOperator, sizeof kAutoOperator);
        Log().LogInfo(0, 0, "[%s][%d]维修操作员退出", __FILE__, __LINE__);
    }
    AnswerCode(pMsg, IPCMSG_OK, 1);
    g_ModeManage.ParseAndChangeMode();
    return 0;
}

// Sets the login state to locked before any check, so the state is locked whether or not the lock
// request succeeds. With the communication state not normal, it answers OK with 1 without
// contacting the station controller. Otherwise it forwards the payload to MODULE_SC and reports OK
// only if that module answers OK.
int cSleOperBiz::LoginLockOperator(VurShmMsgStruct* pMsg) {
    g_cStatusData.SetStValue(LOGIN_STATE, LOGIN_STATE_ACCOUNT_LOCKED);
    if (!HasPayload(pMsg)) {
        AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
        return -1;
    }
    if (g_SlePublicStatus.ConnectState != CONNECT_STATE_COMM_NORMAL) {
        AnswerCode(pMsg, IPCMSG_OK, 1);
        return 0;
    }
    VurShmMsgStruct* pAck = nullptr;
    const bool bAnswered = MsgSendEnq(MODULE_SC, MSG_SC_LOCK_ID, 0, 0, 0, 0, 0, 0, pMsg->stProcMsg.iAppendArgLen,
                                      pMsg->stProcMsg.pszParamData, &pAck) &&
                           pAck != nullptr;
    const bool bLocked = bAnswered && pAck->stProcMsg.iParam0 == IPCMSG_OK;
    Log().LogInfo(0, 0, "[%s][%d]操作员锁定 answered=[%d] locked=[%d]", __FILE__, __LINE__, bAnswered ? 1 : 0,
                  bLocked ? 1 : 0);
    AnswerCode(pMsg, bLocked ? IPCMSG_OK : IPCMSG_EXECUTE_ERROR);
    VurShmFree(&pAck);
    return bLocked ? 0 : -1;
}

// Logs the request and then either refuses a bad manual time or queues the sync for the business
// thread. A bad manual text is recorded as a device fault but still answered OK; only a failed
// queue answers an execute error.
int cSleOperBiz::OnOperSyncTime(VurShmMsgStruct* pMsg) {
    const VurProcMsgStruct& proc = pMsg->stProcMsg;
    const bool bData = HasPayload(pMsg);
    const int iLen = bData ? proc.iAppendArgLen : 0;
    // At most 64 payload bytes are printed, and an empty text is printed when there is no payload.
    Log().LogInfo(0, 0, "[%s][%d]时钟同步 类型=[%d] 附加数据段长度=[%d] [%.*s]", __FILE__, __LINE__, proc.iParam0, iLen,
                  iLen > 64 ? 64 : iLen, bData ? proc.pszParamData : "");
    // The manual setting carries the time as text: a text that is no valid local time never reaches
    // the clock and is recorded as a failed manual setting.
    if (proc.iParam0 == SYNC_TYPE_MANUAL && !IsManualClockText(proc.pszParamData, iLen)) {
        Log().LogError(0, 0, "[%s][%d]手工时钟同步错误, 时间格式错误 长度=[%d]", __FILE__, __LINE__, iLen);
        g_CErrorCode.InsertIntoDeviceFault(EC_CORE_SC_TIME_SYNC, kAutoOperator, "手工时钟同步错误", nullptr);
    } else if (PostToBiz(MSG_SYNCTIME, proc.iParam0, proc.iParam1, 0, 0, 0, 0, iLen, proc.pszParamData) !=
               0) {
        Log().LogError(0, 0, "[%s][%d]时钟同步消息发送到内部队列失败", __FILE__, __LINE__);
        AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
        return -1;
    }
    AnswerCode(pMsg, IPCMSG_OK);
    return 0;
}

// Queues a box change start only for box ids 7 to 19 or 255. A queue failure answers an execute
// error; any other id answers a format error. In every case it then writes a result notice to the
// operator module without waiting for a reply. It returns 0 only when the start was queued.
int cSleOperBiz::OnTicBoxChangBegin(VurShmMsgStruct* pMsg) {
    const VurProcMsgStruct& proc = pMsg->stProcMsg;
    const bool bBoxOk = (proc.iParam0 >= 7 && proc.iParam0 <= 19) || proc.iParam0 == 255;
    const bool bPosted = bBoxOk && PostToBiz(MSG_BIZ_TICKETBOX_CHANGE_BEGIN, proc.iParam0, proc.iParam1,
                                             proc.iParam2, proc.iParam3, proc.iParam4, proc.iParam5) == 0;
    if (bPosted) {
        AnswerCode(pMsg, IPCMSG_OK);
    } else if (bBoxOk) {
        Log().LogError(0, 0, "[%s][%d]票箱更换开始消息发送到内部队列失败", __FILE__, __LINE__);
        AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
    } else {
        Log().LogDebug(0, 0, "[%s] [%d] 接收到票箱更换开始消息，参数错误，不处理", __FILE__, __LINE__);
        AnswerCode(pMsg, IPCMSG_FORMAT_ERROR);
    }
    const bool bWritten = MsgSendOnlyEnq(MODULE_OPERATOR, MSG_OPER_TICKET_BOX_CHANGE_BEGIN_RESULT, 0, 0, 0, 0, 0, 0, 0,
                                         nullptr);
    Log().LogDebug(0, 0, "[%s][%d]发送票箱更换开始结果 [%s]", __FILE__, __LINE__, bWritten ? "true" : "false");
    return bPosted ? 0 : -1;
}

// Queues the finish with all six parameters unchecked, and the answer reflects only whether
// queuing worked.
int cSleOperBiz::OnTicBoxChangFinish(VurShmMsgStruct* pMsg) {
    const VurProcMsgStruct& proc = pMsg->stProcMsg;
    const int iRet = PostToBiz(MSG_BIZ_TICKETBOX_CHANGE_FINISH, proc.iParam0, proc.iParam1, proc.iParam2, proc.iParam3,
                               proc.iParam4, proc.iParam5);
    AnswerCode(pMsg, iRet == 0 ? IPCMSG_OK : IPCMSG_EXECUTE_ERROR);
    return iRet;
}

// Answers an execute error with result -1 when no box change object exists; otherwise the answer
// follows BoxUnlock's result for the box in iParam0.
int cSleOperBiz::OnTicBoxChangeUnlock(VurShmMsgStruct* pMsg) {
    int iRet = -1;
    if (pCTicBoxChange != nullptr) iRet = pCTicBoxChange->BoxUnlock(pMsg->stProcMsg.iParam0);
    Log().LogDebug(0, 0, "[%s][%d]票箱解锁结果[%d]", __FILE__, __LINE__, iRet);
    AnswerCode(pMsg, iRet == 0 ? IPCMSG_OK : IPCMSG_EXECUTE_ERROR);
    return iRet;
}

// Answers OK first, then reinitializes the door unit, writes out kept records and requests a mode
// calculation. None of these steps can change the answer already sent; a failed mode request is
// only logged.
int cSleOperBiz::OnClearError(VurShmMsgStruct* pMsg) {
    AnswerCode(pMsg, IPCMSG_OK);
    g_PcmApp.InitDoorUnit();
    g_TicketBiz.m_TicketProcess.FlushKeptUdRecords();  // kept records written now, the storage state restored
    if (g_InnerBizComm.RequestModeProcess() != 0)
        Log().LogError(0, 0, "[%s][%d]模式计算消息发送到内部队列失败", __FILE__, __LINE__);
    return 0;
}
