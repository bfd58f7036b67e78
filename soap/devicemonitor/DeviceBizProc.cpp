/*
 * Turns the plain request records into the service's message objects, sends them through one proxy
 * owned by the object, and turns each answer into a result record. Every operation takes the same
 * steps in the same order: release the previous operation's answer, build the request with newly
 * allocated texts and items, call the proxy, free everything built for the request, and only then
 * check for failure. A failed call therefore returns before the result record is touched.
 * GenerateCommonReq and ExtractCommonRes handle the fields that every request and answer share,
 * and each operation adds its own fields.
 */
#include "DeviceBizProc.h"

#include <cstdio>
#include <string>

#include "SoapExchange.h"
#include "SoapProxyCommon.h"
#include "SoapWrapperCommon.h"

namespace {

// The base fields of a request record that extends the base.
template <class TReq>
StDeviceBizBaseReq BaseOf(const TReq& stReq) {
    // Copies pointers only. The texts and the attribute array are shared with the extended record,
    // not duplicated, so the copy must not outlive it.
    StDeviceBizBaseReq b;
    b.szReqSysDate = stReq.szReqSysDate;
    b.szOperationCode = stReq.szOperationCode;
    b.szCityCode = stReq.szCityCode;
    b.szDeviceId = stReq.szDeviceId;
    b.szChannelType = stReq.szChannelType;
    b.iExpandAttrCount = stReq.iExpandAttrCount;
    b.pstDeviceBizExpandAttr = stReq.pstDeviceBizExpandAttr;
    return b;
}

}  // namespace

CDeviceBizProc::CDeviceBizProc(const char* szServerURL, int iConnectTimeOut, int iSendTimeOut,
                               int iRecvTimeOut, bool /*bOpenSSL*/) {
    m_pDeviceBizProxy = new IDeviceBizServiceServiceSoapBindingProxy();
    // The new proxy starts with a null soap_endpoint. A null URL keeps it null, and the call then
    // falls back to the service's default endpoint.
    m_pDeviceBizProxy->soap_endpoint = szServerURL;
    SoapClientSetup(m_pDeviceBizProxy, iConnectTimeOut, iSendTimeOut, iRecvTimeOut);
}

CDeviceBizProc::~CDeviceBizProc() {}

void CDeviceBizProc::GenerateCommonReq(const StDeviceBizBaseReq& stReq, S2WS__request* pRq) {
    // The attributes come from the record itself. The message texts made here are released only by
    // FreeCommReq.
    SoapWrapperGenerateCommonReq(stReq, stReq.pstDeviceBizExpandAttr, pRq);
}

void CDeviceBizProc::ExtractCommonRes(const S2WS__response& rs, StDeviceBizBaseRes* pstRes) {
    // Writes the code, the memo and the attribute count and array into pstRes. The array is
    // allocated even when the answer holds no attribute.
    SoapWrapperExtractCommonRes(rs, pstRes, pstRes->pstDeviceBizExpandAttr);
}

void CDeviceBizProc::FreeCommReq(S2WS__request* pRq) { SoapWrapperFreeCommReq(pRq); }

int CDeviceBizProc::synDeviceStatusList(StSynDeviceStatusListReq stReq, StDeviceBizBaseRes* pstRes) {
    // Releases the previous answer first, so the texts of an earlier result record become invalid
    // here, and answers do not pile up over many calls.
    SoapProxyReleaseAnswer(m_pDeviceBizProxy);
    S2WS__synDeviceStatusListRq rq;
    GenerateCommonReq(BaseOf(stReq), &rq);
    rq.lineCode = SoapWrapperNewTextIfSet(stReq.szLineCode);
    rq.stationCode = SoapWrapperNewTextIfSet(stReq.szSationCode);
    rq.deviceStatus = SoapWrapperNewTextIfSet(stReq.szDeviceStatus);
    // A null array sends no item whatever the count, and a count of zero or less sends none
    // either.
    for (int i = 0; i < stReq.iStatusCount && stReq.pstDeviceStatus; ++i) {
        S2WS__deviceStatus* pItem = new S2WS__deviceStatus();
        // A null text still yields an element, which appears empty as <statusValue/> in the
        // request body.
        pItem->statusId = SoapWrapperNewText(stReq.pstDeviceStatus[i].szStatusId);
        pItem->statusValue = SoapWrapperNewText(stReq.pstDeviceStatus[i].szStatusValue);
        rq.deviceStatusList.push_back(pItem);
    }
    S2WS__synDeviceStatusListRs rs;
    m_pDeviceBizProxy->synDeviceStatusList(&rq, rs);
    // Everything built for the request is freed before the failure check, so none of it outlives
    // the call on either path.
    FreeCommReq(&rq);
    delete rq.lineCode;
    delete rq.stationCode;
    delete rq.deviceStatus;
    // The item texts must go first, because the items themselves are handed to
    // SoapWrapperDeleteItems next.
    for (S2WS__deviceStatus* pItem : rq.deviceStatusList) {
        delete pItem->statusId;
        delete pItem->statusValue;
    }
    SoapWrapperDeleteItems(&rq.deviceStatusList);
    // On failure the runtime's code goes back to the caller and the result record is left as it
    // was passed.
    if (const int iRet = SoapWrapperFailed(m_pDeviceBizProxy)) return iRet;
    ExtractCommonRes(rs, pstRes);
    return SOAP_OK;
}

int CDeviceBizProc::uploadAgFlowReq(StDeviceBizUploadAgFlowReq stReq, StDeviceBizBaseRes* pstRes) {
    SoapProxyReleaseAnswer(m_pDeviceBizProxy);
    S2WS__uploadAgFlowRq rq;
    GenerateCommonReq(BaseOf(stReq), &rq);
    rq.lineCode = SoapWrapperNewTextIfSet(stReq.szLineCode);
    rq.stationCode = SoapWrapperNewTextIfSet(stReq.szSationCode);
    // Traces each flow to standard output before it is packed; a null text prints as an empty one.
    printf(" stUploadAgFlowReq.iFlowCount = %d\n", stReq.iFlowCount);
    for (int i = 0; i < stReq.iFlowCount && stReq.pstAgFlow; ++i) {
        const StAgFlow& f = stReq.pstAgFlow[i];
        printf(" stUploadAgFlowReq[%d].szDriection = %s\n", i, f.szDriection ? f.szDriection : "");
        printf(" stUploadAgFlowReq[%d].iFlowNum = %d\n", i, f.iFlowNum);
        printf(" stUploadAgFlowReq[%d].szIssuerId = %s\n", i, f.szIssuerId ? f.szIssuerId : "");
        printf(" stUploadAgFlowReq[%d].szStatiscalDate = %s\n", i,
               f.szStatiscalDate ? f.szStatiscalDate : "");
        printf(" stUploadAgFlowReq[%d].szTicketType = %s\n", i, f.szTicketType ? f.szTicketType : "");
        S2WS__agFlow* pItem = new S2WS__agFlow();
        pItem->driection = SoapWrapperNewText(f.szDriection);
        pItem->flowNum = f.iFlowNum;
        pItem->issuerId = SoapWrapperNewText(f.szIssuerId);
        pItem->statiscalDate = SoapWrapperNewText(f.szStatiscalDate);
        pItem->ticketType = SoapWrapperNewText(f.szTicketType);
        rq.agFlowList.push_back(pItem);
    }
    S2WS__uploadAgFlowRs rs;
    m_pDeviceBizProxy->uploadAgFlow(&rq, rs);
    // The bytes last received (the buffer also holds what was sent before them), up to a NUL.
    const size_t uiShown = m_pDeviceBizProxy->buflen < sizeof(m_pDeviceBizProxy->buf)
                               ? m_pDeviceBizProxy->buflen
                               : sizeof(m_pDeviceBizProxy->buf);
    // The trailing '.' marks where the shown bytes end, and fflush writes the whole trace out at
    // once.
    printf(" uploadAgFlow end, m_pDeviceBizProxy->buf %.*s.", static_cast<int>(uiShown),
           m_pDeviceBizProxy->buf);
    fflush(stdout);
    FreeCommReq(&rq);
    delete rq.lineCode;
    delete rq.stationCode;
    for (S2WS__agFlow* pItem : rq.agFlowList) {
        delete pItem->driection;
        delete pItem->issuerId;
        delete pItem->statiscalDate;
        delete pItem->ticketType;
    }
    SoapWrapperDeleteItems(&rq.agFlowList);
    if (const int iRet = SoapWrapperFailed(m_pDeviceBizProxy)) return iRet;
    ExtractCommonRes(rs, pstRes);
    return SOAP_OK;
}

// The result type is not StDeviceBizBaseRes, so the common fields go through
// SoapWrapperExtractCommonRes directly rather than through ExtractCommonRes.
int CDeviceBizProc::equipmentAuth(StDeviceBizBaseReq stReq, StDeviceBizAGAuthRes* pstRes) {
    SoapProxyReleaseAnswer(m_pDeviceBizProxy);
    S2WS__deviceAGAuthRq rq;
    GenerateCommonReq(stReq, &rq);
    S2WS__deviceAGAuthRs rs;
    m_pDeviceBizProxy->deviceAGAuth(&rq, rs);
    FreeCommReq(&rq);
    if (const int iRet = SoapWrapperFailed(m_pDeviceBizProxy)) return iRet;
    SoapWrapperExtractCommonRes(rs, pstRes, pstRes->pstDeviceBizExpandAttr);
    // Only fields present in the answer overwrite the record; absent ones keep what the caller put
    // there. The copied texts point into the proxy's answer.
    if (rs.ftpIpAddr) pstRes->szFtpIpAddr = SoapWrapperTextOf(rs.ftpIpAddr);
    if (rs.ftpUserName) pstRes->szFtpUserName = SoapWrapperTextOf(rs.ftpUserName);
    if (rs.ftpUserPwd) pstRes->szFtpUserPwd = SoapWrapperTextOf(rs.ftpUserPwd);
    if (rs.ntpIpAddr) pstRes->szNtpIpAddr = SoapWrapperTextOf(rs.ntpIpAddr);
    // Copied unconditionally, so an answer without retryCnt yields 0.
    pstRes->iRetryCnt = rs.retryCnt;
    return SOAP_OK;
}

int CDeviceBizProc::equipmentHeartbeat(StDeviceBizBaseReq stReq, StDeviceBizBaseRes* pstRes) {
    SoapProxyReleaseAnswer(m_pDeviceBizProxy);
    S2WS__deviceAGHeartbeatRq rq;
    GenerateCommonReq(stReq, &rq);
    S2WS__deviceAGHeartbeatRs rs;
    m_pDeviceBizProxy->deviceAGHeartbeat(&rq, rs);
    FreeCommReq(&rq);
    if (const int iRet = SoapWrapperFailed(m_pDeviceBizProxy)) return iRet;
    ExtractCommonRes(rs, pstRes);
    return SOAP_OK;
}
