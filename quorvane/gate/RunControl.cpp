/*
 * Holds the run-control defaults for the equipment family and for the gate. Mode events and
 * operating commands are turned into calls to virtual handlers, and each handler here only logs a
 * receipt line and returns 0. CRunControlAg handles the gate's own codes first and passes every
 * other code to the CRunControl switch. Because all handlers are virtual, an override in a
 * subclass runs whichever switch calls it. Both classes register with the factory at the end of
 * the file.
 */
#include "RunControl.h"

#include "LogOper.h"

// Starts null. Nothing in this file assigns it; code that reads it has to cope with the null.
CRunControl* pRunControl = nullptr;

// One line at a level, "[file][line]" first; nothing without a log.
#define RC_LOG(level, ...)                                    \
    do {                                                      \
        if (m_pLogOper) m_pLogOper->level(0, 0, __VA_ARGS__); \
    } while (0)
// The text is pasted after "[%s][%d]" at compile time, so it must be a string literal, and
// __LINE__ is the line where the macro is used.
#define RC_RECEIPT(text) RC_LOG(LogInfo, "[%s][%d]" text, __FILE__, __LINE__)

// ---- CRunControl ---------------------------------------------------------------------------------

CRunControl::CRunControl(CLogOper* pLogOper) : m_pLogOper(pLogOper) {}

CRunControl::~CRunControl() = default;

// Only the normal, closed and 24-hour modes are handled. Any other value is ignored without a log
// line.
void CRunControl::DealRunMode(int iRunMode, int iOperSource) {
    switch (iRunMode) {
        case EVENT_ID_NORMAL_MODE:
            NormalMode(iOperSource);
            break;
        case EVENT_ID_CLOSED_MODE:
            CloseService(iOperSource);
            break;
        case EVENT_ID_24_HOUR:
            Hours24Mode(iOperSource);
            break;
        default:
            break;
    }
}

// The base class ignores run-mode notices for other stations entirely.
void CRunControl::DealRunModeNotify(int, unsigned char*, int, int) {}

void CRunControl::DealRunControlCmd(int iRunCmd, int) {
    RC_LOG(LogWarn, "[%s][%d]收到控制命令，命令代码为 [ %4x ] ", __FILE__, __LINE__, iRunCmd);
    // Every handler below gets SC_SHUT_DOWN, whatever source the caller passed in.
    const int iSource = SC_SHUT_DOWN;
    switch (iRunCmd) {
        // ShutDown takes no source, so none is passed on.
        case SHUT_DOWN:
            ShutDown();
            break;
        case RESTART:
            Restart(iSource);
            break;
        case RUN_START:
            RunStart(iSource);
            break;
        case RUN_END:
            RunEnd(iSource);
            break;
        case UNWAKE_MODE:
            Sleep(iSource);
            break;
        case WAKE_ON_LAN:
            WakeUp(iSource);
            break;
        case START_SERVICE:
            ServiceStart(iSource);
            break;
        case PAUSE_SERVICE:
            ServicePause(iSource);
            break;
        case DEGRADE_RUN_OPEN:
            DownLevelOpen(iSource);
            break;
        case DEGRADE_RUN_CLOSE:
            DownLevelClose(iSource);
            break;
        case RESUME_NORMAL_MODE:
            RecoveryNormalMode(iSource);
            break;
        // Codes the gate does not implement, such as the cash or ticket-selling modes, end up here
        // and are only logged.
        default:
            RC_LOG(LogInfo, "[%s][%d]提示： 收到[ 未知 ]控制命令，命令代码为[ %4x ]", __FILE__, __LINE__,
                   iRunCmd);
            break;
    }
}

bool CRunControl::CloseOtherProc(int) { return true; }
int CRunControl::SwitchBizDate(int, bool) { return 0; }
bool CRunControl::IsRuningTime(int, bool) { return true; }
int CRunControl::RunStart(int) { return 0; }
int CRunControl::RunEnd(int) { return 0; }

int CRunControl::ShutDown() {
    RC_RECEIPT("[控制模块]收到[关机命令]消息。");
    return 0;
}
int CRunControl::NormalMode(int) {
    RC_RECEIPT("[控制模块]收到[正常模式]消息。");
    return 0;
}
int CRunControl::Hours24Mode(int) {
    RC_RECEIPT("[控制模块]收到[24小时模式]消息。");
    return 0;
}
int CRunControl::CloseService(int) {
    RC_RECEIPT("[控制模块]收到[关闭服务]消息。");
    return 0;
}
int CRunControl::Restart(int) {
    RC_RECEIPT("[控制模块]收到[重启]消息。");
    return 0;
}
int CRunControl::Sleep(int) {
    RC_RECEIPT("[控制模块]收到[休眠]控制命令。");
    return 0;
}
int CRunControl::WakeUp(int) {
    RC_RECEIPT("[控制模块]收到[远程唤醒]控制命令。");
    return 0;
}
int CRunControl::ServiceStart(int) {
    RC_RECEIPT("[控制模块]收到[开始服务]控制命令。");
    return 0;
}
int CRunControl::ServicePause(int) {
    RC_RECEIPT("[控制模块]收到[暂停服务]控制命令。");
    return 0;
}
int CRunControl::DownLevelOpen(int) {
    RC_RECEIPT("[控制模块]收到[降级模式开]控制命令。");
    return 0;
}
int CRunControl::DownLevelClose(int) {
    RC_RECEIPT("[控制模块]收到[降级模式关]控制命令。");
    return 0;
}
int CRunControl::RecoveryNormalMode(int) {
    RC_RECEIPT("[控制模块]收到[正常服务]控制命令。");
    return 0;
}

// ---- CRunControlAg -------------------------------------------------------------------------------

CRunControlAg::CRunControlAg(CLogOper* pLogOper) : CRunControl(pLogOper) {}

CRunControlAg::~CRunControlAg() = default;

// The gate modes are tried first. The normal, closed and 24-hour modes fall through to the base
// switch, and so does any unknown value, which the base switch then drops.
void CRunControlAg::DealRunMode(int iRunMode, int iOperSource) {
    switch (iRunMode) {
        case EVENT_ID_EMERGENCY:
            EmergencyMode(iOperSource);
            break;
        case EVENT_ID_TRAIN_FAULT:
            TrainFaultMode(iOperSource);
            break;
        case EVENT_ID_CHECK_FREE_ENTRY:
            FreeEntry(iOperSource);
            break;
        case EVENT_ID_NORMAL_CHECK_FREE_TIME:
            FreeTimeMode(iOperSource);
            break;
        case EVENT_ID_NORMAL_CHECK_FREE_DATE:
            FreeDateMode(iOperSource);
            break;
        case EVENT_ID_NORMAL_CHECK_FREE_FARE:
            FreeFainMode(iOperSource);
            break;
        case EVENT_ID_CHECK_FREE_EXIT:
            FreeEntryExit(iOperSource);
            break;
        default:
            CRunControl::DealRunMode(iRunMode, iOperSource);
            break;
    }
}

void CRunControlAg::DealRunModeNotify(int, unsigned char*, int, int) {}

// For 0x201 to 0x205 the caller's source is passed on and nothing is logged. Every other code goes
// to the base switch, which logs it at warning level and replaces the source with SC_SHUT_DOWN.
void CRunControlAg::DealRunControlCmd(int iRunCmd, int iOperSource) {
    switch (iRunCmd) {
        case ENTRY_WAY:
            EntryStation(iOperSource);
            break;
        case EXIT_WAY:
            ExitStation(iOperSource);
            break;
        case DOUBLE_WAY:
            DubleAg(iOperSource);
            break;
        case GATE_ALWAYS_ON:
            GateOpenAllWays(iOperSource);
            break;
        case GATE_NORMALLY_CLOSE:
            GatecloseAllWays(iOperSource);
            break;
        default:
            CRunControl::DealRunControlCmd(iRunCmd, iOperSource);
            break;
    }
}

int CRunControlAg::TrainFaultMode(int) {
    RC_RECEIPT("[控制模块]收到[列车故障]消息。");
    return 0;
}
int CRunControlAg::FreeTimeMode(int) {
    RC_RECEIPT("[控制模块]收到[时间免检]消息。");
    return 0;
}
int CRunControlAg::FreeDateMode(int) {
    RC_RECEIPT("[控制模块]收到[日期免检]消息。");
    return 0;
}
int CRunControlAg::FreeFainMode(int) {
    RC_RECEIPT("[控制模块]收到[车费免检]消息。");
    return 0;
}
int CRunControlAg::FreeEntryExit(int) {
    RC_RECEIPT("[控制模块]收到[进出站次序免检]消息。");
    return 0;
}
int CRunControlAg::FreeEntry(int) {
    RC_RECEIPT("[控制模块]收到[进站免检]消息。");
    return 0;
}
int CRunControlAg::EmergencyMode(int) {
    RC_RECEIPT("[控制模块]收到[紧急放行模式]消息。");
    return 0;
}
int CRunControlAg::EntryStation(int) { return 0; }
int CRunControlAg::ExitStation(int) { return 0; }
int CRunControlAg::DubleAg(int) { return 0; }
int CRunControlAg::GateOpenAllWays(int) { return 0; }
int CRunControlAg::GatecloseAllWays(int) { return 0; }

// The quoted name is the key that a factory lookup must use.
// CRunControlFactory::Instance().CreateObject with "CRunControlAg" builds the gate defaults.
QV_REGISTER_CLASS(CRunControlFactory, CRunControl, "CRunControl");
QV_REGISTER_CLASS(CRunControlFactory, CRunControlAg, "CRunControlAg");
