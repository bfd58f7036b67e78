#include "TVIPBizProcDoDarov.h"

#include <deque>
#include <string>

#include "SoapExchange.h"
#include "SoapProxyCommon.h"
#include "SoapWrapperCommon.h"

namespace {

CTVIPBizProc* createTVIPBizProc(char* szServerURL, int iConnectTimeOut, int iSendTimeOut, int iRecvTimeOut,
                                bool bOpenSSL) {
    return new CTVIPBizProcDoDarov(szServerURL, iConnectTimeOut, iSendTimeOut, iRecvTimeOut, bOpenSSL);
}

bool TVIPBizProcFactory__ =
    CTVIPBizProcFactory::Instance().Register("CTVIPBizProcDoDarov", createTVIPBizProc);

// The texts of one request message: made for the operation and released when it returns.
class CSleRequestTexts {
  public:
    // A copy of a record's text; null stays null (the element is left out).
    std::string* Of(const char* psz) {
        if (!psz) return nullptr;
        m_Texts.emplace_back(psz);
        return &m_Texts.back();
    }

    // The common request part of a record into a request message: each text that is given, and
    // the attribute values as a list of strings when the count is above 0.
    template <class TRq>
    void Common(const StTVIPBaseReq& stReq, TRq* pRq) {
        pRq->reqSysDate = Of(stReq.szReqSysDate);
        pRq->operationCode = Of(stReq.szOperationCode);
        pRq->cityCode = Of(stReq.szCityCode);
        pRq->deviceId = Of(stReq.szDeviceId);
        pRq->channelType = Of(stReq.szChannelType);
        if (stReq.iExpandAttrCount > 0 && stReq.pstTVIPExpandAttr) {
            for (int i = 0; i < stReq.iExpandAttrCount; ++i) {
                const char* pszValue = stReq.pstTVIPExpandAttr[i].szValue;
                m_Values.string.emplace_back(pszValue ? pszValue : "");
            }
            pRq->expandAttribute = &m_Values;
        }
    }

  private:
    std::deque<std::string> m_Texts;  // a deque keeps the places of earlier texts
    tempuri__ArrayOfString m_Values;
};

// The common answer part into a record: code, memo (unless the operation sets it itself) and the
// attribute values as pairs whose key and value are the same text, in a new array. An absent or
// empty list leaves the record's count and array alone.
template <class TRs>
void ExtractCommon(const TRs& rs, StTVIPBaseRes* pstRes, bool bMemo) {
    SoapWrapperSetText(rs.respCode, &pstRes->szRespCode);
    if (bMemo) SoapWrapperSetText(rs.respCodeMemo, &pstRes->szRespCodeMemo);
    if (!rs.expandAttribute || rs.expandAttribute->string.empty()) return;
    const std::vector<std::string>& vValues = rs.expandAttribute->string;
    pstRes->iExpandAttrCount = static_cast<int>(vValues.size());  // an answer is at most 1 MiB
    pstRes->pstTVIPExpandAttr = new StTVIPExpandAttr[vValues.size()];
    for (size_t i = 0; i < vValues.size(); ++i) {
        pstRes->pstTVIPExpandAttr[i].szKey = pstRes->pstTVIPExpandAttr[i].szValue =
            SoapWrapperTextOf(&vValues[i]);
    }
}

// One call of an operation of the proxy's first binding with the request in the operation's body
// element: 0, or the runtime's error code after the fault report on standard error.
template <class TElement, class TAnswer, class TRq>
int CallSle(SLEWebServiceSoapProxy* pProxy, int (SLEWebServiceSoapProxy::*pfnOperation)(TElement*, TAnswer&),
            TRq* TElement::*pmRequest, TRq* pRq, TAnswer& answer) {
    TElement element;
    element.*pmRequest = pRq;
    (pProxy->*pfnOperation)(&element, answer);
    return SoapWrapperFailed(pProxy);
}

// A call whose answer carries only the common part: 0, or the runtime's error code.
template <class TElement, class TAnswer, class TRq, class TResult>
int CallSleCommon(SLEWebServiceSoapProxy* pProxy,
                  int (SLEWebServiceSoapProxy::*pfnOperation)(TElement*, TAnswer&), TRq* TElement::*pmRequest,
                  TResult* TAnswer::*pmResult, TRq* pRq, StTVIPBaseRes* pstRes) {
    TAnswer answer;
    if (const int iRet = CallSle(pProxy, pfnOperation, pmRequest, pRq, answer)) return iRet;
    if (answer.*pmResult && pstRes) ExtractCommon(*(answer.*pmResult), pstRes, true);
    return SOAP_OK;
}

}  // namespace

const char* GetRespDescByCode(const char* szResCode) {
    switch (SoapWrapperDecimalOf(szResCode)) {
        case 4:
            return "订单号码错误";
        case 7:
            return "订单未支付";
        case 8:
            return "订单已取票";
        case 9:
            return "订单锁定";
        case 10:
            return "订单已退款";
        default:
            return "系统错误";
    }
}

CTVIPBizProcDoDarov::CTVIPBizProcDoDarov(const char* szServerURL, int iConnectTimeOut, int iSendTimeOut,
                                         int iRecvTimeOut, bool bOpenSSL)
    : CTVIPBizProc(szServerURL, iConnectTimeOut, iSendTimeOut, iRecvTimeOut, bOpenSSL),
      m_pSleProxy(new SLEWebServiceSoapProxy(SOAP_IO_KEEPALIVE, SOAP_IO_KEEPALIVE)) {
    m_pSleProxy->soap_endpoint = szServerURL;
    SoapClientSetup(m_pSleProxy, iConnectTimeOut, iSendTimeOut, iRecvTimeOut);
}

CTVIPBizProcDoDarov::~CTVIPBizProcDoDarov() { delete m_pSleProxy; }

int CTVIPBizProcDoDarov::equipmentAuth(StTVIPBaseReq, StTVIPEquipmentAuthRes*) { return 0; }
int CTVIPBizProcDoDarov::generateTicketorder(StTVIPGenOrderReq, StTVIPGenOrderRes*) { return 0; }
int CTVIPBizProcDoDarov::searchPayResult(StTVIPSearchPayResultReq, StTVIPSearchPayResultRes*) { return 0; }
int CTVIPBizProcDoDarov::payOrder(StTVIPPayOrderReq, StTVIPPayOrderRes*) { return 0; }
int CTVIPBizProcDoDarov::fileNotify(StTVIPFileNotifyReq, StTVIPBaseRes*) { return 0; }

int CTVIPBizProcDoDarov::equipmentHeartbeat(StTVIPBaseReq stTVIPBaseReq, StTVIPBaseRes* pstTVIPBaseRes) {
    SoapProxyReleaseAnswer(m_pSleProxy);
    CSleRequestTexts texts;
    tempuri__HeartBeatReq rq;
    texts.Common(stTVIPBaseReq, &rq);
    return CallSleCommon(m_pSleProxy, &SLEWebServiceSoapProxy::S1_USCORE009,
                         &_tempuri__S1_USCORE009::heartBeatReq,
                         &_tempuri__S1_USCORE009Response::S1_USCORE009Result, &rq, pstTVIPBaseRes);
}

int CTVIPBizProcDoDarov::notifyOrderStartExe(StTVIPOrderExecStartReq stTVIPOrderExecStartReq,
                                             StTVIPBaseRes* pstTVIPBaseRes) {
    SoapProxyReleaseAnswer(m_pSleProxy);
    CSleRequestTexts texts;
    tempuri__OrderExecuteBeginReq rq;
    texts.Common(stTVIPOrderExecStartReq, &rq);
    rq.orderNo = texts.Of(stTVIPOrderExecStartReq.szOrderNo);
    return CallSleCommon(m_pSleProxy, &SLEWebServiceSoapProxy::S1_USCORE003,
                         &_tempuri__S1_USCORE003::orderExecuteBeginReq,
                         &_tempuri__S1_USCORE003Response::S1_USCORE003Result, &rq, pstTVIPBaseRes)
               ? 1
               : 0;
}

int CTVIPBizProcDoDarov::orderExeResultNotify(StTVIPOrderExecResultReq stTVIPOrderExecResultReq,
                                              StTVIPBaseRes* pstTVIPBaseRes) {
    SoapProxyReleaseAnswer(m_pSleProxy);
    CSleRequestTexts texts;
    tempuri__OrderExecuteResultReq rq;
    texts.Common(stTVIPOrderExecResultReq, &rq);
    rq.orderNo = texts.Of(stTVIPOrderExecResultReq.szOrderNo);
    rq.takeSingleTicketNum = stTVIPOrderExecResultReq.iTakeSingleTicketNum;
    rq.takeSingleTicketDate = texts.Of(stTVIPOrderExecResultReq.szTakeSingleTicketDate);
    return CallSleCommon(m_pSleProxy, &SLEWebServiceSoapProxy::S1_USCORE004,
                         &_tempuri__S1_USCORE004::orderExecuteResultReq,
                         &_tempuri__S1_USCORE004Response::S1_USCORE004Result, &rq, pstTVIPBaseRes)
               ? 1
               : 0;
}

int CTVIPBizProcDoDarov::orderExeFaultNotify(StTVIPOrderExecFaultReq stTVIPOrderExecFaultReq,
                                             StTVIPBaseRes* pstTVIPBaseRes) {
    // Of its own members the SLE notice carries only the order number.
    SoapProxyReleaseAnswer(m_pSleProxy);
    CSleRequestTexts texts;
    tempuri__OrderExecuteFaultReq rq;
    texts.Common(stTVIPOrderExecFaultReq, &rq);
    rq.orderNo = texts.Of(stTVIPOrderExecFaultReq.szOrderNo);
    return CallSleCommon(m_pSleProxy, &SLEWebServiceSoapProxy::S1_USCORE005,
                         &_tempuri__S1_USCORE005::orderExecuteFaultReq,
                         &_tempuri__S1_USCORE005Response::S1_USCORE005Result, &rq, pstTVIPBaseRes)
               ? 1
               : 0;
}

int CTVIPBizProcDoDarov::outTicketAuth(StTVIPOrderAuthReq stTVIPOrderAuthReq,
                                       StTVIPOrderAuthRes* pstTVIPOrderAuthRes) {
    SoapProxyReleaseAnswer(m_pSleProxy);
    CSleRequestTexts texts;
    tempuri__TicketVerificationReq rq;
    texts.Common(stTVIPOrderAuthReq, &rq);
    if (stTVIPOrderAuthReq.szOperationCode) rq.operationCode = texts.Of("S1-006");
    rq.orderNo = texts.Of(stTVIPOrderAuthReq.szOrderNo);
    rq.orderToken = texts.Of(stTVIPOrderAuthReq.szOrderToken);
    _tempuri__S1_USCORE006Response answer;
    if (CallSle(m_pSleProxy, &SLEWebServiceSoapProxy::S1_USCORE006,
                &_tempuri__S1_USCORE006::ticketVerificationReq, &rq, answer))
        return 1;
    const tempuri__TicketVerificationResp* pRs = answer.S1_USCORE006Result;
    if (pRs && SoapWrapperAnswerForAnotherOrder(m_pSleProxy, pRs->orderNo, stTVIPOrderAuthReq.szOrderNo)) return 1;
    StTVIPOrderAuthRes* pstRes = pstTVIPOrderAuthRes;
    if (!pRs || !pstRes) return 0;
    // The memo is the program's own text for the code; the answer's memo is not read.
    ExtractCommon(*pRs, pstRes, false);
    if (pRs->respCode) pstRes->szRespCodeMemo = const_cast<char*>(GetRespDescByCode(pRs->respCode->c_str()));
    SoapWrapperSetText(pRs->orderNo, &pstRes->szOrderNo);
    SoapWrapperSetText(pRs->userMsisdn, &pstRes->szUserMsisdn);
    SoapWrapperSetText(pRs->pickupStationCode, &pstRes->szSourceStationCode);
    SoapWrapperSetText(pRs->getOffStationCode, &pstRes->szDestStationCode);
    SoapWrapperSetNumber(pRs->singleTicketPrice, &pstRes->iTicketPrice);
    SoapWrapperSetNumber(pRs->singleTicketNum, &pstRes->iTicketNum);
    SoapWrapperSetText(pRs->singleTicketType, &pstRes->szSingleTicketType);
    return 0;
}

int CTVIPBizProcDoDarov::AGMIOVerification(StAGMIOVerificationReq stAgIoVReq,
                                           StAGMIORerificationRes* pstAgIoVRes) {
    SoapProxyReleaseAnswer(m_pSleProxy);
    CSleRequestTexts texts;
    tempuri__AGMIOVerificationReq rq;
    texts.Common(stAgIoVReq, &rq);
    rq.orderNo = texts.Of(stAgIoVReq.szOrderNo);
    rq.orderToken = texts.Of(stAgIoVReq.szOrderToken);
    rq.entryExitFlag = texts.Of(stAgIoVReq.entryExitFlag);
    _tempuri__S1_USCORE010Response answer;
    if (CallSle(m_pSleProxy, &SLEWebServiceSoapProxy::S1_USCORE010,
                &_tempuri__S1_USCORE010::agmIOVerificationReq, &rq, answer))
        return 1;
    const tempuri__AGMIORerificationResp* pRs = answer.S1_USCORE010Result;
    // The door opens on this answer: one for another order is refused, never taken.
    if (pRs && SoapWrapperAnswerForAnotherOrder(m_pSleProxy, pRs->orderNo, stAgIoVReq.szOrderNo)) return 1;
    StAGMIORerificationRes* pstRes = pstAgIoVRes;
    if (!pRs || !pstRes) return 0;
    // The answer's order number is only compared: szOrderNo keeps the caller's.
    ExtractCommon(*pRs, pstRes, true);
    SoapWrapperSetText(pRs->userMsisdn, &pstRes->userMsisdn);
    SoapWrapperSetText(pRs->pickupStationCode, &pstRes->pickupStationCode);
    SoapWrapperSetText(pRs->getOffStationCode, &pstRes->getOffStationCode);
    SoapWrapperSetNumber(pRs->singleTicketPrice, &pstRes->singleTicketPrice);
    SoapWrapperSetNumber(pRs->singleTicketNum, &pstRes->singleTicketNum);
    SoapWrapperSetText(pRs->singleTicketType, &pstRes->singleTicketType);
    SoapWrapperSetText(pRs->openDoorFlag, &pstRes->openDoorFlag);
    SoapWrapperSetText(pRs->operationMode, &pstRes->operationMode);
    return 0;
}
