/*
 * Saves business records as a DATA_BIZ_INFO row plus a matching DATA_BIZ_DEAL_INFO row, with both
 * inserts under one database transaction and the object's mutex. The base class fails every save
 * kind. CBizDataGenVev gives each kind its own method, which fills a static descriptor and passes
 * it to SaveRequest (kinds encoded by a generated codec) or SaveRaw (kinds laid out here as
 * big-endian fields after an 18-byte head). Both paths open the transaction, draw a new number
 * into m_ulAfcSn, build the content, call StoreRecord, and commit only when both inserts succeed.
 * The drawn number becomes RECORD_SN and is also written into the content: into the head's
 * BusiUDSN for raw kinds, and into a sequence field for some encoded kinds.
 */
#include "BizDataGen.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DataProcess.h"
#include "DbTransaction.h"
#include "LogOper.h"
#include "Platform.h"
#include "PubSleByteTrans.h"
#include "PubSleDb.h"
#include "SpecParamAnalysis.h"
#include "SqlBoundValues.h"

CBizDataGen* pstBizDataGen = nullptr;

// Registers each class with CBizDataGenFactory under a string equal to its class name.
QV_REGISTER_CLASS(CBizDataGenFactory, CBizDataGen, "CBizDataGen");
QV_REGISTER_CLASS(CBizDataGenFactory, CBizDataGenVev, "CBizDataGenVev");

namespace {

const char kBase[] = "CBizDataGen";
const char kVev[] = "CBizDataGenVev";
// The most negative int. Most failure paths return it. Ticket box change returns -1 instead when
// encoding fails.
const int kFailed = static_cast<int>(0x80000000u);
// The size of one log line's share of content when a kind dumps in pieces.
const uint32_t kDumpPiece = 512;

// Writes nothing: stands in for a missing logger.
CLogOper s_NoLog;

// Releases the request's lists when the operation returns, whatever its result.
class CListRelease {
  public:
    // Declared in SaveRequest after the null check and before the transaction. It therefore runs
    // after the transaction's destructor, and it never runs for a null request.
    CListRelease(adp_codec codec, void* pRequest) : m_codec(codec), m_pRequest(pRequest) {}
    ~CListRelease() { adp_free(m_codec, m_pRequest); }
    CListRelease(const CListRelease&) = delete;
    CListRelease& operator=(const CListRelease&) = delete;

  private:
    adp_codec m_codec;
    void* m_pRequest;
};

// A generated codec called through a plain record pointer.
template <typename T, int (*Codec)(ADP*, T*)>
int AnyCodec(ADP* adp, void* rec) {
    // Adapts a typed generated codec to the one void-pointer signature, so SaveRequest and
    // CListRelease can take any encoded kind.
    return Codec(adp, static_cast<T*>(rec));
}

// ---- raw layout: big-endian fields through the codec engine's primitives ------------------------

bool PutU8(ADP* adp, uint8_t v, uint32_t width = 1) { return adp_uint8_t(adp, &v, width) == 1; }
// Each writer succeeds only when the engine returns 1. The && chains in the layouts stop at the
// first field that fails.
bool PutU16(ADP* adp, uint16_t v) { return adp_uint16_t(adp, &v, 2, BO_MOTO) == 1; }
bool PutU32(ADP* adp, uint32_t v) { return adp_uint32_t(adp, &v, 4, BO_MOTO) == 1; }
// A fixed text field: its characters up to the terminator, then zero bytes.
template <size_t N>
bool PutText(ADP* adp, const char (&text)[N]) {
    // Always writes exactly N bytes. If text has no terminator within N, all N characters are
    // copied. For example, N = 8 and "AB" gives 'A', 'B' and six zero bytes.
    uint8_t field[N] = {};
    memcpy(field, text, strnlen(text, N));
    return adp_block_t(adp, field, N) == 1;
}
// count elements of size bytes each, as stored.
bool PutElements(ADP* adp, const void* pElements, uint32_t count, uint32_t size) {
    // Read only: an encode does not write to the bytes it is given.
    uint8_t* p = static_cast<uint8_t*>(const_cast<void*>(pElements));
    // Writes each element as its own block. The offset is computed in size_t, so count times size
    // cannot wrap 32 bits. The loop stops at the first failed block.
    for (uint32_t i = 0; i < count; ++i)
        if (adp_block_t(adp, p + size_t(i) * size, size) != 1) return false;
    return true;
}

// Fields go in this order: DeviceID (4), StationID (2), OperatorID (4), OccurTime (4), BusiUDSN
// (4). That makes the 18-byte head that each raw record starts with.
bool PutHead(ADP* adp, const VurBusiComm_t& head) {
    return PutU32(adp, head.DeviceID) && PutU16(adp, head.StationID) && PutU32(adp, head.OperatorID) &&
           PutU32(adp, head.OccurTime) && PutU32(adp, head.BusiUDSN);
}

// The length of a record with n elements of size bytes after base bytes; 0 when it does not fit a
// stored record (DATA_LENGTH is a signed 32-bit number) or the elements are missing.
uint32_t ListRecordLength(uint32_t base, uint32_t n, const void* pElements, uint32_t size) {
    // A zero count with no elements is accepted and gives just base.
    if (n > 0 && pElements == nullptr) return 0;
    // The sum is done in 64 bits so it cannot wrap. For example, base 20, n = 3, size 16 gives 68.
    // With n = 0xFFFFFFFF and size 16 the sum exceeds INT_MAX, so the function returns 0.
    uint64_t length = uint64_t(base) + uint64_t(n) * size;
    return length > uint64_t(INT_MAX) ? 0 : uint32_t(length);
}

// A hexadecimal text read with at most nDigits digits, as "%0<n>X" reads it; 0 when it holds none.
uint32_t ReadHex(const char* pszText, int nDigits) {
    if (pszText == nullptr) return 0;
    char szFormat[8];
    // For nDigits 8 this builds "%8X". sscanf then skips leading white space and stops after 8 hex
    // digits.
    snprintf(szFormat, sizeof(szFormat), "%%%dX", nDigits);
    unsigned int uiValue = 0;
    // For example, "0A1B" with 4 digits reads 0x0A1B = 2587. An empty text or one starting with a
    // non-hex character gives 0.
    if (sscanf(pszText, szFormat, &uiValue) != 1) return 0;
    return uiValue;
}

}  // namespace

// ---- the base class ----------------------------------------------------------------------------

CBizDataGen::CBizDataGen(CLogOper* pSleLog, PubSleDb* pSleDb, cSpecParamAnalysis* pSpecParam)
    : m_SleLog(pSleLog),
      m_cSleDb(pSleDb),
      m_iDataType(0),
      m_iSessionId(0),
      m_cSpecParam(pSpecParam),
      iSendBufLen(0),
      m_ulAfcSn(0) {
    // Stays zero when DEVICE_CODE is missing, because SpecText then leaves szTempId empty.
    memset(m_szNoteId, 0, sizeof(m_szNoteId));
    memset(m_LogBuffer, 0, sizeof(m_LogBuffer));
    char szTempId[9] = {0};
    SpecText(DEVICE_CODE, 8, szTempId, sizeof(szTempId));
    // The build date and time are the compiler's, logged once per generator.
    Log()->LogDebug(0, 0, "%s.%s()-[%d] ==== business data generator, built %s %s ====", kBase, __FUNCTION__,
                    __LINE__, __DATE__, __TIME__);
    Log()->LogDebug(0, 0, "[%s][%s]()-[%d] szTempId = %s ", kBase, __FUNCTION__, __LINE__, szTempId);
    // Two digits a byte, the last pair into the first byte; a text of odd length leaves the bytes zero.
    HexStringToHex(reinterpret_cast<unsigned char*>(szTempId), m_szNoteId);
}

CBizDataGen::~CBizDataGen() = default;

// Falls back to s_NoLog, so every Log() call works when no logger was given and callers never test
// for null.
CLogOper* CBizDataGen::Log() const { return m_SleLog ? m_SleLog : &s_NoLog; }

void CBizDataGen::SpecText(unsigned int uiParamId, size_t nChars, char* pszOut, size_t nOutSize) {
    // Clears the output first, so a missing spec object or a failed lookup leaves an empty text.
    memset(pszOut, 0, nOutSize);
    char szValue[SPEC_VALUE_MAX + 1] = {0};
    if (m_cSpecParam == nullptr || m_cSpecParam->GetSpecParamValue(uiParamId, szValue, sizeof(szValue)) != 0)
        return;
    // Cut at nChars and at nOutSize - 1, so the output is always terminated. Callers here pass a
    // buffer of at least nChars + 1. For example, value "1234567890" with nChars 8 and nOutSize 9
    // gives "12345678".
    size_t n = strnlen(szValue, nChars);
    if (n >= nOutSize) n = nOutSize - 1;
    memcpy(pszOut, szValue, n);
}

// Shared body of the base class's save methods: it logs a warning naming the calling method and
// line, then returns kFailed.
int CBizDataGen::NotImplemented(const char* pszFunction, int iLine) {
    Log()->LogWarn(0, 0, "%s.%s()-[%d][%s]", kBase, pszFunction, iLine,
                   "（基类，空函数，正常流程中不会调用到此函数）");
    return kFailed;
}

// CBizDataGenVev defines its own version of each of these seventeen methods: thirteen through
// SaveRequest and four through SaveRaw.
int CBizDataGen::SaveBizDataParamDownload(char*, void*) { return NotImplemented(__FUNCTION__, __LINE__); }
int CBizDataGen::SaveBizDataParamSwitch(char*, void*) { return NotImplemented(__FUNCTION__, __LINE__); }
int CBizDataGen::SaveBizDataTicketBoxChange(char*, void*) { return NotImplemented(__FUNCTION__, __LINE__); }
int CBizDataGen::SaveBizDataCashBoxChange(char*, void*) { return NotImplemented(__FUNCTION__, __LINE__); }
int CBizDataGen::SaveBizDataOperateLog(char*, void*) { return NotImplemented(__FUNCTION__, __LINE__); }
int CBizDataGen::SaveBizDataFaultData(char*, void*) { return NotImplemented(__FUNCTION__, __LINE__); }
int CBizDataGen::SaveBizDataPackageTransAudit(char*, void*) { return NotImplemented(__FUNCTION__, __LINE__); }
int CBizDataGen::SaveBizDataUDTransAudit(char*, void*) { return NotImplemented(__FUNCTION__, __LINE__); }
int CBizDataGen::SaveBizDataTvmSettlement(char*, void*) { return NotImplemented(__FUNCTION__, __LINE__); }
int CBizDataGen::SaveBizDataBomSettlement(char*, void*) { return NotImplemented(__FUNCTION__, __LINE__); }
int CBizDataGen::SaveBizDataTvmFaultRefund(char*, void*) { return NotImplemented(__FUNCTION__, __LINE__); }
int CBizDataGen::SaveBizDataCommercial(char*, void*) { return NotImplemented(__FUNCTION__, __LINE__); }
int CBizDataGen::SaveBizDataTvmFault(char*, void*) { return NotImplemented(__FUNCTION__, __LINE__); }
int CBizDataGen::SaveBizDataTvmAuditRegData(char*, void*) { return NotImplemented(__FUNCTION__, __LINE__); }
int CBizDataGen::SaveBizDataBomAuditRegData(char*, void*) { return NotImplemented(__FUNCTION__, __LINE__); }
int CBizDataGen::SaveBizDataAgmAuditRegData(char*, void*) { return NotImplemented(__FUNCTION__, __LINE__); }
int CBizDataGen::SaveBizDataPsamChangeNotify(char*, void*) { return NotImplemented(__FUNCTION__, __LINE__); }

// Fetches the next DEVICE_AFC_UDSN value into m_ulAfcSn. On failure m_ulAfcSn keeps its previous
// value and the result is -1. Callers treat -1 as a failed save.
int CBizDataGen::DrawAfcSn() {
    uint32_t uiSn = 0;
    if (m_cSleDb == nullptr || m_cSleDb->GetDeviceSeq(DEVICE_AFC_UDSN, &uiSn) != 0) {
        Log()->LogError(0, 0, "%s.%s()-[%d] GetDeviceSeq(%d) Failed", kBase, __FUNCTION__, __LINE__,
                        DEVICE_AFC_UDSN);
        return -1;
    }
    m_ulAfcSn = uiSn;
    return 0;
}

// Locks m_Mutex itself. The Vev save paths hold that same std::mutex and call StoreRecord
// directly, so calling this from inside them would deadlock. This path draws no new number, so
// RECORD_SN is whatever m_ulAfcSn last received (0 before any draw).
int CBizDataGen::InsertBizData(BUSINESS_TYPE iBusiType, const char* pszBusiTypeCn, char* pszOperatorId,
                               int iDataLength, void* pstDataContent) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    CDbTransaction transaction(m_cSleDb);
    if (!transaction.Open()) {
        Log()->LogError(0, 0, "%s.%s()-[%d] Insert into DATA_BIZ_INFO Failed", kBase, __FUNCTION__, __LINE__);
        return kFailed;
    }
    int iRet = StoreRecord(iBusiType, pszBusiTypeCn, pszOperatorId, iDataLength, pstDataContent);
    // Commits only after both inserts succeeded. A failed commit turns a stored record into
    // kFailed.
    if (iRet == 0 && transaction.Commit() != 0) {
        Log()->LogError(0, 0, "%s.%s()-[%d] Commit Failed", kBase, __FUNCTION__, __LINE__);
        iRet = kFailed;
    }
    return iRet;
}

int CBizDataGen::StoreRecord(BUSINESS_TYPE iBusiType, const char* pszBusiTypeCn, const char* pszOperatorId,
                             int iDataLength, const void* pstDataContent) {
    // A length of 0 with null content is allowed and stores an empty blob. A negative length, or
    // content missing for a positive length, is refused before any SQL runs.
    if (m_cSleDb == nullptr || iDataLength < 0 || (pstDataContent == nullptr && iDataLength > 0)) {
        Log()->LogError(0, 0, "%s.%s()-[%d] Insert into DATA_BIZ_INFO Failed", kBase, __FUNCTION__, __LINE__);
        return kFailed;
    }
    const std::string strTypeCn = pszBusiTypeCn ? pszBusiTypeCn : "";
    const std::string strOperatorId = pszOperatorId ? pszOperatorId : "";
    char szDate[9] = {0};
    char szTime[7] = {0};
    // The date and time buffers hold 8 and 6 characters plus a terminator. The same pair is
    // written to both tables, so the two rows agree.
    GetLocalTime(szDate, szTime);
    char szNumbers[128];

    CSqlBoundValues values;
    std::string strSql =
        "insert into DATA_BIZ_INFO(RECORD_SN, BUSI_TYPE, BUSI_TYPE_CN, BUSI_DATE, BUSI_TIME, OPERATOR_ID, "
        "DATA_LENGTH, DATA_CONTENT, BUSI_PUB_SN, TEST_FLAG) values(";
    // Only numbers are printed into the statement. Texts and the blob go through CSqlBoundValues,
    // whose returned text stands in for each value. Run then executes with those values.
    snprintf(szNumbers, sizeof(szNumbers), "%lu, %d, ", static_cast<unsigned long>(m_ulAfcSn),
             static_cast<int>(iBusiType));
    strSql += szNumbers;
    strSql += values.Text(strTypeCn) + ", " + values.Text(szDate, sizeof(szDate)) + ", " +
              values.Text(szTime, sizeof(szTime)) + ", " + values.Text(strOperatorId);
    snprintf(szNumbers, sizeof(szNumbers), ", %d, ", iDataLength);
    strSql += szNumbers;
    // The content is DATA_CONTENT, with DATA_LENGTH set to the same iDataLength. BUSI_PUB_SN and
    // TEST_FLAG are both 0.
    strSql += values.Blob(pstDataContent, static_cast<size_t>(iDataLength)) + ", 0, 0);";
    Log()->LogDebug(0, 0, "%s.%s()-[%d] Insert into DATA_BIZ_INFO, szSql = [%s]", kBase, __FUNCTION__,
                    __LINE__, strSql.c_str());
    char szErrMsg[256] = {0};
    int iRet = values.Run(m_cSleDb, strSql.c_str(), szErrMsg, sizeof(szErrMsg));
    Log()->LogDebug(0, 0, "%s.%s()-[%d] Insert into DATA_BIZ_INFO = [%d]", kBase, __FUNCTION__, __LINE__,
                    iRet);
    if (iRet != 0) {
        Log()->LogError(0, 0, "%s.%s()-[%d] Insert into DATA_BIZ_INFO Failed", kBase, __FUNCTION__, __LINE__);
        return kFailed;
    }

    // A separate value set, so the second statement carries only its own type name, date and time.
    CSqlBoundValues deal;
    strSql =
        "insert into DATA_BIZ_DEAL_INFO(RECORD_SN, BUILD_FLAG, BUILD_DATE, BUILD_TIME, FILE_SN, BUSI_TYPE, "
        "BUSI_TYPE_CN, BUSI_DATE, BUSI_TIME, UP_FLAG, UP_DATE, UP_TIME, UP_NUM, ERROR_CODE, AUDIT_FLAG, "
        "AUDIT_DATE, "
        "AUDIT_TIME, AUDIT_DATA_SN) values(";
    // The build, upload and audit columns start as -1 flags, zero-digit dates and times, and zero
    // numbers. Only RECORD_SN, the type and the business date and time come from this record.
    snprintf(szNumbers, sizeof(szNumbers), "%lu, -1, '00000000', '000000', 0, %d, ",
             static_cast<unsigned long>(m_ulAfcSn), static_cast<int>(iBusiType));
    strSql += szNumbers;
    strSql += deal.Text(strTypeCn) + ", " + deal.Text(szDate, sizeof(szDate)) + ", " +
              deal.Text(szTime, sizeof(szTime)) +
              ", -1, '00000000', '000000', 0, 0, -1, '00000000', '000000', 0)";
    Log()->LogDebug(0, 0, "%s.%s()-[%d] Insert into DATA_BIZ_DEAL_INFO, szSql = [%s]", kBase, __FUNCTION__,
                    __LINE__, strSql.c_str());
    // Cleared so the second statement's message does not mix with the first's.
    memset(szErrMsg, 0, sizeof(szErrMsg));
    iRet = deal.Run(m_cSleDb, strSql.c_str(), szErrMsg, sizeof(szErrMsg));
    Log()->LogDebug(0, 0, "%s.%s()-[%d] Insert into DATA_BIZ_DEAL_INFO = [%d]", kBase, __FUNCTION__, __LINE__,
                    iRet);
    // Reached after DATA_BIZ_INFO was inserted. The caller commits only on 0, so the two rows are
    // committed together or not at all.
    if (iRet != 0) {
        Log()->LogError(0, 0, "%s.%s()-[%d] DATA_BIZ_DEAL_INFO Failed", kBase, __FUNCTION__, __LINE__);
        return kFailed;
    }
    return 0;
}

// ---- the project implementation ----------------------------------------------------------------

// What distinguishes one encoded kind from another.
struct CBizDataGenVev::SRequestKind {
    // The calling method's name, used in every log line. Only bill-of-materials settlement dumps
    // in pieces, only the bill-of-materials and gate audits set bStoreErrorLine, only the TVM
    // audit sets bEncodeFailLine, and only ticket box change fails encoding with -1.
    const char* pszFunction;
    BUSINESS_TYPE emType;
    const char* pszTypeCn;
    int iEncodeFailure;    // the result when the request cannot be encoded
    bool bDumpInPieces;    // the log dump in pieces of 512 bytes
    bool bStoreErrorLine;  // a failed store logs ":InsertBizData Error"
    bool bEncodeFailLine;  // a failed encoding logs the TVM audit's debug line
};

// What distinguishes one raw kind from another.
struct CBizDataGenVev::SRawKind {
    const char* pszFunction;
    BUSINESS_TYPE emType;
    const char* pszTypeCn;
    // The stored length of the record, 0 when it cannot be stored (elements missing, too long).
    uint32_t (*pfnLength)(const void* pRecord);
    // Lays the record part out after the head.
    bool (*pfnLay)(ADP* adp, const void* pRecord);
};

CBizDataGenVev::CBizDataGenVev(CLogOper* pSleLog, PubSleDb* pSleDb, cSpecParamAnalysis* pSpecParam)
    : CBizDataGen(pSleLog, pSleDb, pSpecParam) {
    m_iDataType = 0;
    m_iSessionId = 0;
}

CBizDataGenVev::~CBizDataGenVev() = default;

// Takes up to 8 characters of DEVICE_CODE and passes them to HexStringToMotolIntBuffer, which
// writes into pDeviceId. A missing parameter passes an empty text.
void CBizDataGenVev::DeviceIdFromCode(uint8_t* pDeviceId) {
    char szDeviceCode[10] = {0};
    SpecText(DEVICE_CODE, 8, szDeviceCode, sizeof(szDeviceCode));
    HexStringToMotolIntBuffer(szDeviceCode, reinterpret_cast<char*>(pDeviceId));
}

void CBizDataGenVev::DumpContent(const char* pszFunction, const uint8_t* pContent, uint32_t uiLength,
                                 bool bInPieces) {
    // In pieces, 1300 bytes give three lines of 512, 512 and 276 bytes. Otherwise one line carries
    // everything.
    uint32_t uiPiece = bInPieces ? kDumpPiece : uiLength;
    uint32_t uiOffset = 0;
    // A do-while, so zero-length content still logs one empty line. m_LogBuffer is shared, and
    // SaveRequest calls this while holding m_Mutex.
    do {
        uint32_t n = uiLength - uiOffset < uiPiece ? uiLength - uiOffset : uiPiece;
        memset(m_LogBuffer, 0, sizeof(m_LogBuffer));
        // A dump that does not fit keeps what fitted.
        BytesToHexStringForLog(const_cast<uint8_t*>(pContent) + uiOffset, m_LogBuffer, static_cast<int>(n),
                               static_cast<int>(sizeof(m_LogBuffer)));
        Log()->LogDebug(0, 0, "%s.%s()-[%d][Data content]: %s", kVev, pszFunction, __LINE__, m_LogBuffer);
        uiOffset += n;
    } while (uiOffset < uiLength);
}

int CBizDataGenVev::SaveRequest(const SRequestKind& kind, adp_codec codec, void* pRequest,
                                char* pszOperatorId,
                                void (*pfnSetFields)(CBizDataGenVev* pGen, void* pRequest),
                                bool (*pfnChooseType)(CBizDataGenVev* pGen, const void* pRequest,
                                                      BUSINESS_TYPE* pType, const char** ppszTypeCn)) {
    // Checked before locking and before CListRelease, so a null request is neither locked nor
    // released.
    if (pRequest == nullptr) {
        Log()->LogError(0, 0, "%s.%s()-[%d] no record given", kVev, kind.pszFunction, __LINE__);
        return kFailed;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    // From here on, every return releases the request's lists, including failed encodings and
    // unknown income types. Callers must not use those lists after the call.
    CListRelease release(codec, pRequest);
    CDbTransaction transaction(m_cSleDb);
    int iRet = kFailed;
    if (!transaction.Open()) {
        Log()->LogError(0, 0, "%s.%s()-[%d] Begin Failed", kVev, kind.pszFunction, __LINE__);
    } else if (DrawAfcSn() == 0) {
        // Runs after DrawAfcSn, so a setter that copies m_ulAfcSn writes the number that becomes
        // this record's RECORD_SN.
        if (pfnSetFields) pfnSetFields(this, pRequest);
        const uint32_t uiSize = adp_sizeof(codec, pRequest);
        std::vector<uint8_t> content(uiSize);
        ADP adp;
        // A zero size counts as a failed encoding, as does any codec result other than 1.
        if (uiSize == 0 || codec(adpmem_create(&adp, content.data(), uiSize, ADP_ENCODE), pRequest) != 1) {
            if (kind.bEncodeFailLine)
                Log()->LogDebug(0, 0, "[%s][%d]:adp_Vev6013Req_t return = [ failed ]", __FILE__, __LINE__);
            Log()->LogError(0, 0, "%s.%s()-[%d] encoding failed, size = [%u]", kVev, kind.pszFunction,
                            __LINE__, uiSize);
            // Returns directly, so a kind's bStoreErrorLine message is not logged for encoding
            // failures.
            return kind.iEncodeFailure;
        }
        DumpContent(kind.pszFunction, content.data(), uiSize, kind.bDumpInPieces);

        BUSINESS_TYPE emType = kind.emType;
        const char* pszTypeCn = kind.pszTypeCn;
        // When the chooser refuses, the result is 0 with nothing stored or committed. The content
        // was already encoded and dumped by then.
        if (pfnChooseType && !pfnChooseType(this, pRequest, &emType, &pszTypeCn)) return 0;

        // The stored type comes from the chooser when there is one, otherwise from the kind.
        iRet = StoreRecord(emType, pszTypeCn, pszOperatorId, static_cast<int>(uiSize), content.data());
        if (iRet == 0 && transaction.Commit() != 0) {
            Log()->LogError(0, 0, "%s.%s()-[%d] Commit Failed", kVev, kind.pszFunction, __LINE__);
            iRet = kFailed;
        }
    }
    // Covers a failed open, a failed draw, a failed store and a failed commit.
    if (iRet != 0 && kind.bStoreErrorLine)
        Log()->LogError(0, 0, "%s.%s()-[%d]:InsertBizData Error", kVev, kind.pszFunction, __LINE__);
    return iRet;
}

void CBizDataGenVev::FillHead(const char* pszOperatorId, VurBusiComm_t* pHead, uint32_t uiBusiUdsn) {
    char szDeviceCode[9] = {0};
    SpecText(DEVICE_CODE, 8, szDeviceCode, sizeof(szDeviceCode));
    // For example, DEVICE_CODE "0102A0B1" gives 0x0102A0B1. A missing parameter gives 0.
    pHead->DeviceID = ReadHex(szDeviceCode, 8);
    Log()->LogDebug(0, 0, "%s.%s()-[%d] [插入bizud]从参数中获取DeviceCode= %s", kVev, "CreateVevBizHead",
                    __LINE__, szDeviceCode);
    char szStationCode[5] = {0};
    SpecText(STATION_CODE, 4, szStationCode, sizeof(szStationCode));
    // At most 4 hex digits, so the value always fits 16 bits. For example, "0A1B" gives 0x0A1B.
    pHead->StationID = static_cast<uint16_t>(ReadHex(szStationCode, 4));
    Log()->LogDebug(0, 0, "%s.%s()-[%d] [插入bizud]从参数中获取StationCode= %s", kVev, "CreateVevBizHead",
                    __LINE__, szStationCode);
    // The operator text is read as up to 8 hex digits. A null or non-hex operator gives 0.
    pHead->OperatorID = ReadHex(pszOperatorId, 8);
    // Wall-clock seconds, cut to 32 bits.
    pHead->OccurTime = static_cast<uint32_t>(platform::WallSeconds());
    pHead->BusiUDSN = uiBusiUdsn;
}

int CBizDataGenVev::CreateVevBizHead(char* pszOperatorId, Vur6100Msg_t* pstVur6100Msg) {
    // A null message is not an error: the result is 0 and nothing is filled.
    if (pstVur6100Msg == nullptr) return 0;
    std::lock_guard<std::mutex> lock(m_Mutex);
    uint32_t uiSn = 0;
    // Draws a number without storing it in m_ulAfcSn. A failed draw fills BusiUDSN with 0 and
    // still returns 0.
    if (m_cSleDb == nullptr || m_cSleDb->GetDeviceSeq(DEVICE_AFC_UDSN, &uiSn) != 0) uiSn = 0;
    FillHead(pszOperatorId, &pstVur6100Msg->BusiComm, uiSn);
    return 0;
}

int CBizDataGenVev::SaveRaw(const SRawKind& kind, char* pszOperatorId, const void* pRecord) {
    Log()->LogDebug(0, 0, "%s.%s()-[%d]", kVev, kind.pszFunction, __LINE__);
    // The length is checked before locking. A null record never reaches pfnLength.
    const uint32_t uiLength = pRecord ? kind.pfnLength(pRecord) : 0;
    if (uiLength == 0) {
        Log()->LogError(0, 0, "%s.%s()-[%d] record refused: missing, its list missing or too long", kVev,
                        kind.pszFunction, __LINE__);
        return kFailed;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    CDbTransaction transaction(m_cSleDb);
    // Returns without its own log line. DrawAfcSn logs its failure, while a failed open is silent
    // here.
    if (!transaction.Open() || DrawAfcSn() != 0) return kFailed;

    Vur6100Msg_t stMsg;
    // Only BusiComm is used. It is zeroed so nothing left from earlier memory reaches the content.
    memset(&stMsg, 0, sizeof(stMsg));
    FillHead(pszOperatorId, &stMsg.BusiComm, m_ulAfcSn);
    std::vector<uint8_t> content(uiLength);
    ADP adp;
    adpmem_create(&adp, content.data(), uiLength, ADP_ENCODE);
    // The byte count must match the computed length exactly. A layout that writes fewer bytes than
    // the kind's length constant is refused, as is one that cannot fit.
    if (!PutHead(&adp, stMsg.BusiComm) || !kind.pfnLay(&adp, pRecord) || adp.iBufCurLen != uiLength) {
        Log()->LogError(0, 0, "%s.%s()-[%d] layout failed at byte [%u] of [%u]", kVev, kind.pszFunction,
                        __LINE__, adp.iBufCurLen, uiLength);
        return kFailed;
    }
    int iRet =
        StoreRecord(kind.emType, kind.pszTypeCn, pszOperatorId, static_cast<int>(uiLength), content.data());
    if (iRet == 0 && transaction.Commit() != 0) iRet = kFailed;
    return iRet;
}

// ---- encoded kinds -----------------------------------------------------------------------------

int CBizDataGenVev::SaveBizDataParamDownload(char* pszOperatorId, void* pstDataContent) {
    // Static, so it is built once. __FUNCTION__ names this method in SaveRequest's log lines.
    static const SRequestKind kKind = {
        __FUNCTION__, BUSI_TYPE_PARAM_DOWNLOAD, "参数下载", kFailed, false, false, false};
    auto* p = static_cast<Vev2030Req_t*>(pstDataContent);
    Log()->LogDebug(0, 0, "%s.%s()-[%d]", kVev, __FUNCTION__, __LINE__);
    // Logs only the request's own fields. A null request is refused inside SaveRequest.
    if (p)
        Log()->LogDebug(0, 0, "%s.%s()-[%d] ChangeTime = [%u], ChangeType = [%u]", kVev, __FUNCTION__,
                        __LINE__, p->ChangeTime, p->ChangeType);
    return SaveRequest(
        kKind, AnyCodec<Vev2030Req_t, adp_Vev2030Req_t>, p, pszOperatorId,
        [](CBizDataGenVev* pGen, void* r) {
            // DeviceID is filled from DEVICE_CODE before encoding, replacing whatever the caller
            // put there.
            pGen->DeviceIdFromCode(static_cast<Vev2030Req_t*>(r)->DeviceID);
        },
        nullptr);
}

// Uses the same request type, codec and setter as parameter download; only the business type and
// its name differ.
int CBizDataGenVev::SaveBizDataParamSwitch(char* pszOperatorId, void* pstDataContent) {
    static const SRequestKind kKind = {
        __FUNCTION__, BUSI_TYPE_PARAM_SWITCH, "参数切换", kFailed, false, false, false};
    auto* p = static_cast<Vev2030Req_t*>(pstDataContent);
    Log()->LogDebug(0, 0, "%s.%s()-[%d]", kVev, __FUNCTION__, __LINE__);
    if (p)
        Log()->LogDebug(0, 0, "%s.%s()-[%d] ChangeTime = [%u], ChangeType = [%u]", kVev, __FUNCTION__,
                        __LINE__, p->ChangeTime, p->ChangeType);
    return SaveRequest(
        kKind, AnyCodec<Vev2030Req_t, adp_Vev2030Req_t>, p, pszOperatorId,
        [](CBizDataGenVev* pGen, void* r) {
            pGen->DeviceIdFromCode(static_cast<Vev2030Req_t*>(r)->DeviceID);
        },
        nullptr);
}

int CBizDataGenVev::SaveBizDataTicketBoxChange(char* pszOperatorId, void* pstDataContent) {
    static const SRequestKind kKind = {__FUNCTION__, BUSI_TYPE_TICKETBOX_CHANGE, "票箱更换", -1, false, false,
                                       false};
    auto* p = static_cast<Vev5011Req_t*>(pstDataContent);
    Log()->LogDebug(0, 0, "%s.%s()-[%d]", kVev, __FUNCTION__, __LINE__);
    if (p)
        Log()->LogDebug(0, 0, "%s.%s()-[%d] TBoxID = [%u], InstallType = [%u], TicketNum = [%u]", kVev,
                        __FUNCTION__, __LINE__, p->TBoxID, p->InstallType, p->TicketNum);
    // No setter, so the request is encoded as the caller filled it. A failed encoding returns -1
    // rather than kFailed.
    return SaveRequest(kKind, AnyCodec<Vev5011Req_t, adp_Vev5011Req_t>, p, pszOperatorId, nullptr, nullptr);
}

int CBizDataGenVev::SaveBizDataCashBoxChange(char* pszOperatorId, void* pstDataContent) {
    static const SRequestKind kKind = {
        __FUNCTION__, BUSI_TYPE_CASHBOX_CHANGE, "钱箱更换", kFailed, false, false, false};
    auto* p = static_cast<Vev5010Req_t*>(pstDataContent);
    Log()->LogDebug(0, 0, "%s.%s()-[%d]", kVev, __FUNCTION__, __LINE__);
    if (p)
        Log()->LogDebug(0, 0, "%s.%s()-[%d] CBoxID = [%u], InstallType = [%u], CurrencyInfo_len = [%u]", kVev,
                        __FUNCTION__, __LINE__, p->CBoxID, p->InstallType, p->CurrencyInfo_len);
    // Encoded as the caller filled it, including its currency list, which is released when the
    // call returns.
    return SaveRequest(kKind, AnyCodec<Vev5010Req_t, adp_Vev5010Req_t>, p, pszOperatorId, nullptr, nullptr);
}

int CBizDataGenVev::SaveBizDataTvmSettlement(char* pszOperatorId, void* pstDataContent) {
    static const SRequestKind kKind = {
        __FUNCTION__, BUSI_TYPE_TVM_SETTLEMENT, "TVM结算", kFailed, false, false, false};
    auto* p = static_cast<Vev6100Req_t*>(pstDataContent);
    Log()->LogDebug(0, 0, "%s.%s()-[%d]", kVev, __FUNCTION__, __LINE__);
    if (p)
        Log()->LogDebug(0, 0, "%s.%s()-[%d] SettleSN = [%u], SaleNum = [%u], SaleValue = [%d]", kVev,
                        __FUNCTION__, __LINE__, p->SettleSN, p->SaleNum, p->SaleValue);
    return SaveRequest(kKind, AnyCodec<Vev6100Req_t, adp_Vev6100Req_t>, p, pszOperatorId, nullptr, nullptr);
}

int CBizDataGenVev::SaveBizDataBomSettlement(char* pszOperatorId, void* pstDataContent) {
    static const SRequestKind kKind = {
        __FUNCTION__, BUSI_TYPE_BOM_SETTLEMENT, "BOM结算", kFailed, true, false, false};
    auto* p = static_cast<Vev6101Req_t*>(pstDataContent);
    Log()->LogDebug(0, 0, "%s.%s()-[%d]", kVev, __FUNCTION__, __LINE__);
    if (p)
        Log()->LogDebug(0, 0, "%s.%s()-[%d] RealTotal = [%d], TickSortInfo_len = [%u], SettleData_len = [%u]",
                        kVev, __FUNCTION__, __LINE__, p->RealTotal, p->TickSortInfo_len, p->SettleData_len);
    return SaveRequest(
        kKind, AnyCodec<Vev6101Req_t, adp_Vev6101Req_t>, p, pszOperatorId,
        [](CBizDataGenVev* pGen, void* r) { static_cast<Vev6101Req_t*>(r)->SettleSeq = pGen->m_ulAfcSn; },
        nullptr);
}

int CBizDataGenVev::SaveBizDataTvmFaultRefund(char* pszOperatorId, void* pstDataContent) {
    static const SRequestKind kKind = {
        __FUNCTION__, BUSI_TYPE_TVM_FAULT_REFUND, "TVM故障退款", kFailed, false, false, false};
    auto* p = static_cast<Vev5013Req_t*>(pstDataContent);
    Log()->LogDebug(0, 0, "%s.%s()-[%d]", kVev, __FUNCTION__, __LINE__);
    if (p)
        Log()->LogDebug(0, 0, "%s.%s()-[%d] FaultID = [%u], RefundSum = [%u]", kVev, __FUNCTION__, __LINE__,
                        p->FaultID, p->RefundSum);
    return SaveRequest(
        kKind, AnyCodec<Vev5013Req_t, adp_Vev5013Req_t>, p, pszOperatorId,
        [](CBizDataGenVev* pGen, void* r) { static_cast<Vev5013Req_t*>(r)->Seq = pGen->m_ulAfcSn; }, nullptr);
}

int CBizDataGenVev::SaveBizDataCommercial(char* pszOperatorId, void* pstDataContent) {
    static const SRequestKind kKind = {
        __FUNCTION__, BUSI_TYPE_NONBUSINESSINCOMING, "非营业型收入", kFailed, false, false, false};
    auto* p = static_cast<VevA021Req_t*>(pstDataContent);
    Log()->LogDebug(0, 0, "%s.%s()-[%d]", kVev, __FUNCTION__, __LINE__);
    if (p)
        Log()->LogDebug(0, 0, "%s.%s()-[%d] IncomeType = [%u], IncomeReason = [%u], Total = [%u]", kVev,
                        __FUNCTION__, __LINE__, p->IncomeType, p->IncomeReason, p->Total);
    return SaveRequest(
        kKind, AnyCodec<VevA021Req_t, adp_VevA021Req_t>, p, pszOperatorId,
        [](CBizDataGenVev* pGen, void* r) { static_cast<VevA021Req_t*>(r)->BusiSeq = pGen->m_ulAfcSn; },
        [](CBizDataGenVev* pGen, const void* r, BUSINESS_TYPE* pType, const char** ppszTypeCn) {
            const auto* pA021 = static_cast<const VevA021Req_t*>(r);
            // IncomeType 0 stores as income and 1 as expenditure. Any other value is logged and
            // returns false, so SaveRequest returns 0 without storing.
            if (pA021->IncomeType == 0) {
                *pType = BUSI_TYPE_NONBUSINESSINCOMING;
                *ppszTypeCn = "非营业型收入";
                return true;
            }
            if (pA021->IncomeType == 1) {
                *pType = BUSI_TYPE_NONBUSINESSEXPENDITURE;
                *ppszTypeCn = "非营业型支出";
                return true;
            }
            pGen->Log()->LogDebug(
                0, 0, "%s.%s()-[%d] 未知非营业型收支，收支类型为： pstA021Msg_t->IncomeType = [%d]", kVev,
                "SaveBizDataCommercial", __LINE__, static_cast<int>(pA021->IncomeType));
            return false;
        });
}

int CBizDataGenVev::SaveBizDataTvmFault(char* pszOperatorId, void* pstDataContent) {
    static const SRequestKind kKind = {
        __FUNCTION__, BUSI_TYPE_TVM_FAULT, "TVM故障交易", kFailed, false, false, false};
    auto* p = static_cast<Vev5012Req_t*>(pstDataContent);
    Log()->LogDebug(0, 0, "%s.%s()-[%d]", kVev, __FUNCTION__, __LINE__);
    if (p)
        Log()->LogDebug(0, 0, "%s.%s()-[%d] FaultID = [%u], TranSeq = [%u], RefundSum = [%u]", kVev,
                        __FUNCTION__, __LINE__, p->FaultID, p->TranSeq, p->RefundSum);
    return SaveRequest(
        kKind, AnyCodec<Vev5012Req_t, adp_Vev5012Req_t>, p, pszOperatorId,
        [](CBizDataGenVev* pGen, void* r) { static_cast<Vev5012Req_t*>(r)->Seq = pGen->m_ulAfcSn; }, nullptr);
}

int CBizDataGenVev::SaveBizDataTvmAuditRegData(char* pszOperatorId, void* pstDataContent) {
    static const SRequestKind kKind = {
        __FUNCTION__, BUSI_TYPE_DEVICE_AUDIT_TVM, "TVM设备审计数据", kFailed, false, false, true};
    auto* p = static_cast<Vev6013Req_t*>(pstDataContent);
    Log()->LogDebug(0, 0, "%s.%s()-[%d]", kVev, __FUNCTION__, __LINE__);
    if (p)
        Log()->LogDebug(0, 0, "%s.%s()-[%d] DevNum = [%u], SingleSaleNum = [%u], CoinNum = [%u]", kVev,
                        __FUNCTION__, __LINE__, p->DevNum, p->SingleSaleNum, p->CoinNum);
    return SaveRequest(kKind, AnyCodec<Vev6013Req_t, adp_Vev6013Req_t>, p, pszOperatorId, nullptr, nullptr);
}

int CBizDataGenVev::SaveBizDataBomAuditRegData(char* pszOperatorId, void* pstDataContent) {
    static const SRequestKind kKind = {
        __FUNCTION__, BUSI_TYPE_DEVICE_AUDIT_BOM, "BoM设备审计数据", kFailed, false, true, false};
    auto* p = static_cast<Vev6012Req_t*>(pstDataContent);
    Log()->LogDebug(0, 0, "%s.%s()-[%d]", kVev, __FUNCTION__, __LINE__);
    if (p)
        Log()->LogDebug(0, 0, "%s.%s()-[%d] DevNum = [%u], OperatorID = [%u], SingleSaleNum = [%u]", kVev,
                        __FUNCTION__, __LINE__, p->DevNum, p->OperatorID, p->SingleSaleNum);
    return SaveRequest(kKind, AnyCodec<Vev6012Req_t, adp_Vev6012Req_t>, p, pszOperatorId, nullptr, nullptr);
}

int CBizDataGenVev::SaveBizDataAgmAuditRegData(char* pszOperatorId, void* pstDataContent) {
    static const SRequestKind kKind = {
        __FUNCTION__, BUSI_TYPE_DEVICE_AUDIT_AGM, "AGM设备审计数据", kFailed, false, true, false};
    auto* p = static_cast<Vev6011Req_t*>(pstDataContent);
    Log()->LogDebug(0, 0, "%s.%s()-[%d]", kVev, __FUNCTION__, __LINE__);
    if (p)
        Log()->LogDebug(0, 0, "%s.%s()-[%d] DevNum = [%u], EnterNum = [%u], ExitNum = [%u]", kVev,
                        __FUNCTION__, __LINE__, p->DevNum, p->EnterNum, p->ExitNum);
    return SaveRequest(kKind, AnyCodec<Vev6011Req_t, adp_Vev6011Req_t>, p, pszOperatorId, nullptr, nullptr);
}

int CBizDataGenVev::SaveBizDataPsamChangeNotify(char* pszOperatorId, void* pstDataContent) {
    static const SRequestKind kKind = {
        __FUNCTION__, BUSI_TYPE_PSAM_CHANGE_NOTIFY, "PSAM更换通知", kFailed, false, false, false};
    auto* p = static_cast<Vev2032Req_t*>(pstDataContent);
    Log()->LogDebug(0, 0, "%s.%s()-[%d]", kVev, __FUNCTION__, __LINE__);
    if (p)
        Log()->LogDebug(0, 0, "%s.%s()-[%d] ReportTime = [%u], PSAMCard_len = [%u]", kVev, __FUNCTION__,
                        __LINE__, p->ReportTime, p->PSAMCard_len);
    // Encoded as the caller filled it, including its PSAM card list, which is released when the
    // call returns.
    return SaveRequest(kKind, AnyCodec<Vev2032Req_t, adp_Vev2032Req_t>, p, pszOperatorId, nullptr, nullptr);
}

// ---- raw kinds ---------------------------------------------------------------------------------

int CBizDataGenVev::SaveBizDataOperateLog(char* pszOperatorId, void* pstDataContent) {
    static const SRawKind kKind = {
        __FUNCTION__, BUSI_TYPE_OPERATE_LOG, "操作日志", [](const void*) { return VUR_6105_LENGTH; },
        [](ADP* adp, const void* r) {
            const auto* p = static_cast<const Vur6105File_t*>(r);
            return PutU16(adp, p->BusiCode) && PutU16(adp, p->StatusID) && PutText(adp, p->KeyFld1) &&
                   PutText(adp, p->KeyFld2) && PutText(adp, p->Remark);
        }};
    return SaveRaw(kKind, pszOperatorId, pstDataContent);
}

int CBizDataGenVev::SaveBizDataFaultData(char* pszOperatorId, void* pstDataContent) {
    static const SRawKind kKind = {
        __FUNCTION__, BUSI_TYPE_GEN_AFC_FAULT_DATA, "生成AFC故障数据",
        [](const void* r) {
            const auto* p = static_cast<const Vur6106File_t*>(r);
            // For example, 3 faults add 3 * VUR_FAULT_LENGTH to VUR_6106_LENGTH. SaveRaw's
            // equality check then holds only if VUR_6106_LENGTH is the head's 18 bytes plus the
            // 4-byte count.
            return ListRecordLength(VUR_6106_LENGTH, p->FaultData_len, p->FaultData_val, VUR_FAULT_LENGTH);
        },
        [](ADP* adp, const void* r) {
            const auto* p = static_cast<const Vur6106File_t*>(r);
            // The count is written before the elements, and the same count sizes the record. A
            // count larger than the elements actually held cannot be caught here.
            return PutU32(adp, p->FaultData_len) &&
                   PutElements(adp, p->FaultData_val, p->FaultData_len, VUR_FAULT_LENGTH);
        }};
    return SaveRaw(kKind, pszOperatorId, pstDataContent);
}

int CBizDataGenVev::SaveBizDataPackageTransAudit(char* pszOperatorId, void* pstDataContent) {
    static const SRawKind kKind = {
        __FUNCTION__, BUSI_TYPE_PACKAGE_TRANS_AUDIT, "包传输审计",
        [](const void* r) {
            const auto* p = static_cast<const Vur6107File_t*>(r);
            // Missing elements with a nonzero count, or a total above INT_MAX, give 0, and SaveRaw
            // refuses the record.
            return ListRecordLength(VUR_6107_LENGTH, p->PackageInfo_len, p->PackageInfo_val,
                                    VUR_PACKAGE_LENGTH);
        },
        [](ADP* adp, const void* r) {
            const auto* p = static_cast<const Vur6107File_t*>(r);
            // The fixed fields come first, then the element count, then the elements, in the same
            // order the length adds them.
            return PutU8(adp, p->PackageType) && PutU32(adp, p->AuditSeq) && PutU32(adp, p->AuditBeginTime) &&
                   PutU32(adp, p->AuditEndTime) && PutU32(adp, p->PackageInfo_len) &&
                   PutElements(adp, p->PackageInfo_val, p->PackageInfo_len, VUR_PACKAGE_LENGTH);
        }};
    return SaveRaw(kKind, pszOperatorId, pstDataContent);
}

int CBizDataGenVev::SaveBizDataUDTransAudit(char* pszOperatorId, void* pstDataContent) {
    static const SRawKind kKind = {__FUNCTION__, BUSI_TYPE_UD_TRANS_AUDIT, "交易数据传输审计",
                                   [](const void*) { return VUR_6108_LENGTH; },
                                   [](ADP* adp, const void* r) {
                                       const auto* p = static_cast<const Vur6108File_t*>(r);
                                       // PackageType is written with a width of 4 here, not 1 as
                                       // in the package audit. The six 32-bit fields follow, all
                                       // within the fixed VUR_6108_LENGTH.
                                       return PutU8(adp, p->PackageType, 4) && PutU32(adp, p->AuditSeq) &&
                                              PutU32(adp, p->AuditBeginTime) &&
                                              PutU32(adp, p->AuditEndTime) && PutU32(adp, p->TotalUDNum) &&
                                              PutU32(adp, p->BeginUDSN) && PutU32(adp, p->EndUDSN);
                                   }};
    return SaveRaw(kKind, pszOperatorId, pstDataContent);
}
