// Maintenance device tests and test settings of the maintenance handler: door, sensors, digital
// inputs, lights and lamps, QR scanners, readers; the commands for units this gate does not drive keep
// their fixed answers.
#include <cstdio>
#include <cstring>

#include "DioApp.h"
#include "EntryQRCodeApp.h"
#include "EntryTpuApp.h"
#include "Exchange.h"
#include "ExitQRCodeApp.h"
#include "ExitTpuApp.h"
#include "InnerComm.h"
#include "InnerStatus.h"
#include "LogOper.h"
#include "MaintenceTpuTest.h"
#include "ModeManage.h"
#include "PcmApp.h"
#include "Platform.h"
#include "RunControl.h"
#include "RunModeParse.h"
#include "SleBizCommon.h"
#include "SleOperBiz.h"
#include "StatusData.h"
#include "TicketBiz.h"

namespace {

// Stores v as four bytes, least significant first, whatever the host byte order. For example,
// 0x01020304 becomes 04 03 02 01.
void PutLe32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Sensor numbers are 1-based, so sensor n is bit n-1 of the mask. For example, mask 0x5 reports
// sensors 1 and 3 as active and sensor 2 as inactive.
bool SensorActive(unsigned int uiMask, int iSensor) { return ((uiMask >> (iSensor - 1)) & 1u) != 0; }

// One row pairs the direction-indicator value with the ceiling-wizard value, so iParam0 means the
// same light in both light tests.
struct ST_LIGHT_ROW {
    EM_INDICATOR_LIGHT_TYPE emDirection;
    EM_OPENCEILING_WIZARD emCeiling;
};
// iParam0 0..5 of the direction and ceiling light tests.
const ST_LIGHT_ROW kLights[] = {
    {BIDIRECTIONAL_INDIRCATOR_RED, BI_RED},       // 0 both sides red
    {BIDIRECTIONAL_INDIRCATOR_GREEN, BI_GREEN},   // 1 both sides green
    {ENTRY_INDIRCATOR_GREEN, GREEN_LIGHT_ENTRY},  // 2 entry green
    {ENTRY_INDIRCATOR_RED, RED_LIGHT_ENTRY},      // 3 entry red
    {EXIT_INDIRCATOR_GREEN, GREEN_LIGHT_EXIT},    // 4 exit green
    {EXIT_INDIRCATOR_RED, RED_LIGHT_EXIT},        // 5 exit red
};
// This is the row count (6). Both light tests use it as the exclusive upper bound for iParam0.
const int kLightRows = static_cast<int>(sizeof kLights / sizeof kLights[0]);

}  // namespace

using slebiz::AnswerCode;

// Layout: a 4-byte sensor count, then one 8-byte entry per sensor holding its 1-based number (4
// bytes), its status byte and 3 bytes left zero by the memset. Sensor 1 takes bytes 4..7 for its
// number and byte 8 for its status. pOut must hold DOOR_SENSOR_RECORD_SIZE bytes.
void EncodeDoorSensorRecord(unsigned int uiMask, unsigned char* pOut) {
    memset(pOut, 0, DOOR_SENSOR_RECORD_SIZE);
    PutLe32(pOut, DOOR_SENSOR_COUNT);
    for (int i = 0; i < DOOR_SENSOR_COUNT; ++i) {
        PutLe32(pOut + 4 + 8 * i, static_cast<uint32_t>(i + 1));
        pOut[8 + 8 * i] = SensorActive(uiMask, i + 1) ? 1 : 0;
    }
}

// Builds text such as "{SensorCount:3,SensorStatusList :[0,1,0]}" for mask 0x2 with three sensors.
// A null buffer or zero capacity returns 0 without writing. A small buffer yields truncated text
// rather than an overrun.
int FormatDoorSensorText(unsigned int uiMask, char* pszText, size_t nCap) {
    if (pszText == nullptr || nCap == 0) return 0;
    memset(pszText, 0, nCap);
    int iLen = snprintf(pszText, nCap, "{SensorCount:%d,SensorStatusList :[", DOOR_SENSOR_COUNT);
    // snprintf returns the length it wanted, not what it stored, so iLen can reach nCap after
    // truncation. The guard stops later appends from starting at or past the end of the buffer.
    for (int n = 1; n <= DOOR_SENSOR_COUNT && iLen >= 0 && static_cast<size_t>(iLen) < nCap; ++n)
        iLen += snprintf(pszText + iLen, nCap - iLen, n == 1 ? "%d" : ",%d", SensorActive(uiMask, n) ? 1 : 0);
    if (iLen >= 0 && static_cast<size_t>(iLen) < nCap) iLen += snprintf(pszText + iLen, nCap - iLen, "]}");
    // strnlen gives the length actually stored, which after truncation is less than the summed
    // snprintf results.
    return static_cast<int>(strnlen(pszText, nCap));
}

// ---- door ------------------------------------------------------------------------------------------

int cSleOperBiz::OnBuEntryGateOpen(VurShmMsgStruct* pMsg) {
    // The answer is OK whatever the door does. OpenDoor's outcome is not checked.
    g_DioApp.OpenDoor(ENTRY);
    AnswerCode(pMsg, IPCMSG_OK);
    return 0;
}

int cSleOperBiz::OnBuExitGateOpen(VurShmMsgStruct* pMsg) {
    g_DioApp.OpenDoor(EXIT);
    AnswerCode(pMsg, IPCMSG_OK);
    return 0;
}

// iParam0 selects the test. 0 leaves it, 6 cancels maintenance and goes out of service, and 8
// enters maintenance and runs the flap test. 1..5 and 7 map through kModes. Any other value is
// answered FORMAT_ERROR. A mode the PCM refuses gives EXECUTE_ERROR and -1.
int cSleOperBiz::OnOperPcmGateModeTest(VurShmMsgStruct* pMsg) {
    const int iTest = pMsg->stProcMsg.iParam0;
    Log().LogDebug(0, 0, "[%s][%d]门模式测试 iParam0=[%d]", __FILE__, __LINE__, iTest);
    struct {
        int iTest;
        EM_PCM_WORKMODE emMode;
    } const kModes[] = {
        {1, GLBPCM_MODE_ENTRY_CONTROL_EXIT_LOCK}, {2, GLBPCM_MODE_ENTRY_LOCK_EXIT_CONTROL},
        {3, GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL}, {4, GLBPCM_MODE_EMERGENCY},
        {5, GLBPCM_MODE_MAINTENANCE}, {7, GLBPCM_MODE_ENTRY_FREE_EXIT_FREE},
    };
    bool bTaken = false;
    switch (iTest) {
        case 0: {  // leave the test: the door back to the maintenance-close service state
            // The reads, the door commands and the calculation after them in one hold. An emergency in
            // force keeps the flaps open: no cancel and no maintenance close, the calculation applies
            // the emergency again.
            const auto hold = CModeManage::Hold();
            const int iRunMode = g_cStatusData.GetStValue(RUN_MODE);
            // The free mode is derived from the current run mode. It goes to SetByServiceMode
            // together with the channel direction read on the next line.
            const EM_FREE_MODE emFree = CRunModeParse().GetFreeModeByRunMode(static_cast<EventId_t>(iRunMode));
            const int iDirection = g_cStatusData.GetStValue(STATE_CHANNELE_DIRECTION);
            // Alarms are cleared on both branches, including when the emergency stays in force.
            g_PcmApp.ClearAlarms();
            CModeManage modeManage;
            if (CModeManage::EmergencyInForce()) {
                Log().LogInfo(0, 0, "[%s][%d]门模式测试结束: emergency in force, the door stays in it",
                              __FILE__, __LINE__);
            } else {
                // The emergency cancel is sent before the maintenance-close service state is set.
                // Its return value is not checked.
                g_PcmApp.SetPcmWorkMode(GLBPCM_MODE_EMERGENCY_CANCEL, false);
                modeManage.SetByServiceMode(SERVICE_STATE_DEVICE_MAINTAIN_CLOSE,
                                            static_cast<CHANNELE_MODE_STATE_CODE>(iDirection), emFree);
            }
            // The mode calculation runs on both branches while the hold is still in scope.
            modeManage.ParseAndChangeMode();
            AnswerCode(pMsg, IPCMSG_OK);
            return 0;
        }
        case 6:
            // The result of the maintenance cancel is ignored. Only the out-of-service request
            // decides the answer.
            g_PcmApp.SetPcmWorkMode(GLBPCM_MODE_MAINTENANCE_CANCEL, false);
            bTaken = g_PcmApp.SetPcmWorkMode(GLBPCM_MODE_OUT_OF_SERVICE, false) != 0;
            break;
        case 8:
            // Alarms are cleared and maintenance is entered first. Only the flap test result
            // decides the answer.
            g_PcmApp.ClearAlarms();
            g_PcmApp.SetPcmWorkMode(GLBPCM_MODE_MAINTENANCE, false);
            bTaken = g_PcmApp.FlapTest(true);
            break;
        default: {
            bool bKnown = false;
            // Linear lookup in kModes: test 7 selects entry-free/exit-free, and test 9 matches no
            // row and is answered FORMAT_ERROR. Values 0, 6 and 8 never reach this loop.
            for (const auto& row : kModes) {
                if (row.iTest != iTest) continue;
                bKnown = true;
                bTaken = g_PcmApp.SetPcmWorkMode(row.emMode, false) != 0;
                break;
            }
            if (!bKnown) {
                AnswerCode(pMsg, IPCMSG_FORMAT_ERROR);
                return -1;
            }
            break;
        }
    }
    AnswerCode(pMsg, bTaken ? IPCMSG_OK : IPCMSG_EXECUTE_ERROR);
    return bTaken ? 0 : -1;
}

int cSleOperBiz::OnPcmSenserTest(VurShmMsgStruct* pMsg) {
    _ST_SERSOR_STATUS_ stSensor;
    memset(&stSensor, 0, sizeof stSensor);
    const bool bRead = g_PcmApp.GetSensorStatus(&stSensor);
    // A failed read is treated as mask 0, so the logs and any text sent to APPUI show every sensor
    // as inactive.
    const unsigned int uiMask = bRead ? stSensor.uiBits : 0;
    Log().LogError(0, 0, "[%s][%d]OnPcmSenserTest%04x", __FILE__, __LINE__, uiMask);
    for (int n = 1; n <= DOOR_SENSOR_COUNT; ++n)
        Log().LogError(0, 0, "[%s][%d]传感器 S%d 状态=[%d]", __FILE__, __LINE__, n, SensorActive(uiMask, n) ? 1 : 0);

    if (bRead) {
        unsigned char abyRecord[DOOR_SENSOR_RECORD_SIZE];
        EncodeDoorSensorRecord(uiMask, abyRecord);
        // The OK ack carries the raw mask as its first parameter and the binary record as payload.
        MsgSendAck(pMsg, IPCMSG_OK, static_cast<int>(uiMask), 0, 0, 0, 0, DOOR_SENSOR_RECORD_SIZE,
                   reinterpret_cast<const char*>(abyRecord));
    } else {
        AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR, static_cast<int>(uiMask));
    }

    // Only an APPUI requester gets the text form. It is sent even after a failed read, with every
    // status 0.
    if (pMsg->iAppId == MODULE_APPUI) {
        char szText[4096];
        // The 4096-byte buffer is passed with its size, so overly long text is truncated.
        const int iLen = FormatDoorSensorText(uiMask, szText, sizeof szText);
        const bool bSent =
            MsgSendOnlyEnq(MODULE_APPUI, MSG_APPUI_GATE_SENSOR_TEST_STATUS, 0, 0, 0, 0, 0, 0, iLen, szText);
        Log().LogDebug(0, 0, "[%s][%d]发送传感器状态到APPUI [%s] %s", __FILE__, __LINE__, bSent ? "true" : "false",
                       szText);
    }
    return bRead ? 0 : -1;
}

int cSleOperBiz::OnMsgOperBodyCheckSetup(VurShmMsgStruct* pMsg) {
    const int iValue = pMsg->stProcMsg.iParam0;
    // Only 0 and 1 change the setting. Other values leave it untouched but still get OK. The log
    // labels value 0 one way and every other value the other way.
    if (iValue == 0)
        g_PcmApp.SetCDSL(false);
    else if (iValue == 1)
        g_PcmApp.SetCDSL(true);
    Log().LogDebug(0, 0, "[%s] [%d] 体检测设置[%s]", __FILE__, __LINE__, iValue == 0 ? "启用" : "关闭");
    AnswerCode(pMsg, IPCMSG_OK);
    return 0;
}

int cSleOperBiz::OnMsgGateModeSetup(VurShmMsgStruct* pMsg) {
    int iGateMode;
    // 1 selects normally closed and 0 always on. Any other value is rejected before anything is
    // posted.
    switch (pMsg->stProcMsg.iParam0) {
        case 1:
            iGateMode = GATE_NORMALLY_CLOSE;
            break;
        case 0:
            iGateMode = GATE_ALWAYS_ON;
            break;
        default:
            AnswerCode(pMsg, IPCMSG_FORMAT_ERROR);
            return -1;
    }
    // The PostToBiz result becomes both the answer and the return value.
    const int iRet = PostToBiz(MSG_RUN_CONTROL, iGateMode, MODULE_OPERATOR);
    AnswerCode(pMsg, iRet == 0 ? IPCMSG_OK : IPCMSG_EXECUTE_ERROR);
    return iRet;
}

// ---- digital I/O, lights and lamps --------------------------------------------------------------

int cSleOperBiz::OnOperDiTest(VurShmMsgStruct* pMsg) {
    // iParam0 is posted unchecked as the DI test state.
    const int iRet = PostToBiz(SET_INNER_STATUS, DI_TEST_STATE, pMsg->stProcMsg.iParam0);
    AnswerCode(pMsg, iRet == 0 ? IPCMSG_OK : IPCMSG_EXECUTE_ERROR);
    return iRet;
}

int cSleOperBiz::OnOperGetDiStatusTest(VurShmMsgStruct* pMsg) {
    unsigned char abyStatus[8];
    memset(abyStatus, 0, sizeof abyStatus);
    // Eight status bytes are read. A failed read is acked with EXECUTE_ERROR. On success the bytes
    // are only logged and the method returns 0.
    if (!g_DioApp.GetStatus(abyStatus)) {
        MsgSendAck(pMsg, IPCMSG_EXECUTE_ERROR, 1, 0, 1, 0, 0, 0, nullptr);
        return -1;
    }
    Log().LogDebug(0, 0, "[%s][%d]DI状态 %d %d %d %d %d %d %d %d", __FILE__, __LINE__, abyStatus[0], abyStatus[1],
                   abyStatus[2], abyStatus[3], abyStatus[4], abyStatus[5], abyStatus[6], abyStatus[7]);
    return 0;
}

int cSleOperBiz::OnOperDirectionScreenTest(VurShmMsgStruct* pMsg) {
    const int iValue = pMsg->stProcMsg.iParam0;
    // An index outside 0..5 changes no light but is still answered OK. For example, 4 selects exit
    // green.
    if (iValue >= 0 && iValue < kLightRows) g_DioApp.ControlDirIndication(kLights[iValue].emDirection);
    AnswerCode(pMsg, IPCMSG_OK);
    return 0;
}

int cSleOperBiz::OnOperTopwizardLedTest(VurShmMsgStruct* pMsg) {
    const int iValue = pMsg->stProcMsg.iParam0;
    // Uses the same table index as the direction test: 0 sets BI_RED and 3 sets RED_LIGHT_ENTRY.
    if (iValue >= 0 && iValue < kLightRows) g_DioApp.OpenCeilingWizard(kLights[iValue].emCeiling);
    AnswerCode(pMsg, IPCMSG_OK);
    return 0;
}

int cSleOperBiz::OnOperCautionLedTest(VurShmMsgStruct* pMsg) {
    // iParam0 goes to TestLamp as it stands, with no range check here.
    g_DioApp.TestLamp(pMsg->stProcMsg.iParam0);
    AnswerCode(pMsg, IPCMSG_OK);
    return 0;
}

// ---- test settings ------------------------------------------------------------------------------

int cSleOperBiz::OnMsgOperTestModeSetup(VurShmMsgStruct* pMsg) {
    // Acknowledges with OK and changes nothing.
    AnswerCode(pMsg, IPCMSG_OK);
    return 0;
}

int cSleOperBiz::OnBuEnterLeaveTest(VurShmMsgStruct* pMsg) {
    const int iValue = pMsg->stProcMsg.iParam0;
    // Only 0 and 1 are accepted. Any other value is answered FORMAT_ERROR before TEST_MODE is
    // posted.
    if (iValue != 0 && iValue != 1) {
        AnswerCode(pMsg, IPCMSG_FORMAT_ERROR);
        return -1;
    }
    const int iRet = PostToBiz(SET_INNER_STATUS, TEST_MODE, iValue);
    AnswerCode(pMsg, iRet == 0 ? IPCMSG_OK : IPCMSG_EXECUTE_ERROR);
    return iRet;
}

// ---- units this gate does not drive: fixed answers ----------------------------------------------

int cSleOperBiz::OnOperClearWarningTest(VurShmMsgStruct*) { return 0; }

int cSleOperBiz::OnBuzzerTest(VurShmMsgStruct* pMsg) {
    // Answers OK without driving any buzzer.
    AnswerCode(pMsg, IPCMSG_OK);
    return 0;
}

int cSleOperBiz::OnOperTongueRungsTest(VurShmMsgStruct* pMsg) {
    // Both branches only log a failure, chosen by whether iParam0 is 1. The answer is always
    // EXECUTE_ERROR.
    if (pMsg->stProcMsg.iParam0 == 1)
        Log().LogDebug(0, 0, "舌档打开测试失败");
    else
        Log().LogDebug(0, 0, "舌档关闭测试失败");
    AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
    return -1;
}

int cSleOperBiz::OnOperCheckWdHaveCard(VurShmMsgStruct* pMsg) {
    AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
    return -1;
}

int cSleOperBiz::OnOperSingleWithDrawTicketTest(VurShmMsgStruct*) { return 0; }

int cSleOperBiz::OnOperSingleRejectTicketTest(VurShmMsgStruct* pMsg) {
    // The found-ticket flag is cleared before the fixed failure answer.
    g_bFoundTicket = false;
    AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
    return -1;
}

int cSleOperBiz::OnOperWdTest(VurShmMsgStruct* pMsg) {
    const int iValue = pMsg->stProcMsg.iParam0;
    // WD_TEST_STATE is set locally and also posted, and the test ticket count is posted as 0. The
    // answer is still EXECUTE_ERROR.
    g_cInnerStatus.SetInnerValue(WD_TEST_STATE, iValue);
    PostToBiz(SET_INNER_STATUS, WD_TEST_STATE, iValue);
    PostToBiz(SET_INNER_STATUS, TEST_TICKET_COUNT, 0);
    AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
    return -1;
}

int cSleOperBiz::OnOperGetTestTicketCount(VurShmMsgStruct* pMsg) {
    // The stored test ticket count is returned as the answer's parameter.
    AnswerCode(pMsg, IPCMSG_OK, g_cInnerStatus.GetInnerValue(TEST_TICKET_COUNT));
    return 0;
}

int cSleOperBiz::OnOperTicketBoxLockTest(VurShmMsgStruct*) { return 0; }
int cSleOperBiz::OnOperWrongResetTest(VurShmMsgStruct*) { return 0; }
int cSleOperBiz::OnOperTicketBoxStatus(VurShmMsgStruct*) { return 0; }

int cSleOperBiz::OnOperRridReadTest(VurShmMsgStruct* pMsg) {
    const int iBox = pMsg->stProcMsg.iParam0;
    // Box numbers 1..3 are accepted. Others get FORMAT_ERROR, and valid ones get a logged read
    // failure with EXECUTE_ERROR.
    if (iBox < 1 || iBox > 3) {
        AnswerCode(pMsg, IPCMSG_FORMAT_ERROR);
        return -1;
    }
    Log().LogDebug(0, 0, "[%s][%d]票箱[%d]电子标签读取失败", __FILE__, __LINE__, iBox);
    AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
    return -1;
}

int cSleOperBiz::OnOperRridWriteTest(VurShmMsgStruct*) { return 0; }

int cSleOperBiz::OnOperWithDrawInitilize(VurShmMsgStruct* pMsg) {
    AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
    return -1;
}

int cSleOperBiz::OnSingleBodyActionTest(VurShmMsgStruct*) { return 0; }

// ---- QR scanners ------------------------------------------------------------------------------

void cSleOperBiz::QRCodeTestBySide(VurShmMsgStruct* pMsg, bool bEntry) {
    // Chooses the entry or exit scanner app. The test's return value is dropped.
    if (bEntry)
        OnQRCodeTest(pMsg, &Log(), &g_EntryQRCodeApp);
    else
        OnQRCodeTest(pMsg, &Log(), &g_ExitQRCodeApp);
}

// Raises the scanner's test flag, enables polling unless reading is stopped, and polls every 500
// µs. It stops when the flag clears or QRCODE_TEST_WAIT_S seconds pass, whichever comes first.
int cSleOperBiz::OnQRCodeTest(VurShmMsgStruct* pMsg, CLogOper* pLogOper, CQRCodeApp* pQRCodeApp) {
    // A null log pointer falls back to Log(). A null scanner is answered EXECUTE_ERROR before
    // anything is touched.
    CLogOper& log = pLogOper ? *pLogOper : Log();
    if (pQRCodeApp == nullptr) {
        AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
        return -1;
    }
    // Monotonic seconds keep wall-clock changes from stretching or cutting the wait.
    const int64_t iStart = platform::MonotonicSeconds();
    log.LogInfo(0, 0, "[%s] [%d] 二维码识别测试开始 iCmd=[0x%04X]", __FILE__, __LINE__, pMsg->stProcMsg.iCmd);
    // The next code the scanner reads goes to this test instead of a transaction.
    pQRCodeApp->SetPollTestFlag(true);
    {
        // No scanner reads while the ticket business is being stopped: the test then finds no code.
        const auto hold = CModeManage::Hold();
        if (!CModeManage::ReadingStopped()) pQRCodeApp->EnablePollCard();
    }
    bool bGot = false;
    while (platform::MonotonicSeconds() - iStart < QRCODE_TEST_WAIT_S) {
        // A cleared flag means the scanner has taken a code for this test, so the last CSN is
        // fetched.
        if (!pQRCodeApp->GetPollTestFlag()) {
            char szCode[QRCODE_TEST_BUFFER_SIZE];
            memset(szCode, 0, sizeof szCode);
            pQRCodeApp->GetLastUsedCSN(szCode, sizeof szCode);
            // The whole zero-filled buffer is sent, not just the code's length.
            MsgSendAck(pMsg, IPCMSG_OK, 0, 0, 0, 0, 0, QRCODE_TEST_BUFFER_SIZE, szCode);
            log.LogInfo(0, 0, "[%s] [%d] 二维码识别测试成功 长度=[%d] [%s]", __FILE__, __LINE__,
                        static_cast<int>(strnlen(szCode, sizeof szCode)), szCode);
            bGot = true;
            break;
        }
        platform::SleepUs(500);
    }
    // Polling is disabled whether or not a code arrived.
    pQRCodeApp->DisablePollCard();
    if (!bGot) {
        log.LogInfo(0, 0, " [%s] [%d] 二维码识别测试超时 失败！", __FILE__, __LINE__);
        // A timeout is answered OK with QRCODE_TEST_TIMEOUT as the parameter. The requester tells
        // success from timeout by that parameter, and the method returns -1.
        AnswerCode(pMsg, IPCMSG_OK, QRCODE_TEST_TIMEOUT);
    }
    return bGot ? 0 : -1;
}

// ---- readers -------------------------------------------------------------------------------------

void cSleOperBiz::TpuTestBySubType(VurShmMsgStruct* pMsg, bool bEntry) {
    Log().LogInfo(0, 0, "[%s][%d]读卡器测试 %s iParam0=[%d]", __FILE__, __LINE__,
                  bEntry ? "MSG_OPER_TPU_ONE_TEST" : "MSG_OPER_TPU_TWO_TEST", pMsg->stProcMsg.iParam0);
    // The gate's physical type decides whether the requested side has a reader. If it does, the
    // shared reader test handles the message and its answer.
    const unsigned int uiType = slebiz::AgPhysicalType();
    if (slebiz::HasReader(uiType, bEntry)) {
        slebiz::RunReaderTest(pMsg, &Log(), bEntry);
        return;
    }
    Log().LogError(0, 0, "%s.%s()-[%d] Error Ag Physic Type, Exit Processiong Tpu Test", "cSleOperBiz", __func__,
                   __LINE__);
    // Without a reader, EXECUTE_ERROR is answered first. The requester is then sent an
    // update-finish message whose first parameter is 0x80000000 cast to int, with iParam1 echoed
    // back.
    AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
    const bool bSent = MsgSendOnlyEnq(pMsg->iAppId, MSG_MODULE_TPUSOFT_UPDATE_FINISH, static_cast<int>(0x80000000u),
                                      pMsg->stProcMsg.iParam1, 0, 0, 0, 0, 0, nullptr);
    Log().LogInfo(0, 0, "[%s][%d]发送TPU软件更新完成命令结果[%d] 物理类型=[%u]", __FILE__, __LINE__, bSent ? 1 : 0,
                  uiType);
}

// Calls happen in this order: entry reset, exit reset, entry init, exit init. The incoming
// message's iParam0 is overwritten for each call and is left as TPU_INIT_TEST afterwards.
void cSleOperBiz::SetStation(VurShmMsgStruct* pMsg) {
    Log().LogInfo(0, 0, "[%s][%d]设置车站: 复位并初始化两个读卡器", __FILE__, __LINE__);
    CMaintenceTpuTest tpuTest;
    for (int iTest : {TPU_RESET_TEST, TPU_INIT_TEST}) {
        pMsg->stProcMsg.iParam0 = iTest;
        tpuTest.TpuTest(pMsg, &Log(), &g_EntryTpuApp);
        tpuTest.TpuTest(pMsg, &Log(), &g_ExitTpuApp);
    }
}
