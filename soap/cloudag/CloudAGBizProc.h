// Client of the cloud AG business service: plain records in, the service's messages through the
// proxy (SOAP 1.2), a plain result record out.
//
//   CCloudAGBizProc proc(szUrl, 5, 10, 10, false);      // szUrl is kept, not copied
//   StCloudAGBaseReq rq = {};  rq.szDeviceId = const_cast<char*>("0312A01");
//   StCloudAGBaseRes rs = {};
//   if (proc.equipmentHeartbeat(rq, &rs) == 0) { ... rs.szRespCode ...; delete[] rs.pstCloudAGExpandAttr; }
//
// Result texts point into the answer held by the proxy: they stay valid until the next operation
// on the same wrapper. The attribute array is new and belongs to the caller (also when the count is
// 0). On failure the runtime's fault report goes to standard error and the result record is left
// untouched. One thread at a time per wrapper; wrappers share nothing.
#pragma once

#include "CloudAGBaseRecords.h"
#include "CloudAGBizServiceProxy.h"

struct StStartExeTicketTradeReq : StCloudAGBaseReq {
    char* szOrderNo;
    char* szOrderToken;
    char* szTxnType;
};

struct StNotifyAGProcessResultReq : StCloudAGBaseReq {
    char* szOrderNo;
    char* szTxnType;
    int iAGProcessResult;  // always sent
};

struct StDeviceAGAuthRes : StCloudAGBaseRes {
    char* szFtpIpAddr;
    char* szFtpUserName;
    char* szFtpUserPwd;
    char* szNtpIpAddr;
    int iRetryCnt;  // 0 when the answer has none
};

class CCloudAGBizProc {
  public:
    // szServerURL is kept as given (it must outlive the wrapper; null: the proxy's default);
    // time-outs in seconds; bOpenSSL is not used.
    CCloudAGBizProc(const char* szServerURL, int iConnectTimeOut, int iSendTimeOut, int iRecvTimeOut,
                    bool bOpenSSL);
    // The proxy lives until the process ends.
    virtual ~CCloudAGBizProc();

    // Each: 0, or the runtime's error code.
    virtual int equipmentAuth(StCloudAGBaseReq stReq, StDeviceAGAuthRes* pstRes);
    virtual int equipmentHeartbeat(StCloudAGBaseReq stReq, StCloudAGBaseRes* pstRes);
    virtual int startExeTicketTrade(StStartExeTicketTradeReq stReq, StCloudAGBaseRes* pstRes);
    virtual int notifyAGProcessResult(StNotifyAGProcessResultReq stReq, StCloudAGBaseRes* pstRes);

    // A request base into a message request base (new texts and items; FreeCommReq releases them).
    void GenerateCommonReq(AgBiz__request* pRq, const StCloudAGBaseReq* pstReq);
    // A message response base into a result record.
    void ExtractCommonRes(const AgBiz__response* pRs, StCloudAGBaseRes* pstRes);
    void FreeCommReq(AgBiz__request* pRq);

    ICloudAGBizServiceServiceSoapBindingProxy* m_pCloudAgBizProxy;
};
