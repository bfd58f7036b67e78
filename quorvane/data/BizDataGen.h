// Business-record generation: one business event of a station device becomes one stored business
// record, a blob row of DATA_BIZ_INFO with its bookkeeping row in DATA_BIZ_DEAL_INFO (packing, upload
// and audit, all -1 until done).
//
//   CBizDataGen* pGen = CBizDataGenFactory::Instance().CreateObject(&log, "CBizDataGenVev", &log, &db,
//                                                                   &g_SpecParam);
//   Vev6011Req_t stAudit = {};                 // gate audit registers (AdpRecords.h)
//   memcpy(stAudit.AuditTime, "20240131120000", 14);
//   stAudit.EnterNum = 120;
//   int iRet = pGen->SaveBizDataAgmAuditRegData(szOperatorId, &stAudit);   // 0 or 0x80000000
//
//   Vev2032Req_t stPsam = {};                  // a request with a list: the list comes from malloc and
//   stPsam.PSAMCard_len = 2;                   // is released (and set to null) by the operation,
//   stPsam.PSAMCard_val = static_cast<VevPSAMCard_t*>(calloc(2, sizeof(VevPSAMCard_t)));
//   pGen->SaveBizDataPsamChangeNotify(szOperatorId, &stPsam);   // whatever the result
//
// Every record operation takes the operator id as text (8 hexadecimal digits where it is read as a
// number) and the record, which stays the caller's. The base class CBizDataGen answers every
// operation with a warning and 0x80000000; CBizDataGenVev stores. One generator is created at start-up
// by class name ("CBizDataGen" or "CBizDataGenVev") and kept in pstBizDataGen.
//
// One record, one transaction: the record number (the next value of the device's AFC sequence,
// DeviceSeq type 3) is drawn at the start of the operation, before any field is set, and the draw and
// both rows are committed together or not at all. The number is RECORD_SN of both rows, the sequence
// field the operation sets (SettleSeq, Seq, BusiSeq) and BusiUDSN of a raw record. A failed draw, a
// failed insert or a failed commit stores nothing and gives 0x80000000; a request that cannot be
// encoded gives its kind's failure code (-1 for the ticket-box change). Texts reach SQLite as bound
// values: an operator id holding a quote is stored as given. BUSI_DATE and BUSI_TIME are the local
// date and time of storing.
//
// Encoded kinds: the request is encoded with its generated codec (big-endian, AdpRecords.h) into a
// buffer of its own encoded size; its lists are released with adp_free after every return.
//
// Raw kinds (operation log, fault data, package and usage-data transfer audits) are laid out here,
// big-endian, without padding, and stored whole whatever their number of faults or packages:
//
//   head (18)  | DeviceID u32 | StationID u16 | OperatorID u32 | OccurTime u32 | BusiUDSN u32 |
//   6105 (34)  head | BusiCode u16 | StatusID u16 | KeyFld1 4 | KeyFld2 4 | Remark 4 |
//   6106 (22 + 36n)  head | FaultData_len u32 | n faults, 36 bytes each as the caller filled them |
//   6107 (35 + 16n)  head | PackageType u8 | AuditSeq u32 | AuditBeginTime u32 | AuditEndTime u32 |
//                    PackageInfo_len u32 | n packages, 16 bytes each as the caller filled them |
//   6108 (46)  head | PackageType as u32 | AuditSeq u32 | AuditBeginTime u32 | AuditEndTime u32 |
//              TotalUDNum u32 | BeginUDSN u32 | EndUDSN u32 |
//
// The head's DeviceID and StationID are the device and station codes (hexadecimal texts of the
// device-specific parameters, the first 8 and 4 characters), OperatorID the operator id text read as
// hexadecimal, OccurTime the clock's seconds since 1970. A text field is written up to its terminator
// and padded with zero bytes.
//
// Threads: each operation holds the generator's lock from the draw to the commit, so any number of
// threads may share one generator.
#pragma once

#include <cstdint>
#include <mutex>

#include "AdpRecords.h"
#include "BusinessType.h"
#include "ClassFactory.h"

class CLogOper;
class PubSleDb;
class cSpecParamAnalysis;

// ---- raw record kinds --------------------------------------------------------------------------

// The business head of a raw record.
struct VurBusiComm_t {
    uint32_t DeviceID;
    uint16_t StationID;
    uint32_t OperatorID;
    uint32_t OccurTime;  // seconds since 1970-01-01 UTC
    uint32_t BusiUDSN;
};

// One fault of the fault data, stored as the caller filled it.
struct VurFaultData_t {
    uint8_t Data[36];
};
static_assert(sizeof(VurFaultData_t) == 36, "a fault is stored as its 36 bytes");

// One package of a package transfer audit, stored as the caller filled it.
struct VurPackageInfo_t {
    uint8_t Data[16];
};
static_assert(sizeof(VurPackageInfo_t) == 16, "a package is stored as its 16 bytes");

// Operation log.
struct Vur6105File_t {
    uint16_t BusiCode;
    uint16_t StatusID;
    char KeyFld1[4];
    char KeyFld2[4];
    char Remark[4];
};

// Fault data.
struct Vur6106File_t {
    uint32_t FaultData_len;
    VurFaultData_t* FaultData_val;  // FaultData_len faults; null only when there is none
};

// Package transfer audit.
struct Vur6107File_t {
    uint8_t PackageType;
    uint32_t AuditSeq;
    uint32_t AuditBeginTime;
    uint32_t AuditEndTime;
    uint32_t PackageInfo_len;
    VurPackageInfo_t* PackageInfo_val;  // PackageInfo_len packages; null only when there is none
};

// Usage-data transfer audit.
struct Vur6108File_t {
    uint8_t PackageType;
    uint32_t AuditSeq;
    uint32_t AuditBeginTime;
    uint32_t AuditEndTime;
    uint32_t TotalUDNum;
    uint32_t BeginUDSN;
    uint32_t EndUDSN;
};

// Wire lengths of the raw kinds.
const uint32_t VUR_BUSI_HEAD_LENGTH = 18;
const uint32_t VUR_6105_LENGTH = VUR_BUSI_HEAD_LENGTH + 16;
const uint32_t VUR_6106_LENGTH = VUR_BUSI_HEAD_LENGTH + 4;   // and 36 per fault
const uint32_t VUR_6107_LENGTH = VUR_BUSI_HEAD_LENGTH + 17;  // and 16 per package
const uint32_t VUR_6108_LENGTH = VUR_BUSI_HEAD_LENGTH + 28;
const uint32_t VUR_FAULT_LENGTH = 36;
const uint32_t VUR_PACKAGE_LENGTH = 16;

// The file body of a business message: its type and one of the file bodies.
struct Vur6100Busi_t {
    uint16_t MessageType;
    union {
        Vur6105File_t F6105;
        Vur6106File_t F6106;
        Vur6107File_t F6107;
        Vur6108File_t F6108;
    } body_u;
};

// A business message: the head, then the body (left zero by the generator).
struct Vur6100Msg_t {
    VurBusiComm_t BusiComm;
    Vur6100Busi_t Vur6100Busi;
};

// ---- the generator -----------------------------------------------------------------------------

class CBizDataGen {
  public:
    CBizDataGen(CLogOper* pSleLog, PubSleDb* pSleDb, cSpecParamAnalysis* pSpecParam);
    virtual ~CBizDataGen();
    CBizDataGen(const CBizDataGen&) = delete;
    CBizDataGen& operator=(const CBizDataGen&) = delete;

    // Records given (AdpRecords.h and above): Vev2030Req_t (download, switch), Vev5011Req_t, Vev5010Req_t,
    // Vur6105File_t, Vur6106File_t, Vur6107File_t, Vur6108File_t, Vev6100Req_t, Vev6101Req_t,
    // Vev5013Req_t, VevA021Req_t, Vev5012Req_t, Vev6013Req_t, Vev6012Req_t, Vev6011Req_t, Vev2032Req_t.
    virtual int SaveBizDataParamDownload(char* pszOperatorId, void* pstDataContent);
    virtual int SaveBizDataParamSwitch(char* pszOperatorId, void* pstDataContent);
    virtual int SaveBizDataTicketBoxChange(char* pszOperatorId, void* pstDataContent);
    virtual int SaveBizDataCashBoxChange(char* pszOperatorId, void* pstDataContent);
    virtual int SaveBizDataOperateLog(char* pszOperatorId, void* pstDataContent);
    virtual int SaveBizDataFaultData(char* pszOperatorId, void* pstDataContent);
    virtual int SaveBizDataPackageTransAudit(char* pszOperatorId, void* pstDataContent);
    virtual int SaveBizDataUDTransAudit(char* pszOperatorId, void* pstDataContent);
    virtual int SaveBizDataTvmSettlement(char* pszOperatorId, void* pstDataContent);
    virtual int SaveBizDataBomSettlement(char* pszOperatorId, void* pstDataContent);
    virtual int SaveBizDataTvmFaultRefund(char* pszOperatorId, void* pstDataContent);
    virtual int SaveBizDataCommercial(char* pszOperatorId, void* pstDataContent);
    virtual int SaveBizDataTvmFault(char* pszOperatorId, void* pstDataContent);
    virtual int SaveBizDataTvmAuditRegData(char* pszOperatorId, void* pstDataContent);
    virtual int SaveBizDataBomAuditRegData(char* pszOperatorId, void* pstDataContent);
    virtual int SaveBizDataAgmAuditRegData(char* pszOperatorId, void* pstDataContent);
    virtual int SaveBizDataPsamChangeNotify(char* pszOperatorId, void* pstDataContent);

    // Stores one record under RECORD_SN m_ulAfcSn: the DATA_BIZ_INFO row with iDataLength bytes of the
    // content and its DATA_BIZ_DEAL_INFO row, in one transaction (the caller's, when it holds one).
    // 0, or 0x80000000 with nothing stored.
    int InsertBizData(BUSINESS_TYPE iBusiType, const char* pszBusiTypeCn, char* pszOperatorId,
                      int iDataLength, void* pstDataContent);

  protected:
    // The operation logs the base class's warning; 0x80000000.
    int NotImplemented(const char* pszFunction, int iLine);
    // InsertBizData inside the caller's transaction and lock.
    int StoreRecord(BUSINESS_TYPE iBusiType, const char* pszBusiTypeCn, const char* pszOperatorId,
                    int iDataLength, const void* pstDataContent);
    // Draws the next record number into m_ulAfcSn. 0, or -1 with m_ulAfcSn unchanged.
    int DrawAfcSn();
    // The device-specific text value cut to nChars characters; empty when the value is absent.
    void SpecText(unsigned int uiParamId, size_t nChars, char* pszOut, size_t nOutSize);
    CLogOper* Log() const;

    unsigned char m_szNoteId[4];       // the device code as a 32-bit value, least significant byte first
    CLogOper* m_SleLog;                // not owned
    PubSleDb* m_cSleDb;                // not owned
    int m_iDataType;                   // not read
    int m_iSessionId;                  // not read
    cSpecParamAnalysis* m_cSpecParam;  // not owned
    char m_LogBuffer[2048];            // the hexadecimal dump of an encoded record
    int iSendBufLen;                   // not used
    uint32_t m_ulAfcSn;                // the record number of the record being stored

    std::mutex m_Mutex;  // one operation at a time, from the draw to the commit
};

using CBizDataGenFactory = CClassFactory<CBizDataGen, CLogOper*, PubSleDb*, cSpecParamAnalysis*>;

class CBizDataGenVev : public CBizDataGen {
  public:
    CBizDataGenVev(CLogOper* pSleLog, PubSleDb* pSleDb, cSpecParamAnalysis* pSpecParam);
    ~CBizDataGenVev() override;

    int SaveBizDataParamDownload(char* pszOperatorId, void* pstDataContent) override;
    int SaveBizDataParamSwitch(char* pszOperatorId, void* pstDataContent) override;
    int SaveBizDataTicketBoxChange(char* pszOperatorId, void* pstDataContent) override;
    int SaveBizDataCashBoxChange(char* pszOperatorId, void* pstDataContent) override;
    int SaveBizDataOperateLog(char* pszOperatorId, void* pstDataContent) override;
    int SaveBizDataFaultData(char* pszOperatorId, void* pstDataContent) override;
    int SaveBizDataPackageTransAudit(char* pszOperatorId, void* pstDataContent) override;
    int SaveBizDataUDTransAudit(char* pszOperatorId, void* pstDataContent) override;
    int SaveBizDataTvmSettlement(char* pszOperatorId, void* pstDataContent) override;
    int SaveBizDataBomSettlement(char* pszOperatorId, void* pstDataContent) override;
    int SaveBizDataTvmFaultRefund(char* pszOperatorId, void* pstDataContent) override;
    int SaveBizDataCommercial(char* pszOperatorId, void* pstDataContent) override;
    int SaveBizDataTvmFault(char* pszOperatorId, void* pstDataContent) override;
    int SaveBizDataTvmAuditRegData(char* pszOperatorId, void* pstDataContent) override;
    int SaveBizDataBomAuditRegData(char* pszOperatorId, void* pstDataContent) override;
    int SaveBizDataAgmAuditRegData(char* pszOperatorId, void* pstDataContent) override;
    int SaveBizDataPsamChangeNotify(char* pszOperatorId, void* pstDataContent) override;

    // Fills the head of the message: device and station codes, the operator id, the clock's seconds and
    // the next value of the AFC sequence (0 when it cannot be drawn). 0.
    int CreateVevBizHead(char* pszOperatorId, Vur6100Msg_t* pstVur6100Msg);

  private:
    struct SRequestKind;
    struct SRawKind;
    // An encoded kind: see the header comment. pfnSetFields runs after the draw; pfnChooseType (may be
    // null) picks the stored type after encoding and returns false to store nothing (result 0).
    int SaveRequest(const SRequestKind& kind, adp_codec codec, void* pRequest, char* pszOperatorId,
                    void (*pfnSetFields)(CBizDataGenVev* pGen, void* pRequest),
                    bool (*pfnChooseType)(CBizDataGenVev* pGen, const void* pRequest, BUSINESS_TYPE* pType,
                                          const char** ppszTypeCn));
    // A raw kind: the head and the record part laid out by the kind.
    int SaveRaw(const SRawKind& kind, char* pszOperatorId, const void* pRecord);
    void FillHead(const char* pszOperatorId, VurBusiComm_t* pHead, uint32_t uiBusiUdsn);
    void DumpContent(const char* pszFunction, const uint8_t* pContent, uint32_t uiLength, bool bInPieces);
    // The device code as 4 bytes, most significant first.
    void DeviceIdFromCode(uint8_t* pDeviceId);
};

// The generator start-up created, null until then (and when none is configured).
extern CBizDataGen* pstBizDataGen;
