/*
 * Dispatches requests from the exchange by their source module. Requests from the communication,
 * operator and boot modules go to those modules' handlers. User-interface requests are handled
 * here, and requests from any other source are only logged; both of these are freed after
 * handling. User-interface commands update the connection and maintenance state, and ask for a
 * mode calculation after each change. Door tests run only while the maintenance status is 1. The
 * door-test latch in EnterDoorTestFlag is updated before each user-interface command is
 * dispatched.
 */
#include "Execute.h"

#include <cstdio>

#include "Exchange.h"
#include "InnerComm.h"
#include "InnerStatus.h"
#include "LogOper.h"
#include "ModeManage.h"
#include "PcmApp.h"
#include "ProcessGlobals.h"
#include "SleBootBiz.h"
#include "SleCommBiz.h"
#include "SleOperBiz.h"
#include "StatusData.h"
#include "TicketBiz.h"

bool EnterDoorTestFlag = false;

namespace {

// A failed post is only logged; the caller goes on as if the calculation had been requested.
void PostModeProcess() {
    if (g_InnerBizComm.RequestModeProcess() != 0)
        g_LogOper.LogError(0, 0, "[%s] [%d] mode calculation request not posted", __FILE__, __LINE__);
}

// Maintenance means a status value of exactly 1; any other value counts as out of maintenance.
bool InMaintenance() { return g_cStatusData.GetStValue(MAINTENANCE_MODE) == 1; }

// The latch that keeps the door unit in two-way test mode while the application runs its gate-open test.
void DoorTestLatch(int iCmd) {
    // The first gate-open test sets the flag and TEST_MODE to 1 and puts the door unit into test
    // mode; further gate-open tests change nothing. Any other user-interface command, a
    // disconnection included, releases the latch: the flag and TEST_MODE drop to 0, the ticket run
    // data is reset and the door unit leaves test mode. The latch does not look at the maintenance
    // state.
    if (!EnterDoorTestFlag && iCmd == MSG_APPUI_GATE_OPEN_TEST) {
        EnterDoorTestFlag = true;
        g_cInnerStatus.SetInnerValue(TEST_MODE, 1);
        // The return value of DoorTestMode only decides whether the change is logged.
        if (CModeManage::DoorTestMode(true))
            g_LogOper.LogDebug(0, 0, "[%s] [%d] ON TEST MODE PCM_MODE_MAINTENANCE_CANCEL", __FILE__,
                               __LINE__);
    } else if (EnterDoorTestFlag && iCmd != MSG_APPUI_GATE_OPEN_TEST) {
        EnterDoorTestFlag = false;
        g_cInnerStatus.SetInnerValue(TEST_MODE, 0);
        g_TicketBiz.ResetSomeRunData();
        if (CModeManage::DoorTestMode(false))
            g_LogOper.LogDebug(0, 0, "[%s] [%d] ON TEST MODE PCM_MODE_MAINTENANCE", __FILE__, __LINE__);
    }
}

void ExecuteAppUi(VurShmMsgStruct* pMsg) {
    const VurProcMsgStruct& proc = pMsg->stProcMsg;
    const int iCmd = proc.iCmd;
    g_LogOper.LogDebug(0, 0,
                       "[%s] [%d] Recv Msg from 120 (Local UI App), EnterDoorTestFlag=[%s],iCmd=[%04X], "
                       "dataLength=[%d].",
                       __FILE__, __LINE__, EnterDoorTestFlag ? "true" : "false", iCmd, proc.iAppendArgLen);
    // Runs before the switch so that a release acts first. For example, a direction test after an
    // open test runs on a door unit already out of test mode.
    DoorTestLatch(iCmd);

    switch (iCmd) {
        case ESP_CMD_PEER_CONNECTED:
            g_SlePublicStatus.UIAppConnectState = CONNECT_STATE_COMM_NORMAL;
            PostModeProcess();
            break;
        case ESP_CMD_PEER_DISCONNECTED:
            g_SlePublicStatus.UIAppConnectState = CONNECT_STATE_COMM_INTERRUPT;
            PostModeProcess();
            break;
        case MSG_APPUI_MAINTAIN_NOTIFY:
            // iParam1 of 4 enters maintenance and any other value leaves it. The function code is
            // reset only on the change into maintenance, so a repeated notice keeps the code of
            // the operation in progress.
            if (proc.iParam1 == 4) {
                if (g_cStatusData.GetStValue(MAINTENANCE_MODE) != 1) g_cSleOperBiz.SetCurrentFunctionCode(0);
                g_cStatusData.SetStValue(MAINTENANCE_MODE, 1);
                g_LogOper.LogDebug(0, 0, "[%s] [%d] APPUI 进入维修模式，设备维修关闭", __FILE__, __LINE__);
            } else {
                // On leaving, the test-mode end is posted before the mode calculation request
                // posted at the end of this case, so the queue holds the two in that order.
                if (g_InnerBizComm.SendMsg(SLE_INNER_MODULE_ID_TICKETBIZ, SET_INNER_STATUS, TEST_MODE, 0, 0,
                                           0, 0, 0, 0, nullptr) != 0)
                    g_LogOper.LogError(0, 0, "[%s] [%d] test mode end not posted", __FILE__, __LINE__);
                g_TicketBiz.ResetSomeRunData();
                g_cStatusData.SetStValue(MAINTENANCE_MODE, 0);
                g_LogOper.LogDebug(0, 0, "[%s] [%d] APPUI 退出维修模式", __FILE__, __LINE__);
            }
            PostModeProcess();
            break;
        case MSG_APPUI_SERVICE_MODE_SET:
            g_cSleOperBiz.SetCurrentFunctionCode(iCmd);
            g_cSleOperBiz.OnServerState(pMsg);
            g_LogOper.LogDebug(0, 0, "[%s] [%d] APPUI MSG_SERVICE_MODE_SET : iParam0=[%d]", __FILE__, __LINE__,
                               proc.iParam0);
            break;
        case MSG_APPUI_DOOR_DIRECTION_TEST:
            // Outside maintenance the test is skipped and the function code stays unchanged,
            // although the latch above has already acted on this command.
            if (!InMaintenance()) break;
            g_cSleOperBiz.SetCurrentFunctionCode(iCmd);
            g_cSleOperBiz.OnOperDirectionScreenTest(pMsg);
            g_LogOper.LogDebug(0, 0, "[%s] [%d] APPUI MSG_DOOR_DIRECTION_TEST : iParam0=[%d]", __FILE__, __LINE__,
                               proc.iParam0);
            // Unlike the other tests, the direction test resets the function code to 0 once it has
            // run.
            g_cSleOperBiz.SetCurrentFunctionCode(0);
            break;
        case MSG_APPUI_GATE_OPEN_TEST:
            if (!InMaintenance()) break;
            g_cSleOperBiz.SetCurrentFunctionCode(iCmd);
            g_LogOper.LogDebug(0, 0, "[%s] [%d] APPUI MSG_GATE_OPEN_TEST : iParam0=[%d]", __FILE__, __LINE__,
                               proc.iParam0);
            // A zero iParam0 opens the entry gate; any other value opens the exit gate.
            if (proc.iParam0 == 0)
                g_cSleOperBiz.OnBuEntryGateOpen(pMsg);
            else
                g_cSleOperBiz.OnBuExitGateOpen(pMsg);
            break;
        case MSG_APPUI_GATE_SENSOR_TEST:
            if (!InMaintenance()) break;
            g_cSleOperBiz.SetCurrentFunctionCode(iCmd);
            // Alarms are cleared before the sensor test reads the sensors.
            g_PcmApp.ClearAlarms();
            g_LogOper.LogDebug(0, 0, "[%s] [%d] APPUI MSG_GATE_SENSOR_TEST : iParam0=[%d]", __FILE__, __LINE__,
                               proc.iParam0);
            g_cSleOperBiz.OnPcmSenserTest(pMsg);
            break;
        default:
            g_LogOper.LogDebug(0, 0, "[%s] [%d]Unknown Msg iCmd code[%d].", __FILE__, __LINE__, iCmd);
            break;
    }
}

void LogOtherSource(const VurShmMsgStruct* pMsg) {
    g_LogOper.LogDebug(0, 0, "[%s] [%d] %s", __FILE__, __LINE__, ReceivedMessageText(pMsg).c_str());
}

}  // namespace

// Each value is cast to unsigned for %04x, so 0xABCD prints as "0xabcd", and a wider value prints
// with more digits. snprintf cuts the text at 1023 bytes and always ends it with a zero byte.
std::string ReceivedMessageText(const VurShmMsgStruct* pMsg) {
    const VurProcMsgStruct& proc = pMsg->stProcMsg;
    char szText[1024];
    snprintf(szText, sizeof szText,
             "接收到消息：ID=[0x%04x]，参数0=[0x%04x]，参数1=[0x%04x]，参数2=[0x%04x]，参数3=[0x%04x]，参数4=[0x%04x]，"
             "参数5=[0x%04x]，附加数据段长度=[%d]",
             static_cast<unsigned>(proc.iCmd), static_cast<unsigned>(proc.iParam0),
             static_cast<unsigned>(proc.iParam1), static_cast<unsigned>(proc.iParam2),
             static_cast<unsigned>(proc.iParam3), static_cast<unsigned>(proc.iParam4),
             static_cast<unsigned>(proc.iParam5), proc.iAppendArgLen);
    return szText;
}

int Execute(VurShmMsgStruct* pEnqVurShmMsg) {
    // A null request is logged and still returns 1, like every other path.
    if (!pEnqVurShmMsg) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d]pEnqVurShmMsg为空 Execute", __FILE__, __LINE__);
        return 1;
    }
    switch (pEnqVurShmMsg->iAppId) {
        case MODULE_SC:
            g_cSleCommBiz.ExecuteCMD(pEnqVurShmMsg);
            break;
        case MODULE_OPERATOR:
            g_cSleOperBiz.ExecuteCMD(pEnqVurShmMsg);
            break;
        case MODULE_BOOT:
            g_cSleBootBiz.ExecuteCMD(pEnqVurShmMsg);
            break;
        case MODULE_APPUI:
            ExecuteAppUi(pEnqVurShmMsg);
            // VurShmFree receives the address of the local pointer. Only user-interface requests
            // and requests from other sources are freed here; the three module handlers get the
            // request without it being freed in this function.
            VurShmFree(&pEnqVurShmMsg);
            break;
        default:
            LogOtherSource(pEnqVurShmMsg);
            VurShmFree(&pEnqVurShmMsg);
            break;
    }
    return 1;
}
