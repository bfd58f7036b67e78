// The cloud gate service object: the one place through which the ticket process reaches its web
// services. It has no thread of its own; every operation runs on its caller's thread.
//
//   g_cloudAgService.InitService();                      // once, by the ticket business start-up
//   if (g_cloudAgService.SendHeartbeat() != 0) { ... }   // worker thread
//   g_cloudAgService.SynDeviceStatusList("0", 13, apszPairs);   // share thread: (id, value) pairs
//   if (g_cloudAgService.UploadAgFlow(iRows, apszRecords) == 0) { ... }  // 5 texts a record
//
// Device monitoring results: 0 the service accepted ("0000", or digits only of value 0 such as "00"),
// -1 the call failed (transport error or SOAP fault, reported on standard error by the client), -2 the
// answer had no usable result code (none, or one that does not begin with a digit, such as "E01" or
// ""), otherwise the value of the code's leading decimal digits (SoapRespCode.h). No call is retried.
// The device monitor calls are serialised by m_hbgMutex (held for the call and the reading of its
// result only), the SLE web service call by m_hMutex; the two are never held together.
//
// The transfer-station table is loaded by InitService from the first "PRM.0204." file of
// "/data/Afc/tpu/parameter": record lines "0204:AAAABBBB" (stations as 4 hexadecimal digits) add
// station B to A's list; a "CRC:" line, a line of another type or the end of the file ends it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>

class CLogOper;
class cSpecParamAnalysis;
class CCloudAGBizProc;
class CTVIPBizProcDoDarov;
class CDeviceBizProc;
class CQRSjtHandler;
struct StDeviceBizBaseReq;
struct StDeviceBizBaseRes;
struct StTVIPBaseReq;
struct StTVIPBaseRes;
struct __TRANRESULT_VUR;
struct _ST_TPU_ERROR_INFO_;
struct _ST_UD_DATA_VUR_;

typedef uint32_t DWORD;

class CCloudAGService {
public:
    // Stores the logger and the parameter store; defaults: QR support off, time-outs 1 s connect,
    // 2 s receive, 2 s send, empty codes and endpoints, no clients. The two mutexes are made here.
    CCloudAGService(CLogOper* pLogOper, cSpecParamAnalysis* pSpecPara);
    // Releases the transfer-station table only: the clients live until the process ends.
    virtual ~CCloudAGService();
    CCloudAGService(const CCloudAGService&) = delete;
    CCloudAGService& operator=(const CCloudAGService&) = delete;

    // Reads the codes, endpoints and time-outs, builds the service clients and loads the
    // transfer-station table. Once, before the threads that call the other operations start; a second
    // call only logs.
    void InitService();

    // ---- device monitoring ----
    // The operation "S2-004".
    int SendHeartbeat();
    // The operation "S2-005": the overall status ("0" normal, "2" a fault is present) and iStatusCount
    // (id, value) pairs, element 2i the id and 2i+1 the value. At most 50 pairs are sent: beyond that the
    // first 50 go and an error is logged; a negative count counts as 0.
    int SynDeviceStatusList(char* pszDeviceStatus, int iStatusCount, char** caStatusDataList);
    // The operation "S2-006": iFlowCount records of 5 texts each (minute YYYYMMDDhhmm, issuer, ticket
    // type, direction, count); the count is sent as the value of its leading digits.
    int UploadAgFlow(int iFlowCount, char** iaFlowList);
    // A client result and the answer's texts as one result (see above); *iProcessResult: 0 for
    // "0000" only, 100 when the call failed, 200 otherwise.
    int CheckSoapCallResult(const char* pCallName, int iSoapRet, char* pszRespCode, char* pszRespCodeMemo,
                            unsigned char* iProcessResult);
    // The common request fields: a heap copy of the local date-time (14 digits), the city and device
    // codes, channel "02", no attributes. The operation code is left to the caller.
    void FillDeviceBizReqBase(StDeviceBizBaseReq* pstReqBase);
    // Releases the request's date and the result's attribute array (either may be null).
    void FreeDeviceBizReqResBase(StDeviceBizBaseReq* pstReqBase, StDeviceBizBaseRes* pstResBase);

    // ---- transfer-station table ----
    // Loads the table; false when a file was found but cannot be opened, or when the parameter folder
    // cannot be listed (then the table is loaded again at the next check that needs it).
    bool ParseTransferParam();
    // Whether a code sold at dwSaleStation may enter at dwCurrStation: the same station, or one in the
    // current station's own list.
    bool CheckCurrentStation(DWORD dwCurrStation, DWORD dwSaleStation);
    // The path (szFilePath, 1024 bytes) of the first parameter file of that type ("0204") in the
    // parameter folder, in listing order: 1 when one was found, 0 when the folder holds none or is not
    // there, -1 (logged, errno) when the folder cannot be listed whole and none was among what it gave.
    int GetSourceParamFromDIR(char* szParamType, char* szFilePath);
    // Reads one line of a parameter file: true when it was a record of that type, its body (at most 8
    // characters, the rest of the line skipped) appended to the text in pBuf (at least 9 bytes, zeroed
    // by the caller).
    bool ReadBytesByLine(FILE* fp, void* pBuf, char* pParamType);

    // ---- QR passage ----
    // Whether a scanned code may be used at this side, and its kind. The code is read by its length
    // only (up to a NUL within it). Outputs: the channel type (-1 not classified, 1 single-journey QR
    // ticket, 2 metro order code, which carries "&source=zazud"), the order number (256 bytes: at most
    // 255 characters) and the order token (1024 bytes: at most 1023), both cleared first.
    //   0  accepted                         4  no code, a length below 1, or QR ticket support off
    //   91 no order number of 2 characters or more after "trade_no=", ended by "&"
    //   92 no "target=APMGATE", "target=GATE" or "target=STREETGATE"
    //   18 entry side only: no "site_begin=", or its station (4 hexadecimal digits) is neither the own
    //      station nor one of its transfer stations
    // A single-journey code gets the handler's answer (4 while there is no handler).
    int CheckIsValidQRCode(int iQRCodeLength, char* pszQRCode, int* iQRCodeChannelType, char* caOrderNo,
                           char* caOrderToken, bool bEntry);
    // Carries out the passage of a code that passed the check: the result, the error information and,
    // on a pass, the usage-data record. Every channel first presets CardNo (the order number),
    // ProductyType 256, category purse, physical type 201, issuer = the channel, HighBlacklist 200 and
    // an empty CardValidDate. Channel 1 is the single-journey handler's passage; any channel but 1 and 2
    // gives -100. A metro order code is verified with the SLE web service ("S1_010", under m_hMutex):
    //   -1 the call failed (HighBlacklist 100), -2 no result code, n the server's code (HighBlacklist
    //   200); with "0000": -5 at a station whose code begins with "68" when the order was not picked up
    //   there, its price is below 200 or its count is not 1; -6 when the door flag does not begin with
    //   "00" (this replaces -5); 0 the passage is made: TranResultCode 0, HighBlacklist 0, the usage-data
    //   record, the amounts (BeforAmount the price; the entry side of a station not beginning with "68"
    //   takes nothing, every other passage the price).
    int ExeTicketTrade(bool bEntry, int iQRCodeLength, char* pszQRCode, int* iQRCodeChannelType, char* caOrderNo,
                       char* caOrderToken, __TRANRESULT_VUR* pstTranResult, _ST_TPU_ERROR_INFO_* pstTpuError,
                       _ST_UD_DATA_VUR_* stUd);
    // The common request fields of the SLE web service call: a heap copy of the local date-time (14
    // digits, released by FreeDoDarovReqResBase), city "020", the device code, channel "00", no
    // attributes. The operation code is left to the caller.
    void FillDoDarovReqBase(StTVIPBaseReq* pstReqBase);
    // Releases the request's date and the result's attribute array (either may be null).
    void FreeDoDarovReqResBase(StTVIPBaseReq* pstReqBase, StTVIPBaseRes* pstResBase);
    // A refusal's error information: both error numbers and the result's two error codes = errCode;
    // the text "网络连接故障" for -1, "服务器异常：返回码为空" for -2, otherwise the memo (at most 255
    // bytes) when one is given.
    void FillInErrorInfo(__TRANRESULT_VUR* pstTranResult, _ST_TPU_ERROR_INFO_* pstTpuError, int errCode, char* memo);

    // ---- usage data of a metro order QR passage ----
    // Puts the passage's record into the first entry of the usage-data block (QRPassageUd.h): the entry
    // record "53" on the entry side, the exit record "54" on the exit side and at every passage of a
    // station whose code begins with "68". The order number (at most 36 characters written; the code
    // after its "payment=" goes to the payment field), the own device and station codes, the price and
    // the local clock fill it. Logs the record length; always 0 (a null block is only logged).
    int CreateDoDarovUD(char* caOrderNo, _ST_UD_DATA_VUR_* stUdData, bool bEntry, int iTicketPrice);
    // The entry record "53" (168 bytes) and the exit record "54" (212 bytes) on their own; always 0.
    int CreateDoDarovUD_Entry(char* caOrderNo, _ST_UD_DATA_VUR_* stUdData, int iTicketPrice);
    int CreateDoDarovUD_Exit(char* caOrderNo, _ST_UD_DATA_VUR_* stUdData, int iTicketPrice);

    // ---- members ----
    bool g_IsSupportQRCode;                 // QR ticket support: off by default
    CCloudAGBizProc* m_cagBizProc;          // cloud AG business service, configured time-outs (not called)
    CCloudAGBizProc* m_bgCagBizProc;        // the same with five times each time-out (not called)
    CTVIPBizProcDoDarov* m_doDarovProc;     // SLE web service, used under m_hMutex
    CTVIPBizProcDoDarov* m_bgDoDarovProc;   // a second one (not called)
    CDeviceBizProc* m_bgDMBizProc;          // device monitor business service, used under m_hbgMutex
    CLogOper* m_pLogOper;
    cSpecParamAnalysis* m_SpecPara;
    std::map<uint32_t, std::list<uint32_t>> m_mapTransfer;  // station -> stations counting as it
    std::mutex m_TransferMutex;                             // over m_mapTransfer and its loading
    std::atomic<bool> m_bTransferUntold{false};             // the folder could not be listed: load again
    pthread_mutex_t m_hMutex;
    pthread_mutex_t m_hbgMutex;
    CQRSjtHandler* pSjtHanlder;             // single-journey QR handler: null while QR support is off
    char m_caWebSericeUrl[2048];            // spec parameter 201
    char m_caWebSericeUrlGz[2048];          // 206
    char m_caWebSericeUrlDM[2048];          // 231
    bool m_bHttpsFlagDM;                    // always false
    char m_caCityCode[64];                  // 202
    char m_caStationCode[64];               // 2
    char m_caDeviceCode[64];                // 1
    char m_caLineCode[64];                  // 3
    uint32_t m_iConnectTimeout;             // 203, seconds
    uint32_t m_iRecvTimeout;                // 205
    uint32_t m_iSendTimeout;                // 204
};

// The process-wide object, built with the process log and the device-specific parameters.
extern CCloudAGService g_cloudAgService;
