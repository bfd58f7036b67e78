// Usage-data save processors: store the usage-data records (UDs) of one transaction, one row each,
// and hand out and advance the UD serial numbers (UDSNs) kept per card physical type and per SAM.
//
//   CSleDataSaveProcessor* p = CSleDataSaveProcessorFactory::Instance().CreateObject(
//       &log, "CSleDataSaveProcessorVev", &log, &db);
//   UD_CATEGORY_VUR emLast = UD_CATEGORY_VUR_YPT;
//   int iRet = p->UnPackAndSaveUsageData(stBRData, &stUdData, &emLast);   // 0 or 0x80000000
//   unsigned long ulUdsn = 0;
//   p->GetUdsn(1, &ulUdsn);        // ACC_UDSN + 1, not stored
//   p->UpdateUdsn(1, uiUdCount);   // advance it by the UDs used
//
// CSleDataSaveProcessor is the framework base: its operations log that they belong to a project class
// and answer 0. CSleDataSaveProcessorVev is the gate's implementation.
//
// Results: 0 on success, 0x80000000 on failure, unless an operation says otherwise. No lock of its
// own: the data access object's mutex serialises counters and row inserts. One caller at a time.
#pragma once

#include <cstdint>

#include "BusinessRuleData.h"
#include "BusinessType.h"
#include "ClassFactory.h"
#include "SleDataAccessObject.h"
#include "TpuVurRecords.h"

class CLogOper;
class PubSleDb;
class cSpecParamAnalysis;

// The project category of a UD, as the reader reports it in TranType.
enum EM_UD_CATEGORY_PROJ {
    EM_UD_CATEGORY_PROJ_YPT = 1,
    EM_UD_CATEGORY_PROJ_YPT_SV = 2,
    EM_UD_CATEGORY_PROJ_CST = 3,
    EM_UD_CATEGORY_PROJ_YHK = 4,
};

// Size of the work copy of one UD from which its type and UDSN are read.
const unsigned int MAX_UD_LENGTH = 200;

class CSleDataSaveProcessor {
public:
    CSleDataSaveProcessor(CLogOper* pSleLog, PubSleDb* pSleDb);
    virtual ~CSleDataSaveProcessor();
    CSleDataSaveProcessor(const CSleDataSaveProcessor&) = delete;
    CSleDataSaveProcessor& operator=(const CSleDataSaveProcessor&) = delete;

    // The next UDSN for a card of that physical type (counter + 1, not stored).
    virtual int GetUdsn(unsigned char ucCardPhyType, unsigned long* pulNewSnValue);
    // Advances that counter by the number of UDs used.
    virtual int UpdateUdsn(unsigned char ucCardPhyType, unsigned int uiUdCount);
    // The next SAM UDSN (counter + 1, not stored).
    virtual int GetUdsnOfSam(BUSINESS_TYPE emBusiType, unsigned char ucCardPhyType, unsigned long* pulNewSnValue);
    // Advances that SAM counter by uiUdCount.
    virtual int UpdateUdsnOfSam(BUSINESS_TYPE emBusiType, unsigned char ucCardPhyType, unsigned int uiUdCount);
    // Stores every UD of pUDDATA with the business context; *pEmUdCategoryVur receives the stored
    // category of each UD in turn (that of the last one after the call).
    virtual int UnPackAndSaveUsageData(ST_BUSINESS_RULE_DATA stBRData, ST_UD_DATA_VUR* pUDDATA,
                                       UD_CATEGORY_VUR* pEmUdCategoryVur);

protected:
    CLogOper* Log() const;

    uint32_t m_ulUDSNOfSam;
    CLogOper* pst_m_Log;                        // not owned
    PubSleDb* pst_m_Db;                         // not owned
    CSleDataAccessObject* pst_m_SleDAO;         // owned
    cSpecParamAnalysis* m_pstSpecParaAnalysis;  // not set here
};

using CSleDataSaveProcessorFactory = CClassFactory<CSleDataSaveProcessor, CLogOper*, PubSleDb*>;

class CSleDataSaveProcessorVev : public CSleDataSaveProcessor {
public:
    CSleDataSaveProcessorVev(CLogOper* pSleLog, PubSleDb* pSleDb);

    int GetUdsn(unsigned char ucCardPhyType, unsigned long* pulNewSnValue) override;
    int UpdateUdsn(unsigned char ucCardPhyType, unsigned int uiUdCount) override;
    int GetUdsnOfSam(BUSINESS_TYPE emBusiType, unsigned char ucCardPhyType, unsigned long* pulNewSnValue) override;
    int UpdateUdsnOfSam(BUSINESS_TYPE emBusiType, unsigned char ucCardPhyType, unsigned int uiUdCount) override;
    int UnPackAndSaveUsageData(ST_BUSINESS_RULE_DATA stBRData, ST_UD_DATA_VUR* pUDDATA,
                               UD_CATEGORY_VUR* pEmUdCategoryVur) override;

    // UDSN, type and sub-type of one UD (ucUdBuf holds MAX_UD_LENGTH bytes); an unknown category gives
    // zeros. Always 0.
    int UnPackAndUdDetail(EM_UD_CATEGORY_PROJ emUdCategoryVev, unsigned char* ucUdBuf, unsigned long* pulTempUdsn,
                          unsigned char* pucTempUdType, unsigned char* pucTempUdSubType);
};

// The processor start-up created, or null.
extern CSleDataSaveProcessor* pstSleDataSaveProcessor;
