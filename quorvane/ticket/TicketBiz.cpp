#include "TicketBiz.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "BoxChange.h"
#include "BoxInfoProcess.h"
#include "CloudAGService.h"
#include "DataProcess.h"
#include "DioApp.h"
#include "EntryTpuApp.h"
#include "ExitTpuApp.h"
#include "InnerStatus.h"
#include "ModeManage.h"
#include "PcmApp.h"
#include "ProcessGlobals.h"
#include "PubSleFtp.h"
#include "RunControl.h"
#include "SpecParamAnalysis.h"
#include "StartUp.h"
#include "StatusData.h"
#include "TicketUi.h"
#include "TpuBiz.h"

std::atomic<bool> g_bFoundTicket(false);
bool g_bAgOpenDoorLoginAllowTime = false;
bool g_bFirstCheckFlag = false;

namespace {

// The event line every handled code writes.
void LogEvent(int iLine, const char* pszEvent) {
    g_LogOper.LogDebug(0, 0, "[%s][%d] %s", __FILE__, iLine, pszEvent);
}

// The reader place each side's reader is initialised with.
const unsigned char kEntryPlace = 1;
const unsigned char kExitPlace = 2;
const unsigned char kAntennaConfig = 1;

// The run-control object, or null with the line that says it is missing.
CRunControl* RunControl(int iCmdCode) {
    if (pRunControl == nullptr)
        g_LogOper.LogError(0, 0, " [%s] [%d] 运行控制命令实例获取失败，检查loki配置文件 [0x%04X]", __FILE__,
                           __LINE__, iCmdCode);
    return pRunControl;
}

// The message StopThread wakes the thread with; never handled.
const int kWakeParam = 0x53544F50;
bool IsWakeUp(const ST_INNER_COMM_MSG& stMsg) { return stMsg.iCmdCode == 0 && stMsg.iParam0 == kWakeParam; }

}  // namespace

CTicketBiz::CTicketBiz()
    : m_bChangeBox(false),
      m_bWorkFlag(true),
      m_bRejectFlag(false),
      m_isTestFlag(false),
      m_Thread(),
      m_bThreadStarted(false),
      m_iStops(0),
      m_bResume(false),
      m_bEnding(false) {
    g_bAgOpenDoorLoginAllowTime = false;
    SetIsTestProcess(false);
}

// The last stop of the exit: the objects a record write needs (parameters, data root) are gone, so the
// records are left to the stops that ran before.
CTicketBiz::~CTicketBiz() { StopThread(false); }

int CTicketBiz::Init() {
    g_cloudAgService.InitService();
    // Once the process stops (SIGTERM), an FTP upload or parameter download waiting for a server that
    // stalls ends, as a SOAP call's answer wait does.
    CPubSleFtp::SetStopCheck(&ProcessExitRequested);

    const int iKey = m_InnerComm.GetKey(INNER_COMM_MARKER_BIZ);
    if (iKey < 1) {
        g_LogOper.LogError(0, 0, "[%s][%d]m_InnerComm获取MsgKey失败", __FILE__, __LINE__);
        return 0;
    }
    if (m_InnerComm.Init(iKey, SLE_INNER_MODULE_ID_TICKETBIZ) != 0) {
        g_LogOper.LogError(0, 0, "[%s][%d]m_InnerComm初始化失败", __FILE__, __LINE__);
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_LifeMutex);
        if (!StartBizThread()) return 0;
    }
    // The thread stops before the objects it uses are destroyed at exit.
    static std::once_flag s_ExitHook;
    if (this == &g_TicketBiz)
        std::call_once(s_ExitHook, [] { std::atexit([] { g_TicketBiz.StopThread(); }); });

    m_TicketProcess.InitTimer();
    m_TicketProcess.InitOpenDoorComm();
    m_TicketProcess.DealThreadInit();
    return 1;
}

bool CTicketBiz::StartBizThread() {
    m_bWorkFlag = true;
    // Stopped from its own handler, the thread has not left its loop yet: the flag keeps it reading.
    if (m_bThreadStarted) return true;
    if (pthread_create(&m_Thread, nullptr, TicketBizReadMsgThread, this) != 0) {
        m_bWorkFlag = false;
        g_LogOper.LogError(0, 0, "[%s][%d]m_InnerComm创建读取消息队列线程失败", __FILE__, __LINE__);
        return false;
    }
    m_bThreadStarted = true;
    return true;
}

int CTicketBiz::StartThread() {
    bool bEnded = false;
    {
        std::lock_guard<std::mutex> lock(m_LifeMutex);
        if (m_iStops > 0) {
            --m_iStops;
            bEnded = true;
        }
    }
    // Before the calculation that arms the readers can run (taken without the life lock: the mode
    // lock is never taken under it).
    if (bEnded) CModeManage::ResumeReading();
    std::lock_guard<std::mutex> lock(m_LifeMutex);
    if (m_iStops > 0) {
        g_LogOper.LogInfo(0, 0, "[%s][%d] ticket business stays stopped: %d other stop(s) in force", __FILE__,
                          __LINE__, m_iStops);
        return 1;
    }
    if (ProcessExitRequested()) {
        // The exit's stop may be joining the thread, or about to: nothing undoes it.
        g_LogOper.LogInfo(0, 0, "[%s][%d] ticket business not started again: the process ends", __FILE__,
                          __LINE__);
        return 1;
    }
    // Stopped before it ran (or started again by another stop's end meanwhile): nothing to start.
    if (bEnded && !m_bResume) return 1;
    m_bResume = false;
    if (!StartBizThread()) return 0;
    m_TicketProcess.DealThreadInit();
    g_LogOper.LogInfo(0, 0, "[%s][%d] ticket business thread started again", __FILE__, __LINE__);
    // The readers and scanners are armed as the mode allows, after what is queued already.
    m_InnerComm.RequestModeProcess();
    return 1;
}

bool CTicketBiz::StopThread() {
    // Readers and scanners first: no card is debited from here on. A transaction a reader already had
    // under way may have charged its card: its card-found is awaited, so that the business thread
    // serves it or the stop records it with the others.
    CModeManage::StopReading();
    if (!CModeManage::WaitReadingEnded())
        g_LogOper.LogError(0, 0, "[%s][%d] ticket business stopping with a reader transaction still under way",
                           __FILE__, __LINE__);
    bool bRan = false;
    {
        std::lock_guard<std::mutex> lock(m_LifeMutex);
        bRan = ThreadRunning();
        // A stop that has just ended (the count back at 0) and not yet started the thread owes it its
        // start: that debt passes to this stop, whose thread reads "not running" meanwhile.
        if (m_iStops++ == 0) m_bResume = m_bResume || bRan;
    }
    StopThread(true);
    return bRan;
}

void CTicketBiz::StopThread(bool bRecords) {
    std::unique_lock<std::mutex> lock(m_LifeMutex);
    if (bRecords && ThreadRunning())
        g_LogOper.LogInfo(0, 0, "[%s][%d] ticket business thread stopping: the card-founds it leaves are recorded",
                          __FILE__, __LINE__);
    m_bWorkFlag = false;
    // Called from a handler on the business thread, the thread leaves its loop once the handler returns
    // (unless this stop has ended by then): it is not joined, and it does not wait for another stop
    // that is joining it.
    const bool bSelf = m_bThreadStarted && pthread_equal(pthread_self(), m_Thread);
    if (!bSelf) {
        m_LifeCv.wait(lock, [this] { return !m_bEnding; });
        m_bEnding = true;
        if (m_bThreadStarted) {
            lock.unlock();
            // Wakes the blocking read (kept: a full queue does not refuse it).
            m_InnerComm.SendKept(SLE_INNER_MODULE_ID_TICKETBIZ, 0, kWakeParam);
            pthread_join(m_Thread, nullptr);
            lock.lock();
            m_bThreadStarted = false;
        }
    }
    lock.unlock();
    // No transaction runs any more. The card-founds first: nothing of a debited card waits for the
    // worker, whose upload may wait long for a server.
    if (bRecords) SaveCardFoundsLeft();
    m_TicketProcess.DealThreadStop();
    if (bRecords) m_TicketProcess.StopUdRecords();
    if (!bSelf) {
        lock.lock();
        m_bEnding = false;
        lock.unlock();
        m_LifeCv.notify_all();
    }
}

int CTicketBiz::StopsInForce() {
    std::lock_guard<std::mutex> lock(m_LifeMutex);
    return m_iStops;
}

void CTicketBiz::EndStopsForTest() {
    int iStops = 0;
    {
        std::lock_guard<std::mutex> lock(m_LifeMutex);
        iStops = m_iStops;
        m_iStops = 0;
        m_bResume = false;
    }
    for (; iStops > 0; --iStops) CModeManage::ResumeReading();
}

void CTicketBiz::SaveLeftAtStop() {
    SaveCardFoundsLeft();
    m_TicketProcess.StopUdRecords();
}

void CTicketBiz::SaveCardFoundsLeft() {
    // What the thread left behind its wake-up: a card found has been debited by its reader already, so
    // its records are written now (no door, the side ended as its transaction would end it, no
    // re-arm); the other messages are queued again in the order they would have been read, for a
    // later start (kept: they held their room already).
    std::vector<ST_INNER_COMM_MSG> vecLeft;
    ST_INNER_COMM_MSG stMsg;
    while (m_InnerComm.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETBIZ, &stMsg, 0) > 0) {
        if (IsWakeUp(stMsg)) continue;
        if (stMsg.iCmdCode == MSG_ENTRYTPU_POLLCARD || stMsg.iCmdCode == MSG_EXITTPU_POLLCARD)
            m_TicketProcess.SaveCardFoundAtStop(stMsg);
        else
            vecLeft.push_back(stMsg);
    }
    for (const ST_INNER_COMM_MSG& m : vecLeft)
        m_InnerComm.SendMsgKept(SLE_INNER_MODULE_ID_TICKETBIZ, m.iCmdCode, m.iParam0, m.iParam1, m.iParam2,
                                m.iParam3, m.iParam4, m.iParam5, m.iAppendArgLen,
                                m.iAppendArgLen ? m.szParamData : nullptr);
}

void* CTicketBiz::TicketBizReadMsgThread(void* pTicketBiz) {
    CTicketBiz* pThis = static_cast<CTicketBiz*>(pTicketBiz);
    CModeManage ModeManage;
    ST_INNER_COMM_MSG stMsg;
    while (pThis->m_bWorkFlag) {
        memset(&stMsg, 0, sizeof stMsg);
        if (pThis->m_InnerComm.ReadMsgWait(SLE_INNER_MODULE_ID_TICKETBIZ, &stMsg) < 1) continue;
        if (IsWakeUp(stMsg)) continue;
        g_LogOper.LogDebug(0, 0, "[%s][%d]TicketBiz->stMsg.iCmdCode = %04X", __FILE__, __LINE__,
                           stMsg.iCmdCode);
        pThis->Dispatch(ModeManage, stMsg);
    }
    return nullptr;
}

void CTicketBiz::Dispatch(CModeManage& ModeManage, ST_INNER_COMM_MSG& stMsg) {
    const int iCode = stMsg.iCmdCode;
    switch (iCode) {
        case MSG_RUN_CONTROL:
            LogEvent(__LINE__, "运行控制命令 MSG_RUN_CONTROL");
            if (CRunControl* pRc = RunControl(iCode)) pRc->DealRunControlCmd(stMsg.iParam0, 0);
            break;
        case MSG_MODE_PROCESS:
            LogEvent(__LINE__, "模式计算 MSG_MODE_PROCESS");
            ModeManage.ParseAndChangeMode();
            break;
        case MSG_SYNCTIME:
            LogEvent(__LINE__, "时钟同步 MSG_SYNCTIME");
            m_TicketProcess.OnSyncClock(stMsg);
            break;
        case MSG_PARAM_UPDATE:
        case HOURS_24_SETUP:
        case AUTORUN_PARAM_USE_CONTROL:
        case CHANGE_DATA_INIT_TPU:
        case MSG_WD_TICKET_REJECT:
        case MSG_TIMER_AR:
        case MSG_BIZ_INQUIRE_ILLEGALITY_TICKETBOX:
            break;
        case RUN_MODE_CMD:
            LogEvent(__LINE__, "运行模式命令 RUN_MODE_CMD");
            if (CRunControl* pRc = RunControl(iCode)) {
                pRc->DealRunMode(stMsg.iParam0, 0);
                ModeManage.ParseAndChangeMode();
            }
            break;
        case SET_INNER_STATUS:
            LogEvent(__LINE__, "设置内部状态 SET_INNER_STATUS");
            {
                // The test mode's door commands are mode changes: none may interleave with a calculation.
                const auto hold = CModeManage::Hold();
                g_cInnerStatus.SetInnerValue(stMsg.iParam0, stMsg.iParam1);
                if (stMsg.iParam0 == TEST_MODE) {
                    if (stMsg.iParam1 == 1) {
                        if (CModeManage::DoorTestMode(true))
                            g_LogOper.LogDebug(0, 0, "[%s] [%d] PCM_MODE_MAINTENANCE_CANCEL", __FILE__,
                                               __LINE__);
                    } else if (CModeManage::DoorTestMode(false)) {
                        g_LogOper.LogDebug(0, 0, "[%s] [%d] PCM_MODE_MAINTENANCE", __FILE__, __LINE__);
                    }
                }
            }
            break;
        case INITLIZE_DONE:
            LogEvent(__LINE__, "初始化完成 INITLIZE_DONE");
            OnInitlizeDone();
            break;
        case SET_STATUS:
            LogEvent(__LINE__, "设置状态 SET_STATUS");
            g_cStatusData.SetStValue(static_cast<short>(stMsg.iParam0), static_cast<short>(stMsg.iParam1));
            break;
        case LOGIN_STATE_CHANGE:
            LogEvent(__LINE__, "登录状态改变 LOGIN_STATE_CHANGE");
            g_cStatusData.SetStValue(LOGIN_STATE, static_cast<short>(stMsg.iParam0));
            ResetSomeRunData();
            break;
        case MAKE_COMM_CONNECT_STATUS:
            LogEvent(__LINE__, "通讯连接状态 MAKE_COMM_CONNECT_STATUS");
            OnMakeCommConnectStatus(stMsg);
            break;
        case MSG_RUN_MODE_NOTIFY:
            LogEvent(__LINE__, "运行模式通知 MSG_RUN_MODE_NOTIFY");
            if (CRunControl* pRc = RunControl(iCode))
                pRc->DealRunModeNotify(stMsg.iParam0, stMsg.szParamData, stMsg.iParam1, 0);
            break;
        case MSG_WD_TICKET_INPUT_DETECT:
            LogEvent(__LINE__, "回收单元有票投入 MSG_WD_TICKET_INPUT_DETECT");
            OnWdTicketInputDetect();
            break;
        case MSG_ENTRYTPU_POLLCARD:
            LogEvent(__LINE__, "进站寻卡 MSG_ENTRYTPU_POLLCARD");
            m_TicketProcess.OnEntryTpuPollCard(stMsg);
            break;
        case MSG_EXITTPU_POLLCARD:
            LogEvent(__LINE__, "出站寻卡 MSG_EXITTPU_POLLCARD");
            m_TicketProcess.OnExitTpuPollCard(stMsg);
            break;
        case MSG_ENTRYTPU_NOTIFY_STATUS:
        case MSG_EXITTPU_NOTIFY_STATUS:
        case MSG_PCM_NOTIFY_STATUS:
            LogEvent(__LINE__, "设备状态通知 NOTIFY_STATUS");
            ModeManage.ParseAndChangeMode();
            break;
        case MSG_ENTRYTPU_CARD_OVER_ONE:
        case MSG_EXITTPU_CARD_OVER_ONE: {
            LogEvent(__LINE__, "多张卡 CARD_OVER_ONE");
            const bool bEntry = iCode == MSG_ENTRYTPU_CARD_OVER_ONE;
            g_TicketUi.DrawCardTxnPage(nullptr, 10, bEntry);
            g_TicketUi.DrawCardPage(AG_047, bEntry, 16, 4322);
            g_DioApp.ControlDirIndication(BIDIRECTIONAL_INDIRCATOR_RED);
            m_TicketProcess.ResetTimer(TIMER_RETURN_MAINPAGE);
            break;
        }
        case MSG_ENTRYTPU_INVALID_CARD:
        case MSG_EXITTPU_INVALID_CARD: {
            LogEvent(__LINE__, "无效卡 INVALID_CARD");
            const bool bEntry = iCode == MSG_ENTRYTPU_INVALID_CARD;
            g_TicketUi.DrawCardTxnPage(nullptr, bEntry ? 10 : 8, bEntry);
            g_TicketUi.DrawCardErrorPage(AG_050, bEntry, 4096, stMsg.iParam0, stMsg.szParamData);
            m_TicketProcess.AppLedAndSound(ALARMS_INVALID_CARD, bEntry);
            m_TicketProcess.ResetTimer(TIMER_RETURN_MAINPAGE);
            break;
        }
        case MSG_WD_POLLCARD:
            LogEvent(__LINE__, "回收单元寻卡 MSG_WD_POLLCARD");
            m_TicketProcess.OnWdPollCard(stMsg);
            break;
        case MSG_WD_NOTIFY_STATUS:
            LogEvent(__LINE__, "回收单元状态通知 MSG_WD_NOTIFY_STATUS");
            if (m_bRejectFlag)
                m_bRejectFlag = false;
            else
                ModeManage.ParseAndChangeMode();
            break;
        case MSG_WD_TICKET_ABSTRACT_END:
            LogEvent(__LINE__, "回收单元取票结束 MSG_WD_TICKET_ABSTRACT_END");
            m_bRejectFlag = true;
            break;
        case MSG_WD_TICKET_ENABLE_RW:
        case MSG_WD_TICKET_MAINTRANCE_OPEN:
        case MSG_WD_INSERT_DEVICEERROR:
        case MSG_PCM_SET_CDSL:
        case MSG_OPENDOOR_RESULT:
        case MSG_DIO_REPAIR_DOOR:
        case MSG_DIO_QUERY_BUTTON:
        case MSG_DIO_RESET_BUTTON:
        case MSG_CHECK_LOGIN_STATUS:
            g_LogOper.LogDebug(0, 0, "[%s][%d] 消息不处理 [%04X]", __FILE__, __LINE__, iCode);
            break;
        case MSG_BIZ_TICKETBOX_CHANGE_BEGIN:
            LogEvent(__LINE__, "票箱更换开始 MSG_BIZ_TICKETBOX_CHANGE_BEGIN");
            if (pCTicBoxChange != nullptr) pCTicBoxChange->m_bManualChange = true;
            m_bChangeBox = true;
            g_bFirstCheckFlag = true;
            m_TicketProcess.ResetTimer(TIMER_TICKETBOX_CHANGE);
            break;
        case MSG_BIZ_TICKETBOX_CHANGE_NOTIFY:
        case MSG_WD_TICKETBOX_CHANGE_NOTIFY:
            g_LogOper.LogDebug(0, 0, "[%s][%d] 票箱更换通知 m_bChangeBox = %s", __FILE__, __LINE__,
                               m_bChangeBox ? "true" : "false");
            if (m_bChangeBox) {
                if (pCTicBoxChange != nullptr) pCTicBoxChange->GetChangeBoxStatus(1);
                m_TicketProcess.ResetTimer(TIMER_TICKETBOX_CHANGE);
            }
            break;
        case MSG_BIZ_TICKETBOX_CHANGE_FINISH:
            LogEvent(__LINE__, "票箱更换结束 MSG_BIZ_TICKETBOX_CHANGE_FINISH");
            OnTicketBoxChangeFinish();
            m_bChangeBox = false;
            break;
        case MSG_PCM_PASSENGER_ENTRY:
            LogEvent(__LINE__, "乘客进站通过 MSG_PCM_PASSENGER_ENTRY");
            m_TicketProcess.OnPcmPassengerEntry(stMsg);
            break;
        case MSG_PCM_PASSENGER_EXIT:
            LogEvent(__LINE__, "乘客出站通过 MSG_PCM_PASSENGER_EXIT");
            m_TicketProcess.OnPcmPassengerExit(stMsg);
            break;
        case MSG_PCM_BREAK_ALARM:
            LogEvent(__LINE__, "闯入报警 MSG_PCM_BREAK_ALARM");
            m_TicketProcess.StopTimer(TIMER_RETURN_MAINPAGE);
            m_TicketProcess.OnPcmBreakAlarm(stMsg);
            break;
        case MSG_PCM_BREAK_CANCEL:
            LogEvent(__LINE__, "闯入报警取消 MSG_PCM_BREAK_CANCEL");
            m_TicketProcess.OnPcmBreakCancel(stMsg);
            break;
        case MSG_PCM_EMERGENCY_ALARM:
        case MSG_PCM_EMERGENCY_CANCEL: {
            const bool bAlarm = iCode == MSG_PCM_EMERGENCY_ALARM;
            LogEvent(__LINE__,
                     bAlarm ? "紧急报警 MSG_PCM_EMERGENCY_ALARM" : "紧急报警取消 MSG_PCM_EMERGENCY_CANCEL");
            g_DioApp.FasSignalFeedBack(bAlarm);
            ModeManage.ParseAndChangeMode();
            break;
        }
        case MSG_PCM_SET_NORMAL_CLOSE:
            LogEvent(__LINE__, "设置常闭 MSG_PCM_SET_NORMAL_CLOSE");
            {
                // The channel mode read decides the door command: both under the mode lock.
                const auto hold = CModeManage::Hold();
                if (g_cStatusData.GetStValue(STATE_CHANNELE_MODE) != 0)
                    g_PcmApp.SetNormalClose(false, true);
                else
                    g_PcmApp.SetNormalClose(true, true);
            }
            break;
        case MSG_PASS_NOTICKET:
            LogEvent(__LINE__, "无票通过 MSG_PASS_NOTICKET");
            m_TicketProcess.OnPcmPassNoTicket(stMsg);
            break;
        case MSG_PCM_DOOR_DIR_CHANGED:
            LogEvent(__LINE__, "扇门方向改变 MSG_PCM_DOOR_DIR_CHANGED");
            m_TicketProcess.OnPcmDoorDirChanged(stMsg);
            break;
        case MSG_DIO_NOTIFY_STATUS:
            LogEvent(__LINE__, "DIO状态通知 MSG_DIO_NOTIFY_STATUS");
            if (RepirStatusChange()) ModeManage.ParseAndChangeMode();
            g_DioApp.EnableWorkFlag();
            break;
        case MSG_TIMER_RETURN_MAINPAGE:
            LogEvent(__LINE__, "返回主页面 MSG_TIMER_RETURN_MAINPAGE");
            if (g_cInnerStatus.GetInnerValue(AIST_STATUS) != 0) m_TicketProcess.OnTimerReturnMainPage(stMsg);
            break;
        case MSG_TIMER_CHECK_STATUS_CHANGED:
            LogEvent(__LINE__, "状态检查 MSG_TIMER_CHECK_STATUS_CHANGED");
            OnTimerCheckStatus();
            break;
        case MSG_RETURN_TICKET_UI:
            LogEvent(__LINE__, "返回票务界面 MSG_RETURN_TICKET_UI");
            if (g_cStatusData.GetStValue(MAINTAIN_DOOR_SYNTHETIC_STATE) == 1) {
                g_TicketUi.Show();
                NotifyOperationMode(true);
                ModeManage.ParseAndChangeMode();
            }
            break;
        case MSG_UPDATE_DEVICE_ERROR_TB:
            LogEvent(__LINE__, "更新设备故障表 MSG_UPDATE_DEVICE_ERROR_TB");
            OnUpdateDeviceErrorTb(stMsg);
            break;
        case MSG_PARAM_MOVEMENT_FINISH:
            LogEvent(__LINE__, "参数移动完成 MSG_PARAM_MOVEMENT_FINISH");
            SynTpuParam();
            break;
        default:
            g_LogOper.LogDebug(0, 0, "未知消息 [%s] [%d]", __FILE__, __LINE__);
            break;
    }
}

void CTicketBiz::SynTpuParam() {
    // The values of the readers' start-up: the side's own place, antenna 1, the business date.
    char szBizDate[9] = {0};
    memcpy(szBizDate, g_DataProcess.m_szBizDate, strnlen(g_DataProcess.m_szBizDate, sizeof szBizDate - 1));

    const struct {
        CTpuApp* pApp;
        READER_TYPE emType;
        unsigned char ucPlace;
        const char* pszFailure;
    } sides[] = {
        {&g_EntryTpuApp, READER_TYPE_1, kEntryPlace,
         "[%s][%s]-[%d] Syn Entry Tpu Param By Compare Version failed"},
        {&g_ExitTpuApp, READER_TYPE_2, kExitPlace,
         "[%s][%s]-[%d] Syn Exit Tpu Param By Compare Version failed"},
    };
    for (const auto& side : sides) {
        if (!side.pApp->CheckInitSucess()) continue;
        // Without a reader business object (none configured) the resync cannot run: a failure.
        const int iRet = pstTpuBiz != nullptr
                             ? pstTpuBiz->TpuStartupSequence(side.emType, side.pApp, side.ucPlace,
                                                             kAntennaConfig, szBizDate)
                             : -1;
        if (iRet != 0) g_LogOper.LogError(0, 0, side.pszFailure, __FILE__, __FUNCTION__, __LINE__);
    }

    g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 0);
    // Calculated after the messages already queued.
    m_InnerComm.RequestModeProcess();
}

void CTicketBiz::SetIsTestProcess(bool bTest) { m_isTestFlag = bTest; }

bool CTicketBiz::GetIsTestProcess() { return m_isTestFlag; }

int CTicketBiz::ResetSomeRunData() {
    for (int iCode : {TEST_MODE, DI_TEST_STATE, WD_TEST_STATE, TEST_TICKET_COUNT})
        g_cInnerStatus.SetInnerValue(iCode, 0);
    return 1;
}

int CTicketBiz::OnInitlizeDone() {
    unsigned int uiDirection = 0;
    if (g_SpecParam.GetSpecParamValue(AG_TYPE_SETUP, &uiDirection) == 0)
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, static_cast<short>(uiDirection));
    else  // the direction stays as it was rather than becoming an arbitrary one
        g_LogOper.LogError(0, 0, "[%s][%d] 获取通道方向参数[%d]失败", __FILE__, __LINE__, AG_TYPE_SETUP);
    g_DioApp.EnableWorkFlag();
    return 1;
}

int CTicketBiz::OnWdTicketInputDetect() {
    const int iTestState = g_cInnerStatus.GetInnerValue(WD_TEST_STATE);
    const int iTicketCount = g_cInnerStatus.GetInnerValue(TEST_TICKET_COUNT);
    g_bFoundTicket = true;
    switch (iTestState) {
        case 0: {
            const int iService = g_cStatusData.GetStValue(SERVICE_STATE);
            if (iService == SERVICE_STATE_DEVICE_NORMAL || iService == SERVICE_STATE_DEVICE_WARNING) {
                g_LogOper.LogInfo(0, 0, "%s.%s-[%d] 回收单元检测到有卡投入", "CTicketBiz", __FUNCTION__,
                                  __LINE__);
                if (!g_ExitTpuApp.CheckBusnessSignFlag()) m_TicketProcess.ResetTimer(TIMER_WD_TICKET_REJECT);
            }
            break;
        }
        case 3:
        case 4:
        case 5:
        case 6:
            g_cInnerStatus.SetInnerValue(TEST_TICKET_COUNT, iTicketCount + 1);
            break;
        default:
            break;
    }
    return 1;
}

bool CTicketBiz::RepirStatusChange() {
    bool bChanged = false;
    const bool bDoorOpen = g_DioApp.ParseDiStatus(&bChanged);
    if (!bChanged) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 维修/乘客的模式未切换，不需要进行切换或者模式计算", __FILE__,
                           __LINE__);
        return false;
    }
    if (g_cStatusData.GetStValue(LOGIN_STATE) == 0) return false;
    if (bDoorOpen) {
        g_DioApp.CloseLamp(RED);
        g_DioApp.CloseLamp(BLUE);
        if (NotifyOperationMode(false)) g_TicketUi.Hide();
        OnTicketBoxChangeBegin();
        if (pCTicBoxChange != nullptr) pCTicBoxChange->AutoJudgeBoxChange(g_stTicBoxInfo, 0);
    } else {
        g_TicketUi.Show();
        NotifyOperationMode(true);
        g_PcmApp.InitDoorUnit();
        g_cInnerStatus.SetInnerValue(WD_TEST_STATE, 0);
        OnTicketBoxChangeFinish();
    }
    return true;
}

int CTicketBiz::OnTicketBoxChangeBegin() {
    g_LogOper.LogDebug(0, 0, "[%s][%d] 票箱更换开始，操作员 '%8s'", __FILE__, __LINE__, g_szOperatorId);
    if (pCTicBoxChange != nullptr) pCTicBoxChange->BoxChangeBegin(g_szOperatorId);
    return 0;
}

int CTicketBiz::OnTicketBoxChangeFinish() {
    g_LogOper.LogDebug(0, 0, "[%s][%d] 票箱更换结束，操作员 '%8s' m_bChangeBox = %s", __FILE__, __LINE__,
                       g_szOperatorId, m_bChangeBox ? "true" : "false");
    if (pCTicBoxChange != nullptr) {
        pCTicBoxChange->SetOperatorId(g_szOperatorId);
        pCTicBoxChange->BoxChangeFinish();
    }
    return 0;
}

bool CTicketBiz::NotifyOperationMode(bool) { return true; }

int CTicketBiz::OnTimerCheckStatus() { return 1; }

int CTicketBiz::OnMakeCommConnectStatus(ST_INNER_COMM_MSG) { return 1; }

int CTicketBiz::OnUpdateDeviceErrorTb(ST_INNER_COMM_MSG) { return 1; }
