#include "StartUp.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "BaseRecord.h"
#include "BizDataGen.h"
#include "CloudAGService.h"
#include "DataProcess.h"
#include "DevStartup.h"
#include "DioApp.h"
#include "EnvParamAnalysis.h"
#include "ErrorCode.h"
#include "ParamAnalysis.h"
#include "ParamDownloadGz.h"
#include "Exchange.h"
#include "Execute.h"
#include "InnerComm.h"
#include "InnerStatus.h"
#include "IpcMsgFunc.h"
#include "ModeManage.h"
#include "PcmApp.h"
#include "QRCodeVur.h"
#include "QRSJTResultProcess.h"
#include "QRSjtHandler.h"
#include "Platform.h"
#include "ProcessGlobals.h"
#include "PubOperLog.h"
#include "RunControl.h"
#include "SleLightSoundParamAnalysis.h"
#include "SleProcessCfg.h"
#include "SocketProxy.h"
#include "SpecParamAnalysis.h"
#include "StanderParamAnalysis.h"
#include "StatusData.h"
#include "SyncClockBase.h"
#include "TicketBiz.h"
#include "TicketShare.h"
#include "EntryQRCodeApp.h"
#include "EntryTpuApp.h"
#include "ExitQRCodeApp.h"
#include "ExitTpuApp.h"
#include "TpuBiz.h"

CSyncClockBase* pstCSyncClockBase = nullptr;

// ---- orderly exit ------------------------------------------------------------------------------

namespace {

volatile sig_atomic_t g_iTermSignal = 0;  // set by the SIGTERM handler, nothing else
std::atomic<bool> g_bExitRequested{false};
std::atomic<int> g_iExitStatus{0};
pthread_t g_MainThread;
constexpr int kTermStatus = 128 + SIGTERM;

// Only async-signal-safe work: the flag, every wait for another process's answer cut and the door
// unit's exchanges cut (the main thread may be in one during start-up, the other threads at any time),
// so that the stop ends within seconds whatever the peers and the devices do.
void OnTermSignal(int) {
    g_iTermSignal = 1;
    VurShmCutAnswerWaits();
    CPcmApp::CutDoorExchanges();
}

// platform::ExitProcess: on the main thread the process ends here; on another thread (a run-control
// restart on the business or exchange thread) the main loop is asked to leave and the call returns.
void OnExitProcess(int iStatus) {
    if (!pthread_equal(pthread_self(), g_MainThread)) {
        RequestProcessExit(iStatus);
        return;
    }
    StopProcessThreads();
    exit(iStatus);
}

}  // namespace

void RequestProcessExit(int iStatus) {
    bool bFirst = false;
    if (g_bExitRequested.compare_exchange_strong(bFirst, true)) g_iExitStatus = iStatus;
}

bool ProcessExitRequested() {
    if (g_iTermSignal) RequestProcessExit(kTermStatus);
    return g_bExitRequested.load();
}

void ForgetProcessExitRequest() {
    g_iTermSignal = 0;
    g_iExitStatus = 0;
    g_bExitRequested = false;
}

int ProcessExitStatus() {
    ProcessExitRequested();
    return g_iExitStatus.load();
}

void InstallProcessExit() {
    g_MainThread = pthread_self();
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnTermSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    platform::SetExitInterceptor(OnExitProcess);
    // Registered before start-up registers its own stop handlers, so it runs after them and before
    // any process-wide object is destroyed: the safety net of an exit() that came another way.
    atexit([] { StopProcessThreads(); });
}

void StopProcessThreads() {
    // No request from the other processes is dispatched from here on.
    espStopSocketProxy();
    VurShmClose();
    // No card or code is found from here on: both readers and both scanners stop at once and stay
    // unarmed, then what they already had under way (a card a reader may have charged, a code being
    // handed over) reaches the business queue, bounded by the reader link's answer wait, while the
    // business thread still serves it; only then do their threads and links go.
    CModeManage::StopReading();
    if (!CModeManage::WaitReadingEnded())
        g_LogOper.LogError(0, 0, "[%s][%d] readers stopping with a transaction still under way", __FILE__, __LINE__);
    for (CQRCodeApp* pScanner : {static_cast<CQRCodeApp*>(&g_EntryQRCodeApp), static_cast<CQRCodeApp*>(&g_ExitQRCodeApp)})
        if (CQRCodeVur* pUnit = pScanner->QRUnit()) pUnit->StopThread();
    g_EntryTpuApp.StopUnitThreads();
    g_ExitTpuApp.StopUnitThreads();
    g_PcmApp.StopDoorThreads();
    g_TicketShare.Stop();
    if (CQRSjtHandler* pHandler = g_cloudAgService.pSjtHanlder)
        if (pHandler->pResultProcess) pHandler->pResultProcess->StopThreads();
    // Last: the business thread and the worker (the readers and scanners held unarmed first, so that
    // the transaction that ends arms nothing); what the ticket process keeps is written out after.
    g_TicketBiz.StopThread();
}

namespace {

const char* const kLogIni = "/data/Afc/Config/SLELog.ini";

std::string Afc(const char* psz) { return platform::DataPath(psz); }

}  // namespace

void SetupGlobleVars() {
    g_iModuleVersion = 834;
    g_IsTestProcess = false;
    g_DoorUnitType = 0;
    g_IsAutoParamUpdate = true;
    g_IsSyncDeviceStatus = true;
    g_IsHeartbeat = true;
    g_IsSyncFlowData = true;
    g_cloudAgService.g_IsSupportQRCode = false;
    if (g_cloudAgService.g_IsSupportQRCode) g_iModuleVersion = 834 + 70;
}

void InitLoger() {
    struct Binding {
        CLogOper* pLog;
        const char* pszCategory;
    };
    const Binding bindings[] = {
        {&g_LogOper, "quorvane"},         {&g_LogQRCodeDev1, "QRCodeEntry"}, {&g_LogQRCodeDev2, "QRCodeExit"},
        {&g_LogTpuUnit1, "TpuUnit1"},     {&g_LogTpuUnit2, "TpuUnit2"},
    };
    const std::string ini = Afc(kLogIni);
    platform::MakeDirs(Afc("/data/Afc/Log"));
    platform::ExportDataRoot();  // the log configuration names its files under ${AFC_ROOT}
    for (const auto& b : bindings) {
        const std::string file = Afc("/data/Afc/Log/") + b.pszCategory + ".log";
        b.pLog->SetConfigureFile(ini.c_str(), b.pszCategory, file.c_str(), 10485760, 10, "DEBUG");
        b.pLog->InitLogInstance(ini.c_str(), b.pszCategory);
    }
    static const char* const kBanner[] = {
        "",
        "*************************************************************",
        "*************************************************************",
        "*                                                           *",
        "*                 Quorvane Proc Startup                    *",
        "*                                                           *",
        "*************************************************************",
        "*************************************************************",
        "",
    };
    CLogOper* const banner[] = {&g_LogOper,       &g_LogOperEn,    &g_LogQRCodeDev1, &g_LogQRCodeDev2, &g_LogTpuUnit1,
                                &g_LogTpuUnit2,   &g_CoreBiz,      &g_EntryBiz,      &g_ExitBiz};
    for (CLogOper* pLog : banner)
        for (const char* pszLine : kBanner) pLog->LogDebug(0, 0, "%s", pszLine);
    g_LogOperEn.LogDebug("[%s][%d]Init quorvane log :success!", __FILE__, __LINE__);
}

int InitDataBase(char* pszPath) { return g_cPubSleDb.InitDb(pszPath, true, false); }

bool LokiInterfaceInit() {
    g_SleProcessCfg.init();
    char szClass[128];

    char szRunControlClass[128];
    memset(szRunControlClass, 0, sizeof szRunControlClass);
    g_SleProcessCfg.getInterface("CRunControl", szRunControlClass);
    if (szRunControlClass[0])
        pRunControl = CRunControlFactory::Instance().CreateObject(&g_LogOper, szRunControlClass, &g_LogOper);

    memset(szClass, 0, sizeof szClass);
    g_SleProcessCfg.getInterface("CBizDataGen", szClass);
    if (szClass[0])
        pstBizDataGen = CBizDataGenFactory::Instance().CreateObject(&g_LogOper, szClass, &g_LogOper, &g_cPubSleDb,
                                                                    &g_SpecParam);

    memset(szClass, 0, sizeof szClass);
    g_SleProcessCfg.getInterface("CSyncClockBase", szClass);
    if (szClass[0]) {
        pstCSyncClockBase = CSyncClockFactory::Instance().CreateObject(
            &g_LogOper, szClass, &g_LogOper, &g_PubOperLog, &g_StanderPara, &g_SpecParam, &g_EnvParaAnalysis,
            &g_CErrorCode, &g_IpcMsgFunc, &g_cStatusData);
        if (pstCSyncClockBase) pstCSyncClockBase->Init();
    }

    // Nothing can follow the operating window without run control: say so plainly. The other two
    // objects are optional here; their callers check for them.
    if (!pRunControl)
        g_LogOper.LogError(0, 0, "[%s][%d]run control not created (interface CRunControl, class [%s]): the "
                                 "operating window is taken as closed",
                           __FILE__, __LINE__, szRunControlClass);
    if (!pstBizDataGen)
        g_LogOper.LogWarn(0, 0, "[%s][%d]business data generator not created (interface CBizDataGen)", __FILE__,
                          __LINE__);
    if (!pstCSyncClockBase)
        g_LogOper.LogWarn(0, 0, "[%s][%d]clock synchronisation not created (interface CSyncClockBase)", __FILE__,
                          __LINE__);
    return true;
}

bool ModuleStartUp() {
    g_stAgStatus.stModule.bSleSystemInitDone = false;
    g_stAgStatus.iTodayEnterNum = 0;
    g_stAgStatus.iTodayExitNum = 0;
    g_LogOper.LogDebug(0, 0, "[%s][%d]\t[模块启动] 开始启动OPER进程！", __FILE__, __LINE__);
    g_stAgStatus.stModule.bOperInitDone = true;
    g_LogOper.LogDebug(0, 0, "[%s][%d]\t[启动完成] 启动sleoper完成！", __FILE__, __LINE__);
    g_LogOper.LogDebug(0, 0, "[%s][%d] [启动完成] 启动OPER完成！", __FILE__, __LINE__);
    if (g_stAgStatus.stModule.bOperInitDone) g_stAgStatus.stModule.bSleSystemInitDone = true;
    return g_stAgStatus.stModule.bSleSystemInitDone;
}

bool SystemWorkBegin() {
    VurShmMsgStruct* pAck = nullptr;
    const bool bOk = MsgSendEnq(MODULE_OPERATOR, MSG_MODULE_WORK_BEGIN, 0, 0, 0, 0, 0, 0, 0, nullptr, &pAck);
    g_LogOper.LogInfo(0, 0, "[%s][%d][控制模块]发送消息到[维修界面]的[开始工作]消息[%s]。", __FILE__, __LINE__,
                      bOk ? "成功" : "失败");
    VurShmFree(&pAck);
    return true;
}

namespace {

// Binds a process-wide endpoint to its marker file. -1 only when the key exists but binding fails.
int BindInnerQueue(CInnerComm& comm, const char* pszMarker, const char* pszFailure) {
    int iKey = comm.GetKey(pszMarker);
    if (iKey <= 0) {
        g_LogOper.LogError(0, 0, "[%s][%d]marker file %s unusable, queue not bound", __FILE__, __LINE__, pszMarker);
        return 0;
    }
    if (comm.Init(iKey, 0) != 0) {
        g_LogOper.LogDebug(0, 0, "%s", pszFailure);
        return -1;
    }
    return 0;
}

// Starts one reader front end and sets its status: 1 when it failed, 0 when it started.
template <class TReaderApp>
void StartReader(TReaderApp& app, int iType, SLE_ALL_STATE_ID emState, const char* pszResult, const char* pszFailed,
                 const char* pszOk) {
    const int iRet = app.Init(iType, 0);
    g_LogOper.LogDebug(0, 0, pszResult, __FILE__, __LINE__, iRet);
    g_cStatusData.SetStValue(emState, iRet != 0 ? 1 : 0);
    g_LogOper.LogDebug(0, 0, iRet != 0 ? pszFailed : pszOk, __FILE__, __LINE__);
}

void RecordStartFault(unsigned uiCode, const char* pszText) {
    g_CErrorCode.InsertIntoDeviceFault(uiCode, "000000", pszText, nullptr);
}

// Whoever starts the gate by hand sees on standard error what the log alone would hide: each folder
// under the root that the process cannot write (start-up goes on: without its database the gate
// pauses), and the cause of a start-up that ends.
void ReportUnwritableFolders() {
    const struct {
        const char* pszKind;
        const char* pszPath;
        bool bCreate;  // the process's own folders are made when missing; the data folder is not
    } folders[] = {{"log", "/data/Afc/Log", true}, {"data", "/data/Afc/Data", false}, {"run", "/data/Afc/Run", true}};
    for (const auto& f : folders) {
        const std::string path = Afc(f.pszPath);
        if (f.bCreate) platform::MakeDirs(path);
        const int iErr = platform::FolderWritable(path);
        if (iErr == 0) continue;
        fprintf(stderr, "quorvane: cannot write the %s folder %s (%s); start-up goes on\n", f.pszKind, path.c_str(),
                strerror(iErr));
        g_LogOper.LogError(0, 0, "[%s][%d]cannot write the %s folder %s (%s)", __FILE__, __LINE__, f.pszKind,
                           path.c_str(), strerror(iErr));
    }
}

// An exit asked for during start-up (SIGTERM; platform::ExitProcess on another thread): the steps
// left are not run and the process ends in order with the exit's status.
bool StartUpCut(const char* pszNext) {
    if (!ProcessExitRequested()) return false;
    g_LogOper.LogInfo(0, 0, "[%s][%d]start-up left before %s: exit status %d", __FILE__, __LINE__, pszNext,
                      ProcessExitStatus());
    return true;
}

int EndStartUp(const char* pszCause, const std::string& strDetail = std::string()) {
    fprintf(stderr, "quorvane: start-up ended: %s%s%s%s\n", pszCause, strDetail.empty() ? "" : " (",
            strDetail.c_str(), strDetail.empty() ? "" : ")");
    return -1;
}

}  // namespace

int QuorvaneStartUp() {
    // 1. switches
    SetupGlobleVars();
    g_cRunMode = 0;
    g_SlePublicStatus.ConnectState = 0;

    // 2-4. logs, database, signals
    InitLoger();
    ReportUnwritableFolders();
    std::string db = Afc("/data/Afc/Data/sledb.db");
    InitDataBase(db.data());
    signal(SIGPIPE, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    // A parameter install cut off by the end of the process is settled before any file is read.
    RecoverParamInstall(&g_LogOper);

    // The process objects log to the process log and write to the process database.
    g_SpecParam.SetLog(&g_LogOper);
    g_LightSoundParam.SetLog(&g_LogOper);
    g_EnvParaAnalysis.SetLog(&g_LogOper);
    g_EnvParaAnalysis.SetDb(&g_cPubSleDb);
    g_StanderPara.SetLog(&g_LogOper);
    g_StanderPara.SetDb(&g_cPubSleDb);

    if (StartUpCut("the parameters")) return -1;
    // 5-6. standard, light and sound parameters
    if (g_StanderPara.ParseStanderParam(6) != 0)
        g_LogOper.LogError(0, 0, "[%s][%d]获取ParseStanderParam参数错误！", __FILE__, __LINE__);
    std::string light = Afc("/data/Afc/Config/SoundLightParam/AfcLightParam.xml");
    std::string sound = Afc("/data/Afc/Config/SoundLightParam/AfcSoundParam.xml");
    if (!g_LightSoundParam.ParseLightParam(light.data()))
        g_LogOper.LogError(0, 0, "[%s][%d]获取ParseLightParam参数错误！", __FILE__, __LINE__);
    if (!g_LightSoundParam.ParseSoundParam(sound.data()))
        g_LogOper.LogError(0, 0, "[%s][%d]获取ParseSoundParam参数错误！", __FILE__, __LINE__);

    if (StartUpCut("the device parameters")) return -1;
    // 7. device-specific parameters: nothing works without them
    const std::string spec = Afc("/data/Afc/Config/SleSpec.xml");
    if (g_SpecParam.ParseSpecParam(spec.c_str()) != 0) {
        g_LogOper.LogError(0, 0, "[%s][%d]获取spec参数错误！", __FILE__, __LINE__);
        RecordStartFault(EC_CORE_DEV_CON_ANA_ERR, "获取spec参数错误");
        return EndStartUp("获取spec参数错误", spec);
    }

    // 8. device type, device code, station code
    unsigned int uiDeviceType = 1;
    char szDeviceCode[20] = {0};
    char szStationCode[10] = {0};
    if (g_SpecParam.GetSpecParamValue(DEVICE_TYPE, &uiDeviceType) != 0) {
        uiDeviceType = 1;
        g_LogOper.LogError(0, 0, "[%s][%d]获取设备类型参数失败,使用默认值！", __FILE__, __LINE__);
    }
    if (g_SpecParam.GetSpecParamValue(DEVICE_CODE, szDeviceCode, sizeof szDeviceCode) != 0)
        g_LogOper.LogError(0, 0, "[%s][%d]获取设备ID参数失败,使用默认值！", __FILE__, __LINE__);
    if (g_SpecParam.GetSpecParamValue(STATION_CODE, szStationCode, sizeof szStationCode) != 0)
        g_LogOper.LogError(0, 0, "[%s][%d]获取设备ID参数失败,使用默认值！", __FILE__, __LINE__);
    g_iDeviceType = static_cast<int>(uiDeviceType);
    g_LogOper.LogDebug(0, 0, "[%s][%d]设备类型为%d [1 Tvm 2 Agm 3 Eqm]！", __FILE__, __LINE__, g_iDeviceType);
    g_LogOper.LogDebug(0, 0, "[%s][%d]设备ID为%s！", __FILE__, __LINE__, szDeviceCode);
    g_LogOper.LogDebug(0, 0, "[%s][%d]线路ID为%s！", __FILE__, __LINE__, szStationCode);

    if (StartUpCut("the environment parameters")) return -1;
    // 9-10. environment parameters, process configuration
    g_EnvParaAnalysis.ParseEnvParam();
    g_LogOper.LogDebug(0, 0, "[%s] [%d] 初始化乘客界面OK", __FILE__, __LINE__);
    g_cStatusData.SetStValue(MAINTAIN_DOOR_SYNTHETIC_STATE, 1);
    g_SleProcessCfg.init();

    if (StartUpCut("the device start-up objects")) return -1;
    // 11. device start-up objects
    InitDevAtStartup(&g_LogOper, &g_cPubSleDb, &g_SleProcessCfg);
    cDevStartup.CreateInstanceParamAnalysis();
    if (pstParamAnalysis) {
        pstParamAnalysis->ParseParam(PROCESS_ID_QUORVANE);
        std::string product = Afc("/data/Afc/Config/ProductInfoConfig.xml");
        pstParamAnalysis->ParseParam_ProductConfigToXmlFile(product.data());
    } else {
        g_LogOper.LogError(0, 0, "[%s][%d]parameter analysis not created (interface CParamAnalysis)", __FILE__,
                           __LINE__);
    }
    cSleCoreBiz.InitSleCoreBiz(&g_CoreBiz, &g_cPubSleDb, &g_SleProcessCfg);
    cSleCoreBiz.CreateInstanceSleDataSaveProcessor();

    if (StartUpCut("the objects by class name")) return -1;
    // 12-13. objects by class name, fault recorder
    LokiInterfaceInit();
    g_CErrorCode.SleErrorCodeConfig(g_iDeviceType, szDeviceCode, szStationCode);

    if (StartUpCut("the message exchange")) return -1;
    // 14. message exchange
    if (!VurShmInit(MODULE_CORE, Execute, g_arrSleModuleId, 8)) {
        g_LogOper.LogError(0, 0, "[%s][%d]打开进程间消息失败!", __FILE__, __LINE__);
        RecordStartFault(EC_CORE_PROCESS_COMM_FAIL, "打开进程间消息失败");
    } else {
        g_LogOper.LogDebug(0, 0, "[%s][%d]打开进程间消息成功!", __FILE__, __LINE__);
        espSetSocketProxyLog(&g_LogOper);  // the server's failures in the gate's log too
        InitSocketProxy(MODULE_CORE, MODULE_CORE, nullptr, 8001);
    }

    if (StartUpCut("the internal queues")) return -1;
    // 15-16. internal queues of the ticket business and the ticket share
    if (BindInnerQueue(g_InnerBizComm, INNER_COMM_MARKER_BIZ, "g_InnerBizComm 关联消息队列失败") != 0)
        return EndStartUp("g_InnerBizComm 关联消息队列失败", Afc(INNER_COMM_MARKER_BIZ));
    if (BindInnerQueue(g_InnerShareComm, INNER_COMM_MARKER_SHARE, "g_InnerShareComm 关联消息队列失败") != 0)
        return EndStartUp("g_InnerShareComm 关联消息队列失败", Afc(INNER_COMM_MARKER_SHARE));

    if (StartUpCut("the business data")) return -1;
    // 17. business data
    g_DataProcess.InitDataBase(&g_cPubSleDb);
    g_DataProcess.MakeSureBaseRecord();
    CBaseRecord stBaseRecord;
    stBaseRecord.Init();
    g_DataProcess.LoadFromDb();

    // 18. status table
    unsigned int uiPhysicalType = 0;
    if (g_SpecParam.GetSpecParamValue(AG_PHYSICAL_TYPE, &uiPhysicalType) != 0) uiPhysicalType = 0;
    g_cStatusData.cStatusDataInit(AGM_DEVICE, static_cast<int>(uiPhysicalType));
    g_cStatusData.SetStValue(CONNECT_STATE, 0);
    g_cStatusData.SetStValue(CONNECT_STATE, 1);
    unsigned int uiGateType = 0;
    if (g_SpecParam.GetSpecParamValue(AG_TYPE_SETUP, &uiGateType) != 0) uiGateType = 0;
    g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, static_cast<short>(uiGateType));

    if (StartUpCut("the scanners")) return -1;
    // 19. scanners
    const int iType = static_cast<int>(uiPhysicalType);
    if (g_EntryQRCodeApp.Init(iType, 0) == 0) g_LogOper.LogDebug(0, 0, "[%s] [%d] g_EntryQRCodeApp ok", __FILE__, __LINE__);
    if (g_ExitQRCodeApp.Init(iType, 0) == 0) g_LogOper.LogDebug(0, 0, "[%s] [%d] g_ExitQRCodeApp ok", __FILE__, __LINE__);

    if (StartUpCut("the reader business object")) return -1;
    // 20. reader business object
    CreateInstanceTpuBiz(&g_LogOper, &g_cPubSleDb, &g_SleProcessCfg);

    if (StartUpCut("the readers")) return -1;
    // 21. readers
    StartReader(g_EntryTpuApp, iType, TPU1_STATE, "[%s] [%d] 初始化TPUiEntryTpuStartupResult=%d",
                "[%s] [%d] 初始化进站TPU Failed", "[%s] [%d] 初始化进站TPU  Ok");
    if (StartUpCut("the exit reader")) return -1;
    StartReader(g_ExitTpuApp, iType, TPU2_STATE, "[%s] [%d] 初始化iExitTpuStartupResult=%d",
                "[%s] [%d] 初始化出站TPU Failed", "[%s] [%d] 初始化出站TPU OK");

    if (StartUpCut("the door unit")) return -1;
    // 22. door unit and digital I/O
    if (g_PcmApp.Init(g_DoorUnitType) != 0)
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 初始化扇门单元Failed", __FILE__, __LINE__);
    else
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 初始化扇门单元OK", __FILE__, __LINE__);
    if (StartUpCut("the digital I/O")) return -1;
    if (g_DioApp.Init(0))
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 初始化DIO OK", __FILE__, __LINE__);
    else
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 初始化DIO Failed", __FILE__, __LINE__);

    if (StartUpCut("the work begin")) return -1;
    // 23. modules started; the maintenance process learns that work begins
    if (ModuleStartUp()) {
        g_LogOper.LogDebug(0, 0, "[%s][%d]\t系统开始等待连接时序完成!.", __FILE__, __LINE__);
        SystemWorkBegin();
    }

    if (StartUpCut("the ticket business")) return -1;
    // 24-26. ticket business and share, statuses, the business thread learns start-up is done
    g_TicketBiz.m_TicketProcess.InitUdRecords();  // before anything writes a usage-data temp file
    g_TicketBiz.m_TicketProcess.InitUdPacking();  // a packing cycle cut short is finished
    g_TicketBiz.Init();
    g_TicketBiz.SetIsTestProcess(g_IsTestProcess);
    g_TicketShare.Init();
    g_cStatusData.SetStValue(LOGIN_STATE, 1);
    g_cStatusData.SetStValue(RUN_24_HOURS_STATE, 0);
    g_cStatusData.SetStValue(SYSTEM_DB_DISK_USE, 0);
    if (g_InnerBizComm.SendKept(SLE_INNER_MODULE_ID_TICKETBIZ, INITLIZE_DONE) != 0)
        g_LogOper.LogError(0, 0, "[%s][%d] INITLIZE_DONE not posted", __FILE__, __LINE__);
    return 0;
}

void CMainLoop::Pass() {
    const time_t tNow = platform::WallSeconds();
    // A clock set back waits until it is again more than 59 s past the last check.
    if (tNow - m_tLastCheck > 59) {
        m_tLastCheck = tNow;
        const int iState = pRunControl ? pRunControl->IsRuningTime(0, false) : 0;
        // The edge is taken as seen only once its run control is queued; a refused one is posted again
        // at the next check.
        if (iState != m_iLastRunState &&
            g_InnerBizComm.SendMsg(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_RUN_CONTROL,
                                   iState ? RUN_START : RUN_END, 0, 0, 0, 0, 0, 0, nullptr) == 0) {
            g_LogOper.LogDebug(0, 0, "[%s][%d]\tSet RunMode in Main (). lastSetMode = [%d], newSetMode = [%d]!.",
                               __FILE__, __LINE__, m_iLastRunState, iState);
            m_iLastRunState = iState;
        }
    }
    g_TicketBiz.m_TicketProcess.OnTimer(g_TicketBiz.m_InnerComm);
}

void CMainLoop::Run() {
    while (!ProcessExitRequested()) {
        Pass();
        platform::SleepUs(100000);
    }
    g_LogOper.LogInfo(0, 0, "[%s][%d]main loop left, exit status %d", __FILE__, __LINE__, ProcessExitStatus());
}
