// Reader application layer over one card-reader unit (stand-in until the reader front ends land): only
// the flags and the polling and abort operations the handlers use; the calls are recorded.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "TpuVurRecords.h"

class CTpuApp {
public:
    CTpuApp();
    virtual ~CTpuApp();

    virtual int Abort();
    virtual int AbortForAg();
    virtual bool EnablePollCard();
    virtual bool DisablePollCard();
    virtual void SetPollTestFlag(bool bFlag);
    virtual bool GetPollTestFlag();
    virtual void GetLastUsedCSN(char* szCsn);
    virtual int GetTpuInfo(TPUINFO_VUR* pstTPUINFO);
    virtual int GetTpuErrorCode(int* piLastErrCode, int* piVurErrCode, unsigned char* ucErrInfo);

    void SetInitSucess(bool bInit);
    bool CheckInitSucess();

    // What GetTpuInfo reports from now on (by default the unit layer's general failure, no record).
    void SetTpuInfo(int iResult, const TPUINFO_VUR& stInfo);

    // What reached the reader so far, in order ("DisablePollCard", "AbortForAg", ...).
    std::vector<std::string> Calls();
    void ClearCalls();

protected:
    bool m_bPollTestFlag;
    bool m_bInitSuccess;

private:
    void Record(const std::string& strCall);
    std::mutex m_Mutex;
    std::vector<std::string> m_Calls;
    int m_iTpuInfoResult;
    TPUINFO_VUR m_stTpuInfo;
};
