#include "DeviceBizProc.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "SoapExchange.h"
#include "SoapProxyCommon.h"

namespace {

// A new text of a record's text; null stays null.
std::string* NewTextIfSet(const char* psz) { return psz ? new std::string(psz) : nullptr; }

// A new text that is always sent (null goes out as an empty element).
std::string* NewText(const char* psz) { return new std::string(psz ? psz : ""); }

// The base fields of a request record that extends the base.
template <class TReq>
StDeviceBizBaseReq BaseOf(const TReq& stReq) {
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

// The text of an answer field for a result record.
char* TextOf(const std::string* pstr) { return const_cast<char*>(pstr->c_str()); }

template <class T>
void DeleteItems(std::vector<T*>* pv) {
    for (T* p : *pv) delete p;
    pv->clear();
}

}  // namespace

CDeviceBizProc::CDeviceBizProc(const char* szServerURL, int iConnectTimeOut, int iSendTimeOut,
                               int iRecvTimeOut, bool /*bOpenSSL*/) {
    m_pDeviceBizProxy = new IDeviceBizServiceServiceSoapBindingProxy();
    m_pDeviceBizProxy->soap_endpoint = szServerURL;
    SoapClientSetup(m_pDeviceBizProxy, iConnectTimeOut, iSendTimeOut, iRecvTimeOut);
}

CDeviceBizProc::~CDeviceBizProc() {}

void CDeviceBizProc::GenerateCommonReq(const StDeviceBizBaseReq& stReq, S2WS__request* pRq) {
    pRq->deviceId = NewTextIfSet(stReq.szDeviceId);
    pRq->cityCode = NewTextIfSet(stReq.szCityCode);
    pRq->channelType = new std::string(stReq.szChannelType ? stReq.szChannelType : "02");
    pRq->operationCode = NewTextIfSet(stReq.szOperationCode);
    pRq->reqSysDate = NewTextIfSet(stReq.szReqSysDate);
    for (int i = 0; i < stReq.iExpandAttrCount && stReq.pstDeviceBizExpandAttr; ++i) {
        S2WS__expandAttribute* pAttr = new S2WS__expandAttribute();
        pAttr->key = NewTextIfSet(stReq.pstDeviceBizExpandAttr[i].szKey);
        pAttr->value = NewTextIfSet(stReq.pstDeviceBizExpandAttr[i].szValue);
        pRq->expandAttribute.push_back(pAttr);
    }
}

void CDeviceBizProc::ExtractCommonRes(const S2WS__response& rs, StDeviceBizBaseRes* pstRes) {
    if (rs.respCode) pstRes->szRespCode = TextOf(rs.respCode);
    if (rs.respCodeMemo) {
        if (rs.respCode && *rs.respCode == "0000")
            pstRes->szRespCodeMemo = const_cast<char*>("");
        else
            pstRes->szRespCodeMemo = TextOf(rs.respCodeMemo);
    }
    const int iCount = static_cast<int>(rs.expandAttribute.size());
    pstRes->iExpandAttrCount = iCount;
    pstRes->pstDeviceBizExpandAttr = new StDeviceBizExpandAttr[iCount > 0 ? iCount : 0];
    for (int i = 0; i < iCount; ++i) {
        const S2WS__expandAttribute* pAttr = rs.expandAttribute[i];
        pstRes->pstDeviceBizExpandAttr[i].szKey = pAttr && pAttr->key ? TextOf(pAttr->key) : nullptr;
        pstRes->pstDeviceBizExpandAttr[i].szValue = pAttr && pAttr->value ? TextOf(pAttr->value) : nullptr;
    }
}

void CDeviceBizProc::FreeCommReq(S2WS__request* pRq) {
    delete pRq->deviceId;
    delete pRq->cityCode;
    delete pRq->channelType;
    delete pRq->operationCode;
    delete pRq->reqSysDate;
    pRq->deviceId = pRq->cityCode = pRq->channelType = pRq->operationCode = pRq->reqSysDate = nullptr;
    for (S2WS__expandAttribute* pAttr : pRq->expandAttribute) {
        delete pAttr->key;
        delete pAttr->value;
        delete pAttr;
    }
    pRq->expandAttribute.clear();
}

// Writes the fault report and tells the error; 0 when the exchange succeeded.
static int Failed(IDeviceBizServiceServiceSoapBindingProxy* pProxy) {
    if (!pProxy->error) return SOAP_OK;
    pProxy->soap_stream_fault(std::cerr);
    return pProxy->error;
}

int CDeviceBizProc::synDeviceStatusList(StSynDeviceStatusListReq stReq, StDeviceBizBaseRes* pstRes) {
    SoapProxyReleaseAnswer(m_pDeviceBizProxy);
    S2WS__synDeviceStatusListRq rq;
    GenerateCommonReq(BaseOf(stReq), &rq);
    rq.lineCode = NewTextIfSet(stReq.szLineCode);
    rq.stationCode = NewTextIfSet(stReq.szSationCode);
    rq.deviceStatus = NewTextIfSet(stReq.szDeviceStatus);
    for (int i = 0; i < stReq.iStatusCount && stReq.pstDeviceStatus; ++i) {
        S2WS__deviceStatus* pItem = new S2WS__deviceStatus();
        pItem->statusId = NewText(stReq.pstDeviceStatus[i].szStatusId);
        pItem->statusValue = NewText(stReq.pstDeviceStatus[i].szStatusValue);
        rq.deviceStatusList.push_back(pItem);
    }
    S2WS__synDeviceStatusListRs rs;
    m_pDeviceBizProxy->synDeviceStatusList(&rq, rs);
    FreeCommReq(&rq);
    delete rq.lineCode;
    delete rq.stationCode;
    delete rq.deviceStatus;
    for (S2WS__deviceStatus* pItem : rq.deviceStatusList) {
        delete pItem->statusId;
        delete pItem->statusValue;
    }
    DeleteItems(&rq.deviceStatusList);
    if (const int iRet = Failed(m_pDeviceBizProxy)) return iRet;
    ExtractCommonRes(rs, pstRes);
    return SOAP_OK;
}

int CDeviceBizProc::uploadAgFlowReq(StDeviceBizUploadAgFlowReq stReq, StDeviceBizBaseRes* pstRes) {
    SoapProxyReleaseAnswer(m_pDeviceBizProxy);
    S2WS__uploadAgFlowRq rq;
    GenerateCommonReq(BaseOf(stReq), &rq);
    rq.lineCode = NewTextIfSet(stReq.szLineCode);
    rq.stationCode = NewTextIfSet(stReq.szSationCode);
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
        pItem->driection = NewText(f.szDriection);
        pItem->flowNum = f.iFlowNum;
        pItem->issuerId = NewText(f.szIssuerId);
        pItem->statiscalDate = NewText(f.szStatiscalDate);
        pItem->ticketType = NewText(f.szTicketType);
        rq.agFlowList.push_back(pItem);
    }
    S2WS__uploadAgFlowRs rs;
    m_pDeviceBizProxy->uploadAgFlow(&rq, rs);
    // The bytes last received (the buffer also holds what was sent before them), up to a NUL.
    const size_t uiShown = m_pDeviceBizProxy->buflen < sizeof(m_pDeviceBizProxy->buf)
                               ? m_pDeviceBizProxy->buflen
                               : sizeof(m_pDeviceBizProxy->buf);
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
    DeleteItems(&rq.agFlowList);
    if (const int iRet = Failed(m_pDeviceBizProxy)) return iRet;
    ExtractCommonRes(rs, pstRes);
    return SOAP_OK;
}

int CDeviceBizProc::equipmentAuth(StDeviceBizBaseReq stReq, StDeviceBizAGAuthRes* pstRes) {
    SoapProxyReleaseAnswer(m_pDeviceBizProxy);
    S2WS__deviceAGAuthRq rq;
    GenerateCommonReq(stReq, &rq);
    S2WS__deviceAGAuthRs rs;
    m_pDeviceBizProxy->deviceAGAuth(&rq, rs);
    FreeCommReq(&rq);
    if (const int iRet = Failed(m_pDeviceBizProxy)) return iRet;
    StDeviceBizBaseRes stBase = {pstRes->szRespCode, pstRes->szRespCodeMemo, pstRes->iExpandAttrCount,
                                 pstRes->pstDeviceBizExpandAttr};
    ExtractCommonRes(rs, &stBase);
    pstRes->szRespCode = stBase.szRespCode;
    pstRes->szRespCodeMemo = stBase.szRespCodeMemo;
    pstRes->iExpandAttrCount = stBase.iExpandAttrCount;
    pstRes->pstDeviceBizExpandAttr = stBase.pstDeviceBizExpandAttr;
    if (rs.ftpIpAddr) pstRes->szFtpIpAddr = TextOf(rs.ftpIpAddr);
    if (rs.ftpUserName) pstRes->szFtpUserName = TextOf(rs.ftpUserName);
    if (rs.ftpUserPwd) pstRes->szFtpUserPwd = TextOf(rs.ftpUserPwd);
    if (rs.ntpIpAddr) pstRes->szNtpIpAddr = TextOf(rs.ntpIpAddr);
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
    if (const int iRet = Failed(m_pDeviceBizProxy)) return iRet;
    ExtractCommonRes(rs, pstRes);
    return SOAP_OK;
}
