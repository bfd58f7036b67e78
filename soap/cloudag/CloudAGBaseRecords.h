// The common plain records of the cloud services' clients: the request fields every operation
// carries (request date, operation code, city code, device id, channel type, key/value pairs) and
// the result fields every answer gives (result code, memo, key/value pairs). Texts are
// NUL-terminated strings; null means absent.
#pragma once

struct StCloudAGExpandAttr {
    char* szKey;
    char* szValue;
};

struct StCloudAGBaseReq {
    char* szReqSysDate;
    char* szOperationCode;
    char* szCityCode;
    char* szDeviceId;
    char* szChannelType;  // null: "02"
    int iExpandAttrCount;
    StCloudAGExpandAttr* pstCloudAGExpandAttr;  // iExpandAttrCount pairs, both texts set
};

struct StCloudAGBaseRes {
    char* szRespCode;
    char* szRespCodeMemo;
    int iExpandAttrCount;
    StCloudAGExpandAttr* pstCloudAGExpandAttr;  // new[] by the client; the caller delete[]s it
};
