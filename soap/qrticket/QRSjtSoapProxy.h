// Client of the QR ticket service: plain records in, the service's messages through the proxy
// (SOAP 1.2), plain result records out.
//
//   CQRSjtSoapProxy proc(szUrl, 5, 10, 10, false);      // szUrl is kept, not copied
//   StGetQRTicketDataRq rq = {};  strcpy(rq.id, "123456");  rq.szOperationCode = ...;
//   StGetQRTicketDataRs rs = {};
//   if (proc.getQRTicketData(rq, &rs) == 0) { ... rs.szRespCode, rs.sjtStatus ...; delete[]
//   rs.pstCloudAGExpandAttr; }
//
// The texts of the result base (code, memo, attribute pairs) point into the answer held by the
// proxy: they stay valid until the next operation on the same wrapper. The attribute array is new
// and belongs to the caller (also when the count is 0). The ticket texts are copied into their
// fields, cut to the field's size - 1 and always terminated; a text the answer lacks leaves its
// field as it was. On failure the runtime's fault report goes to standard error and the result
// record is left untouched. One thread at a time per wrapper; wrappers share nothing.
#pragma once

#include "CloudAGBaseRecords.h"
#include "QRTicketAGServiceProxy.h"

struct StGetQRTicketDataRq : StCloudAGBaseReq {
    char id[32];  // ticket id, decimal text
};

struct StGetQRTicketDataRs : StCloudAGBaseRes {
    char sjtPhysicalNum[32];
    char sjtLogicalNum[32];
    char sjtIssueAuthInfo[128];
    char sjtIssueDate[16];
    char sjtSaleNumber[8];
    char reverse[128];
    char sjtStatus[8];
};

struct StQrStatusUpdateNoticeRq : StCloudAGBaseReq {
    char id[32];
    char sjtStatus[8];
    char handleDateTimes[16];
    char trxType[8];
    int trxAmount;  // always sent
};

struct StQrStatusUpdateNoticeRs : StCloudAGBaseRes {};

class CQRSjtSoapProxy {
  public:
    // szServerURL is kept as given (it must outlive the wrapper; null: the proxy's default);
    // time-outs in seconds; bOpenSSL is not used.
    CQRSjtSoapProxy(const char* szServerURL, int iConnectTimeOut, int iSendTimeOut, int iRecvTimeOut,
                    bool bOpenSSL);
    // The proxy lives until the process ends.
    virtual ~CQRSjtSoapProxy();

    // Each: 0, or the runtime's error code.
    virtual int getQRTicketData(StGetQRTicketDataRq stReq, StGetQRTicketDataRs* pstRes);
    virtual int qrStatusUpdateNotice(StQrStatusUpdateNoticeRq stReq, StQrStatusUpdateNoticeRs* pstRes);

    // A request base into a message request base (new texts and items; FreeCommReq releases them).
    void GenerateCommonReq(QRSjtNs::ns1__request* pRq, const StCloudAGBaseReq* pstReq);
    // A message response base into a result record.
    void ExtractCommonRes(const QRSjtNs::ns1__response* pRs, StCloudAGBaseRes* pstRes);
    void FreeCommReq(QRSjtNs::ns1__request* pRq);

    QRTicketAGServiceServiceSoapBindingProxy* m_pSoapProxy;
};
