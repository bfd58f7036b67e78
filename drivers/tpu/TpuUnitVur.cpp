/*
 * Implements the reader-unit interface as a null unit that never touches a reader: each operation
 * that returns a value gives 0, or true, and a program can create it by name and run its whole
 * call sequence without hardware. The constructor settles a logger that is never null, so every
 * later method logs through it without a check. Only a few operations change anything a caller can
 * see: SetDeviceCode keeps the device code, GetLastErrCode and GetTicketPrice write fixed values,
 * and a few write a log or console line. No operation here depends on an earlier call.
 */
#include "TpuUnitVur.h"

#include <cstdio>
#include <cstring>

namespace {
// The class name that starts each log line, because __FUNCTION__ gives only the method name.
const char* kClass = "CTpuUnitVur";
}  // namespace

// The registration runs during static initialization, so the factory's CreateObject with
// "CTpuUnitVur" builds this class through the constructor below.
QV_REGISTER_CLASS(CTpuUnitFactory, CTpuUnitVur, "CTpuUnitVur");

// The handle and device type start at 0. When the caller passes a null logger, the unit uses a
// function-local static logger, so pst_m_Log is never null. That static is shared by every unit
// built without a logger and lives until the program ends.
CTpuUnitVur::CTpuUnitVur(CLogOper* m_SleLog) : m_hComm(0), ucVurDeviceType(0), pst_m_Log(m_SleLog) {
    static CLogOper s_NoLog;
    if (pst_m_Log == nullptr) pst_m_Log = &s_NoLog;
    // Both character buffers start all-zero, so the path reads as empty and the device code as
    // four zero bytes until SetDeviceCode runs.
    memset(m_szPath, 0, sizeof m_szPath);
    memset(m_szDeviceCode, 0, sizeof m_szDeviceCode);
    pst_m_Log->LogDebug(0, 0, "******************************************************");
    pst_m_Log->LogDebug(0, 0, "*                                                    *");
    // __DATE__ and __TIME__ are fixed when this file is compiled, so the banner shows when this
    // unit's code was built.
    pst_m_Log->LogDebug(0, 0, "* CTpuUnitVur Version(Compile Date) = [%s %s]", __DATE__, __TIME__);
    pst_m_Log->LogDebug(0, 0, "*                                                    *");
    pst_m_Log->LogDebug(0, 0, "******************************************************");
}

CTpuUnitVur::~CTpuUnitVur() = default;

// Copies exactly sizeof m_szDeviceCode (4) bytes with no terminator, so the caller must supply at
// least 4 readable bytes. A null pointer keeps the previous code, and both cases return 0.
int CTpuUnitVur::SetDeviceCode(unsigned char* pszDeviceCode) {
    if (pszDeviceCode != nullptr) memcpy(m_szDeviceCode, pszDeviceCode, sizeof m_szDeviceCode);
    return 0;
}

// From here to ISamAPDU, each operation ignores its arguments, writes through none of its pointers
// and reports success. Callers therefore see their status and output buffers unchanged, for
// example an InitTpu status byte keeps whatever value it held before the call.
int CTpuUnitVur::OpenTpu(char*, int, int, int, char) { return 0; }
int CTpuUnitVur::CloseTpu() { return 0; }
void CTpuUnitVur::StopThreads() {}
// Returns true at once without waiting, since this unit never begins a transaction.
bool CTpuUnitVur::WaitTransactionEnd(uint64_t) { return true; }
uint64_t CTpuUnitVur::TransactionWaitMs() { return 0; }
int CTpuUnitVur::ExecFirmWareUpdate() { return 0; }
unsigned short CTpuUnitVur::ReaderStop() { return 0; }
int CTpuUnitVur::StopTpu(unsigned char*) { return 0; }
int CTpuUnitVur::GetTpuTime(unsigned char*) { return 0; }
int CTpuUnitVur::ResetTpu(unsigned char*) { return 0; }
int CTpuUnitVur::GetTpuInfo(_TPUINFO_VUR*) { return 0; }
int CTpuUnitVur::GetStatus(unsigned char*) { return 0; }
int CTpuUnitVur::AbortTpu(unsigned char*) { return 0; }
int CTpuUnitVur::AbortTpu_ForAg(unsigned char*) { return 0; }
int CTpuUnitVur::SetTime(unsigned char*, unsigned char*) { return 0; }
int CTpuUnitVur::CalculateMac(unsigned char*, unsigned char*, unsigned char*) { return 0; }
int CTpuUnitVur::InitTpu(_INITSTRUCT_VUR, unsigned char*) { return 0; }
unsigned long CTpuUnitVur::GetRunTime() { return 0; }
int CTpuUnitVur::SelectCard(unsigned short) { return 0; }
int CTpuUnitVur::GetVersion(unsigned char*) { return 0; }
int CTpuUnitVur::ISamReadATR(unsigned char*, short*) { return 0; }
int CTpuUnitVur::ISamAPDU(unsigned short, const unsigned char*, unsigned short*, unsigned char*) { return 0; }

// Writes the same two fixed codes on every call and leaves the error-info buffer untouched. Either
// pointer may be null. The cast keeps the bit pattern of 0x80000000, which is the most negative
// int on two's-complement platforms.
int CTpuUnitVur::GetLastErrCode(int* piTpuLastErrCode, int* piVurErrCode, unsigned char*) {
    if (piTpuLastErrCode) *piTpuLastErrCode = 0x11223344;
    if (piVurErrCode) *piVurErrCode = static_cast<int>(0x80000000u);
    return 0;
}

int CTpuUnitVur::GetParamInfo(unsigned short*, unsigned short*, _PARAINFO_VUR_*) { return 0; }
int CTpuUnitVur::GetParamInfo(unsigned short, _PARAINFO_VUR_*) { return 0; }
int CTpuUnitVur::ReadCardData(_READ_CARD_PARAM_VUR_*, _CARDINFO_VUR*) { return 0; }
int CTpuUnitVur::ExecFirmWareDownLoad(char*) { return 0; }
int CTpuUnitVur::SetBusinesstime(unsigned char, unsigned long, unsigned char*) { return 0; }
int CTpuUnitVur::SetBusinessmode(unsigned char, unsigned short*, unsigned char*) { return 0; }
int CTpuUnitVur::PollCard(unsigned char, unsigned char*, unsigned char*, EM_CARD_USED_WAY*, unsigned char*,
                          unsigned char*) {
    return 0;
}
int CTpuUnitVur::ParaDownLoad(unsigned short, const unsigned char*, const unsigned char*, char*) { return 0; }
// This operation and every card transaction below return 0 without filling the transaction result,
// the usage-data length and records, or the AR data. A caller that reads those outputs after
// success gets its own prior buffer contents.
int CTpuUnitVur::CardSurrender(unsigned long*, unsigned char*, _SURRENDERINFO_VUR, unsigned char*, __TRANRESULT_VUR*,
                               unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) {
    return 0;
}
int CTpuUnitVur::ExitStation(unsigned char*, unsigned long, bool, _EXIT_PARAM_VUR_*, unsigned char*,
                             __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) {
    return 0;
}
int CTpuUnitVur::EnterStation(unsigned char*, unsigned long, bool, _ENTRY_PARAM_VUR_*, unsigned char*,
                              __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) {
    return 0;
}
int CTpuUnitVur::GetUdData(unsigned char*, __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*,
                           __ARDATA_VUR*) {
    return 0;
}
int CTpuUnitVur::GetUDSucceed() { return 0; }

int CTpuUnitVur::IssueCard(unsigned long*, unsigned char*, _SALECARD_VUR, unsigned char*, __TRANRESULT_VUR*,
                           unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) {
    // IssueCard and CompensationPaid differ from the other transactions only in logging a debug
    // line naming the call.
    pst_m_Log->LogDebug(0, 0, "%s.%s()-[%d]CTpuUnitVur Call to IssueCard().", kClass, __FUNCTION__, __LINE__);
    return 0;
}
int CTpuUnitVur::CompensationPaid(unsigned long*, unsigned char*, _COMPENSATIONPAID_VUR, unsigned char*,
                                  __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*,
                                  __ARDATA_VUR*) {
    pst_m_Log->LogDebug(0, 0, "%s.%s()-[%d]CTpuUnitVur Call to CompensationPaid().", kClass, __FUNCTION__, __LINE__);
    return 0;
}
int CTpuUnitVur::Fillvalue(unsigned long*, unsigned char*, _REVALUEINFO_VUR, unsigned char*, __TRANRESULT_VUR*,
                           unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) {
    return 0;
}
int CTpuUnitVur::TicketChanging(unsigned long*, unsigned char*, _CHANGETICKET_VUR, unsigned char*, __TRANRESULT_VUR*,
                                unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) {
    return 0;
}

// Ignores the query and sets only ulTicketPrice, to 200, for every query. It does nothing when the
// pointer is null.
int CTpuUnitVur::GetTicketPrice(_ST_QUERY_TICKET_PRICE_VUR_, _ST_TICKET_PRICE_INFO_VUR_* pstPriceInfo) {
    if (pstPriceInfo) pstPriceInfo->ulTicketPrice = 200;
    return 0;
}
int CTpuUnitVur::GetTicketPriceInfo(_ST_QUERY_TICKET_PRICE_VUR_, _ST_VENDIBILITY_TICKET_PRICE_INFO_VUR_*) {
    return 0;
}
// Maps every code to 0.
int CTpuUnitVur::MapTpuErrorCodeToVurErrorCode(int) { return 0; }
int CTpuUnitVur::SignIn(unsigned char*, unsigned char*) { return 0; }
int CTpuUnitVur::SignOut(unsigned char*, unsigned char*) { return 0; }
int CTpuUnitVur::ModeNotify(_MODE_Notify_VUR_) { return 0; }

// Stores nothing and only logs the address and port. A null address prints as an empty string,
// which keeps a null pointer away from %s. A non-null address must be NUL-terminated because it is
// printed as text.
int CTpuUnitVur::SetYktServerIp(unsigned char* pszYktServerIp, int iYktServerPort) {
    pst_m_Log->LogInfo(0, 0, "%s.%s()-[%d]SetYktServerIp [%s:%d]", kClass, __FUNCTION__, __LINE__,
                       pszYktServerIp ? reinterpret_cast<const char*>(pszYktServerIp) : "", iYktServerPort);
    return 0;
}
int CTpuUnitVur::SetYptServerIp(unsigned char* pszYptServerIp, int iYptServerPort) {
    pst_m_Log->LogInfo(0, 0, "%s.%s()-[%d]SetYptServerIp [%s:%d]", kClass, __FUNCTION__, __LINE__,
                       pszYptServerIp ? reinterpret_cast<const char*>(pszYptServerIp) : "", iYptServerPort);
    return 0;
}
int CTpuUnitVur::SignInAcc(unsigned int, unsigned char*, unsigned char*, unsigned char) { return 0; }
int CTpuUnitVur::LockCard(unsigned long*, unsigned char*, _LOCK_CARD_VUR, unsigned char*, __TRANRESULT_VUR*,
                          unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) {
    return 0;
}
int CTpuUnitVur::UnlockCard(unsigned long*, unsigned char*, _UNLOCK_CARD_VUR, unsigned char*, __TRANRESULT_VUR*,
                            unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) {
    return 0;
}
int CTpuUnitVur::CardExtension(unsigned long*, unsigned char*, _CARD_EXTENSATION_VUR, unsigned char*,
                               __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) {
    return 0;
}
int CTpuUnitVur::TopUpCounterBalanceAccounts(unsigned long*, unsigned char*, _TOPUP_COUNTERBALANCEACCOUNTS_VUR,
                                             unsigned char*, __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*,
                                             unsigned short*, __ARDATA_VUR*) {
    return 0;
}
int CTpuUnitVur::DeductFromSVCardForSaleSJT(unsigned long*, unsigned char*,
                                            _ST_REQ_DEDUCT_FROM_SV_FOR_SLAE_SJT_INFO_VUR_, unsigned char*,
                                            __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*,
                                            __ARDATA_VUR*) {
    return 0;
}
int CTpuUnitVur::ReWriteCard(unsigned char*, __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*,
                             __ARDATA_VUR*) {
    return 0;
}
// Discards the object and the function, so no card callback ever comes from this unit.
void CTpuUnitVur::SetPollCardCallBackFunc(void*, perfect) {}

// Writes to stdout rather than the logger and flushes at once, so the line appears immediately
// even when stdout is buffered, as it is when redirected to a pipe or file.
void CTpuUnitVur::Beep() {
    printf("%s.%s()-[%d]CTpuUnitVur Call to Beep().\n", kClass, __FUNCTION__, __LINE__);
    fflush(stdout);
}

// Returns true without writing the project device type, so the caller's byte keeps its prior
// value.
bool CTpuUnitVur::ConvertVurDeviceTypeToProj(unsigned char, unsigned char, unsigned char*) { return true; }
