// The business object through which the cloud gate service reaches an order service: one virtual
// operation per business call, each taking a plain request record by value and filling a plain
// answer record through a pointer. CTVIPBizProc itself stands for the TVIP business service;
// CTVIPBizProcDoDarov (soap/sle) carries some operations over the SLE web service and adds the
// metro order verification.
//
//   CTVIPBizProc* p =
//       CTVIPBizProcFactory::Instance().CreateObject("CTVIPBizProcDoDarov", szUrl, 5, 10, 10, false);
//   StTVIPBaseReq rq = {};  rq.szDeviceId = ...;
//   StTVIPBaseRes rs = {};                              // callers zero the answer record
//   if (p->equipmentHeartbeat(rq, &rs) == 0) { ... rs.szRespCode ...; delete[] rs.pstTVIPExpandAttr; }
//
// Records are plain structures; texts are NUL-terminated, a null text is "not given" (its element
// is left out of the request). A request record is only read during the call; the caller owns what
// it points to. An operation writes into the answer record only the members the answer carries and
// nothing at all when the call fails. Answer texts point into the object's SOAP context or to
// constant texts: they stay valid until the next operation on the same object starts, or until the
// object is destroyed. An answer's pstTVIPExpandAttr array is made with new[] and belongs to the
// caller (delete[]).
//
// Results: 0 when the service was reached and its answer read (the business outcome is szRespCode);
// otherwise the call failed, a fault report went to standard error and the record is untouched.
// An operation an implementation does not carry returns 0 and sends nothing.
//
// Each construction prints the endpoint URL and "bOpenSSL::::" followed by 1 or 0 on standard
// output, one line each. Calls on one object must not overlap; objects share nothing.
#pragma once

#include <string>

#include "ClassFactory.h"

class ITVIPBizServiceServiceSoapBindingProxy;

// The client certificate file of the TVIP connection over TLS (certificate chain and private key,
// PEM), in the process's working directory.
#define TVIP_CLIENT_CERT_FILE "tvip_client.pem"
// The folder of certificate authorities of the TVIP connection over TLS, under the data root.
#define TVIP_CA_FOLDER "/data/Afc/Config/CA"

struct StTVIPExpandAttr {
    char* szKey;
    char* szValue;
};

struct StTVIPBaseReq {
    char* szReqSysDate;
    char* szOperationCode;
    char* szCityCode;
    char* szDeviceId;
    char* szChannelType;
    int iExpandAttrCount;
    StTVIPExpandAttr* pstTVIPExpandAttr;  // iExpandAttrCount entries; may be null when the count is 0
};

struct StTVIPBaseRes {
    char* szRespCode;
    char* szRespCodeMemo;
    int iExpandAttrCount;
    StTVIPExpandAttr* pstTVIPExpandAttr;  // new[] by the operation; the caller delete[]s it
};

struct StTVIPCommFile {
    char* szFileType;
    char* szFileName;
};

struct StTVIPEquipmentAuthRes : StTVIPBaseRes {
    char* szFtpIpAddr;
    char* szFtpUserName;
    char* szFtpUserPwd;
    char* szNtpIpAddr;
    int iRetryCnt;
};

struct StTVIPGenOrderReq : StTVIPBaseReq {
    char* szPaymentCode;
    char* szMsisdn;
    char* szIccid;
    char* szPaymentVendor;
    char* szServiceId;
    char* szSourceStationCode;
    char* szDestStationCode;
    int iTicketPrice;
    int iTicketNum;
    char* szSingleTicketType;
};

struct StTVIPGenOrderRes : StTVIPBaseRes {
    char* szPartnerNo;
    char* szOrderNo;
    char* szProdName;
    char* szProdDesc;
    char* szPayType;
    int iAmount;
    char* szAccount;
    char* szNotifyUrl;
    char* szMerchantCert;
    int iTimeout;
};

struct StTVIPPayOrderReq : StTVIPBaseReq {
    char* szOrderNo;
    char* szPaymentCode;
    char* szPaymentVendor;
    int iAmount;
};

struct StTVIPPayOrderRes : StTVIPBaseRes {
    char* szPaymentResult;
    char* szPaymentDesc;
    char* szOrderToken;
};

struct StTVIPSearchPayResultReq : StTVIPBaseReq {
    char* szOrderNo;
};

struct StTVIPSearchPayResultRes : StTVIPBaseRes {
    char* szPaymentAccount;
    char* szPaymentDate;
    int iAmount;
    char* szPaymentResult;
    char* szPaymentDesc;
};

struct StTVIPOrderAuthReq : StTVIPBaseReq {
    char* szOrderNo;
    char* szOrderToken;
};

struct StTVIPOrderAuthRes : StTVIPBaseRes {
    char* szOrderNo;
    char* szUserMsisdn;
    char* szSourceStationCode;
    char* szDestStationCode;
    int iTicketPrice;
    int iTicketNum;
    char* szSingleTicketType;
};

struct StTVIPOrderExecStartReq : StTVIPBaseReq {
    char* szOrderNo;
};

struct StTVIPOrderExecResultReq : StTVIPBaseReq {
    char* szOrderNo;
    int iTakeSingleTicketNum;
    char* szTakeSingleTicketDate;
};

struct StTVIPOrderExecFaultReq : StTVIPBaseReq {
    char* szOrderNo;
    int iTakeSingleTicketNum;
    char* szFaultOccurDate;
    char* szFaultSlipSeq;
    char* szErrorCode;
    char* szErrorMessage;
};

struct StTVIPFileNotifyReq : StTVIPBaseReq {
    int iFileCount;
    StTVIPCommFile* pstTVIPCommFile;  // iFileCount entries
};

class CTVIPBizProc {
  public:
    // The service URL (copied; null: the service's default), the connect, send and receive
    // time-outs in seconds (0 or below: the client defaults), and whether the TVIP connection uses
    // TLS: the runtime's TLS library initialised and a client context with server authentication
    // (no host check, expired and self-signed certificates allowed), TVIP_CLIENT_CERT_FILE and
    // TVIP_CA_FOLDER; a context that cannot be made is reported on standard error and the object is
    // made all the same. Prints the two construction lines.
    CTVIPBizProc(const char* szServerURL, int iConnectTimeOut, int iSendTimeOut, int iRecvTimeOut,
                 bool bOpenSSL);
    virtual ~CTVIPBizProc();
    CTVIPBizProc(const CTVIPBizProc&) = delete;
    CTVIPBizProc& operator=(const CTVIPBizProc&) = delete;

    // The operations, in this order (implementations are called through the virtual table). Each
    // one of this class is one call of the TVIP operation of the same name; each first releases
    // the previous answer. A failed call gives 1 (generateTicketorder: the runtime's error code).
    // The common answer part: the code, the memo ("" when the code is "0000"), and always a new
    // attribute array (also of 0 entries). Int members are copied always, outTicketAuth's price and
    // count texts only when present (their decimal value, held to the int range). An outTicketAuth
    // answer that names another order than the request's is a failed call (the connection closed).
    virtual int equipmentAuth(StTVIPBaseReq stTVIPBaseReq, StTVIPEquipmentAuthRes* pstTVIPEquipmentAuthRes);
    virtual int equipmentHeartbeat(StTVIPBaseReq stTVIPBaseReq, StTVIPBaseRes* pstTVIPBaseRes);
    virtual int generateTicketorder(StTVIPGenOrderReq stTVIPGenOrderReq,
                                    StTVIPGenOrderRes* pstTVIPGenOrderRes);
    virtual int searchPayResult(StTVIPSearchPayResultReq stTVIPSearchPayResultReq,
                                StTVIPSearchPayResultRes* pstTVIPSearchPayResultRes);
    virtual int payOrder(StTVIPPayOrderReq stTVIPPayOrderReq, StTVIPPayOrderRes* pstTVIPPayOrderRes);
    virtual int outTicketAuth(StTVIPOrderAuthReq stTVIPOrderAuthReq, StTVIPOrderAuthRes* pstTVIPOrderAuthRes);
    virtual int notifyOrderStartExe(StTVIPOrderExecStartReq stTVIPOrderExecStartReq,
                                    StTVIPBaseRes* pstTVIPBaseRes);
    virtual int orderExeFaultNotify(StTVIPOrderExecFaultReq stTVIPOrderExecFaultReq,
                                    StTVIPBaseRes* pstTVIPBaseRes);
    virtual int orderExeResultNotify(StTVIPOrderExecResultReq stTVIPOrderExecResultReq,
                                     StTVIPBaseRes* pstTVIPBaseRes);
    virtual int fileNotify(StTVIPFileNotifyReq stTVIPFileNotifyReq, StTVIPBaseRes* pstTVIPBaseRes);

    // The common request part of a record (StTVIPBaseReq) into a TVIP request message
    // (TvmBiz__request): a new text for each text given, channelType "02" when none is, a new
    // attribute per entry (none for a count of 0 or below or no array). The common answer part of a
    // TVIP answer message (TvmBiz__response) into a record (StTVIPBaseRes).
    void GenerateCommonReq(void* pReq, void* pRecord);
    void ExtractCommonRes(void* pRes, void* pRecord);

    ITVIPBizServiceServiceSoapBindingProxy* m_pTVIPProxy;  // the object's SOAP context
    char* m_pszServerURL;                                  // the proxy's endpoint; null: the default
    std::string m_strCaFolder;                             // kept while the TLS context may use it
};

// The factory of business objects by class name: "CTVIPBizProc", "CTVIPBizProcDoDarov". Creators
// take the constructor's five arguments.
using CTVIPBizProcFactory = CClassFactory<CTVIPBizProc, char*, int, int, int, bool>;
