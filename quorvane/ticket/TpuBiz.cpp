/*
 * Drives the startup and SAM checks of a ticket card reader and keeps its stored SAM ids in the
 * SamInfo table. CreateInstanceTpuBiz picks one of three registered classes by configured name and
 * stores it in pstTpuBiz. CTpuBiz holds the logger and database and the shared steps, while its
 * own sequence and check methods only log and return 0. CTpuBizDcr runs open, reset, init, SAM
 * presence check, synchronisation and version registration in that order, and reads or writes SAM
 * ids in the database. CTpuBizDcrProj reuses those steps in a different order, initialises only on
 * one status, and checks SAM ids without reading the database.
 */
#include "TpuBiz.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "ComXml.h"
#include "DevPartVerManage.h"
#include "LogOper.h"
#include "PubSleByteTrans.h"
#include "PubSleDb.h"
#include "SleProcessCfg.h"
#include "SqlBoundValues.h"
#include "TpuApp.h"
#include "TpuUnitVur.h"

// Set by CreateInstanceTpuBiz to the created object, or to nullptr when the factory returns none.
CTpuBiz* pstTpuBiz = nullptr;

// Each registration lets CTpuBizFactory create the class from the name given in the process
// configuration.
QV_REGISTER_CLASS(CTpuBizFactory, CTpuBiz, "CTpuBiz");
QV_REGISTER_CLASS(CTpuBizFactory, CTpuBizDcr, "CTpuBizDcr");
QV_REGISTER_CLASS(CTpuBizFactory, CTpuBizDcrProj, "CTpuBizDcrProj");

namespace {

const char* const kBase = "CTpuBiz";
const char* const kDcr = "CTpuBizDcr";
const char* const kProj = "CTpuBizDcrProj";
const char* const kSequence = "TpuStartupSequence";
const char* const kBaseOnly = "（基类，空函数，正常流程中不会调用到此函数）";
// Status value at which CTpuBizDcrProj's five-argument sequence calls TpuInit; any other status
// skips the init.
const unsigned char kStatusNeedsInit = 254;
const size_t kSamIdBytes = 10;  // the module ids of the reader information

// Fallback logger that Log() returns when no logger was given, so logging calls never go through a
// null pointer.
CLogOper g_NoLog;

// Returns true for n of 0. The startup check passes 6, so only the first six bytes of each id are
// tested.
bool AllZero(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// The first ten bytes as 20 hexadecimal digits.
std::string Hex10(const void* p) {
    // Each snprintf of size 3 writes two digits and a terminator, and the next pair overwrites
    // that terminator. For example, bytes 0x01 0xAB give "01AB".
    const unsigned char* b = static_cast<const unsigned char*>(p);
    char sz[2 * kSamIdBytes + 1];
    for (size_t i = 0; i < kSamIdBytes; ++i) snprintf(sz + 2 * i, 3, "%02X", b[i]);
    return sz;
}

// A reader's module id (ten bytes, cut at a zero byte) compared as text with a stored id.
bool SameSamId(const unsigned char* pReaderId, const char* pszStored) {
    // The reader id stops at the first zero byte or after 10 bytes. For example, "ABC" followed by
    // zeros gives length 3 and matches a stored "ABC". Ten non-zero bytes give length 10, and the
    // stored text must then be exactly those ten characters.
    const size_t nReader = strnlen(reinterpret_cast<const char*>(pReaderId), kSamIdBytes);
    const size_t nStored = strnlen(pszStored, SAM_ID_TEXT_SIZE - 1);
    return nReader == nStored && memcmp(pReaderId, pszStored, nReader) == 0;
}

}  // namespace

// Lines of the form "class.function()-[line]...": pszClass and pszFunction are in scope.
#define BIZ_LOG(Level, Format, ...) Log()->Level(0, 0, "%s.%s()-[%d]" Format, pszClass, pszFunction, __LINE__, ##__VA_ARGS__)

// ---- the base --------------------------------------------------------------------------------

CTpuBiz::CTpuBiz(CLogOper* pLog, PubSleDb* pDb) : pst_m_Log(pLog), pst_m_Db(pDb) {}

CTpuBiz::~CTpuBiz() = default;

// Every log line goes through here, so a null pst_m_Log is tolerated everywhere in this class
// family.
CLogOper* CTpuBiz::Log() const { return pst_m_Log != nullptr ? pst_m_Log : &g_NoLog; }

void CTpuBiz::LogBanner(const char* pszClass, const char* pszFunction) {
    BIZ_LOG(LogDebug, "****************************************************************");
    BIZ_LOG(LogDebug, "*                                                              *");
    BIZ_LOG(LogDebug, "* Version(Compile Date) = [%s %s]\t                *", __DATE__, __TIME__);
    BIZ_LOG(LogDebug, "*                                                              *");
    BIZ_LOG(LogDebug, "****************************************************************");
}

// Always returns 0, so the unimplemented checks count as success for their callers.
int CTpuBiz::Trace(const char* pszClass, const char* pszFunction, int iLine) {
    Log()->LogDebug(0, 0, "%s.%s()-[%d]", pszClass, pszFunction, iLine);
    return 0;
}

int CTpuBiz::TpuStartupSequence(CLogOper*, READER_TYPE, CTpuApp*, SleProcessCfg*, unsigned char, unsigned char,
                                char*) {
    const char* pszClass = kBase;
    const char* pszFunction = kSequence;
    BIZ_LOG(LogWarn, "[%s]", kBaseOnly);
    return 0;
}

int CTpuBiz::TpuStartupSequence(READER_TYPE, CTpuApp*, unsigned char, unsigned char, char*) {
    const char* pszClass = kBase;
    const char* pszFunction = kSequence;
    BIZ_LOG(LogWarn, "[%s]", kBaseOnly);
    return 0;
}

// Base versions only log their class, function and line, then return 0. GetSamIdFromDb therefore
// leaves the caller's buffer untouched.
int CTpuBiz::CheckBomTaiuReaderSamInfo(CTpuApp*) { return Trace(kBase, __FUNCTION__, __LINE__); }
int CTpuBiz::CheckBomDesktopReaderSamInfo(CTpuApp*) { return Trace(kBase, __FUNCTION__, __LINE__); }
int CTpuBiz::CheckTvmAddValueReaderSamInfo(CTpuApp*) { return Trace(kBase, __FUNCTION__, __LINE__); }
int CTpuBiz::CheckAgEntryReaderSamInfo(CTpuApp*) { return Trace(kBase, __FUNCTION__, __LINE__); }
int CTpuBiz::CheckAgExitReaderSamInfo(CTpuApp*) { return Trace(kBase, __FUNCTION__, __LINE__); }
int CTpuBiz::GetSamIdFromDb(int, int, char*) { return Trace(kBase, __FUNCTION__, __LINE__); }
int CTpuBiz::UpdateNewSamIdToDb(int, int, char*, int) { return Trace(kBase, __FUNCTION__, __LINE__); }

// ---- steps shared by the implementations -----------------------------------------------------

CTpuBiz::ST_READER_NAMES CTpuBiz::NamesOf(READER_TYPE emReaderType) {
    // Maps a reader type to its configuration interface name, serial port name and device part
    // key.
    switch (emReaderType) {
        case READER_TYPE_1:
            return {"CTpuUnit1", "TpuUnit1", DEV_PART_KEY_CARD_READER_ONE};
        case READER_TYPE_2:
            return {"CTpuUnit2", "TpuUnit2", DEV_PART_KEY_CARD_READER_TWO};
    }
    // Any other type gets a null interface name. OpenAndReset rejects it on that null, while the
    // five-argument Proj sequence keeps going with DEV_PART_KEY_UNKONW.
    return {nullptr, nullptr, DEV_PART_KEY_UNKONW};
}

void CTpuBiz::BuildInitRecord(_INITSTRUCT_VUR* pstInit, unsigned char ucReaderPlace, unsigned char ucAntennaConfig,
                              char* pBizDate) {
    // Clears every field first, so any field not set below is zero when it reaches TpuInit.
    memset(pstInit, 0, sizeof *pstInit);
    pstInit->ReaderPlace = ucReaderPlace;
    pstInit->AntennaConfig = ucAntennaConfig;
    char szOperator[] = "00000000";
    // The operator id is always built from eight zero digits, converted by
    // HexStringToMotolIntBuffer into the OperaterID bytes.
    HexStringToMotolIntBuffer(szOperator, reinterpret_cast<char*>(pstInit->OperaterID));
    // Without a date the bytes stay zero.
    HexStringToMotolIntBuffer(pBizDate, reinterpret_cast<char*>(pstInit->OperationDate));
}

// Shared first phase of the seven-argument sequences. It creates the reader unit, finds the serial
// port, opens the reader and resets it. Returns 0, TPU_BIZ_FAILED, or -1 when the port
// configuration is missing.
int CTpuBiz::OpenAndReset(const char* pszClass, CLogOper* pLogOper, READER_TYPE emReaderType, CTpuApp* pstTpuApp,
                          SleProcessCfg* pstSleProcessCfg, bool bPrintInterface) {
    const char* pszFunction = kSequence;
    BIZ_LOG(LogDebug, "");
    const ST_READER_NAMES names = NamesOf(emReaderType);
    if (names.pszInterface == nullptr) {
        BIZ_LOG(LogError, "unknown reader type [%d]", static_cast<int>(emReaderType));
        return TPU_BIZ_FAILED;
    }
    if (pstTpuApp == nullptr) {
        BIZ_LOG(LogError, "no reader application object");
        return TPU_BIZ_FAILED;
    }
    // Only the Proj sequence passes true, which echoes the interface name to stdout.
    if (bPrintInterface) {
        printf("%s\n", names.pszInterface);
        fflush(stdout);
    }

    BIZ_LOG(LogDebug, "Step1: Reflection TpuUnit and set into tupApp instance");
    char szClass[128] = {0};
    if (pstSleProcessCfg != nullptr) pstSleProcessCfg->getInterface(names.pszInterface, szClass);
    CTpuUnitVur* pUnit = nullptr;
    // The unit class is whatever name the configuration lists under the interface name. With no
    // configuration object or no entry, szClass stays empty and no unit is created.
    if (szClass[0] != '\0')
        pUnit = CTpuUnitFactory::Instance().CreateObject(Log(), szClass, pLogOper);
    else
        BIZ_LOG(LogError, "no reader unit class configured for [%s]", names.pszInterface);
    // Called even when pUnit is null, so the application is always left with the result of this
    // lookup.
    pstTpuApp->SetTpuUnitInstance(pUnit);

    BIZ_LOG(LogDebug, "Step2: Get ComName");
    char szComPath[128];
    memset(szComPath, 0, sizeof szComPath);
    ST_SET_PORT_INFO stPort;
    memset(&stPort, 0, sizeof stPort);
    // Port settings come from g_Com by port name. A failure here returns -1 rather than
    // TPU_BIZ_FAILED, so callers comparing against TPU_BIZ_FAILED will not see it.
    if (g_Com.GetComApiInfo(names.pszPortName, szComPath, &stPort) != 0) {
        Log()->LogError(0, 0, "[%s][%d]串口配置错误。!", __FILE__, __LINE__);
        return -1;
    }
    Log()->LogInfo(0, 0, "[%s] [%d] [%s]TPU单元串口路径为 %s iSpeed[%d]iBits[%d]cEvent[%c]iStop[%d]", __FILE__, __LINE__,
                   names.pszPortName, szComPath, stPort.iSpeed, stPort.iBits, stPort.cEvent[0], stPort.iStop);

    // A failed open is only logged and the sequence goes on to the reset. Only a failed reset
    // stops it.
    if (pstTpuApp->OpenTpu(szComPath, stPort.iSpeed, stPort.iBits, stPort.iStop, stPort.cEvent[0]) != 0) {
        // The gate reader unit keeps trying to connect on its own thread.
        BIZ_LOG(LogError, "Open TPU failed");
        BIZ_LOG(LogError, "生成读写器错误设备故障数据");
    }
    if (pstTpuApp->ResetTpu() != 0) {
        BIZ_LOG(LogError, "Reset TPU failed");
        return TPU_BIZ_FAILED;
    }
    return 0;
}

// Syncs software first, then parameters. Each failure is only logged, so startup continues.
// pstTpuApp must not be null, and callers check this beforehand.
void CTpuBiz::Synchronise(const char* pszClass, CTpuApp* pstTpuApp) {
    const char* pszFunction = kSequence;
    if (pstTpuApp->SynTpuSoftwareByCompareVersion() != 0) BIZ_LOG(LogError, "Syn Tpu Software failed");
    if (pstTpuApp->SynTpuParamByCompareVersion() != 0) BIZ_LOG(LogError, "Syn Tpu Param failed");
}

void CTpuBiz::RegisterVersions(const char* pszClass, int iPartKey, CTpuApp* pstTpuApp, const _TPUINFO_VUR& stInfo,
                               bool bStartUp) {
    const char* pszFunction = kSequence;
    BIZ_LOG(LogError, "<<♣♣♣♣♣♣♣♣♣♣♣♣Get TPU Param Version -- begin♣♣♣♣♣♣♣♣♣♣♣♣>>");
    // Both the parameter and the software version are recorded through the same CDevPartVerManage,
    // built on this object's logger and database.
    CDevPartVerManage stVersions(pst_m_Log, pst_m_Db);
    stVersions.UpdateCardReaderParamVer(iPartKey, pstTpuApp);
    BIZ_LOG(LogError, "<<♣♣♣♣♣♣♣♣♣♣♣♣Get TPU Param Version -- end♣♣♣♣♣♣♣♣♣♣♣♣>>");

    BIZ_LOG(LogError, "<<♣♣♣♣♣♣♣♣♣♣♣♣Get TPU Software Version -- begin♣♣♣♣♣♣♣♣♣♣♣♣>>");
    // One byte larger than SoftWareVer and zero-filled, so the copied version is terminated even
    // when the field is full.
    char szVersion[sizeof stInfo.SoftWareVer + 1];
    memset(szVersion, 0, sizeof szVersion);
    memcpy(szVersion, stInfo.SoftWareVer, sizeof stInfo.SoftWareVer);
    char szSubVersion[] = "0";
    stVersions.UpdateDevPartVer(static_cast<EM_DEV_PART_KEY>(iPartKey), szVersion, szSubVersion);
    // bStartUp only changes the wording of the log line. The stored version is the same either
    // way.
    if (bStartUp)
        BIZ_LOG(LogError, "<<TPU SoftWare Version  SofterwareVer = %s>>", szVersion);
    else
        BIZ_LOG(LogError, "<<TPU SoftWare Version  SoftWareVer = %s>>", szVersion);
    BIZ_LOG(LogError, "<<♣♣♣♣♣♣♣♣♣♣♣♣Get TPU Software Version -- end♣♣♣♣♣♣♣♣♣♣♣♣>>");
}

// Reads the reader's ACC PSAM id and compares it with the stored one. Any outcome after a
// successful read returns 0, because the comparison is only logged.
int CTpuBiz::CheckTaiu(const char* pszClass, CTpuApp* pstTpuApp, bool bStoredIds) {
    const char* pszFunction = "CheckBomTaiuReaderSamInfo";
    TPUINFO_VUR stTPUINFO;
    memset(&stTPUINFO, 0, sizeof stTPUINFO);
    if (pstTpuApp == nullptr || pstTpuApp->GetTpuInfo(&stTPUINFO) != 0) {
        BIZ_LOG(LogError, " GetTpuInfo failed");
        return TPU_BIZ_FAILED;
    }
    BIZ_LOG(LogDebug, " stTPUINFO.ACCPSAMID = [%s]", Hex10(stTPUINFO.ACCPSAMID).c_str());
    char szAccPsamIdFromDb[SAM_ID_TEXT_SIZE];
    memset(szAccPsamIdFromDb, 0, sizeof szAccPsamIdFromDb);
    // With bStoredIds false, or when no row exists (TPU_BIZ_NO_SAM_ROW), the stored id stays all
    // zero. A match then needs a reader id that begins with a zero byte.
    if (bStoredIds) {
        // The arguments 2 and 0 select the reader type and SAM type row passed on to
        // GetSamIdFromDb. Other errors end the check with TPU_BIZ_FAILED.
        const int iRet = GetSamIdFromDb(2, 0, szAccPsamIdFromDb);
        if (iRet != 0 && iRet != TPU_BIZ_NO_SAM_ROW) {
            BIZ_LOG(LogError, " szAccPsamIdFromDb failed");
            return TPU_BIZ_FAILED;
        }
    }
    if (SameSamId(stTPUINFO.ACCPSAMID, szAccPsamIdFromDb))
        BIZ_LOG(LogInfo, " SAM 卡信息相同，无需生成 SAM 卡更换数据");
    else
        BIZ_LOG(LogInfo, " SAM 卡信息不相同，需要生成 SAM 卡更换数据");
    return 0;
}

// Same as CheckTaiu but for two ids. Both the ACC and the BMAC PSAM ids must match their stored
// rows (SAM types 0 and 1) for the "same" branch.
int CTpuBiz::CheckDesktop(const char* pszClass, CTpuApp* pstTpuApp, bool bStoredIds) {
    const char* pszFunction = "CheckBomDesktopReaderSamInfo";
    TPUINFO_VUR stTPUINFO;
    memset(&stTPUINFO, 0, sizeof stTPUINFO);
    if (pstTpuApp == nullptr || pstTpuApp->GetTpuInfo(&stTPUINFO) != 0) {
        BIZ_LOG(LogError, " GetTpuInfo failed");
        return TPU_BIZ_FAILED;
    }
    BIZ_LOG(LogDebug, " stTPUINFO.ACCPSAMID = [%s]", Hex10(stTPUINFO.ACCPSAMID).c_str());
    BIZ_LOG(LogDebug, " stTPUINFO.BMACPSAMID = [%s]", Hex10(stTPUINFO.BMACPSAMID).c_str());
    char szAccPsamIdFromDb[SAM_ID_TEXT_SIZE];
    char szCstPsamIdFromDb[SAM_ID_TEXT_SIZE];
    memset(szAccPsamIdFromDb, 0, sizeof szAccPsamIdFromDb);
    memset(szCstPsamIdFromDb, 0, sizeof szCstPsamIdFromDb);
    // Both reads follow the same rule: a missing row is accepted and leaves that buffer empty, and
    // any other error returns TPU_BIZ_FAILED before the comparison.
    if (bStoredIds) {
        int iRet = GetSamIdFromDb(2, 0, szAccPsamIdFromDb);
        if (iRet != 0 && iRet != TPU_BIZ_NO_SAM_ROW) {
            BIZ_LOG(LogError, " szAccPsamIdFromDb failed");
            return TPU_BIZ_FAILED;
        }
        iRet = GetSamIdFromDb(2, 1, szCstPsamIdFromDb);
        if (iRet != 0 && iRet != TPU_BIZ_NO_SAM_ROW) {
            BIZ_LOG(LogError, " szCstPsamIdFromDb failed");
            return TPU_BIZ_FAILED;
        }
    }
    BIZ_LOG(LogDebug, " szAccPsamIdFromDb = [%s]", Hex10(szAccPsamIdFromDb).c_str());
    BIZ_LOG(LogDebug, " szCstPsamIdFromDb = [%s]", Hex10(szCstPsamIdFromDb).c_str());
    // Both branches fall through to return 0, so a changed SAM is reported only in the log.
    if (SameSamId(stTPUINFO.ACCPSAMID, szAccPsamIdFromDb) && SameSamId(stTPUINFO.BMACPSAMID, szCstPsamIdFromDb)) {
        BIZ_LOG(LogInfo, " SAM 卡信息相同，无需生成 SAM 卡更换数据");
    } else {
        BIZ_LOG(LogInfo, " SAM 卡信息不相同，需要生成 SAM 卡更换数据");
        BIZ_LOG(LogInfo, " 生成 SAM 卡更换数据, iRet = [%d]", 0);
    }
    return 0;
}

// ---- CTpuBizDcr ------------------------------------------------------------------------------

CTpuBizDcr::CTpuBizDcr(CLogOper* pLog, PubSleDb* pDb) : CTpuBiz(pLog, pDb) { LogBanner(kDcr, __FUNCTION__); }

CTpuBizDcr::~CTpuBizDcr() = default;

// Full startup. OpenAndReset runs first, then TpuInit with the built record, then GetTpuInfo and
// the SAM presence test. Only after these come synchronisation and version registration. Any
// failure returns early, so the later steps are skipped.
int CTpuBizDcr::TpuStartupSequence(CLogOper* pLogOper, READER_TYPE emReaderType, CTpuApp* pstTpuApp,
                                   SleProcessCfg* pstSleProcessCfg, unsigned char ucReaderPlace,
                                   unsigned char ucAntennaConfig, char* pBizDate) {
    const char* pszClass = kDcr;
    const char* pszFunction = kSequence;
    const int iRet = OpenAndReset(pszClass, pLogOper, emReaderType, pstTpuApp, pstSleProcessCfg, false);
    if (iRet != 0) return iRet;

    INITSTRUCT_VUR stInit;
    BuildInitRecord(&stInit, ucReaderPlace, ucAntennaConfig, pBizDate);
    if (pstTpuApp->TpuInit(stInit) != 0) {
        BIZ_LOG(LogError, "Init TPU failed");
        return TPU_BIZ_FAILED;
    }
    TPUINFO_VUR stInfo;
    memset(&stInfo, 0, sizeof stInfo);
    if (pstTpuApp->GetTpuInfo(&stInfo) != 0) {
        BIZ_LOG(LogError, " Init  GetTpuInfo failed");
        return TPU_BIZ_FAILED;
    }
    // The reader counts as having no SAM only when the first six bytes of both ids are zero. This
    // returns TPU_BIZ_NO_SAM before any software or parameter sync.
    if (AllZero(stInfo.ACCPSAMID, 6) && AllZero(stInfo.BMACPSAMID, 6)) {
        BIZ_LOG(LogError, " Init  GetTpuInfo Sucess  But SAM Is None ;failed");
        return TPU_BIZ_NO_SAM;
    }
    Synchronise(pszClass, pstTpuApp);
    // NamesOf is looked up again for the part key; OpenAndReset has already rejected unknown
    // types.
    RegisterVersions(pszClass, NamesOf(emReaderType).iPartKey, pstTpuApp, stInfo, true);
    return 0;
}

// This overload does nothing for this class; it logs the kBaseOnly warning and returns 0.
int CTpuBizDcr::TpuStartupSequence(READER_TYPE, CTpuApp*, unsigned char, unsigned char, char*) {
    const char* pszClass = kDcr;
    const char* pszFunction = kSequence;
    BIZ_LOG(LogWarn, "[%s]", kBaseOnly);
    return 0;
}

int CTpuBizDcr::CheckBomTaiuReaderSamInfo(CTpuApp* pstTpuApp) { return CheckTaiu(kDcr, pstTpuApp, true); }
int CTpuBizDcr::CheckBomDesktopReaderSamInfo(CTpuApp* pstTpuApp) { return CheckDesktop(kDcr, pstTpuApp, true); }
int CTpuBizDcr::CheckTvmAddValueReaderSamInfo(CTpuApp*) { return Trace(kDcr, __FUNCTION__, __LINE__); }
int CTpuBizDcr::CheckAgEntryReaderSamInfo(CTpuApp*) { return Trace(kDcr, __FUNCTION__, __LINE__); }
int CTpuBizDcr::CheckAgExitReaderSamInfo(CTpuApp*) { return Trace(kDcr, __FUNCTION__, __LINE__); }

int CTpuBizDcr::GetSamIdFromDb(int readertype, int samtype, char* szsaminfo) {
    const char* pszClass = kDcr;
    const char* pszFunction = __FUNCTION__;
    char szSql[128];
    // Both values are integers printed with %d, so the statement always fits in the 128-byte
    // buffer.
    snprintf(szSql, sizeof szSql, "select * from SamInfo where READER_TYPE = %d and SAM_TYPE = %d", readertype,
             samtype);
    BIZ_LOG(LogDebug, " szSql = [%s]", szSql);
    // Checked after the SQL is logged. szsaminfo must hold at least SAM_ID_TEXT_SIZE bytes.
    if (szsaminfo == nullptr || pst_m_Db == nullptr) {
        BIZ_LOG(LogError, " szMsg = [%s] \n", szsaminfo == nullptr ? "no buffer" : "no database");
        return TPU_BIZ_FAILED;
    }
    char** ppResult = nullptr;
    int iRow = 0, iCol = 0;
    char szMsg[256] = {0};
    const int iRet = pst_m_Db->GetTable(szSql, &ppResult, &iRow, &iCol, szMsg, sizeof szMsg);
    BIZ_LOG(LogDebug, " iRet = %d", iRet);
    if (iRet != 0) {
        BIZ_LOG(LogError, " szMsg = [%s] \n", szMsg);
        // FreeTable is called on every exit after GetTable, including the error paths.
        pst_m_Db->FreeTable(ppResult);
        return TPU_BIZ_FAILED;
    }
    if (iRow <= 0) {
        BIZ_LOG(LogError, " iRow <= 0 \n");
        pst_m_Db->FreeTable(ppResult);
        // No matching row gives its own code, so callers can accept a missing row while rejecting
        // real errors.
        return TPU_BIZ_NO_SAM_ROW;
    }
    int iSamIdCol = -1;
    // The first iCol entries of the result are the column names. The search is case-insensitive
    // and stops at the first column named SAMID.
    for (int c = 0; c < iCol && iSamIdCol < 0; ++c)
        if (ppResult[c] != nullptr && strcasecmp(ppResult[c], "SAMID") == 0) iSamIdCol = c;
    if (iSamIdCol < 0) {
        BIZ_LOG(LogError, " szMsg = [%s] \n", "no column SAMID");
        pst_m_Db->FreeTable(ppResult);
        return TPU_BIZ_FAILED;
    }
    // Row data follows the iCol header entries, so this is the SAMID value of the first row only;
    // further rows are ignored. A null value is treated as empty.
    const char* pszId = ppResult[iCol + iSamIdCol] != nullptr ? ppResult[iCol + iSamIdCol] : "";
    // At most SAM_ID_TEXT_SIZE - 1 characters are copied, and the terminator is written after
    // them.
    const size_t nId = strnlen(pszId, SAM_ID_TEXT_SIZE - 1);
    memcpy(szsaminfo, pszId, nId);
    szsaminfo[nId] = '\0';
    pst_m_Db->FreeTable(ppResult);
    return 0;
}

// dbOperType 1 inserts a new row. Any other value updates the row matching readerType and samType,
// and an update that matches no row is not detected here.
int CTpuBizDcr::UpdateNewSamIdToDb(int readerType, int samType, char* szSamInfo, int dbOperType) {
    const char* pszClass = kDcr;
    const char* pszFunction = __FUNCTION__;
    if (szSamInfo == nullptr) {
        BIZ_LOG(LogError, " BusiDt_Pub Failed, szErrorMsg = [%s]", "no SAM id");
        return TPU_BIZ_FAILED;
    }
    char szDate[9] = {0}, szTime[7] = {0};
    GetCurrentTimeStr(szDate, szTime);
    // The two type numbers are spliced in as decimal digits. The SAM id, date and time go through
    // values.Text instead.
    const std::string strTypes[2] = {std::to_string(readerType), std::to_string(samType)};
    CSqlBoundValues values;
    std::string strSql;
    if (dbOperType == 1) {
        strSql = "Insert into SamInfo(READER_TYPE, SAM_TYPE, SAMID, UPDATE_DATE, UPDATE_TIME) Values(" + strTypes[0] +
                 ", " + strTypes[1] + ", " + values.Text(std::string(szSamInfo)) + ", " +
                 values.Text(szDate, sizeof szDate) + ", " + values.Text(szTime, sizeof szTime) + "); ";
    } else {
        strSql = "update SamInfo set SAMID = " + values.Text(std::string(szSamInfo)) +
                 ", UPDATE_DATE = " + values.Text(szDate, sizeof szDate) +
                 ", UPDATE_TIME = " + values.Text(szTime, sizeof szTime) + " where READER_TYPE = " + strTypes[0] +
                 " and SAM_TYPE = " + strTypes[1] + "; ";
    }
    BIZ_LOG(LogDebug, " szSql = [%s]", strSql.c_str());
    char szErrorMsg[256] = {0};
    // Run on the same CSqlBoundValues that produced the text fragments, so the statement and its
    // values must come from one object.
    if (values.Run(pst_m_Db, strSql.c_str(), szErrorMsg, sizeof szErrorMsg) != 0) {
        BIZ_LOG(LogError, " BusiDt_Pub Failed, szErrorMsg = [%s]", szErrorMsg);
        return TPU_BIZ_FAILED;
    }
    return 0;
}

// ---- CTpuBizDcrProj --------------------------------------------------------------------------

CTpuBizDcrProj::CTpuBizDcrProj(CLogOper* pLog, PubSleDb* pDb) : CTpuBizDcr(pLog, pDb) {
    LogBanner(kProj, __FUNCTION__);
}

CTpuBizDcrProj::~CTpuBizDcrProj() = default;

// The front end initialises the reader itself once its callback is registered with the unit.
int CTpuBizDcrProj::TpuStartupSequence(CLogOper* pLogOper, READER_TYPE emReaderType, CTpuApp* pstTpuApp,
                                       SleProcessCfg* pstSleProcessCfg, unsigned char ucReaderPlace,
                                       unsigned char ucAntennaConfig, char* pBizDate) {
    // The only step here is opening and resetting, with the interface name printed. No TpuInit,
    // info read, synchronisation or version registration is done, so success only means open and
    // reset passed.
    const int iRet = OpenAndReset(kProj, pLogOper, emReaderType, pstTpuApp, pstSleProcessCfg, true);
    if (iRet != 0) return iRet;
    INITSTRUCT_VUR stInit;
    BuildInitRecord(&stInit, ucReaderPlace, ucAntennaConfig, pBizDate);
    return 0;
}

// Later startup, without reopening the port. The order is reset, init record, synchronise, status
// read, and then TpuInit only on kStatusNeedsInit. It ends with the info read and version
// registration.
int CTpuBizDcrProj::TpuStartupSequence(READER_TYPE emReaderType, CTpuApp* pstTpuApp, unsigned char ucReaderPlace,
                                       unsigned char ucAntennaConfig, char* pBizDate) {
    const char* pszClass = kProj;
    const char* pszFunction = kSequence;
    BIZ_LOG(LogDebug, "");
    BIZ_LOG(LogDebug, "");
    // Taken before the null check. An unknown reader type is not rejected here and records
    // versions under DEV_PART_KEY_UNKONW.
    const int iPartKey = NamesOf(emReaderType).iPartKey;  // an unknown type keeps the unknown part
    if (pstTpuApp == nullptr) {
        BIZ_LOG(LogError, "no reader application object");
        return TPU_BIZ_FAILED;
    }
    // The gate reader unit initialises again on its own thread after a reset.
    if (pstTpuApp->ResetTpu() != 0) {
        BIZ_LOG(LogError, "Reset TPU failed");
        return TPU_BIZ_FAILED;
    }
    INITSTRUCT_VUR stInit;
    BuildInitRecord(&stInit, ucReaderPlace, ucAntennaConfig, pBizDate);
    // Synchronisation runs before the status is read. Its failures do not stop the sequence.
    Synchronise(pszClass, pstTpuApp);

    unsigned char ucStatus = 0;
    if (pstTpuApp->GetTpuStatus(&ucStatus) != 0) {
        BIZ_LOG(LogError, "Init TPU GetTpuStatus Failed");
        return TPU_BIZ_FAILED;
    }
    // Any status other than kStatusNeedsInit skips TpuInit, and the record built above is then
    // unused.
    if (ucStatus == kStatusNeedsInit && pstTpuApp->TpuInit(stInit) != 0) {
        BIZ_LOG(LogError, "Init TPU failed");
        return TPU_BIZ_FAILED;
    }
    TPUINFO_VUR stInfo;
    memset(&stInfo, 0, sizeof stInfo);
    if (pstTpuApp->GetTpuInfo(&stInfo) != 0) {
        BIZ_LOG(LogError, " Init  GetTpuInfo failed");
        return TPU_BIZ_FAILED;
    }
    // Unlike the Dcr sequence, there is no SAM presence test here. Versions are recorded once the
    // info read succeeds.
    RegisterVersions(pszClass, iPartKey, pstTpuApp, stInfo, false);
    return 0;
}

// Passes false, so no SamInfo row is read and the reader ids are compared with empty stored ids.
int CTpuBizDcrProj::CheckBomTaiuReaderSamInfo(CTpuApp* pstTpuApp) { return CheckTaiu(kProj, pstTpuApp, false); }
int CTpuBizDcrProj::CheckBomDesktopReaderSamInfo(CTpuApp* pstTpuApp) {
    return CheckDesktop(kProj, pstTpuApp, false);
}

// ---- creation --------------------------------------------------------------------------------

int CreateInstanceTpuBiz(CLogOper* pstLog, PubSleDb* pstSleDb, SleProcessCfg* pstSleProcessCfg) {
    // The concrete class comes from the configuration entry "CTpuBiz". It must be one of the names
    // registered at the top of this file for the factory to create it.
    char szClass[128] = {0};
    if (pstSleProcessCfg != nullptr) pstSleProcessCfg->getInterface("CTpuBiz", szClass);
    if (szClass[0] == '\0') {
        if (pstLog != nullptr)
            pstLog->LogError(0, 0, "%s.%s()-[%d] CreateObject Failed", kBase, __FUNCTION__, __LINE__);
        return TPU_BIZ_FAILED;
    }
    // pstLog is passed twice: once for the factory's own logging and once as the object's logger,
    // together with the database. A null result still overwrites pstTpuBiz.
    pstTpuBiz = CTpuBizFactory::Instance().CreateObject(pstLog, szClass, pstLog, pstSleDb);
    return pstTpuBiz != nullptr ? 0 : TPU_BIZ_FAILED;
}
