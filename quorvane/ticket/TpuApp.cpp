/*
 * Forwards station-equipment requests to a reader unit (CTpuUnitVur) that SetTpuUnitInstance must
 * install first; most operations fetch it through Unit() and fail, usually with kGeneralFailure,
 * when none is set. Before forwarding, requests are filled with the device code, station code,
 * spec and environment parameters and the current time, and every result is logged through
 * TPU_LOG, tagged with the serial path kept by OpenTpu. The synchronisation methods read file
 * locations and versions from PARAM_VERSION_CURRENT and PARAM_EFFECTIVE_TYPE through CDbTable,
 * join path and name with FileName, and send parameter files or the software package to the unit.
 * The init-success and poll-test flags are plain fields that only callers and TpuInit change.
 */
#include "TpuApp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "EnvParamAnalysis.h"
#include "Platform.h"
#include "PubSleByteTrans.h"
#include "PubSleDb.h"
#include "SpecParamAnalysis.h"

namespace {

// Bit pattern 0x80000000 read as an int, the most negative value. It is the failure code for no
// unit, a failed or empty database query and a path that is too long; logs print it as 0x80000000
// through the %08X casts.
const int kGeneralFailure = static_cast<int>(0x80000000u);
// Formatted with %04x this becomes the text 0016. The parameter queries exclude it and the
// software queries select only it.
const unsigned short kSoftwareParamId = 0x0016;  // the reader software package
// Size of the list the reader fills in SynTpuParamByCompareVersion, which holds 30 entries.
const int kParamListSize = 30;
// Example: versions 1234567890123456 and 1234567890123499 count as equal, because they differ only
// after the 14th character.
const int kSyncVersionChars = 14;  // version texts are compared over their first 14 characters

// Fallback logger used when the constructor gets no logger, so m_pLogOper is never null and
// TPU_LOG can always run.
CLogOper g_NoLog;

// A result table of the database, freed on every path.
class CDbTable {
public:
    // The database pointer may be null; Query then fails with -1 and the text "no database"
    // instead of touching it.
    explicit CDbTable(PubSleDb* pDb) : m_pDb(pDb) {}
    // Frees whatever GetTable stored; if Query never filled the result, m_ppResult is still null
    // when it is handed over.
    ~CDbTable() {
        if (m_pDb) m_pDb->FreeTable(m_ppResult);
    }
    int Query(const char* pszSql) {
        if (m_pDb == nullptr) {
            snprintf(m_szErr, sizeof m_szErr, "%s", "no database");
            return -1;
        }
        // Callers treat 0 as success; on success rows and columns are set and the result array is
        // owned by this object until destruction.
        return m_pDb->GetTable(pszSql, &m_ppResult, &m_iRow, &m_iCol, m_szErr, sizeof m_szErr);
    }
    int Rows() const { return m_iRow; }
    int Columns() const { return m_iCol; }
    // A field of a data row (row 1 is the first after the column names); "" for NULL.
    const char* At(int iRow, int iCol) const {
        // The result is row-major with row 0 holding column names, so a field sits at
        // iRow*m_iCol+iCol; with 5 columns, row 1 column 2 is index 7. Nothing checks bounds:
        // callers must keep 1 <= iRow <= Rows() and iCol < Columns().
        const char* p = m_ppResult ? m_ppResult[iRow * m_iCol + iCol] : nullptr;
        return p ? p : "";
    }
    const char* Error() const { return m_szErr; }

private:
    PubSleDb* m_pDb;
    char** m_ppResult = nullptr;
    int m_iRow = 0;
    int m_iCol = 0;
    // Zero-initialised so Error() yields an empty text when no error was recorded.
    char m_szErr[256] = {0};
};

// A bounded, terminated copy of at most n characters.
std::string Bounded(const char* p, size_t n) {
    // Stops at the first NUL or after n characters, whichever comes first, so fixed-width fields
    // without a terminator are read correctly; "ABC" with n=20 gives "ABC", a 25-character text
    // gives its first 20.
    size_t len = 0;
    while (len < n && p[len] != '\0') ++len;
    return std::string(p, len);
}

// The decimal number of the leading digits of a text (0 when it has none), as unsigned.
unsigned int LeadingDecimal(const char* p, size_t n) {
    unsigned int v = 0;
    // Stops at the first non-digit or after n characters: "123abc" gives 123, "v12" gives 0. Very
    // long digit runs wrap modulo 2^32 because the arithmetic is unsigned.
    for (size_t i = 0; i < n && p[i] >= '0' && p[i] <= '9'; ++i) v = v * 10 + static_cast<unsigned>(p[i] - '0');
    return v;
}

// Two uppercase hex digits per byte, so {0x0A,0xFF} gives "0AFF"; a null pointer gives an empty
// text. The 4-byte buffer holds the two digits plus terminator.
std::string Hex(const unsigned char* p, int n) {
    std::string s;
    char b[4];
    for (int i = 0; p != nullptr && i < n; ++i) {
        snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

}  // namespace

// Prefixes each message with file, line and m_szPath, which stays empty until OpenTpu stores a
// path. It names members, so it works only inside CTpuApp methods; ##__VA_ARGS__ allows calls with
// no arguments after the format.
#define TPU_LOG(Level, Format, ...) \
    m_pLogOper->Level(0, 0, "[%s][%d][%s] " Format, __FILE__, __LINE__, m_szPath, ##__VA_ARGS__)

// Only stores the given pointers; the defaulted destructor frees none of them. The reader unit
// starts null, so operations that use Unit() fail until SetTpuUnitInstance is called.
CTpuApp::CTpuApp(CLogOper* pLogOper, cStatusData* pStatusData, PubSleDb* pSleDb, cStanderParamAnalysis* pStaderPara,
                 cSpecParamAnalysis* pSpecPara, cEnvParamAnalysis* pEnvPara, cErrorCode* pErrorCode)
    : m_bPollTestFlag(false),
      m_bInitSuccess(false),
      m_pTpuUnit(nullptr),
      m_pLogOper(pLogOper != nullptr ? pLogOper : &g_NoLog),
      m_pStatusData(pStatusData),
      m_StaderPara(pStaderPara),
      m_SpecPara(pSpecPara),
      m_EnvPara(pEnvPara),
      m_ErrorCode(pErrorCode),
      m_SleDb(pSleDb) {
    // Cleared so logs written before OpenTpu show an empty path instead of garbage.
    memset(m_szPath, 0, sizeof m_szPath);
}

CTpuApp::~CTpuApp() = default;

// ---- helpers -----------------------------------------------------------------------------------

CTpuUnitVur* CTpuApp::Unit(const char* pszOperation) {
    // Logs the operation name when no unit is installed, then returns the pointer as it is; every
    // caller must check for null.
    if (m_pTpuUnit == nullptr) TPU_LOG(LogError, "%s: no reader unit", pszOperation);
    return m_pTpuUnit;
}

std::string CTpuApp::DeviceCodeText() {
    // Nine bytes hold eight code characters plus a terminator; a missing spec source or a failed
    // read gives an empty text, which callers treat as no device code.
    char szValue[9];
    if (m_SpecPara == nullptr || m_SpecPara->GetSpecParamValue(DEVICE_CODE, szValue, sizeof szValue) != 0)
        return std::string();
    return szValue;
}

void CTpuApp::TimeText(unsigned char* pszText20) {
    // The buffer ends up as 8 date characters followed by 6 time characters and six zero bytes,
    // e.g. YYYYMMDDhhmmss.
    memset(pszText20, 0, 20);
    char szDate[9], szTime[7];
    GetCurrentTimeStr(szDate, szTime);
    memcpy(pszText20, szDate, 8);
    memcpy(pszText20 + 8, szTime, 6);
}

bool CTpuApp::FileName(const char* pszPath, const char* pszName, char* pszOut255) {
    memset(pszOut255, 0, 255);
    const size_t nPath = strlen(pszPath);
    const size_t nName = strlen(pszName);
    // The joined text needs nPath+1+nName characters plus a terminator within 255 bytes, so the
    // largest accepted sum is 253, giving 254 characters and the NUL at index 254. On rejection
    // the output stays all zeros.
    if (nPath + nName >= 254) {
        TPU_LOG(LogError, "file name too long: [%s]/[%s]", pszPath, pszName);
        return false;
    }
    memcpy(pszOut255, pszPath, nPath);
    pszOut255[nPath] = '/';
    memcpy(pszOut255 + nPath + 1, pszName, nName);
    return true;
}

// ---- the reader itself -------------------------------------------------------------------------

int CTpuApp::SetTpuUnitInstance(CTpuUnitVur* pTpuUnit) {
    // The pointer is not owned, and 1 is returned in every case; passing null makes later
    // operations fail through Unit().
    m_pTpuUnit = pTpuUnit;
    TPU_LOG(LogInfo, "SetTpuUnitInstance [%p]", static_cast<void*>(pTpuUnit));
    return 1;
}

void CTpuApp::StopUnitThreads() {
    if (m_pTpuUnit != nullptr) m_pTpuUnit->StopThreads();
}

bool CTpuApp::WaitTransactionEnd(uint64_t ullFromMs) {
    // The pointer is read once so the wait-time query and the wait use the same unit. Without a
    // unit nothing can be under way, so the result is true.
    CTpuUnitVur* const pUnit = m_pTpuUnit;
    if (pUnit == nullptr) return true;
    const uint64_t ullMaxMs = pUnit->TransactionWaitMs();
    // The deadline is ullFromMs plus the unit's allowed wait; platform::MsLeft of that deadline is
    // what the unit is given to wait.
    if (pUnit->WaitTransactionEnd(platform::MsLeft(ullFromMs + ullMaxMs))) return true;
    TPU_LOG(LogError, "transaction still under way after %llu ms", static_cast<unsigned long long>(ullMaxMs));
    return false;
}

int CTpuApp::GetInstance(int iUnitType) {
    // Only logs; returns 1 whatever the unit type.
    TPU_LOG(LogInfo, "GetInstance iUnitType=[%d]", iUnitType);
    return 1;
}

int CTpuApp::OpenTpu(char* pszComPath, int iComBaudRate, int iComDataBits, int iComStopBits, char szEventBits) {
    memset(m_szPath, 0, sizeof m_szPath);
    // Stored before the unit check, so even a failing call logs with the new path; a null path
    // leaves it empty and longer paths are cut to the buffer.
    if (pszComPath != nullptr) snprintf(m_szPath, sizeof m_szPath, "%s", pszComPath);
    CTpuUnitVur* unit = Unit("OpenTpu");
    if (unit == nullptr) return kGeneralFailure;
    const int iRet = unit->OpenTpu(pszComPath, iComBaudRate, iComDataBits, iComStopBits, szEventBits);
    if (iRet != 0) TPU_LOG(LogError, "OpenTpu failed iRet=[0x%08X]", static_cast<unsigned>(iRet));
    return iRet;
}

int CTpuApp::ResetTpu() {
    CTpuUnitVur* unit = Unit("ResetTpu");
    if (unit == nullptr) return kGeneralFailure;
    std::string code = DeviceCodeText();
    // Zero-filled first; the device code text is converted into these four bytes and handed to the
    // unit before the reset. The reset status is discarded.
    char szBytes[4] = {0, 0, 0, 0};
    HexStringToMotolIntBuffer(&code[0], szBytes);
    unit->SetDeviceCode(reinterpret_cast<unsigned char*>(szBytes));
    unsigned char ucStatus = 0;
    const int iRet = unit->ResetTpu(&ucStatus);
    TPU_LOG(LogInfo, "ResetTpu DeviceCode=[%s] iRet=[%d]", code.c_str(), iRet);
    return iRet;
}

int CTpuApp::TpuInit(INITSTRUCT_VUR stInit) {
    // stInit is a copy: it is filled here and sent, and the caller's structure is untouched.
    // m_bInitSuccess becomes true only when both InitTpu and GetTpuInfo return 0, and false on
    // every failure path.
    CTpuUnitVur* unit = Unit("TpuInit");
    if (unit == nullptr) {
        m_bInitSuccess = false;
        return kGeneralFailure;
    }
    unsigned int uiValue = 0;
    // Defaults used when the environment source is missing or the read fails: delay 1, antenna 0.
    unsigned int uiDelay = 1;
    if (m_EnvPara != nullptr && m_EnvPara->GetEnvParamValue(PARAM_ENV_TPU_POLL_DELAY_NUM, &uiValue) == 0)
        uiDelay = uiValue;
    unsigned int uiAntenna = 0;
    if (m_EnvPara != nullptr && m_EnvPara->GetEnvParamValue(PARAM_ENV_TPU_ANTENNAMARK, &uiValue) == 0)
        uiAntenna = uiValue;
    TPU_LOG(LogInfo, "TpuInit PARAM_ENV_TPU_POLL_DELAY_NUM=[%u] PARAM_ENV_TPU_ANTENNAMARK=[%u]", uiDelay, uiAntenna);

    // Low byte of a spec parameter, 0 when the source is missing or the read fails; a value of
    // 0x1234 gives 0x34.
    auto spec = [&](unsigned int uiId) -> uint8_t {
        unsigned int v = 0;
        if (m_SpecPara == nullptr || m_SpecPara->GetSpecParamValue(uiId, &v) != 0) return 0;
        return static_cast<uint8_t>(v & 0xFF);
    };

    stInit.DelayTime = uiDelay;
    const std::string device = DeviceCodeText();
    // The length is rounded down to even because two hex characters make one byte: a 7-character
    // code converts its first 6 into 3 bytes. With no device code, DeviceCode keeps what the
    // caller passed in.
    if (!device.empty())
        PubConvHexStrToHex(device.c_str(), static_cast<int>(device.size() & ~static_cast<size_t>(1)),
                           reinterpret_cast<char*>(stInit.DeviceCode));
    stInit.DeviceType = spec(DEVICE_TYPE);
    stInit.DeviceSubType = spec(DEVICE_SUB_TYPE);
    // Cleared first so a station code that cannot be read leaves zeros instead of the caller's
    // bytes.
    memset(stInit.StationPLInfo, 0, sizeof stInit.StationPLInfo);
    {
        char szStation[9];
        if (m_SpecPara != nullptr && m_SpecPara->GetSpecParamValue(STATION_CODE, szStation, sizeof szStation) == 0) {
            const std::string station = szStation;
            PubConvHexStrToHex(station.c_str(), static_cast<int>(station.size() & ~static_cast<size_t>(1)),
                               reinterpret_cast<char*>(stInit.StationPLInfo));
        }
    }
    memset(stInit.AgentCode, 0, sizeof stInit.AgentCode);
    unsigned char bcd[7];
    // Seven bytes of local date-time are fetched; only the first four go into CurrentDate.
    GetLocalDateTimeHexStr(reinterpret_cast<char*>(bcd));
    memcpy(stInit.CurrentDate, bcd, 4);
    stInit.DeviceTestMode = spec(IS_TEST_MODE);
    stInit.ErrFareCtrMax = 4;
    stInit.WaitTimeForCardWR = 30;
    stInit.RetryTimesForCardWR = 8;
    stInit.AntennaConfig = static_cast<uint8_t>(uiAntenna & 0xFF);

    unsigned char ucStatus = 0xFF;
    int iRet = unit->InitTpu(stInit, &ucStatus);
    TPU_LOG(LogInfo, "InitTpu iRet=[%d]", iRet);
    if (iRet != 0) {
        TPU_LOG(LogError, "InitTpu failed iRet=[0x%08X]", static_cast<unsigned>(iRet));
        m_bInitSuccess = false;
        return iRet;
    }
    TPU_LOG(LogInfo, "InitTpu status=[0x%02X]", ucStatus);
    // The status is only logged; its return code is not checked.
    unit->GetStatus(&ucStatus);
    TPU_LOG(LogInfo, "GetStatus status=[0x%02X]", ucStatus);

    TPUINFO_VUR stInfo;
    memset(&stInfo, 0, sizeof stInfo);
    // The info itself is discarded; the call serves as a check, and its failure counts as a failed
    // init.
    iRet = unit->GetTpuInfo(&stInfo);
    if (iRet != 0) {
        TPU_LOG(LogError, "GetTpuInfo failed iRet=[0x%08X]", static_cast<unsigned>(iRet));
        m_bInitSuccess = false;
        return iRet;
    }
    m_bInitSuccess = true;
    return 0;
}

int CTpuApp::GetTpuStatus(unsigned char* pStatus) {
    CTpuUnitVur* unit = Unit("GetTpuStatus");
    return unit ? unit->GetStatus(pStatus) : kGeneralFailure;
}

int CTpuApp::PollCard(unsigned char ucAntennaMark, unsigned char* pCardType, unsigned char* pAntennaMarkFind,
                      EM_CARD_USED_WAY* pemCardUsedWay, unsigned char* pCardPhid, unsigned char* CSTPreread) {
    CTpuUnitVur* unit = Unit("PollCard");
    if (unit == nullptr) return kGeneralFailure;
    TPU_LOG(LogDebug, "PollCard begin");
    const int iRet = unit->PollCard(ucAntennaMark, pCardType, pAntennaMarkFind, pemCardUsedWay, pCardPhid, CSTPreread);
    // The card type and 8 bytes of the physical id are logged only on success, with -1 and an
    // empty text standing in for pointers not given.
    if (iRet == 0)
        TPU_LOG(LogInfo, "PollCard CardType=[%d] CardPhid=[%s]", pCardType ? *pCardType : -1,
                Hex(pCardPhid, pCardPhid ? 8 : 0).c_str());
    return iRet;
}

int CTpuApp::Abort() {
    CTpuUnitVur* unit = Unit("Abort");
    if (unit == nullptr) return kGeneralFailure;
    unsigned char ucStatus = 0;
    // The reader status is read into a local and discarded.
    const int iRet = unit->AbortTpu(&ucStatus);
    if (iRet != 0) TPU_LOG(LogError, "Abort reader failed iRet=[%d]", iRet);
    return iRet;
}

int CTpuApp::AbortForAg() {
    CTpuUnitVur* unit = Unit("AbortForAg");
    if (unit == nullptr) return kGeneralFailure;
    unsigned char ucStatus = 0;
    // Same as Abort except that the unit's AbortTpu_ForAg is called.
    const int iRet = unit->AbortTpu_ForAg(&ucStatus);
    if (iRet != 0) TPU_LOG(LogError, "AbortForAg reader failed iRet=[%d]", iRet);
    return iRet;
}

int CTpuApp::TpuStop() {
    CTpuUnitVur* unit = Unit("TpuStop");
    if (unit == nullptr) return kGeneralFailure;
    // A zeroed 512-byte buffer receives the stop status, which is dropped after the call.
    unsigned char szStatus[512];
    memset(szStatus, 0, sizeof szStatus);
    const int iRet = unit->StopTpu(szStatus);
    TPU_LOG(LogInfo, "TpuStop iRet=[%d]", iRet);
    if (iRet != 0) TPU_LOG(LogError, "TpuStop reader failed iRet=[%d]", iRet);
    return iRet;
}

int CTpuApp::GetUDDATA(unsigned char* pSerAccnum, __TRANRESULT_VUR* pTRANRESULT, unsigned short* pUDDATA_len,
                       _ST_UD_DATA_VUR_* pUDDATA, unsigned short* pARDATALen, __ARDATA_VUR* pARDATA) {
    CTpuUnitVur* unit = Unit("GetUDDATA");
    if (unit == nullptr) return kGeneralFailure;
    const int iRet = unit->GetUdData(pSerAccnum, pTRANRESULT, pUDDATA_len, pUDDATA, pARDATALen, pARDATA);
    TPU_LOG(LogInfo, "GetUDDATA iRet=[0x%08X]", static_cast<unsigned>(iRet));
    if (iRet != 0) TPU_LOG(LogError, "GetUDDATA failed to get the usage data iRet=[0x%08X]", static_cast<unsigned>(iRet));
    return iRet;
}

int CTpuApp::EnterStation(unsigned char* pTranTime, unsigned long ulSerialNO, bool bRetrunUD, unsigned long ulYktSamSn,
                          unsigned char* pSerAccnum, __TRANRESULT_VUR* pTRANRESULT, unsigned short* UDDATAlen,
                          _ST_UD_DATA_VUR_* pUDDATA, unsigned short* ARDATALen, __ARDATA_VUR* pARDATA) {
    CTpuUnitVur* unit = Unit("EnterStation");
    if (unit == nullptr) return kGeneralFailure;
    _ENTRY_PARAM_VUR_ stParam;
    // Only the SAM serial number is set in the entry parameters, narrowed to 32 bits.
    stParam.ulYktSamSn = static_cast<uint32_t>(ulYktSamSn);
    const int iRet = unit->EnterStation(pTranTime, ulSerialNO, bRetrunUD, &stParam, pSerAccnum, pTRANRESULT, UDDATAlen,
                                        pUDDATA, ARDATALen, pARDATA);
    if (iRet != 0) TPU_LOG(LogError, "EnterStation failed iRet=[0x%08X]", static_cast<unsigned>(iRet));
    return iRet;
}

int CTpuApp::ExitStation(unsigned char* pTranTime, unsigned long ulSerialNO, bool bRetrunUD, unsigned long ulYktSamSn,
                         unsigned char* pSerAccnum, __TRANRESULT_VUR* pTRANRESULT, unsigned short* UDDATAlen,
                         _ST_UD_DATA_VUR_* pUDDATA, unsigned short* ARDATALen, __ARDATA_VUR* pARDATA) {
    CTpuUnitVur* unit = Unit("ExitStation");
    if (unit == nullptr) return kGeneralFailure;
    _EXIT_PARAM_VUR_ stParam;
    // Only the SAM serial number is set in the exit parameters, narrowed to 32 bits.
    stParam.ulYktSamSn = static_cast<uint32_t>(ulYktSamSn);
    const int iRet = unit->ExitStation(pTranTime, ulSerialNO, bRetrunUD, &stParam, pSerAccnum, pTRANRESULT, UDDATAlen,
                                       pUDDATA, ARDATALen, pARDATA);
    if (iRet != 0) TPU_LOG(LogError, "ExitStation failed iRet=[0x%08X]", static_cast<unsigned>(iRet));
    return iRet;
}

bool CTpuApp::SetBusinessMode(bool bSet, unsigned short usEmValue) {
    CTpuUnitVur* unit = Unit("SetBusinessMode");
    if (unit == nullptr) return false;
    // Copied to a local because the unit takes a pointer. bSet picks the set or relieve control
    // code; the mode is logged only when setting. Returns true only for 0.
    unsigned short usMode = usEmValue;
    unsigned char ucStatus = 0;
    if (bSet) TPU_LOG(LogInfo, "SetBusinessMode mode=[%u]", usEmValue);
    const int iRet = unit->SetBusinessmode(bSet ? TPU_MODE_CONTROL_CODE_SET : TPU_MODE_CONTROL_CODE_RELIEVE, &usMode,
                                           &ucStatus);
    TPU_LOG(LogInfo, "SetBusinessMode iRet=[%d]", iRet);
    return iRet == 0;
}

int CTpuApp::SetBusinessTime(unsigned char ucControlCode, unsigned long dwTime, unsigned char* pstatus) {
    CTpuUnitVur* unit = Unit("SetBusinessTime");
    if (unit == nullptr) return kGeneralFailure;
    // Forwards unchanged; a successful call logs dwTime as seconds.
    const int iRet = unit->SetBusinesstime(ucControlCode, dwTime, pstatus);
    if (iRet == 0)
        TPU_LOG(LogInfo, "SetBusinessTime OK [%lu] s", dwTime);
    else
        TPU_LOG(LogError, "SetBusinessTime failed iRet=[%d]", iRet);
    return iRet;
}

bool CTpuApp::DelayTimeSetup(unsigned int dwValue) {
    CTpuUnitVur* unit = Unit("DelayTimeSetup");
    if (unit == nullptr) return false;
    unsigned char ucStatus = 0;
    // Minutes are turned into seconds in unsigned long arithmetic, so 5 becomes 300, and sent with
    // control code 16.
    const int iRet = unit->SetBusinesstime(16, static_cast<unsigned long>(dwValue) * 60, &ucStatus);
    TPU_LOG(LogInfo, "DelayTimeSetup [%u] min iRet=[%d]", dwValue, iRet);
    return iRet == 0;
}

// Does not reach the reader; always reports success.
bool CTpuApp::Hours24Setup(bool) { return true; }

bool CTpuApp::SetTpuTime(unsigned char* pTime) {
    CTpuUnitVur* unit = Unit("SetTpuTime");
    if (unit == nullptr) return false;
    unsigned char ucStatus = 0;
    // Reports success only when the unit returns 0; the status byte is discarded.
    const int iRet = unit->SetTime(pTime, &ucStatus);
    if (iRet != 0) TPU_LOG(LogError, "SetTpuTime failed iRet=[%d]", iRet);
    return iRet == 0;
}

int CTpuApp::GetTpuTime(unsigned char* pszTpuTime) {
    // Unlike most methods this one reports 0 for success and 1 for every failure: no buffer, no
    // unit or a nonzero unit result.
    if (pszTpuTime == nullptr) {
        TPU_LOG(LogError, "GetTpuTime parameter error: no buffer");
        return 1;
    }
    CTpuUnitVur* unit = Unit("GetTpuTime");
    if (unit == nullptr) return 1;
    const int iRet = unit->GetTpuTime(pszTpuTime);
    if (iRet != 0) TPU_LOG(LogError, "GetTpuTime failed iRet=[%d]", iRet);
    return iRet == 0 ? 0 : 1;
}

int CTpuApp::ModeNotify(_MODE_Notify_VUR_ stModeNotify) {
    CTpuUnitVur* unit = Unit("ModeNotify");
    if (unit == nullptr) return kGeneralFailure;
    // The copy sent is stamped with the current local date-time, overwriting whatever Time the
    // caller set.
    GetLocalDateTimeHexStr(reinterpret_cast<char*>(stModeNotify.Time));
    const int iRet = unit->ModeNotify(stModeNotify);
    TPU_LOG(LogInfo, "ModeNotify ModeCode=[%d] iRet=[%d]", stModeNotify.ModeCode, iRet);
    return iRet;
}

int CTpuApp::GetTpuInfo(TPUINFO_VUR* pstTPUINFO) {
    CTpuUnitVur* unit = Unit("GetTpuInfo");
    return unit ? unit->GetTpuInfo(pstTPUINFO) : kGeneralFailure;
}

int CTpuApp::GetParamInfo(unsigned short* usParamNum, _PARAINFO_VUR_* Paraminfo) {
    CTpuUnitVur* unit = Unit("GetParamInfo");
    if (unit == nullptr) return kGeneralFailure;
    // Query type 1, the same one SynTpuParamByCompareVersion uses for its list.
    unsigned short usType = 1;
    const int iRet = unit->GetParamInfo(&usType, usParamNum, Paraminfo);
    TPU_LOG(LogInfo, "GetParamInfo iRet=[%d]", iRet);
    return iRet;
}

int CTpuApp::GetTpuErrorCode(int* piLastErrCode, int* piVurErrCode, unsigned char* ucErrInfo) {
    CTpuUnitVur* unit = Unit("GetTpuErrorCode");
    if (unit == nullptr) return kGeneralFailure;
    const int iRet = unit->GetLastErrCode(piLastErrCode, piVurErrCode, ucErrInfo);
    // LastErrCode is logged only when its pointer is given, otherwise 0 is shown.
    TPU_LOG(LogInfo, "GetTpuErrorCode iRet=[%d] LastErrCode=[0x%04X]", iRet,
            piLastErrCode ? static_cast<unsigned>(*piLastErrCode) : 0u);
    return iRet;
}

int CTpuApp::CloseTpu() {
    CTpuUnitVur* unit = Unit("CloseTpu");
    if (unit == nullptr) return kGeneralFailure;
    const int iRet = unit->CloseTpu();
    if (iRet == 0)
        TPU_LOG(LogInfo, "CloseTpu OK");
    else
        TPU_LOG(LogError, "CloseTpu failed iRet=[%d]", iRet);
    return iRet;
}

void CTpuApp::Beep() {
    CTpuUnitVur* unit = Unit("Beep");
    // Without a unit nothing happens beyond the log from Unit().
    if (unit != nullptr) unit->Beep();
}

int CTpuApp::YktSignIn() {
    CTpuUnitVur* unit = Unit("YktSignIn");
    if (unit == nullptr) return kGeneralFailure;
    unsigned char szTime[20];
    // The 14-character date-time text from TimeText; the sign-in status is discarded.
    TimeText(szTime);
    unsigned char ucStatus = 0;
    const int iRet = unit->SignIn(szTime, &ucStatus);
    TPU_LOG(LogInfo, "YktSignIn iRet=[%d]", iRet);
    return iRet;
}

int CTpuApp::YktSignOut() {
    CTpuUnitVur* unit = Unit("YktSignOut");
    if (unit == nullptr) return kGeneralFailure;
    unsigned char szTime[20];
    TimeText(szTime);
    unsigned char ucStatus = 0;
    const int iRet = unit->SignOut(szTime, &ucStatus);
    TPU_LOG(LogInfo, "YktSignOut iRet=[%d]", iRet);
    return iRet;
}

int CTpuApp::SignInAcc() {
    CTpuUnitVur* unit = Unit("SignInAcc");
    if (unit == nullptr) return kGeneralFailure;
    unsigned char szTime[20];
    TimeText(szTime);
    unsigned char szDevice[9];
    // Zeroed first so a code shorter than 9 characters stays terminated; an empty code sends nine
    // zero bytes.
    memset(szDevice, 0, sizeof szDevice);
    const std::string code = DeviceCodeText();
    memcpy(szDevice, code.data(), code.size());
    const int iRet = unit->SignInAcc(0, szTime, szDevice, 0);
    TPU_LOG(LogInfo, "SignInAcc iRet=[%d]", iRet);
    return iRet;
}

// These four accessors only set or read the flags; TpuInit is the only other method that writes
// m_bInitSuccess.
void CTpuApp::SetInitSucess(bool bInit) { m_bInitSuccess = bInit; }
bool CTpuApp::CheckInitSucess() { return m_bInitSuccess; }
void CTpuApp::SetPollTestFlag(bool bFlag) { m_bPollTestFlag = bFlag; }
bool CTpuApp::GetPollTestFlag() { return m_bPollTestFlag; }
// Leaves the buffer untouched.
void CTpuApp::GetLastUsedCSN(char*) {}

// ---- other kinds of station equipment ----------------------------------------------------------

#define TPU_VENDING_CALL(Operation, UnitOperation, Record)                                                      \
    CTpuUnitVur* unit = Unit(#Operation);                                                                      \
    if (unit == nullptr) return kGeneralFailure;                                                               \
    unsigned char bcd[7];                                                                                      \
    GetLocalDateTimeHexStr(reinterpret_cast<char*>(bcd));                                                      \
    const int iRet = unit->UnitOperation(pSerialNo, bcd, Record, pSerAccnum, pTRANRESULT, pUDDATA_len, pUDDATA, \
                                         pARDATALen, pARDATA);                                                 \
    TPU_LOG(LogInfo, #Operation " iRet=[0x%08X]", static_cast<unsigned>(iRet));                                 \
    return iRet

int CTpuApp::IssueCard(unsigned long* pSerialNo, _SALECARD_VUR stSaleInfo, unsigned char* pSerAccnum,
                       __TRANRESULT_VUR* pTRANRESULT, unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA,
                       unsigned short* pARDATALen, __ARDATA_VUR* pARDATA) {
    // TPU_VENDING_CALL supplies the whole body, including the return: fetch the unit, stamp the
    // current local date-time, forward serial number, time, record and output pointers, log the
    // result in hex and return it unchanged.
    TPU_VENDING_CALL(IssueCard, IssueCard, stSaleInfo);
}

int CTpuApp::CompensationPaid(unsigned long* pSerialNo, _COMPENSATIONPAID_VUR stCompensation,
                              unsigned char* pSerAccnum, __TRANRESULT_VUR* pTRANRESULT, unsigned short* pUDDATA_len,
                              _ST_UD_DATA_VUR_* pUDDATA, unsigned short* pARDATALen, __ARDATA_VUR* pARDATA) {
    TPU_VENDING_CALL(CompensationPaid, CompensationPaid, stCompensation);
}

int CTpuApp::Fillvalue(unsigned long* pSerialNo, _REVALUEINFO_VUR stRevalue, unsigned char* pSerAccnum,
                       __TRANRESULT_VUR* pTRANRESULT, unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA,
                       unsigned short* pARDATALen, __ARDATA_VUR* pARDATA) {
    CTpuUnitVur* unit = Unit("Fillvalue");
    if (unit == nullptr) return kGeneralFailure;
    // These three fields of the local copy are overwritten whatever the caller passed in.
    stRevalue.PayMethed = PAY_METHOD_CASH;
    stRevalue.ProductType = 0;
    stRevalue.Period = 365;
    unsigned char bcd[7];
    GetLocalDateTimeHexStr(reinterpret_cast<char*>(bcd));
    // The 7-byte timestamp is logged as 14 hex digits before the top-up.
    TPU_LOG(LogInfo, "Fillvalue time=[%s]", Hex(bcd, 7).c_str());
    const int iRet = unit->Fillvalue(pSerialNo, bcd, stRevalue, pSerAccnum, pTRANRESULT, pUDDATA_len, pUDDATA,
                                     pARDATALen, pARDATA);
    TPU_LOG(LogInfo, "Fillvalue iRet=[0x%08X]", static_cast<unsigned>(iRet));
    if (iRet != 0) TPU_LOG(LogError, "Fillvalue top-up failed iRet=[0x%08X]", static_cast<unsigned>(iRet));
    return iRet;
}

int CTpuApp::ChangeTicket(unsigned long* pSerialNo, _CHANGETICKET_VUR stChange, unsigned char* pSerAccnum,
                          __TRANRESULT_VUR* pTRANRESULT, unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA,
                          unsigned short* pARDATALen, __ARDATA_VUR* pARDATA) {
    // Forwards to the unit's TicketChanging.
    TPU_VENDING_CALL(ChangeTicket, TicketChanging, stChange);
}

int CTpuApp::UnlockCard(unsigned long* pSerialNo, _UNLOCK_CARD_VUR stUnlock, unsigned char* pSerAccnum,
                        __TRANRESULT_VUR* pTRANRESULT, unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA,
                        unsigned short* pARDATALen, __ARDATA_VUR* pARDATA) {
    TPU_VENDING_CALL(UnlockCard, UnlockCard, stUnlock);
}

int CTpuApp::LockCard(unsigned long* pSerialNo, _LOCK_CARD_VUR stLock, unsigned char* pSerAccnum,
                      __TRANRESULT_VUR* pTRANRESULT, unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA,
                      unsigned short* pARDATALen, __ARDATA_VUR* pARDATA) {
    TPU_VENDING_CALL(LockCard, LockCard, stLock);
}

int CTpuApp::Extensation(unsigned long* pSerialNo, _CARD_EXTENSATION_VUR stExtension, unsigned char* pSerAccnum,
                         __TRANRESULT_VUR* pTRANRESULT, unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA,
                         unsigned short* pARDATALen, __ARDATA_VUR* pARDATA) {
    // Forwards to the unit's CardExtension.
    TPU_VENDING_CALL(Extensation, CardExtension, stExtension);
}

int CTpuApp::TopUpCounterBalanceAccounts(unsigned long* pSerialNo, _TOPUP_COUNTERBALANCEACCOUNTS_VUR stTopUp,
                                         unsigned char* pSerAccnum, __TRANRESULT_VUR* pTRANRESULT,
                                         unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA,
                                         unsigned short* pARDATALen, __ARDATA_VUR* pARDATA) {
    TPU_VENDING_CALL(TopUpCounterBalanceAccounts, TopUpCounterBalanceAccounts, stTopUp);
}

int CTpuApp::TpuRefundTicket(unsigned long* pSerialNo, unsigned char* pTranTime, _SURRENDERINFO_VUR stSurrender,
                             unsigned char* pSerAccnum, __TRANRESULT_VUR* pTRANRESULT, unsigned short* pUDDATA_len,
                             _ST_UD_DATA_VUR_* pUDDATA, unsigned short* pARDATALen, __ARDATA_VUR* pARDATA) {
    CTpuUnitVur* unit = Unit("TpuRefundTicket");
    if (unit == nullptr) return kGeneralFailure;
    // Unlike the calls built with TPU_VENDING_CALL, the caller's transaction time is passed as it
    // is instead of the current time, and the unit's CardSurrender does the work.
    const int iRet = unit->CardSurrender(pSerialNo, pTranTime, stSurrender, pSerAccnum, pTRANRESULT, pUDDATA_len,
                                         pUDDATA, pARDATALen, pARDATA);
    TPU_LOG(LogInfo, "TpuRefundTicket iRet=[0x%08X]", static_cast<unsigned>(iRet));
    return iRet;
}

int CTpuApp::ReadCardInfo(_READ_CARD_PARAM_VUR_* pstReadCardParam, _CARDINFO_VUR* pstCardInfo) {
    // A missing request is rejected before the unit is looked up; the card-info pointer is passed
    // on without a check.
    if (pstReadCardParam == nullptr) {
        TPU_LOG(LogError, "ReadCardInfo parameter error: no request");
        return kGeneralFailure;
    }
    CTpuUnitVur* unit = Unit("ReadCardInfo");
    if (unit == nullptr) return kGeneralFailure;
    // These fields are written into the caller's request, so it sees them after the call.
    pstReadCardParam->ValidCheckMark = VALID_CHECK_MARK_YES;
    pstReadCardParam->ucReadFlag = 1;
    GetLocalDateTimeHexStr(pstReadCardParam->TransTime);
    // cStation is printed with %.9s so a field without a terminator is read no further than 9
    // characters.
    TPU_LOG(LogInfo,
            "ReadCardInfo ValidCheckMark=[%d] TransCode=[%d] AreaPaidMark=[%d] TransTime=[%s] AntennaMark=[%d] "
            "ucReadFlag=[%d] cStation=[%.9s] ucGetTransLog=[%d] JustForMockProductType=[%u]",
            pstReadCardParam->ValidCheckMark, pstReadCardParam->TransCode, pstReadCardParam->AreaPaidMark,
            Hex(reinterpret_cast<unsigned char*>(pstReadCardParam->TransTime), 7).c_str(), pstReadCardParam->AntennaMark,
            pstReadCardParam->ucReadFlag, pstReadCardParam->cStation, pstReadCardParam->ucGetTransLog,
            pstReadCardParam->JustForMockProductType);
    const int iRet = unit->ReadCardData(pstReadCardParam, pstCardInfo);
    if (iRet != 0) TPU_LOG(LogError, "ReadCardInfo read failed iRet=[0x%08X]", static_cast<unsigned>(iRet));
    return iRet;
}

int CTpuApp::GetTpuTicketPrice(_ST_QUERY_TICKET_PRICE_VUR_ stTicketInfo, _ST_TICKET_PRICE_INFO_VUR_* pstPriceInfo) {
    CTpuUnitVur* unit = Unit("GetTpuTicketPrice");
    if (unit == nullptr) return kGeneralFailure;
    // Stamped in the by-value copy only; the caller's query keeps its time.
    GetLocalDateTimeHexStr(reinterpret_cast<char*>(stTicketInfo.Time));
    const int iRet = unit->GetTicketPrice(stTicketInfo, pstPriceInfo);
    TPU_LOG(LogInfo, "GetTpuTicketPrice iRet=[%d]", iRet);
    return iRet;
}

int CTpuApp::GetTpuTicketPriceInfo(_ST_QUERY_TICKET_PRICE_VUR_ stTicketInfo,
                                   _ST_VENDIBILITY_TICKET_PRICE_INFO_VUR_* pstPriceInfo) {
    CTpuUnitVur* unit = Unit("GetTpuTicketPriceInfo");
    if (unit == nullptr) return kGeneralFailure;
    GetLocalDateTimeHexStr(reinterpret_cast<char*>(stTicketInfo.Time));
    const int iRet = unit->GetTicketPriceInfo(stTicketInfo, pstPriceInfo);
    // Logged whenever the output pointer is given, even when the unit failed, so the values may be
    // whatever the caller left there.
    if (pstPriceInfo != nullptr)
        TPU_LOG(LogInfo, "GetTpuTicketPriceInfo iRet=[%d] count=[%d] max=[%u] min=[%u] first=[%u]", iRet,
                pstPriceInfo->PriceCount, pstPriceInfo->TicketMaxPrice, pstPriceInfo->TicketMinPrice,
                pstPriceInfo->ulTicketPrice[0]);
    return iRet;
}

int CTpuApp::CalculateMac(unsigned char* pKeyVer, unsigned char* pData, unsigned char* pMAC) {
    // Only the key version is checked; data and MAC pointers go to the unit unchecked.
    if (pKeyVer == nullptr) {
        TPU_LOG(LogError, "CalculateMac parameter error: no key version");
        return kGeneralFailure;
    }
    CTpuUnitVur* unit = Unit("CalculateMac");
    if (unit == nullptr) return kGeneralFailure;
    const int iRet = unit->CalculateMac(pKeyVer, pData, pMAC);
    if (iRet != 0) TPU_LOG(LogError, "CalculateMac failed iRet=[0x%08X]", static_cast<unsigned>(iRet));
    return iRet;
}

int CTpuApp::Unblock(unsigned long*, unsigned char*, __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*,
                     unsigned short*, __ARDATA_VUR*) {
    // Does not reach the reader; always logs and returns 0. ReverseTicket, CancelAutoTopUp and
    // ReplaceUsedCard below behave the same way.
    TPU_LOG(LogInfo, "Unblock iRet=[0]");
    return 0;
}

int CTpuApp::ReverseTicket(unsigned long*, unsigned char*, __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*,
                           unsigned short*, __ARDATA_VUR*) {
    TPU_LOG(LogInfo, "ReverseTicket iRet=[0]");
    return 0;
}

int CTpuApp::CancelAutoTopUp(unsigned long*, unsigned char*, __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*,
                             unsigned short*, __ARDATA_VUR*) {
    TPU_LOG(LogInfo, "CancelAutoTopUp iRet=[0]");
    return 0;
}

int CTpuApp::ReplaceUsedCard(unsigned long*, unsigned char*, __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*,
                             unsigned short*, __ARDATA_VUR*) {
    TPU_LOG(LogInfo, "ReplaceUsedCard iRet=[0]");
    return 0;
}

// ---- parameter and software synchronisation ----------------------------------------------------

int CTpuApp::DownloadParamFile(unsigned short usParaType) {
    TPU_LOG(LogDebug, "DownloadParamFile begin ParamId=[0x%04x]", usParaType);
    char szSql[512];
    // Selects the reader-used row for the requested id. The id is formatted as four lowercase hex
    // digits and the database compares it after UPPER, so 0x00AB becomes '00ab' and matches 00AB;
    // the software package id is excluded even when it is the one requested. Columns: 0 id, 1
    // path, 2 name, 3 and 4 the two version fields.
    snprintf(szSql, sizeof szSql,
             "select a.ParamId, a.savefilepath,a.savefilename, a.innerversion,a.innersubversion from "
             "PARAM_VERSION_CURRENT a, PARAM_EFFECTIVE_TYPE b where a.ParamId = b.Param_id and b.IS_TPU_USED = 1 "
             "and a.ParamId != '%04x' and a.paramid = UPPER('%04x');",
             kSoftwareParamId, usParaType);
    CDbTable table(m_SleDb);
    const int rc = table.Query(szSql);
    TPU_LOG(LogDebug, "sql=[%s] rc=[%d] rows=[%d]", szSql, rc, table.Rows());
    if (rc != 0) {
        TPU_LOG(LogError, "Single Param Download Failed(Query Db Failed) [%s]", table.Error());
        return kGeneralFailure;
    }
    // Both a failed query and an empty result fail before the unit is looked up; only the first
    // row is used.
    if (table.Rows() <= 0) {
        TPU_LOG(LogError, "Single Param Download Failed(iRow <=0)");
        return kGeneralFailure;
    }
    CTpuUnitVur* unit = Unit("DownloadParamFile");
    if (unit == nullptr) return kGeneralFailure;
    char szFile[255];
    if (!FileName(table.At(1, 1), table.At(1, 2), szFile)) return kGeneralFailure;
    // Both version fields are cut to 20 characters before being sent as the main and sub version.
    const std::string main = Bounded(table.At(1, 3), 20);
    const std::string version = Bounded(table.At(1, 4), 20);
    const int iRet = unit->ParaDownLoad(usParaType, reinterpret_cast<const unsigned char*>(main.c_str()),
                                        reinterpret_cast<const unsigned char*>(version.c_str()), szFile);
    TPU_LOG(LogDebug, "Param[0x%04x] Download result = 0x%08X", usParaType, static_cast<unsigned>(iRet));
    return iRet;
}

int CTpuApp::DownloadParamFile() {
    TPU_LOG(LogDebug, "DownloadParamFile begin");
    char szSql[512];
    // Every reader-used parameter except the software package.
    snprintf(szSql, sizeof szSql,
             "select a.ParamId, a.savefilepath,a.savefilename,a.innerversion,a.innersubversion  from "
             "PARAM_VERSION_CURRENT a, PARAM_EFFECTIVE_TYPE b where a.ParamId = b.Param_id and b.IS_TPU_USED = 1 "
             "and a.ParamId != UPPER('%04x');",
             kSoftwareParamId);
    CDbTable table(m_SleDb);
    const int rc = table.Query(szSql);
    TPU_LOG(LogDebug, "sql=[%s] rc=[%d] rows=[%d]", szSql, rc, table.Rows());
    if (rc != 0) {
        TPU_LOG(LogError, "Param Download Failed(Query Db Failed) [%s]", table.Error());
        return kGeneralFailure;
    }
    if (table.Rows() <= 0) {
        TPU_LOG(LogError, "Param Download Failed(iRow <=0)");
        return kGeneralFailure;
    }
    CTpuUnitVur* unit = Unit("DownloadParamFile");
    if (unit == nullptr) return kGeneralFailure;
    int iRet = 0;
    // Rows go in database order; the loop stops at the first path that is too long or the first
    // download the unit refuses, so later parameters are not sent. The return value is 0 only when
    // every row succeeded.
    for (int row = 1; row <= table.Rows(); ++row) {
        // The id column is read as hex: "00AB" gives 0x00AB, and a text with no hex digits gives
        // 0.
        const unsigned short usId = static_cast<unsigned short>(strtoul(table.At(row, 0), nullptr, 16));
        char szFile[255];
        if (!FileName(table.At(row, 1), table.At(row, 2), szFile)) {
            iRet = kGeneralFailure;
            break;
        }
        const std::string main = Bounded(table.At(row, 3), 20);
        const std::string version = Bounded(table.At(row, 4), 20);
        iRet = unit->ParaDownLoad(usId, reinterpret_cast<const unsigned char*>(main.c_str()),
                                  reinterpret_cast<const unsigned char*>(version.c_str()), szFile);
        TPU_LOG(LogDebug, "Param[0x%04x] Download result = 0x%08X", usId, static_cast<unsigned>(iRet));
        if (iRet != 0) break;
    }
    return iRet;
}

// Compares each reader-used parameter's database version with the reader's own and downloads only
// the ones that differ. Failures for one row do not stop the others; the returned value is the
// outcome of the last row handled, so an earlier failure can be replaced by a later 0.
int CTpuApp::SynTpuParamByCompareVersion() {
    char szSql[512];
    snprintf(szSql, sizeof szSql,
             "select a.ParamId, a.savefilepath, a.savefilename, a.innerversion,a.innersubversion from "
             "PARAM_VERSION_CURRENT a, PARAM_EFFECTIVE_TYPE b where a.ParamId = b.Param_id and b.IS_TPU_USED = 1 "
             "and a.ParamId != UPPER('%04x');",
             kSoftwareParamId);
    CDbTable table(m_SleDb);
    const int rc = table.Query(szSql);
    TPU_LOG(LogDebug, "SynTpuParamByCompareVersion rc=[%d] rows=[%d] columns=[%d]", rc, table.Rows(), table.Columns());
    if (rc != 0) {
        TPU_LOG(LogError, "Param Sync Failed(Query Db Failed) [%s]", table.Error());
        return kGeneralFailure;
    }
    if (table.Rows() <= 0) {
        TPU_LOG(LogError, "Param Sync Failed(iRow <=0)");
        return kGeneralFailure;
    }
    CTpuUnitVur* unit = Unit("SynTpuParamByCompareVersion");
    if (unit == nullptr) return kGeneralFailure;

    unsigned short usType = 1;
    unsigned short usCount = 0;
    _PARAINFO_VUR_ list[kParamListSize];
    memset(list, 0, sizeof list);
    // The list itself is only counted for the log, but failing to get it aborts the whole
    // synchronisation.
    int iRet = unit->GetParamInfo(&usType, &usCount, list);
    if (iRet != 0) {
        TPU_LOG(LogError, "Get Param List Failed iRet=[0x%08X]", static_cast<unsigned>(iRet));
        return kGeneralFailure;
    }
    TPU_LOG(LogDebug, "reader parameter count=[%u]", usCount);

    for (int row = 1; row <= table.Rows(); ++row) {
        TPU_LOG(LogDebug, "row [%d] of [%d]", row, table.Rows());
        const unsigned short usId = static_cast<unsigned short>(strtoul(table.At(row, 0), nullptr, 16));
        // Bounded to 31 characters here, against 20 in DownloadParamFile.
        const std::string main = Bounded(table.At(row, 3), 31);
        const std::string dbVersion = Bounded(table.At(row, 4), 31);
        TPU_LOG(LogDebug, "Param[0x%04x] database version=[%s]", usId, dbVersion.c_str());

        _PARAINFO_VUR_ info;
        memset(&info, 0, sizeof info);
        // Asks the reader for this one id; on failure the row is skipped and iRet keeps that
        // failure unless a later row replaces it.
        iRet = unit->GetParamInfo(usId, &info);
        if (iRet != 0) {
            TPU_LOG(LogError, "Get Param Info Failed Param[0x%04x] iRet=[0x%08X]", usId, static_cast<unsigned>(iRet));
            continue;
        }
        // The reader's version field may have no terminator, so it is read only up to its own
        // size.
        const std::string readerVersion = Bounded(info.ParaVer, sizeof info.ParaVer);
        TPU_LOG(LogDebug, "Param[0x%04x] reader version=[%s]", usId, readerVersion.c_str());

        // A text shorter than the compared width counts as followed by zero bytes.
        char a[kSyncVersionChars] = {0}, b[kSyncVersionChars] = {0};
        // Example: "AB" against a reader field holding "AB" and zeros agrees; "ABC" against "AB"
        // differs at the third byte.
        memcpy(a, dbVersion.data(), std::min(dbVersion.size(), sizeof a));
        memcpy(b, readerVersion.data(), std::min(readerVersion.size(), sizeof b));
        if (memcmp(a, b, sizeof a) == 0) {
            TPU_LOG(LogDebug, "Param[0x%04x] versions agree, no synchronisation needed", usId);
            iRet = 0;
            continue;
        }
        char szFile[255];
        // A path that is too long marks failure and moves on to the next row.
        if (!FileName(table.At(row, 1), table.At(row, 2), szFile)) {
            iRet = kGeneralFailure;
            continue;
        }
        // The database sub version is what the reader is given as the version, the same value the
        // comparison used.
        iRet = unit->ParaDownLoad(usId, reinterpret_cast<const unsigned char*>(main.c_str()),
                                  reinterpret_cast<const unsigned char*>(dbVersion.c_str()), szFile);
        TPU_LOG(LogDebug, "Param[0x%04x] Download result = 0x%08X", usId, static_cast<unsigned>(iRet));
    }
    return iRet;
}

// Compares the leading decimal number of the database dependversion with the reader's software
// version and downloads the package only when the reader's number is lower. Example: database
// "105", reader "104x" gives 104 < 105, so it downloads; a reader at "105" is left alone. A
// non-numeric database version gives 0, which never triggers a download.
int CTpuApp::SynTpuSoftwareByCompareVersion() {
    char szSql[256];
    snprintf(szSql, sizeof szSql,
             "select ParamId, savefilepath, savefilename, dependversion from PARAM_VERSION_CURRENT where "
             "paramid='%04x';",
             kSoftwareParamId);
    CDbTable table(m_SleDb);
    const int rc = table.Query(szSql);
    TPU_LOG(LogDebug, "SynTpuSoftwareByCompareVersion rc=[%d] rows=[%d]", rc, table.Rows());
    if (rc != 0) {
        TPU_LOG(LogError, "Tpu SoftWare Sync Failed(Query Db Failed) [%s]", table.Error());
        return kGeneralFailure;
    }
    if (table.Rows() <= 0) {
        TPU_LOG(LogError, "Tpu SoftWare Sync Failed(iRow <=0)");
        return kGeneralFailure;
    }
    // Only the first row is used.
    const unsigned int uiDbVersion = LeadingDecimal(table.At(1, 3), strlen(table.At(1, 3)));
    TPU_LOG(LogDebug, "database software version=[%u]", uiDbVersion);
    CTpuUnitVur* unit = Unit("SynTpuSoftwareByCompareVersion");
    if (unit == nullptr) return kGeneralFailure;
    TPUINFO_VUR stInfo;
    memset(&stInfo, 0, sizeof stInfo);
    const int iInfo = unit->GetTpuInfo(&stInfo);
    if (iInfo != 0) {
        TPU_LOG(LogError, "GetTpuInfo Failed iRet=[0x%08X]", static_cast<unsigned>(iInfo));
        // A failed info query returns the unit's own code, not kGeneralFailure.
        return iInfo;
    }
    const unsigned int uiReader = LeadingDecimal(stInfo.SoftWareVer, sizeof stInfo.SoftWareVer);
    TPU_LOG(LogDebug, "reader software version=[%u]", uiReader);
    // A reader at or above the database number counts as up to date.
    if (uiReader >= uiDbVersion) {
        TPU_LOG(LogDebug, "reader software up to date, no synchronisation needed");
        return 0;
    }
    char szFile[255];
    if (!FileName(table.At(1, 1), table.At(1, 2), szFile)) return kGeneralFailure;
    const int iRet = unit->ExecFirmWareDownLoad(szFile);
    TPU_LOG(LogDebug, "Download App result = 0x%08X", static_cast<unsigned>(iRet));
    return iRet;
}

// Unlike SynTpuSoftwareByCompareVersion, the first row's package is downloaded with no version
// comparison.
int CTpuApp::ExecFirmWareDownLoad() {
    TPU_LOG(LogDebug, "ExecFirmWareDownLoad begin");
    char szSql[256];
    snprintf(szSql, sizeof szSql, "select ParamId, savefilepath,savefilename from PARAM_VERSION_CURRENT where paramid='%04x';",
             kSoftwareParamId);
    CDbTable table(m_SleDb);
    const int rc = table.Query(szSql);
    TPU_LOG(LogDebug, "sql=[%s] rc=[%d] rows=[%d]", szSql, rc, table.Rows());
    if (rc != 0) {
        TPU_LOG(LogError, "Tpu SoftWare Download Failed(Query Db Failed) [%s]", table.Error());
        return kGeneralFailure;
    }
    if (table.Rows() <= 0) {
        TPU_LOG(LogError, "Tpu SoftWare Download Failed(iRow <=0)");
        return kGeneralFailure;
    }
    CTpuUnitVur* unit = Unit("ExecFirmWareDownLoad");
    if (unit == nullptr) return kGeneralFailure;
    char szFile[255];
    if (!FileName(table.At(1, 1), table.At(1, 2), szFile)) return kGeneralFailure;
    // The unit's result is returned unchanged after being logged in hex.
    const int iRet = unit->ExecFirmWareDownLoad(szFile);
    TPU_LOG(LogDebug, "ExecFirmWareDownLoad result = 0x%08X", static_cast<unsigned>(iRet));
    return iRet;
}
