/*
 * Implements the usage-data save processors and registers both with the class factory under their
 * class names. The base owns a CSleDataAccessObject, and its UDSN and unpack operations only log
 * debug lines and return 0. CSleDataSaveProcessorVev walks the UDs of one transaction. For each UD
 * it maps the reader's category to a stored table category, draws a record number, pulls the UD
 * type and UDSN from fixed offsets in a zeroed copy, and stores the full UD through the DAO. Its
 * UDSN operations pick a counter from small tables keyed by card physical type, and by business
 * type for SAMs, and use a fresh DAO for each call. Log() falls back to a local logger when none
 * was given, so every method logs without a null check.
 */
#include "SleDataSaveProcessor.h"

#include <cstring>

#include "LogOper.h"
#include "PubSleByteTrans.h"

CSleDataSaveProcessor* pstSleDataSaveProcessor = nullptr;

// Registration lets CreateObject build either class by name from a logger and a database.
QV_REGISTER_CLASS(CSleDataSaveProcessorFactory, CSleDataSaveProcessor, "CSleDataSaveProcessor");
QV_REGISTER_CLASS(CSleDataSaveProcessorFactory, CSleDataSaveProcessorVev, "CSleDataSaveProcessorVev");

namespace {

// Class names used as the prefix of every log line.
const char kBase[] = "CSleDataSaveProcessor";
const char kVev[] = "CSleDataSaveProcessorVev";
const int kFailed = static_cast<int>(0x80000000u);

// Writes nothing: stands in for a missing logger.
CLogOper s_NoLog;

using Getter = int (CSleDataAccessObject::*)(unsigned long*);

// The UDSN counter of a card physical type, or null.
struct UdsnCounter {
    int iArId;
    Getter pGet;
};
// Card type 1 maps to ACC_UDSN, 2 and 4 share YKT_UDSN, and 3 maps to ACC_UDSN_SV. Any other type
// gives null, which callers turn into kFailed. Static entries keep the returned addresses valid
// after return.
const UdsnCounter* UdsnCounterOf(unsigned char ucCardPhyType) {
    static const UdsnCounter kAcc = {ACC_UDSN, &CSleDataAccessObject::GetYptUdsn};
    static const UdsnCounter kYkt = {YKT_UDSN, &CSleDataAccessObject::GetYktUdsn};
    static const UdsnCounter kAccSv = {ACC_UDSN_SV, &CSleDataAccessObject::GetYptUdsnSV};
    switch (ucCardPhyType) {
        case 1:
            return &kAcc;
        case 2:
        case 4:
            return &kYkt;
        case 3:
            return &kAccSv;
        default:
            return nullptr;
    }
}

// The SAM counter of a card physical type and business type.
struct SamCounter {
    // Counter id passed to AddSerialNumberValue on update.
    int iArId;
    Getter pGet;
    bool bPassResult;  // the counter operation's result is the call's result
    // printf formats taking the class name, function name and line.
    const char* pszGetLine;
    const char* pszUpdateLine;
};
// Counter means *ppCounter is set. Silent means do nothing and log nothing. NoNeed means log that
// no SAM UDSN is needed. Callers answer 0 in both of the last two cases.
enum class SamChoice { Counter, Silent, NoNeed };
// Card types 2 and 3 use SAM1 for BUSI_TYPE_ENTRY and SAM2 for any other business type. *ppCounter
// is written only in that case. SAM1's result is passed on, while a SAM2 failure still yields 0.
SamChoice SamCounterOf(BUSINESS_TYPE emBusiType, unsigned char ucCardPhyType, const SamCounter** ppCounter) {
    static const SamCounter kSam1 = {UDSN_SAM1, &CSleDataAccessObject::GetUdsnOfSam1, true,
                                     "%s.%s()-[%d] 获取SAM1卡相关UDSN", "%s.%s()-[%d] 更新SAM1卡相关UDSN"};
    static const SamCounter kSam2 = {UDSN_SAM2, &CSleDataAccessObject::GetUdsnOfSam2, false,
                                     "%s.%s()-[%d] 获取SAM2卡相关UDSN", "%s.%s()-[%d] 更新SAM2卡相关UDSN"};
    switch (ucCardPhyType) {
        case 2:
        case 3:
            *ppCounter = emBusiType == BUSI_TYPE_ENTRY ? &kSam1 : &kSam2;
            return SamChoice::Counter;
        case 4:
            return SamChoice::Silent;
        default:
            return SamChoice::NoNeed;
    }
}

// YPT and YPT_SV UDs both go to the YPT table, CST to YKT and YHK to YHK. Any other value is
// logged and saved to YPT, so an unknown category never stops a save. pLog must not be null.
UD_CATEGORY_VUR StoredCategoryOf(int iUdCategoryProj, CLogOper* pLog) {
    switch (iUdCategoryProj) {
        case EM_UD_CATEGORY_PROJ_YPT:
        case EM_UD_CATEGORY_PROJ_YPT_SV:
            return UD_CATEGORY_VUR_YPT;
        case EM_UD_CATEGORY_PROJ_CST:
            return UD_CATEGORY_VUR_YKT;
        case EM_UD_CATEGORY_PROJ_YHK:
            return UD_CATEGORY_VUR_YHK;
        default:
            pLog->LogError(0, 0, "%s.%s()-[%d] Error UD_CATEGORY_VEV Type [ = %d], Default Insert into Ypt Table", kVev,
                           "UnPackAndSaveUsageData", __LINE__, iUdCategoryProj);
            return UD_CATEGORY_VUR_YPT;
    }
}

// Big-endian: bytes 00 00 01 02 give 258.
uint32_t ReadBe32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Where the UD type, the transaction value and the UDSN stand in a UD of a project category.
struct UdLayout {
    // Byte offsets: the type is one byte, and the value and UDSN are four big-endian bytes each.
    unsigned int uiType;
    unsigned int uiValue;
    unsigned int uiUdsn;
};
// YHK has no layout and gets null, so its UDs are saved with type 0 and UDSN 0.
const UdLayout* LayoutOf(EM_UD_CATEGORY_PROJ emCategory) {
    static const UdLayout kYpt = {44, 46, 74};
    static const UdLayout kYptSv = {31, 34, 107};
    static const UdLayout kCst = {30, 32, 75};
    switch (emCategory) {
        case EM_UD_CATEGORY_PROJ_YPT:
            return &kYpt;
        case EM_UD_CATEGORY_PROJ_YPT_SV:
            return &kYptSv;
        case EM_UD_CATEGORY_PROJ_CST:
            return &kCst;
        default:
            return nullptr;
    }
}
// The highest read, four bytes at offset 107, ends inside the 200-byte work copy whatever the UD's
// length.
static_assert(107 + 4 <= MAX_UD_LENGTH, "every field read lies inside the work copy");

}  // namespace

// ---- framework base ----------------------------------------------------------------------------

CSleDataSaveProcessor::CSleDataSaveProcessor(CLogOper* pSleLog, PubSleDb* pSleDb)
    : m_ulUDSNOfSam(0),
      pst_m_Log(pSleLog),
      pst_m_Db(pSleDb),
      pst_m_SleDAO(new CSleDataAccessObject(pSleLog, pSleDb)),
      m_pstSpecParaAnalysis(nullptr) {}

// Copying is deleted, so only this object ever frees its DAO.
CSleDataSaveProcessor::~CSleDataSaveProcessor() { delete pst_m_SleDAO; }

CLogOper* CSleDataSaveProcessor::Log() const { return pst_m_Log ? pst_m_Log : &s_NoLog; }

// Logs the calling function and a fixed message; the base's five operations use it in place of any
// work.
#define QV_PROJECT_ONLY()                                                                                           \
    do {                                                                                                            \
        Log()->LogDebug(0, 0, "%s.%s()-[%d]", kBase, __FUNCTION__, __LINE__);                                       \
        Log()->LogDebug(0, 0, "%s.%s()-[%d] 解析明细数据，属于项目个性处理，不应体现在框架中, 应定义在具体的项目子类中", \
                        kBase, __FUNCTION__, __LINE__);                                                             \
    } while (0)

// Leaves *pulNewSnValue untouched.
int CSleDataSaveProcessor::GetUdsn(unsigned char /*ucCardPhyType*/, unsigned long* /*pulNewSnValue*/) {
    QV_PROJECT_ONLY();
    return 0;
}

int CSleDataSaveProcessor::UpdateUdsn(unsigned char /*ucCardPhyType*/, unsigned int /*uiUdCount*/) {
    QV_PROJECT_ONLY();
    return 0;
}

int CSleDataSaveProcessor::GetUdsnOfSam(BUSINESS_TYPE /*emBusiType*/, unsigned char /*ucCardPhyType*/,
                                        unsigned long* /*pulNewSnValue*/) {
    QV_PROJECT_ONLY();
    return 0;
}

int CSleDataSaveProcessor::UpdateUdsnOfSam(BUSINESS_TYPE /*emBusiType*/, unsigned char /*ucCardPhyType*/,
                                           unsigned int /*uiUdCount*/) {
    QV_PROJECT_ONLY();
    return 0;
}

int CSleDataSaveProcessor::UnPackAndSaveUsageData(ST_BUSINESS_RULE_DATA /*stBRData*/, ST_UD_DATA_VUR* /*pUDDATA*/,
                                                  UD_CATEGORY_VUR* /*pEmUdCategoryVur*/) {
    QV_PROJECT_ONLY();
    return 0;
}

#undef QV_PROJECT_ONLY

// ---- the gate's processor ----------------------------------------------------------------------

CSleDataSaveProcessorVev::CSleDataSaveProcessorVev(CLogOper* pSleLog, PubSleDb* pSleDb)
    : CSleDataSaveProcessor(pSleLog, pSleDb) {}

// Stores each UD of the transaction in turn; a failed save is logged, and the loop goes on with
// the next UD.
int CSleDataSaveProcessorVev::UnPackAndSaveUsageData(ST_BUSINESS_RULE_DATA stBRData, ST_UD_DATA_VUR* pUDDATA,
                                                     UD_CATEGORY_VUR* pEmUdCategoryVur) {
    // A null pointer fails before anything is logged or stored.
    if (pUDDATA == nullptr) {
        Log()->LogError(0, 0, "%s.%s()-[%d] No Usage Data", kVev, __FUNCTION__, __LINE__);
        return kFailed;
    }
    const int iUdCount = pUDDATA->ucUdCount;
    Log()->LogDebug(0, 0, "%s.%s()-[%d] UdCount = [%d]", kVev, __FUNCTION__, __LINE__, iUdCount);
    // A result that carries no UDs counts as success with nothing stored.
    if (pUDDATA->ucUdCount == UD_COUNT_NO_UD) return 0;  // a result without usage data

    int iTempSaveUdRet = 0;
    int iStored = iUdCount;
    // Only the first UD_MAX_ENTRIES UDs are stored, and the call still reports kFailed at the end.
    if (iUdCount > UD_MAX_ENTRIES) {
        Log()->LogError(0, 0, "%s.%s()-[%d] UdCount = [%d] above [%d], only [%d] stored", kVev, __FUNCTION__, __LINE__,
                        iUdCount, UD_MAX_ENTRIES, UD_MAX_ENTRIES);
        iStored = UD_MAX_ENTRIES;
        iTempSaveUdRet = kFailed;
    }

    for (int i = 0; i < iStored; ++i) {
        const ST_SINGLE_UD_DATA_VUR& stUd = pUDDATA->arSingleUdDataProjList[i];
        const UD_CATEGORY_VUR emUdCategory = StoredCategoryOf(stUd.TranType, Log());
        // Overwritten on every pass, so after the call it holds the category of the last UD
        // stored.
        if (pEmUdCategoryVur) *pEmUdCategoryVur = emUdCategory;

        unsigned long ulRecordSn = 0;
        // When the draw fails the output stays 0, as the tests show, and the row is saved with
        // record number 0.
        pst_m_SleDAO->GetNewRecordSnForSaveUd(emUdCategory, &ulRecordSn);

        // The work copy feeds only the type and UDSN; the row takes the UD whole, as far as the reader's
        // record holds it.
        unsigned int uiUdLength = stUd.tranlen;
        // This clamped length is what SaveToUsageData stores, even when it is longer than the work
        // copy.
        if (uiUdLength > static_cast<unsigned int>(UD_MAX_LEN)) {
            Log()->LogError(0, 0, "%s.%s()-[%d] uiUdLength = [%u] above [%d], [%d] bytes stored", kVev, __FUNCTION__,
                            __LINE__, uiUdLength, UD_MAX_LEN, UD_MAX_LEN);
            uiUdLength = UD_MAX_LEN;
        }
        // Zeroed first, so fixed-offset reads past a short UD see zeros. With tranlen 50, bytes
        // 50..199 stay 0 and a YPT UDSN at offset 74 reads as 0.
        unsigned char aucUd[MAX_UD_LENGTH];
        memset(aucUd, 0, sizeof(aucUd));
        unsigned int uiCopied = uiUdLength;
        if (uiUdLength >= MAX_UD_LENGTH) {
            uiCopied = MAX_UD_LENGTH;
            Log()->LogError(0, 0, "%s.%s()-[%d] uiUdLength > MAX_UD_LENGTH", kVev, __FUNCTION__, __LINE__);
        }
        memcpy(aucUd, stUd.trandata, uiCopied);
        // Two hex characters per byte plus a terminator.
        unsigned char szHex[2 * MAX_UD_LENGTH + 1] = {0};
        HexToString(aucUd, static_cast<int>(uiCopied), szHex);
        Log()->LogDebug(0, 0, "[%s][%d][%s][UD Content]:%s", __FILE__, __LINE__, __FUNCTION__,
                        reinterpret_cast<char*>(szHex));

        unsigned long ulUdsn = 0;
        unsigned char ucUdType = 0;
        unsigned char ucUdSubType = 0;
        // Offsets are chosen by the reader's own category, so YPT_SV UDs use their own layout even
        // though they are stored in the YPT table.
        UnPackAndUdDetail(static_cast<EM_UD_CATEGORY_PROJ>(stUd.TranType), aucUd, &ulUdsn, &ucUdType, &ucUdSubType);

        // The row takes bytes straight from the reader's record and stores the reader's category
        // value in its UD_CATEGORY column.
        int iRet = pst_m_SleDAO->SaveToUsageData(stBRData, ulRecordSn, emUdCategory, stUd.TranType, ucUdType,
                                                 ucUdSubType, ulUdsn, uiUdLength,
                                                 const_cast<uint8_t*>(stUd.trandata));
        if (iRet != 0) {
            Log()->LogError(0, 0, "%s.%s()-[%d] Save Usage Data Failed, iRet = [%d]", kVev, __FUNCTION__, __LINE__,
                            iRet);
            iTempSaveUdRet = iRet;
        }
    }

    // Any failure, including a database's own code from the DAO, reaches the caller only as
    // kFailed.
    if (iTempSaveUdRet != 0) {
        Log()->LogError(0, 0, "%s.%s()-[%d] Save UD Failed, iTempSaveUdRet = [%d]", kVev, __FUNCTION__, __LINE__,
                        iTempSaveUdRet);
        return kFailed;
    }
    return 0;
}

int CSleDataSaveProcessorVev::UnPackAndUdDetail(EM_UD_CATEGORY_PROJ emUdCategoryVev, unsigned char* ucUdBuf,
                                                unsigned long* pulTempUdsn, unsigned char* pucTempUdType,
                                                unsigned char* pucTempUdSubType) {
    Log()->LogDebug(0, 0, "%s.%s()-[%d] emUdCategoryVev = [%d]", kVev, __FUNCTION__, __LINE__,
                    static_cast<int>(emUdCategoryVev));
    unsigned long ulUdsn = 0;
    unsigned char ucType = 0;
    const UdLayout* pLayout = LayoutOf(emUdCategoryVev);
    // A null buffer or a category without a layout leaves the UDSN and type at 0; the call still
    // returns 0.
    if (pLayout != nullptr && ucUdBuf != nullptr) {
        ucType = ucUdBuf[pLayout->uiType];
        // The transaction value is only logged.
        Log()->LogDebug(0, 0, "%s.%s()-[%d] TranValue = [%u]", kVev, __FUNCTION__, __LINE__,
                        ReadBe32(ucUdBuf + pLayout->uiValue));
        ulUdsn = ReadBe32(ucUdBuf + pLayout->uiUdsn);
    } else {
        Log()->LogError(0, 0, "%s.%s()-[%d] Error UD_CATEGORY", kVev, __FUNCTION__, __LINE__);
    }
    // Each output pointer is optional.
    if (pulTempUdsn) *pulTempUdsn = ulUdsn;
    if (pucTempUdType) *pucTempUdType = ucType;
    // No layout holds a sub-type, so it is always 0.
    if (pucTempUdSubType) *pucTempUdSubType = 0;
    return 0;
}

// A DAO built for this call on the same log and database does the work. An unknown card type
// returns kFailed and leaves the output as it was.
int CSleDataSaveProcessorVev::GetUdsn(unsigned char ucCardPhyType, unsigned long* pulNewSnValue) {
    CSleDataAccessObject dao(pst_m_Log, pst_m_Db);
    Log()->LogDebug(0, 0, "%s.%s()-[%d] ucCardPhyType = [%d]", kVev, __FUNCTION__, __LINE__, ucCardPhyType);
    int iRet = kFailed;
    if (const UdsnCounter* pCounter = UdsnCounterOf(ucCardPhyType)) iRet = (dao.*(pCounter->pGet))(pulNewSnValue);
    // A null output logs as 0, and the value is narrowed to unsigned int for %u.
    Log()->LogDebug(0, 0, "%s.%s()-[%d] iRet = [%d], *pulNewSnValue = [%u]", kVev, __FUNCTION__, __LINE__, iRet,
                    pulNewSnValue ? static_cast<unsigned int>(*pulNewSnValue) : 0u);
    return iRet;
}

// The count is applied as a signed delta: ACC_UDSN at 100 with 3 UDs becomes 103, and the next
// GetUdsn gives 104. A counter without a row is not created.
int CSleDataSaveProcessorVev::UpdateUdsn(unsigned char ucCardPhyType, unsigned int uiUdCount) {
    CSleDataAccessObject dao(pst_m_Log, pst_m_Db);
    Log()->LogDebug(0, 0, "%s.%s()-[%d] ucCardPhyType = [%d]", kVev, __FUNCTION__, __LINE__, ucCardPhyType);
    int iRet = kFailed;
    if (const UdsnCounter* pCounter = UdsnCounterOf(ucCardPhyType))
        iRet = dao.AddSerialNumberValue(pCounter->iArId, static_cast<int>(uiUdCount));
    Log()->LogDebug(0, 0, "%s.%s()-[%d] iRet = [%d]", kVev, __FUNCTION__, __LINE__, iRet);
    return iRet;
}

int CSleDataSaveProcessorVev::GetUdsnOfSam(BUSINESS_TYPE emBusiType, unsigned char ucCardPhyType,
                                           unsigned long* pulNewSnValue) {
    CSleDataAccessObject dao(pst_m_Log, pst_m_Db);
    Log()->LogDebug(0, 0, "%s.%s()-[%d] emBusiType = [%d]", kVev, __FUNCTION__, __LINE__, static_cast<int>(emBusiType));
    // Starts at 0, so only a counter whose result is passed on can make the call fail.
    int iRet = 0;
    const SamCounter* pCounter = nullptr;
    switch (SamCounterOf(emBusiType, ucCardPhyType, &pCounter)) {
        case SamChoice::Counter: {
            Log()->LogDebug(0, 0, pCounter->pszGetLine, kVev, __FUNCTION__, __LINE__);
            int iCounterRet = (dao.*(pCounter->pGet))(pulNewSnValue);
            if (pCounter->bPassResult) iRet = iCounterRet;
            break;
        }
        case SamChoice::Silent:
            break;
        case SamChoice::NoNeed:
            Log()->LogDebug(0, 0, "%s.%s()-[%d] No Need Get UDSN of SAM", kVev, __FUNCTION__, __LINE__);
            break;
    }
    Log()->LogDebug(0, 0, "%s.%s()-[%d] iRet = [%d], *pulNewSnValue = [%u]", kVev, __FUNCTION__, __LINE__, iRet,
                    pulNewSnValue ? static_cast<unsigned int>(*pulNewSnValue) : 0u);
    return iRet;
}

int CSleDataSaveProcessorVev::UpdateUdsnOfSam(BUSINESS_TYPE emBusiType, unsigned char ucCardPhyType,
                                              unsigned int uiUdCount) {
    CSleDataAccessObject dao(pst_m_Log, pst_m_Db);
    Log()->LogDebug(0, 0, "%s.%s()-[%d] emBusiType = [%d]", kVev, __FUNCTION__, __LINE__, static_cast<int>(emBusiType));
    // As in GetUdsnOfSam, only SAM1's add result can make the call fail.
    int iRet = 0;
    const SamCounter* pCounter = nullptr;
    switch (SamCounterOf(emBusiType, ucCardPhyType, &pCounter)) {
        case SamChoice::Counter: {
            Log()->LogDebug(0, 0, pCounter->pszUpdateLine, kVev, __FUNCTION__, __LINE__);
            int iCounterRet = dao.AddSerialNumberValue(pCounter->iArId, static_cast<int>(uiUdCount));
            if (pCounter->bPassResult) iRet = iCounterRet;
            break;
        }
        case SamChoice::Silent:
            break;
        case SamChoice::NoNeed:
            Log()->LogDebug(0, 0, "%s.%s()-[%d] No Need Update UDSN of SAM", kVev, __FUNCTION__, __LINE__);
            break;
    }
    Log()->LogDebug(0, 0, "%s.%s()-[%d] iRet = [%d]", kVev, __FUNCTION__, __LINE__, iRet);
    return iRet;
}
