// The reader business object: brings one card reader into service and resynchronises it after new
// parameters are in place. Made by class name ("CTpuBiz" in the process configuration) into pstTpuBiz.
//
//   CreateInstanceTpuBiz(&g_LogOper, &g_cPubSleDb, &g_SleProcessCfg);     // 0, or 0x80000000
//   // a front end's Init, with its reader's log category:
//   int iRet = pstTpuBiz->TpuStartupSequence(&tpuLog, READER_TYPE_1, &g_EntryTpuApp, &g_SleProcessCfg,
//                                            1, 1, g_DataProcess.m_szBizDate);
//   // the business thread, once new parameters were moved into place:
//   pstTpuBiz->TpuStartupSequence(READER_TYPE_1, &g_EntryTpuApp, 1, 1, szBizDate);
//
// The start-up form creates the reader unit the configuration names for the reader ("CTpuUnit1" or
// "CTpuUnit2"), hands it to the application object (which does not own it; it lives for the process),
// reads the serial-port settings ("TpuUnit1" or "TpuUnit2" in ComXml.xml), opens and resets the reader.
// CTpuBizDcrProj stops there and leaves the initialisation to the front end; CTpuBizDcr goes on:
// initialises the reader, checks that it reports a security module, synchronises software and
// parameters and records the reader's software version in DEV_PART_VERSION. Without a configured or
// known unit class there is no unit (never the null unit): the sequence then fails at the reset.
//
// Results: 0; 0x80000000 for an unknown reader type or a failed reader call; -1 for missing port
// settings; 4610 when CTpuBizDcr's reader reports no security module. Nothing here records a device
// fault: the front end turns any result other than 0 into a failed reader.
//
// The security-module checks and the SamInfo operations serve other kinds of station equipment;
// nothing in the gate calls them.
#pragma once

#include "ClassFactory.h"

class CLogOper;
class PubSleDb;
class SleProcessCfg;
class CTpuApp;
struct _TPUINFO_VUR;
struct _INITSTRUCT_VUR;

enum READER_TYPE {
    READER_TYPE_1 = 161,  // the entry reader
    READER_TYPE_2 = 162,  // the exit reader
};

// Size of the buffer GetSamIdFromDb fills: a stored SAMID of at most 20 characters and a terminator;
// a longer one is cut.
const int SAM_ID_TEXT_SIZE = 21;

// GetSamIdFromDb: no row for that reader and module type.
const int TPU_BIZ_NO_SAM_ROW = static_cast<int>(0x80020560u);

// What every failing reader call of the sequence returns.
const int TPU_BIZ_FAILED = static_cast<int>(0x80000000u);

// CTpuBizDcr's start-up: the reader answers but reports no security module.
const int TPU_BIZ_NO_SAM = 4610;

// The base: every operation logs and returns 0.
class CTpuBiz {
public:
    CTpuBiz(CLogOper* pLog, PubSleDb* pDb);
    virtual ~CTpuBiz();
    CTpuBiz(const CTpuBiz&) = delete;
    CTpuBiz& operator=(const CTpuBiz&) = delete;

    // The start-up form: pLogOper is the reader's own log category (the unit gets it), ucReaderPlace 1
    // entry or 2 exit, pBizDate the business date as eight digits YYYYMMDD.
    virtual int TpuStartupSequence(CLogOper* pLogOper, READER_TYPE emReaderType, CTpuApp* pstTpuApp,
                                   SleProcessCfg* pstSleProcessCfg, unsigned char ucReaderPlace,
                                   unsigned char ucAntennaConfig, char* pBizDate);
    // The resynchronisation form, for a reader whose start-up succeeded.
    virtual int TpuStartupSequence(READER_TYPE emReaderType, CTpuApp* pstTpuApp, unsigned char ucReaderPlace,
                                   unsigned char ucAntennaConfig, char* pBizDate);
    virtual int CheckBomTaiuReaderSamInfo(CTpuApp* pstTpuApp);
    virtual int CheckBomDesktopReaderSamInfo(CTpuApp* pstTpuApp);
    virtual int CheckTvmAddValueReaderSamInfo(CTpuApp* pstTpuApp);
    virtual int CheckAgEntryReaderSamInfo(CTpuApp* pstTpuApp);
    virtual int CheckAgExitReaderSamInfo(CTpuApp* pstTpuApp);
    // szsaminfo holds SAM_ID_TEXT_SIZE bytes.
    virtual int GetSamIdFromDb(int readertype, int samtype, char* szsaminfo);
    // dbOperType 1 inserts a row, any other value updates the row of that reader and module type.
    virtual int UpdateNewSamIdToDb(int readerType, int samType, char* szSamInfo, int dbOperType);

    CLogOper* pst_m_Log;
    PubSleDb* pst_m_Db;

protected:
    // The object's log, or a logger that writes nothing.
    CLogOper* Log() const;
    // The five debug lines each implementation's constructor writes.
    void LogBanner(const char* pszClass, const char* pszFunction);

    // What a reader type selects.
    struct ST_READER_NAMES {
        const char* pszInterface;  // null for an unknown type
        const char* pszPortName;
        int iPartKey;
    };
    static ST_READER_NAMES NamesOf(READER_TYPE emReaderType);
    // The init record of the sequence: zero but for place, antenna, operator "00000000" and the date.
    static void BuildInitRecord(_INITSTRUCT_VUR* pstInit, unsigned char ucReaderPlace,
                                unsigned char ucAntennaConfig, char* pBizDate);

    // Start-up steps 1 to 5 (type, unit, port settings, open, reset): 0 when the reader was reset.
    int OpenAndReset(const char* pszClass, CLogOper* pLogOper, READER_TYPE emReaderType, CTpuApp* pstTpuApp,
                     SleProcessCfg* pstSleProcessCfg, bool bPrintInterface);
    // Both synchronisations; failures are logged only.
    void Synchronise(const char* pszClass, CTpuApp* pstTpuApp);
    // The parameter and software versions into the part table, framed by their lines (the start-up
    // and the resynchronisation word their version line apart).
    void RegisterVersions(const char* pszClass, int iPartKey, CTpuApp* pstTpuApp, const _TPUINFO_VUR& stInfo,
                          bool bStartUp);
    // The security-module checks of both implementations; bStoredIds: compare with the ids in SamInfo
    // (otherwise with empty ones).
    int CheckTaiu(const char* pszClass, CTpuApp* pstTpuApp, bool bStoredIds);
    int CheckDesktop(const char* pszClass, CTpuApp* pstTpuApp, bool bStoredIds);
    // The "%s.%s()-[%d]" line alone, result 0.
    int Trace(const char* pszClass, const char* pszFunction, int iLine);
};

class CTpuBizDcr : public CTpuBiz {
public:
    CTpuBizDcr(CLogOper* pLog, PubSleDb* pDb);
    ~CTpuBizDcr() override;

    int TpuStartupSequence(CLogOper* pLogOper, READER_TYPE emReaderType, CTpuApp* pstTpuApp,
                           SleProcessCfg* pstSleProcessCfg, unsigned char ucReaderPlace,
                           unsigned char ucAntennaConfig, char* pBizDate) override;
    // Does nothing here (logs, 0).
    int TpuStartupSequence(READER_TYPE emReaderType, CTpuApp* pstTpuApp, unsigned char ucReaderPlace,
                           unsigned char ucAntennaConfig, char* pBizDate) override;
    int CheckBomTaiuReaderSamInfo(CTpuApp* pstTpuApp) override;
    int CheckBomDesktopReaderSamInfo(CTpuApp* pstTpuApp) override;
    int CheckTvmAddValueReaderSamInfo(CTpuApp* pstTpuApp) override;
    int CheckAgEntryReaderSamInfo(CTpuApp* pstTpuApp) override;
    int CheckAgExitReaderSamInfo(CTpuApp* pstTpuApp) override;
    int GetSamIdFromDb(int readertype, int samtype, char* szsaminfo) override;
    int UpdateNewSamIdToDb(int readerType, int samType, char* szSamInfo, int dbOperType) override;
};

class CTpuBizDcrProj : public CTpuBizDcr {
public:
    CTpuBizDcrProj(CLogOper* pLog, PubSleDb* pDb);
    ~CTpuBizDcrProj() override;

    int TpuStartupSequence(CLogOper* pLogOper, READER_TYPE emReaderType, CTpuApp* pstTpuApp,
                           SleProcessCfg* pstSleProcessCfg, unsigned char ucReaderPlace,
                           unsigned char ucAntennaConfig, char* pBizDate) override;
    int TpuStartupSequence(READER_TYPE emReaderType, CTpuApp* pstTpuApp, unsigned char ucReaderPlace,
                           unsigned char ucAntennaConfig, char* pBizDate) override;
    int CheckBomTaiuReaderSamInfo(CTpuApp* pstTpuApp) override;
    int CheckBomDesktopReaderSamInfo(CTpuApp* pstTpuApp) override;
};

using CTpuBizFactory = CClassFactory<CTpuBiz, CLogOper*, PubSleDb*>;

extern CTpuBiz* pstTpuBiz;

// Creates the reader business object named by the process configuration ("CTpuBiz") into pstTpuBiz;
// 0, or 0x80000000 when none is configured or the name is unknown (pstTpuBiz then stays empty).
int CreateInstanceTpuBiz(CLogOper* pstLog, PubSleDb* pstSleDb, SleProcessCfg* pstSleProcessCfg);
