/*
 * The cloud AG business client. The constructor makes one proxy, points it at the server URL and
 * sets its timeouts. Each operation then releases the previous answer, builds the common request
 * fields from the record plus its own fields, calls the proxy and frees what it built. On success
 * it copies the common and operation-specific result fields into the caller's record. Result texts
 * point into the proxy's context, so they last only until the next operation releases the answer;
 * a failure prints the fault to standard error and returns the runtime's error code.
 */
#include "CloudAGBizProc.h"

#include "SoapExchange.h"
#include "SoapProxyCommon.h"
#include "SoapWrapperCommon.h"

CCloudAGBizProc::CCloudAGBizProc(const char* szServerURL, int iConnectTimeOut, int iSendTimeOut,
                                 int iRecvTimeOut, bool /*bOpenSSL*/) {
    m_pCloudAgBizProxy = new ICloudAGBizServiceServiceSoapBindingProxy();
    m_pCloudAgBizProxy->soap_endpoint = szServerURL;
    SoapClientSetup(m_pCloudAgBizProxy, iConnectTimeOut, iSendTimeOut, iRecvTimeOut);
}

CCloudAGBizProc::~CCloudAGBizProc() {}

void CCloudAGBizProc::GenerateCommonReq(AgBiz__request* pRq, const StCloudAGBaseReq* pstReq) {
    SoapWrapperGenerateCommonReq(*pstReq, pstReq->pstCloudAGExpandAttr, pRq);
}

void CCloudAGBizProc::ExtractCommonRes(const AgBiz__response* pRs, StCloudAGBaseRes* pstRes) {
    // The new[] pair array goes into the result record, and the caller delete[]s it, even when the
    // answer has no pairs.
    SoapWrapperExtractCommonRes(*pRs, pstRes, pstRes->pstCloudAGExpandAttr);
}

void CCloudAGBizProc::FreeCommReq(AgBiz__request* pRq) { SoapWrapperFreeCommReq(pRq); }

int CCloudAGBizProc::equipmentAuth(StCloudAGBaseReq stReq, StDeviceAGAuthRes* pstRes) {
    // This frees the texts that earlier result records still point at, and keeps the header for
    // this request.
    SoapProxyReleaseAnswer(m_pCloudAgBizProxy);
    AgBiz__deviceAGAuthRq rq;
    GenerateCommonReq(&rq, &stReq);
    AgBiz__deviceAGAuthRs rs;
    m_pCloudAgBizProxy->deviceAGAuth(&rq, rs);
    // The request texts belong to this call, so they are freed whether or not the exchange failed.
    FreeCommReq(&rq);
    if (const int iRet = SoapWrapperFailed(m_pCloudAgBizProxy)) return iRet;
    ExtractCommonRes(&rs, pstRes);
    // Fields absent from the answer leave the record member as the caller set it.
    if (rs.ftpIpAddr) pstRes->szFtpIpAddr = SoapWrapperTextOf(rs.ftpIpAddr);
    if (rs.ftpUserName) pstRes->szFtpUserName = SoapWrapperTextOf(rs.ftpUserName);
    if (rs.ftpUserPwd) pstRes->szFtpUserPwd = SoapWrapperTextOf(rs.ftpUserPwd);
    if (rs.ntpIpAddr) pstRes->szNtpIpAddr = SoapWrapperTextOf(rs.ntpIpAddr);
    pstRes->iRetryCnt = rs.retryCnt;
    return SOAP_OK;
}

int CCloudAGBizProc::equipmentHeartbeat(StCloudAGBaseReq stReq, StCloudAGBaseRes* pstRes) {
    SoapProxyReleaseAnswer(m_pCloudAgBizProxy);
    AgBiz__deviceAGHeartbeatRq rq;
    GenerateCommonReq(&rq, &stReq);
    AgBiz__deviceAGHeartbeatRs rs;
    m_pCloudAgBizProxy->deviceAGHeartbeat(&rq, rs);
    FreeCommReq(&rq);
    if (const int iRet = SoapWrapperFailed(m_pCloudAgBizProxy)) return iRet;
    ExtractCommonRes(&rs, pstRes);
    return SOAP_OK;
}

int CCloudAGBizProc::startExeTicketTrade(StStartExeTicketTradeReq stReq, StCloudAGBaseRes* pstRes) {
    SoapProxyReleaseAnswer(m_pCloudAgBizProxy);
    AgBiz__startExeTicketTradeRq rq;
    GenerateCommonReq(&rq, &stReq);
    rq.orderNo = SoapWrapperNewTextIfSet(stReq.szOrderNo);
    rq.orderToken = SoapWrapperNewTextIfSet(stReq.szOrderToken);
    rq.txnType = SoapWrapperNewTextIfSet(stReq.szTxnType);
    AgBiz__startExeTicketTradeRs rs;
    m_pCloudAgBizProxy->startExeTicketTrade(&rq, rs);
    FreeCommReq(&rq);
    // These operation fields are not covered by FreeCommReq and are deleted here.
    delete rq.orderNo;
    delete rq.orderToken;
    delete rq.txnType;
    if (const int iRet = SoapWrapperFailed(m_pCloudAgBizProxy)) return iRet;
    ExtractCommonRes(&rs, pstRes);
    return SOAP_OK;
}

int CCloudAGBizProc::notifyAGProcessResult(StNotifyAGProcessResultReq stReq, StCloudAGBaseRes* pstRes) {
    SoapProxyReleaseAnswer(m_pCloudAgBizProxy);
    AgBiz__notifyAGProcessResultRq rq;
    GenerateCommonReq(&rq, &stReq);
    rq.orderNo = SoapWrapperNewTextIfSet(stReq.szOrderNo);
    rq.txnType = SoapWrapperNewTextIfSet(stReq.szTxnType);
    rq.AGProcessResult = stReq.iAGProcessResult;
    AgBiz__notifyAGProcessResultRs rs;
    m_pCloudAgBizProxy->notifyAGProcessResult(&rq, rs);
    FreeCommReq(&rq);
    delete rq.orderNo;
    delete rq.txnType;
    if (const int iRet = SoapWrapperFailed(m_pCloudAgBizProxy)) return iRet;
    ExtractCommonRes(&rs, pstRes);
    return SOAP_OK;
}
