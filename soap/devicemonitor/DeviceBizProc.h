// Client of the device monitor business service: plain records in, the service's messages through
// the proxy, a plain result record out.
//
//   CDeviceBizProc proc(szUrl, 5, 10, 10, false);      // szUrl is kept, not copied
//   StDeviceBizBaseReq rq = {};  rq.szDeviceId = "0312A01";
//   StDeviceBizBaseRes rs = {};
//   if (proc.equipmentHeartbeat(rq, &rs) == 0) { ... rs.szRespCode ...; delete[] rs.pstDeviceBizExpandAttr; }
//
// Result texts point into the answer held by the proxy: they stay valid until the next operation.
// The attribute array is new and belongs to the caller (also when the count is 0). On failure the
// runtime's fault report goes to standard error and the result record is left untouched.
#pragma once

#include "DeviceBizServiceProxy.h"

struct StDeviceBizExpandAttr {
    char* szKey;
    char* szValue;
};

struct StDeviceBizBaseReq {
    char* szReqSysDate;
    char* szOperationCode;
    char* szCityCode;
    char* szDeviceId;
    char* szChannelType;  // null: "02"
    int iExpandAttrCount;
    StDeviceBizExpandAttr* pstDeviceBizExpandAttr;
};

struct StDeviceBizBaseRes {
    char* szRespCode;
    char* szRespCodeMemo;
    int iExpandAttrCount;
    StDeviceBizExpandAttr* pstDeviceBizExpandAttr;
};

struct StDeviceStatus {
    char* szStatusId;
    char* szStatusValue;
};

struct StSynDeviceStatusListReq {
    char* szReqSysDate;
    char* szOperationCode;
    char* szCityCode;
    char* szDeviceId;
    char* szChannelType;
    int iExpandAttrCount;
    StDeviceBizExpandAttr* pstDeviceBizExpandAttr;
    char* szLineCode;
    char* szSationCode;
    char* szDeviceStatus;
    int iStatusCount;
    StDeviceStatus* pstDeviceStatus;
};

struct StAgFlow {
    char* szStatiscalDate;
    int iFlowNum;
    char* szDriection;
    char* szTicketType;
    char* szIssuerId;
};

struct StDeviceBizUploadAgFlowReq {
    char* szReqSysDate;
    char* szOperationCode;
    char* szCityCode;
    char* szDeviceId;
    char* szChannelType;
    int iExpandAttrCount;
    StDeviceBizExpandAttr* pstDeviceBizExpandAttr;
    char* szLineCode;
    char* szSationCode;
    int iFlowCount;
    StAgFlow* pstAgFlow;
};

struct StDeviceBizAGAuthRes {
    char* szRespCode;
    char* szRespCodeMemo;
    int iExpandAttrCount;
    StDeviceBizExpandAttr* pstDeviceBizExpandAttr;
    char* szFtpIpAddr;
    char* szFtpUserName;
    char* szFtpUserPwd;
    char* szNtpIpAddr;
    int iRetryCnt;
};

class CDeviceBizProc {
  public:
    // szServerURL is kept as given (it must outlive the wrapper); time-outs in seconds; bOpenSSL
    // is not used.
    CDeviceBizProc(const char* szServerURL, int iConnectTimeOut, int iSendTimeOut, int iRecvTimeOut,
                   bool bOpenSSL);
    // The proxy lives until the process ends.
    virtual ~CDeviceBizProc();

    // Each: 0, or the runtime's error code.
    virtual int synDeviceStatusList(StSynDeviceStatusListReq stReq, StDeviceBizBaseRes* pstRes);
    virtual int uploadAgFlowReq(StDeviceBizUploadAgFlowReq stReq, StDeviceBizBaseRes* pstRes);
    virtual int equipmentAuth(StDeviceBizBaseReq stReq, StDeviceBizAGAuthRes* pstRes);
    virtual int equipmentHeartbeat(StDeviceBizBaseReq stReq, StDeviceBizBaseRes* pstRes);

    // A request base into a message request base (new texts and items; FreeCommReq releases them).
    void GenerateCommonReq(const StDeviceBizBaseReq& stReq, S2WS__request* pRq);
    // A message response base into a result record.
    void ExtractCommonRes(const S2WS__response& rs, StDeviceBizBaseRes* pstRes);
    void FreeCommReq(S2WS__request* pRq);

    IDeviceBizServiceServiceSoapBindingProxy* m_pDeviceBizProxy;
};
