// A reader unit for tests: every operation of the reader unit interface records its name and
// answers what the test told it (0 unless told otherwise), so a test sees exactly which operations of
// which reader were reached, and in what order. Tests only.
//
//   CRecordingTpuUnit unit;
//   unit.SetTpuInfo(stInfo);                           // what GetTpuInfo fills in
//   unit.SetResult("AbortTpu_ForAg", 0x31);            // what an operation answers
//   CTpuUnitInstall install(g_EntryTpuApp, &unit);     // the front end has this unit for the scope
//   ... run the code under test ...
//   EXPECT_EQ(unit.Calls(), (std::vector<std::string>{"AbortTpu_ForAg"}));
//
// Overloads are told apart by name: the list form of GetParamInfo records "GetParamInfoList".
// Without being told, GetStatus reports 1 (initialised, link open), GetTpuInfo a zeroed record and
// GetLastErrCode the codes 0 and 0 with an empty text. Calls may come from any thread.
#pragma once

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "TpuApp.h"
#include "TpuUnitVur.h"

// Every override goes through Record, which logs the name and answers under m_mutex; the polling
// state lives apart in an atomic, so Polling() needs no lock. The base is built with a null
// argument.
class CRecordingTpuUnit : public CTpuUnitVur {
public:
    // The zeroing gives GetTpuInfo its zeroed record until SetTpuInfo is called; m_stInfo has no
    // other initialiser.
    CRecordingTpuUnit() : CTpuUnitVur(nullptr) { memset(&m_stInfo, 0, sizeof m_stInfo); }

    // The operations that reached the unit so far, in order.
    std::vector<std::string> Calls() const {
        // A copy is taken under the lock, so a test can inspect it while reader threads keep
        // recording.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    void ClearCalls() {
        // Only the call list is emptied: told results, status, info, error code and the polling
        // state all stay as they were.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }
    // What the operation answers from now on.
    void SetResult(const std::string& strOperation, int iResult) {
        // A later call for the same name overwrites the earlier answer. The key must match the
        // recorded name exactly, for example "GetParamInfoList" for the list overload; a name no
        // operation records is stored and never read.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results[strOperation] = iResult;
    }
    // What GetTpuInfo fills in when it answers 0.
    void SetTpuInfo(const TPUINFO_VUR& stInfo) {
        // GetTpuInfo copies under the same mutex, so a concurrent call sees either the old record
        // or the new one whole.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stInfo = stInfo;
    }
    // The status byte GetStatus writes.
    void SetStatus(unsigned char ucStatus) {
        // GetStatus writes this whatever result it was told to answer; it starts at 1.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ucStatus = ucStatus;
    }
    // What GetLastErrCode writes (the text with its terminating zero).
    void SetLastErrCode(int iErrCode, int iNoticeCode, const std::string& strText) {
        // GetLastErrCode copies size()+1 bytes of this text, so the caller's buffer must hold the
        // text and its terminator: "E1" needs 3 bytes.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_iErrCode = iErrCode;
        m_iNoticeCode = iNoticeCode;
        m_strErrText = strText;
    }
    // The unit polls: a PollCard it answered 0 and no abort since.
    bool Polling() const { return m_bPolling; }
    // The 4 bytes the last SetDeviceCode kept.
    std::vector<unsigned char> DeviceCode() const {
        // Copies the whole of m_szDeviceCode, an array this class does not declare, so it comes
        // from the base; no lock is taken.
        return std::vector<unsigned char>(m_szDeviceCode, m_szDeviceCode + sizeof m_szDeviceCode);
    }

    // Operations like this one only record: their arguments are ignored and no output buffer is
    // written, so a caller reading outputs finds them as it left them.
    int OpenTpu(char*, int, int, int, char) override { return Record("OpenTpu"); }
    int CloseTpu() override { return Record("CloseTpu"); }
    int ExecFirmWareUpdate() override { return Record("ExecFirmWareUpdate"); }
    // The told int is narrowed: a result of -1 comes back as 65535. GetRunTime below narrows to
    // unsigned long the same way.
    unsigned short ReaderStop() override { return static_cast<unsigned short>(Record("ReaderStop")); }
    int StopTpu(unsigned char*) override { return Record("StopTpu"); }
    int GetTpuTime(unsigned char*) override { return Record("GetTpuTime"); }
    int ResetTpu(unsigned char*) override { return Record("ResetTpu"); }
    int GetTpuInfo(_TPUINFO_VUR* pTpuInfo) override {
        // Record locks and releases; the mutex is taken again for the copy. The record is filled
        // only on an answer of 0 with a non-null pointer, so a told failure leaves the caller's
        // record untouched.
        const int iRet = Record("GetTpuInfo");
        std::lock_guard<std::mutex> lock(m_mutex);
        if (iRet == 0 && pTpuInfo != nullptr) *pTpuInfo = m_stInfo;
        return iRet;
    }
    int GetStatus(unsigned char* pStatus) override {
        // Unlike GetTpuInfo, the status is written even when the told answer is non-zero.
        const int iRet = Record("GetStatus");
        std::lock_guard<std::mutex> lock(m_mutex);
        if (pStatus != nullptr) *pStatus = m_ucStatus;
        return iRet;
    }
    // Polling stops after the call is recorded, whatever answer was told, so a test can make an
    // abort fail and still see polling end.
    int AbortTpu(unsigned char*) override { return Stop(Record("AbortTpu")); }
    int AbortTpu_ForAg(unsigned char*) override { return Stop(Record("AbortTpu_ForAg")); }
    int SetTime(unsigned char*, unsigned char*) override { return Record("SetTime"); }
    int CalculateMac(unsigned char*, unsigned char*, unsigned char*) override {
        return Record("CalculateMac");
    }
    int InitTpu(_INITSTRUCT_VUR, unsigned char*) override { return Record("InitTpu"); }
    unsigned long GetRunTime() override { return static_cast<unsigned long>(Record("GetRunTime")); }
    int SelectCard(unsigned short) override { return Record("SelectCard"); }
    int GetVersion(unsigned char*) override { return Record("GetVersion"); }
    int ISamReadATR(unsigned char*, short*) override { return Record("ISamReadATR"); }
    int ISamAPDU(unsigned short, const unsigned char*, unsigned short*, unsigned char*) override {
        return Record("ISamAPDU");
    }
    int GetLastErrCode(int* piTpuLastErrCode, int* piVurErrCode, unsigned char* ucErrInfo) override {
        // Each output is written independently when its pointer is non-null; with no text told,
        // the text buffer gets just a terminating zero.
        const int iRet = Record("GetLastErrCode");
        std::lock_guard<std::mutex> lock(m_mutex);
        if (piTpuLastErrCode != nullptr) *piTpuLastErrCode = m_iErrCode;
        if (piVurErrCode != nullptr) *piVurErrCode = m_iNoticeCode;
        if (ucErrInfo != nullptr) memcpy(ucErrInfo, m_strErrText.c_str(), m_strErrText.size() + 1);
        return iRet;
    }
    int GetParamInfo(unsigned short*, unsigned short*, _PARAINFO_VUR_*) override {
        // The list overload records its own name so a test can tell which GetParamInfo was
        // reached.
        return Record("GetParamInfoList");
    }
    int GetParamInfo(unsigned short, _PARAINFO_VUR_*) override { return Record("GetParamInfo"); }
    int ReadCardData(_READ_CARD_PARAM_VUR_*, _CARDINFO_VUR*) override { return Record("ReadCardData"); }
    int ExecFirmWareDownLoad(char*) override { return Record("ExecFirmWareDownLoad"); }
    int SetBusinesstime(unsigned char, unsigned long, unsigned char*) override {
        return Record("SetBusinesstime");
    }
    int SetBusinessmode(unsigned char, unsigned short*, unsigned char*) override {
        return Record("SetBusinessmode");
    }
    int PollCard(unsigned char, unsigned char*, unsigned char*, EM_CARD_USED_WAY*, unsigned char*,
                 unsigned char*) override {
        // A non-zero told answer does not clear polling: a failed PollCard after a successful one
        // leaves Polling() true.
        const int iRet = Record("PollCard");
        if (iRet == 0) m_bPolling = true;
        return iRet;
    }
    int ParaDownLoad(unsigned short, const unsigned char*, const unsigned char*, char*) override {
        return Record("ParaDownLoad");
    }
    int CardSurrender(unsigned long*, unsigned char*, _SURRENDERINFO_VUR, unsigned char*, __TRANRESULT_VUR*,
                      unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) override {
        return Record("CardSurrender");
    }
    int ExitStation(unsigned char*, unsigned long, bool, _EXIT_PARAM_VUR_*, unsigned char*, __TRANRESULT_VUR*,
                    unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) override {
        return Record("ExitStation");
    }
    int EnterStation(unsigned char*, unsigned long, bool, _ENTRY_PARAM_VUR_*, unsigned char*,
                     __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*,
                     __ARDATA_VUR*) override {
        return Record("EnterStation");
    }
    int GetUdData(unsigned char*, __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*,
                  __ARDATA_VUR*) override {
        return Record("GetUdData");
    }
    int GetUDSucceed() override { return Record("GetUDSucceed"); }
    int IssueCard(unsigned long*, unsigned char*, _SALECARD_VUR, unsigned char*, __TRANRESULT_VUR*,
                  unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) override {
        return Record("IssueCard");
    }
    int CompensationPaid(unsigned long*, unsigned char*, _COMPENSATIONPAID_VUR, unsigned char*,
                         __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*,
                         __ARDATA_VUR*) override {
        return Record("CompensationPaid");
    }
    int Fillvalue(unsigned long*, unsigned char*, _REVALUEINFO_VUR, unsigned char*, __TRANRESULT_VUR*,
                  unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) override {
        return Record("Fillvalue");
    }
    int TicketChanging(unsigned long*, unsigned char*, _CHANGETICKET_VUR, unsigned char*, __TRANRESULT_VUR*,
                       unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) override {
        return Record("TicketChanging");
    }
    int GetTicketPrice(_ST_QUERY_TICKET_PRICE_VUR_, _ST_TICKET_PRICE_INFO_VUR_*) override {
        return Record("GetTicketPrice");
    }
    int GetTicketPriceInfo(_ST_QUERY_TICKET_PRICE_VUR_, _ST_VENDIBILITY_TICKET_PRICE_INFO_VUR_*) override {
        return Record("GetTicketPriceInfo");
    }
    int MapTpuErrorCodeToVurErrorCode(int) override { return Record("MapTpuErrorCodeToVurErrorCode"); }
    int SignIn(unsigned char*, unsigned char*) override { return Record("SignIn"); }
    int SignOut(unsigned char*, unsigned char*) override { return Record("SignOut"); }
    int ModeNotify(_MODE_Notify_VUR_) override { return Record("ModeNotify"); }
    int SetYktServerIp(unsigned char*, int) override { return Record("SetYktServerIp"); }
    int SetYptServerIp(unsigned char*, int) override { return Record("SetYptServerIp"); }
    int SignInAcc(unsigned int, unsigned char*, unsigned char*, unsigned char) override {
        return Record("SignInAcc");
    }
    int LockCard(unsigned long*, unsigned char*, _LOCK_CARD_VUR, unsigned char*, __TRANRESULT_VUR*,
                 unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) override {
        return Record("LockCard");
    }
    int UnlockCard(unsigned long*, unsigned char*, _UNLOCK_CARD_VUR, unsigned char*, __TRANRESULT_VUR*,
                   unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*, __ARDATA_VUR*) override {
        return Record("UnlockCard");
    }
    int CardExtension(unsigned long*, unsigned char*, _CARD_EXTENSATION_VUR, unsigned char*,
                      __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*,
                      __ARDATA_VUR*) override {
        return Record("CardExtension");
    }
    int TopUpCounterBalanceAccounts(unsigned long*, unsigned char*, _TOPUP_COUNTERBALANCEACCOUNTS_VUR,
                                    unsigned char*, __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*,
                                    unsigned short*, __ARDATA_VUR*) override {
        return Record("TopUpCounterBalanceAccounts");
    }
    int DeductFromSVCardForSaleSJT(unsigned long*, unsigned char*,
                                   _ST_REQ_DEDUCT_FROM_SV_FOR_SLAE_SJT_INFO_VUR_, unsigned char*,
                                   __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*,
                                   __ARDATA_VUR*) override {
        return Record("DeductFromSVCardForSaleSJT");
    }
    int ReWriteCard(unsigned char*, __TRANRESULT_VUR*, unsigned short*, _ST_UD_DATA_VUR_*, unsigned short*,
                    __ARDATA_VUR*) override {
        return Record("ReWriteCard");
    }
    // The told result is recorded but has nowhere to go; the callback and its object are dropped,
    // so nothing is ever called back.
    void SetPollCardCallBackFunc(void*, perfect) override { Record("SetPollCardCallBackFunc"); }
    void Beep() override { Record("Beep"); }
    bool ConvertVurDeviceTypeToProj(unsigned char, unsigned char, unsigned char*) override {
        // True only when the told answer is 0: SetResult("ConvertVurDeviceTypeToProj", 1) makes it
        // answer false.
        return Record("ConvertVurDeviceTypeToProj") == 0;
    }

protected:
    // Records the operation; what it was told to answer.
    int Record(const std::string& strOperation) {
        // The name is appended before the lookup, so every call appears in Calls() whatever it
        // answers; an operation never told answers 0.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(strOperation);
        const auto it = m_results.find(strOperation);
        return it == m_results.end() ? 0 : it->second;
    }

private:
  // Clears polling and passes the recorded answer through unchanged.
  int Stop(int iRet) {
      m_bPolling = false;
      return iRet;
  }

  // Atomic because PollCard and the aborts set it outside m_mutex and Polling() reads it without
  // the lock.
  std::atomic<bool> m_bPolling{false};
  // Mutable so that the const Calls() can lock it.
  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
  std::map<std::string, int> m_results;
  TPUINFO_VUR m_stInfo;
  // 1 is the default status: initialised, link open.
  unsigned char m_ucStatus = 1;
  int m_iErrCode = 0;
  int m_iNoticeCode = 0;
  std::string m_strErrText;
};

// Gives a reader application layer (a front end) the unit for the scope, and takes it back at the
// end, so that no process-wide front end keeps a unit that is gone.
class CTpuUnitInstall {
public:
    // The app holds the unit for this object's lifetime. The destructor puts back nullptr, not any
    // unit the app had before, so after nested installs on one app end, the app has no unit.
    CTpuUnitInstall(CTpuApp& app, CTpuUnitVur* pUnit) : m_app(app) { m_app.SetTpuUnitInstance(pUnit); }
    ~CTpuUnitInstall() { m_app.SetTpuUnitInstance(nullptr); }
    CTpuUnitInstall(const CTpuUnitInstall&) = delete;
    CTpuUnitInstall& operator=(const CTpuUnitInstall&) = delete;

private:
    // A reference: the app must outlive the install, which calls it again in the destructor.
    CTpuApp& m_app;
};
