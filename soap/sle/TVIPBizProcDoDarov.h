// The metro order business object: five operations of CTVIPBizProc carried over the SLE web service
// (SOAP 1.2, keep-alive, never TLS) and the metro order QR verification AGMIOVerification.
//
//   CTVIPBizProcDoDarov proc(m_caUrl, 5, 10, 10, false);   // the URL text is used in place, not copied
//   StAGMIOVerificationReq rq = {};  rq.szOperationCode = ...;  rq.szOrderNo = ...;  rq.entryExitFlag = ...;
//   StAGMIORerificationRes rs = {};
//   if (proc.AGMIOVerification(rq, &rs) == 0 && rs.szRespCode) { ... rs.openDoorFlag ... }
//
//   operation              SLE     own members sent                                  failed call
//   equipmentHeartbeat     S1_009  none                                              the error code
//   outTicketAuth          S1_006  orderNo, orderToken; operationCode "S1-006"       1
//   notifyOrderStartExe    S1_003  orderNo                                           1
//   orderExeResultNotify   S1_004  orderNo, takeSingleTicketNum (always), takeSingleTicketDate  1
//   orderExeFaultNotify    S1_005  orderNo; takeSingleTicketNum 0                    1
//   AGMIOVerification      S1_010  orderNo, orderToken, entryExitFlag                1
//   equipmentAuth, generateTicketorder, searchPayResult, payOrder, fileNotify: 0, nothing sent.
//
// Common request part: each text that is not null goes out as its element; the attribute values
// (not the keys) go out as a list of strings when the count is above 0 (a null value as ""). Answers:
// the code, the memo and the answer's own texts when present; numbers are the decimal value of their
// text (blanks, sign, leading digits; 0 without digits; held to the int range); absent elements and an
// absent or empty attribute list leave the record's members as the caller set them; an answer
// without a result writes nothing and returns 0. An S1_010 or S1_006 answer that names another order
// than the request's is a failed call (1, reported on standard error, the connection closed, the record
// untouched); one that names none is taken. Each operation first releases the previous answer.
#pragma once

#include "SLEWebServiceProxy.h"
#include "TVIPBizProc.h"

struct StAGMIOVerificationReq : StTVIPBaseReq {
    char* szOrderNo;
    char* szOrderToken;
    char* entryExitFlag;  // "00" entry, "01" exit
};

struct StAGMIORerificationRes : StTVIPBaseRes {
    char* szOrderNo;  // never written
    char* userMsisdn;
    char* pickupStationCode;
    char* getOffStationCode;
    int singleTicketPrice;
    int singleTicketNum;
    char* singleTicketType;
    char* openDoorFlag;  // the gate opens for "00..."
    char* operationMode;
};

class CTVIPBizProcDoDarov : public CTVIPBizProc {
  public:
    // szServerURL is the SLE proxy's endpoint itself (it must stay unchanged while the object
    // lives; null: the proxy's default); time-outs in seconds; bOpenSSL goes to the base part only.
    CTVIPBizProcDoDarov(const char* szServerURL, int iConnectTimeOut, int iSendTimeOut, int iRecvTimeOut,
                        bool bOpenSSL);
    ~CTVIPBizProcDoDarov() override;

    int equipmentAuth(StTVIPBaseReq stTVIPBaseReq, StTVIPEquipmentAuthRes* pstTVIPEquipmentAuthRes) override;
    int equipmentHeartbeat(StTVIPBaseReq stTVIPBaseReq, StTVIPBaseRes* pstTVIPBaseRes) override;
    int generateTicketorder(StTVIPGenOrderReq stTVIPGenOrderReq,
                            StTVIPGenOrderRes* pstTVIPGenOrderRes) override;
    int searchPayResult(StTVIPSearchPayResultReq stTVIPSearchPayResultReq,
                        StTVIPSearchPayResultRes* pstTVIPSearchPayResultRes) override;
    int payOrder(StTVIPPayOrderReq stTVIPPayOrderReq, StTVIPPayOrderRes* pstTVIPPayOrderRes) override;
    int outTicketAuth(StTVIPOrderAuthReq stTVIPOrderAuthReq,
                      StTVIPOrderAuthRes* pstTVIPOrderAuthRes) override;
    int notifyOrderStartExe(StTVIPOrderExecStartReq stTVIPOrderExecStartReq,
                            StTVIPBaseRes* pstTVIPBaseRes) override;
    int orderExeFaultNotify(StTVIPOrderExecFaultReq stTVIPOrderExecFaultReq,
                            StTVIPBaseRes* pstTVIPBaseRes) override;
    int orderExeResultNotify(StTVIPOrderExecResultReq stTVIPOrderExecResultReq,
                             StTVIPBaseRes* pstTVIPBaseRes) override;
    int fileNotify(StTVIPFileNotifyReq stTVIPFileNotifyReq, StTVIPBaseRes* pstTVIPBaseRes) override;

    virtual int AGMIOVerification(StAGMIOVerificationReq stAgIoVReq, StAGMIORerificationRes* pstAgIoVRes);

    SLEWebServiceSoapProxy* m_pSleProxy;
};

// The text of a ticket verification response code, by the value of its leading decimal digits:
// 4 "订单号码错误", 7 "订单未支付", 8 "订单已取票", 9 "订单锁定", 10 "订单已退款", any other (also
// "0000", no digits or null) "系统错误". Constant UTF-8 texts; never null.
const char* GetRespDescByCode(const char* szResCode);
