#include "CloudAGService.h"
#include "GateCodes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CloudAGBizProc.h"
#include "DeviceBizProc.h"
#include "GzBizParameter.h"
#include "LogOper.h"
#include "Platform.h"
#include "ProcessGlobals.h"
#include "PubSleByteTrans.h"
#include "QRPassageUd.h"
#include "QRSjtHandler.h"
#include "SoapExchange.h"
#include "SoapRespCode.h"
#include "SoapWrapperCommon.h"
#include "SpecParamAnalysis.h"
#include "StartUp.h"
#include "TVIPBizProcDoDarov.h"
#include "TicketProcess.h"
#include "TpuVurRecords.h"


namespace {

const char* const kParamDir = "/data/Afc/tpu/parameter";
const int kParamPathSize = 1024;       // the caller's path buffer of GetSourceParamFromDIR
const size_t kRecordBodyMax = 8;       // a PRM.0204 record body: two stations of 4 hexadecimal digits
const int kStatusPairsMax = 50;        // the request's status table

// A text for the log: "(null)" for a null pointer.
const char* Shown(const char* psz) { return psz ? psz : "(null)"; }

// Releases an array the request or the client made with new[] and forgets it; a null one stays null.
template <typename T>
void DeleteArray(T*& p) {
    delete[] p;
    p = nullptr;
}

// A request's date: the local time as 14 digits on the heap, released by the request's Free….
char* NewRequestDate() {
    char szDate[20] = {0};
    GetLocalTimeString(szDate);
    char* pszDate = new char[strlen(szDate) + 1];
    strcpy(pszDate, szDate);
    return pszDate;
}

// The first n characters of a text as a base-16 number (reading stops at the first other character).
uint32_t HexOf(const char* psz, size_t n) {
    char szPart[9] = {0};
    memcpy(szPart, psz, n < 8 ? n : 8);
    return static_cast<uint32_t>(strtoul(szPart, nullptr, 16));
}

// The base fields of a request record that extends the base.
template <class TReq>
void SetBase(TReq* pstReq, const StDeviceBizBaseReq& stBase) {
    pstReq->szReqSysDate = stBase.szReqSysDate;
    pstReq->szOperationCode = stBase.szOperationCode;
    pstReq->szCityCode = stBase.szCityCode;
    pstReq->szDeviceId = stBase.szDeviceId;
    pstReq->szChannelType = stBase.szChannelType;
    pstReq->iExpandAttrCount = stBase.iExpandAttrCount;
    pstReq->pstDeviceBizExpandAttr = stBase.pstDeviceBizExpandAttr;
}

}  // namespace

#define CLOUD_LOG(level, fmt, ...)                                                       \
    do {                                                                                 \
        if (m_pLogOper) m_pLogOper->level(0, 0, fmt, __FILE__, __FUNCTION__, __LINE__, ##__VA_ARGS__); \
    } while (0)

CCloudAGService::CCloudAGService(CLogOper* pLogOper, cSpecParamAnalysis* pSpecPara)
    : g_IsSupportQRCode(false),
      m_cagBizProc(nullptr),
      m_bgCagBizProc(nullptr),
      m_doDarovProc(nullptr),
      m_bgDoDarovProc(nullptr),
      m_bgDMBizProc(nullptr),
      m_pLogOper(pLogOper),
      m_SpecPara(pSpecPara),
      pSjtHanlder(nullptr),
      m_bHttpsFlagDM(false),
      m_iConnectTimeout(1),
      m_iRecvTimeout(2),
      m_iSendTimeout(2) {
    memset(m_caWebSericeUrl, 0, sizeof m_caWebSericeUrl);
    memset(m_caWebSericeUrlGz, 0, sizeof m_caWebSericeUrlGz);
    memset(m_caWebSericeUrlDM, 0, sizeof m_caWebSericeUrlDM);
    memset(m_caCityCode, 0, sizeof m_caCityCode);
    memset(m_caStationCode, 0, sizeof m_caStationCode);
    memset(m_caDeviceCode, 0, sizeof m_caDeviceCode);
    memset(m_caLineCode, 0, sizeof m_caLineCode);
    // Made here rather than in InitService, so that no call can meet an unmade mutex.
    pthread_mutex_init(&m_hMutex, nullptr);
    pthread_mutex_init(&m_hbgMutex, nullptr);
}

// The mutexes stay: at process exit another thread may still hold one.
CCloudAGService::~CCloudAGService() { m_mapTransfer.clear(); }

void CCloudAGService::InitService() {
    // Once the process stops (SIGTERM), no SOAP call of any client made here starts, and one waiting for
    // its answer ends: the stop does not wait for a service that does not answer.
    SoapSetStopCheck(&ProcessExitRequested);
    if (m_bgDMBizProc != nullptr) {
        // The clients hold the endpoint buffers and the threads may be calling them: nothing changes.
        CLOUD_LOG(LogError, "[%s][%s][%d] Cloud Ag Service is initialized already!");
        return;
    }
    // 1-2. codes, endpoint and time-outs; what the store does not hold keeps its default
    if (m_SpecPara) {
        ReadGateCodes(*m_SpecPara, m_caStationCode, m_caLineCode, m_caDeviceCode, m_caCityCode);
        m_SpecPara->GetSpecParamValue(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER, m_caWebSericeUrl, sizeof m_caWebSericeUrl);
    }
    CLOUD_LOG(LogInfo, "[%s][%s][%d] station code is [%s]!", m_caStationCode);
    CLOUD_LOG(LogInfo, "[%s][%s][%d] line code is [%s]!", m_caLineCode);
    CLOUD_LOG(LogInfo, "[%s][%s][%d] device code is [%s]!", m_caDeviceCode);
    CLOUD_LOG(LogInfo, "[%s][%s][%d] city code is [%s]!", m_caCityCode);
    CLOUD_LOG(LogInfo, "[%s][%s][%d] webservice URL is [%s]!", m_caWebSericeUrl);
    if (m_SpecPara) {
        unsigned int uiValue = m_iConnectTimeout;
        if (m_SpecPara->GetSpecParamValue(EM_SPEC_PARAM_KEY_CONNECT_MSG_TIMEOUT, &uiValue) == 0)
            m_iConnectTimeout = uiValue;
        uiValue = m_iSendTimeout;
        if (m_SpecPara->GetSpecParamValue(EM_SPEC_PARAM_KEY_SEND_MSG_TIMEOUT, &uiValue) == 0) m_iSendTimeout = uiValue;
        uiValue = m_iRecvTimeout;
        if (m_SpecPara->GetSpecParamValue(EM_SPEC_PARAM_KEY_RECEIVE_MSG_TIMEOUT, &uiValue) == 0)
            m_iRecvTimeout = uiValue;
    }
    CLOUD_LOG(LogInfo, "[%s][%s][%d] webservice connect time out is [%u]!", m_iConnectTimeout);
    CLOUD_LOG(LogInfo, "[%s][%s][%d] webservice send time out is [%u]!", m_iSendTimeout);
    CLOUD_LOG(LogInfo, "[%s][%s][%d] webservice receive time out is [%u]!", m_iRecvTimeout);

    const int iConnect = static_cast<int>(m_iConnectTimeout);
    const int iSend = static_cast<int>(m_iSendTimeout);
    const int iRecv = static_cast<int>(m_iRecvTimeout);
    // 3-4. the cloud AG business service clients
    m_cagBizProc = new CCloudAGBizProc(m_caWebSericeUrl, iConnect, iSend, iRecv, false);
    m_bgCagBizProc = new CCloudAGBizProc(m_caWebSericeUrl, iConnect * 5, iSend * 5, iRecv * 5, false);

    // 5. the SLE web service and device monitor endpoints
    if (m_SpecPara) {
        m_SpecPara->GetSpecParamValue(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_GZ, m_caWebSericeUrlGz,
                                      sizeof m_caWebSericeUrlGz);
        m_SpecPara->GetSpecParamValue(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_DM, m_caWebSericeUrlDM,
                                      sizeof m_caWebSericeUrlDM);
    }
    CLOUD_LOG(LogInfo, "[%s][%s][%d] m_caWebSericeUrlGz URL is [%s]!", m_caWebSericeUrlGz);
    CLOUD_LOG(LogInfo, "[%s][%s][%d] m_caWebSericeUrlDM URL is [%s]!", m_caWebSericeUrlDM);

    // 6-7. the SLE web service clients and the device monitor client
    m_doDarovProc = new CTVIPBizProcDoDarov(m_caWebSericeUrlGz, iConnect, iSend, iRecv, false);
    m_bgDoDarovProc = new CTVIPBizProcDoDarov(m_caWebSericeUrlGz, iConnect, iSend, iRecv, false);
    m_bgDMBizProc = new CDeviceBizProc(m_caWebSericeUrlDM, iConnect, iSend, iRecv, m_bHttpsFlagDM);

    // 8. (the mutexes are made by the constructor)
    // 9. the transfer-station table
    ParseTransferParam();

    // 10. the single-journey QR handler, only with QR ticket support on
    if (g_IsSupportQRCode) {
        pSjtHanlder = new CQRSjtHandler(m_pLogOper, m_SpecPara);
        GzBizParameter* pGzBizParameter = new GzBizParameter(m_pLogOper);
        const int iRet = pSjtHanlder->Init(pGzBizParameter);
        CLOUD_LOG(LogInfo, "[%s][%s][%d] pSjtHanlder->Init (GzBizParameter), iRet = [%d].", iRet);
    }

    CLOUD_LOG(LogInfo, "[%s][%s][%d] Cloud Ag Service Initialize Done!");
}

// ---- device monitoring ------------------------------------------------------------------------------

void CCloudAGService::FillDeviceBizReqBase(StDeviceBizBaseReq* pstReqBase) {
    if (pstReqBase == nullptr) return;
    pstReqBase->szReqSysDate = NewRequestDate();
    pstReqBase->szCityCode = m_caCityCode;
    pstReqBase->szDeviceId = m_caDeviceCode;
    pstReqBase->szChannelType = const_cast<char*>("02");
    pstReqBase->iExpandAttrCount = 0;
    pstReqBase->pstDeviceBizExpandAttr = nullptr;
}

void CCloudAGService::FreeDeviceBizReqResBase(StDeviceBizBaseReq* pstReqBase, StDeviceBizBaseRes* pstResBase) {
    if (pstReqBase != nullptr) DeleteArray(pstReqBase->szReqSysDate);
    // The client makes the array also for a count of 0.
    if (pstResBase != nullptr) DeleteArray(pstResBase->pstDeviceBizExpandAttr);
}

int CCloudAGService::CheckSoapCallResult(const char* pCallName, int iSoapRet, char* pszRespCode,
                                         char* pszRespCodeMemo, unsigned char* iProcessResult) {
    unsigned char ucProcess = 0;
    int iRet = 0;
    if (iSoapRet != 0) {
        CLOUD_LOG(LogError, "[%s][%s][%d] Soap Call [%s] Error [%d]!", Shown(pCallName), iSoapRet);
        ucProcess = 100;
        iRet = -1;
    } else if (pszRespCode == nullptr) {
        CLOUD_LOG(LogError, "[%s][%s][%d] Soap Call [%s] Error, pszRespCode is NULL!", Shown(pCallName));
        ucProcess = 200;
        iRet = -2;
    } else {
        CLOUD_LOG(LogDebug, "[%s][%s][%d] Soap Call [%s] Result, szRespCode [%s], szRespCodeMemo[%s]!",
                  Shown(pCallName), pszRespCode, Shown(pszRespCodeMemo));
        // Only "0000" sets the process result of a pass; the result is the callers' one rule.
        ucProcess = strcmp(pszRespCode, "0000") == 0 ? 0 : 200;
        iRet = SoapRespCodeResult(pszRespCode);
    }
    if (iProcessResult != nullptr) *iProcessResult = ucProcess;
    return iRet;
}

int CCloudAGService::SendHeartbeat() {
    StDeviceBizBaseReq stReq;
    memset(&stReq, 0, sizeof stReq);
    FillDeviceBizReqBase(&stReq);
    stReq.szOperationCode = const_cast<char*>("S2-004");
    StDeviceBizBaseRes stRes;
    memset(&stRes, 0, sizeof stRes);
    unsigned char ucProcess = 0;

    // The answer's texts belong to the client: they are judged before another thread may call it.
    pthread_mutex_lock(&m_hbgMutex);
    const int iSoapRet = m_bgDMBizProc->equipmentHeartbeat(stReq, &stRes);
    const int iRet =
        CheckSoapCallResult("DM-equipmentHeartbeat", iSoapRet, stRes.szRespCode, stRes.szRespCodeMemo, &ucProcess);
    pthread_mutex_unlock(&m_hbgMutex);

    FreeDeviceBizReqResBase(&stReq, &stRes);
    return iRet;
}

int CCloudAGService::SynDeviceStatusList(char* pszDeviceStatus, int iStatusCount, char** caStatusDataList) {
    StSynDeviceStatusListReq stReq;
    memset(&stReq, 0, sizeof stReq);
    StDeviceBizBaseRes stRes;
    memset(&stRes, 0, sizeof stRes);
    StDeviceStatus astStatus[kStatusPairsMax];
    memset(astStatus, 0, sizeof astStatus);

    int iCount = caStatusDataList != nullptr && iStatusCount > 0 ? iStatusCount : 0;
    if (iCount > kStatusPairsMax) {
        CLOUD_LOG(LogError, "[%s][%s][%d] status count [%d] is above [%d]: only the first [%d] are sent!", iCount,
                  kStatusPairsMax, kStatusPairsMax);
        iCount = kStatusPairsMax;
    }
    for (int i = 0; i < iCount; ++i) {
        astStatus[i].szStatusId = caStatusDataList[2 * i];
        astStatus[i].szStatusValue = caStatusDataList[2 * i + 1];
    }

    StDeviceBizBaseReq stBase;
    memset(&stBase, 0, sizeof stBase);
    FillDeviceBizReqBase(&stBase);
    SetBase(&stReq, stBase);
    stReq.szLineCode = m_caLineCode;
    stReq.szSationCode = m_caStationCode;
    stReq.szDeviceId = m_caDeviceCode;
    stReq.szOperationCode = const_cast<char*>("S2-005");
    stReq.szDeviceStatus = pszDeviceStatus;
    stReq.iStatusCount = iCount;
    stReq.pstDeviceStatus = astStatus;

    unsigned char ucProcess = 0;
    pthread_mutex_lock(&m_hbgMutex);
    const int iSoapRet = m_bgDMBizProc->synDeviceStatusList(stReq, &stRes);
    const int iRet =
        CheckSoapCallResult("synDeviceStatusList", iSoapRet, stRes.szRespCode, stRes.szRespCodeMemo, &ucProcess);
    pthread_mutex_unlock(&m_hbgMutex);

    FreeDeviceBizReqResBase(&stBase, &stRes);
    return iRet;
}

int CCloudAGService::UploadAgFlow(int iFlowCount, char** iaFlowList) {
    const int iCount = iaFlowList != nullptr && iFlowCount > 0 ? iFlowCount : 0;
    StDeviceBizUploadAgFlowReq stReq;
    memset(&stReq, 0, sizeof stReq);
    StDeviceBizBaseRes stRes;
    memset(&stRes, 0, sizeof stRes);
    stReq.iFlowCount = iCount;

    StDeviceBizBaseReq stBase;
    memset(&stBase, 0, sizeof stBase);
    FillDeviceBizReqBase(&stBase);
    SetBase(&stReq, stBase);
    stReq.szLineCode = m_caLineCode;
    stReq.szSationCode = m_caStationCode;
    stReq.szDeviceId = m_caDeviceCode;
    stReq.szOperationCode = const_cast<char*>("S2-006");

    std::vector<StAgFlow> vecFlow(static_cast<size_t>(iCount));
    for (int i = 0; i < iCount; ++i) {
        StAgFlow& stFlow = vecFlow[static_cast<size_t>(i)];
        stFlow.szStatiscalDate = iaFlowList[5 * i];
        stFlow.szIssuerId = iaFlowList[5 * i + 1];
        stFlow.szTicketType = iaFlowList[5 * i + 2];
        stFlow.szDriection = iaFlowList[5 * i + 3];
        stFlow.iFlowNum = SoapWrapperDecimalOf(iaFlowList[5 * i + 4]);
    }
    stReq.pstAgFlow = vecFlow.empty() ? nullptr : vecFlow.data();

    unsigned char ucProcess = 0;
    pthread_mutex_lock(&m_hbgMutex);
    const int iSoapRet = m_bgDMBizProc->uploadAgFlowReq(stReq, &stRes);
    const int iRet =
        CheckSoapCallResult("uploadAgFlowReq", iSoapRet, stRes.szRespCode, stRes.szRespCodeMemo, &ucProcess);
    pthread_mutex_unlock(&m_hbgMutex);

    FreeDeviceBizReqResBase(&stBase, &stRes);
    return iRet;
}

// ---- transfer-station table ---------------------------------------------------------------------------

bool CCloudAGService::ParseTransferParam() {
    std::lock_guard<std::mutex> lock(m_TransferMutex);
    char szFilePath[kParamPathSize] = {0};
    const int iFound = GetSourceParamFromDIR(const_cast<char*>("0204"), szFilePath);
    CLOUD_LOG(LogInfo, "[%s][%s][%d] GetSourceParamFromDIR(%s) = %s,szFilePath=[%s].", "0204",
              iFound > 0 ? "true" : "false", szFilePath);
    // A folder that cannot be listed is not a station without transfers: loaded again when needed.
    m_bTransferUntold = iFound < 0;
    m_mapTransfer.clear();
    if (iFound < 0) return false;
    if (iFound == 0) return true;

    FILE* fp = fopen(szFilePath, "r");
    if (fp == nullptr) {
        CLOUD_LOG(LogError, "[%s][%s][%d] fopen failure");
        return false;
    }
    char szBuf[kRecordBodyMax + 1] = {0};
    while (ReadBytesByLine(fp, szBuf, const_cast<char*>("0204"))) {
        const uint32_t uiStationA = HexOf(szBuf, 4);
        const uint32_t uiStationB = strlen(szBuf) > 4 ? HexOf(szBuf + 4, 4) : 0;
        CLOUD_LOG(LogInfo, "[%s][%s][%d] Transfer station: %d -> %d.", static_cast<int>(uiStationA),
                  static_cast<int>(uiStationB));
        m_mapTransfer[uiStationA].push_back(uiStationB);
        memset(szBuf, 0, sizeof szBuf);
    }
    fclose(fp);
    return true;
}

bool CCloudAGService::CheckCurrentStation(DWORD dwCurrStation, DWORD dwSaleStation) {
    if (m_pLogOper)
        m_pLogOper->LogDebug(0, 0, "[%s] [%d] QRCode dwCurrStation= [%04x],dwSaleStation=[%04x]", __FILE__, __LINE__,
                             dwCurrStation, dwSaleStation);
    if (dwCurrStation == dwSaleStation) return true;
    if (m_bTransferUntold) ParseTransferParam();
    std::lock_guard<std::mutex> lock(m_TransferMutex);
    const auto it = m_mapTransfer.find(dwCurrStation);
    if (it == m_mapTransfer.end()) return false;
    for (const uint32_t uiStation : it->second)
        if (uiStation == dwSaleStation) return true;
    return false;
}

int CCloudAGService::GetSourceParamFromDIR(char* szParamType, char* szFilePath) {
    if (szFilePath == nullptr) return 0;
    szFilePath[0] = '\0';
    if (szParamType == nullptr) return 0;
    char szPattern[64] = {0};
    snprintf(szPattern, sizeof szPattern, "PRM.%s.", szParamType);

    const std::string strDir = platform::DataPath(kParamDir);
    std::vector<platform::FolderEntry> entries;
    const int iListed = platform::ListFolder(strDir, &entries);
    const int iErr = errno;
    for (const platform::FolderEntry& stEntry : entries) {
        if (strstr(stEntry.name.c_str(), szPattern) != nullptr) {
            snprintf(szFilePath, kParamPathSize, "%s/%s", strDir.c_str(), stEntry.name.c_str());
            return 1;
        }
    }
    if (iListed == 0) return 0;
    if (iErr == ENOENT && entries.empty()) {
        if (m_pLogOper)
            m_pLogOper->LogDebug(0, 0, "[%s][%d] Open Dir Error(%s), errno [%d] %s.", __FILE__, __LINE__,
                                 strDir.c_str(), iErr, strerror(iErr));
        return 0;
    }
    if (m_pLogOper)
        m_pLogOper->LogError(0, 0, "[%s][%d] Open Dir Error(%s), errno [%d] %s.", __FILE__, __LINE__,
                             strDir.c_str(), iErr, strerror(iErr));
    errno = iErr;
    return -1;
}

bool CCloudAGService::ReadBytesByLine(FILE* fp, void* pBuf, char* pParamType) {
    if (fp == nullptr || pBuf == nullptr || pParamType == nullptr) {
        CLOUD_LOG(LogError, "[%s][%s][%d] Param is Error ! ");
        return false;
    }
    if (fseek(fp, 0, SEEK_CUR) != 0) {
        CLOUD_LOG(LogDebug, "[%s][%s][%d] fseek 0 fail! ");
        return false;
    }
    char szHead[5];
    if (fread(szHead, 1, sizeof szHead, fp) < sizeof szHead) {
        CLOUD_LOG(LogDebug, "[%s][%s][%d] fread 5 fail ");
        return false;
    }
    if (memcmp(szHead, "CRC:", 4) == 0) {
        CLOUD_LOG(LogDebug, "[%s][%s][%d] This line is Check Code!");
        return false;
    }
    if (strnlen(pParamType, 4) < 4 || memcmp(szHead, pParamType, 4) != 0) return false;

    // The body up to the line end: at most kRecordBodyMax characters are kept, the rest is skipped.
    char* pszBody = static_cast<char*>(pBuf);
    size_t uiLen = strnlen(pszBody, kRecordBodyMax);
    int iChar;
    while ((iChar = fgetc(fp)) != EOF && iChar != '\n') {
        if (iChar == '\r' || uiLen >= kRecordBodyMax) continue;
        pszBody[uiLen++] = static_cast<char>(iChar);
        pszBody[uiLen] = '\0';
    }
    return true;
}

// ---- QR passage ---------------------------------------------------------------------------------------

namespace {

const int kQrCheckRefused = 4;        // no code, or QR ticket support off
const int kQrNoOrderNo = 91;          // no usable "trade_no="
const int kQrNotForGate = 92;         // no "target=" of a gate
const int kQrWrongStation = 18;       // entry: sold at a station that is not this one
const int kOrderNoSize = 256;         // the caller's order number buffer
const int kOrderTokenSize = 1024;     // the caller's order token buffer
const size_t kOwnStationSize = 16;    // the own station code as the entry check reads it
const size_t kSaleStationDigits = 4;  // the sale station after "site_begin="
const int kChannelUnknown = -1;
const int kChannelSjt = 1;            // single-journey QR ticket
const int kChannelZazud = 2;          // metro order QR code
const int kOtherChannel = -100;
const int kStationRefused = -5;
const int kDoorRefused = -6;
const uint16_t kQrProductType = 256;
const uint8_t kQrPhysicalType = 201;  // CardPhyType_QRCode
const int kMinTicketPrice68 = 200;    // a "68" station takes orders of at least this price ...
const int kTicketNum68 = 1;           // ... for exactly one ticket

// A text cut to its buffer (nSize bytes with the terminator); a null text gives "".
void CopyCut(char* pszDest, size_t nSize, const char* pszSrc, size_t nLen) {
    const size_t n = pszSrc == nullptr ? 0 : (nLen < nSize - 1 ? nLen : nSize - 1);
    if (n > 0) memcpy(pszDest, pszSrc, n);
    pszDest[n] = '\0';
}

bool HasPart(const std::string& strCode, const char* pszPart) { return strCode.find(pszPart) != std::string::npos; }

bool BeginsWith68(const char* pszStationCode) { return strncmp(pszStationCode, "68", 2) == 0; }

// The texts of a verification answer the passage reads, copied while the client is still held (they
// point into its SOAP context until its next call).
struct ST_DODAROV_ANSWER {
    bool bRespCode = false;
    std::string strRespCode;
    bool bMemo = false;
    std::string strMemo;
    bool bPickup = false;
    std::string strPickup;
    bool bDoor = false;
    std::string strDoor;
    std::string strMode;  // "(null)" when absent: for the log only
    int iPrice = 0;
    int iNum = 0;
};

void Keep(const char* psz, bool* pbHas, std::string* pstr) {
    *pbHas = psz != nullptr;
    *pstr = psz ? psz : "";
}

}  // namespace

int CCloudAGService::CheckIsValidQRCode(int iQRCodeLength, char* pszQRCode, int* iQRCodeChannelType, char* caOrderNo,
                                        char* caOrderToken, bool bEntry) {
    // 1. nothing classified, nothing extracted
    if (iQRCodeChannelType != nullptr) *iQRCodeChannelType = kChannelUnknown;
    if (caOrderNo != nullptr) memset(caOrderNo, 0, kOrderNoSize);
    if (caOrderToken != nullptr) memset(caOrderToken, 0, kOrderTokenSize);
    // 2.
    if (pszQRCode == nullptr || iQRCodeLength < 1 || !g_IsSupportQRCode) return kQrCheckRefused;

    // The code goes no further than its length, whether or not a terminator follows.
    const std::string strCode(pszQRCode, strnlen(pszQRCode, static_cast<size_t>(iQRCodeLength)));

    // 3. a single-journey QR ticket
    if (!HasPart(strCode, "&source=zazud")) {
        if (iQRCodeChannelType != nullptr) *iQRCodeChannelType = kChannelSjt;
        if (pSjtHanlder == nullptr) {
            CLOUD_LOG(LogError, "[%s][%s][%d] no single-journey QR handler: the code is refused!");
            return kQrCheckRefused;
        }
        return pSjtHanlder->CheckIsValidQRCode(iQRCodeLength, pszQRCode);
    }

    // 4. a metro order code: its order number
    if (iQRCodeChannelType != nullptr) *iQRCodeChannelType = kChannelZazud;
    static const char kTradeNo[] = "trade_no=";
    const size_t nTradeNo = strCode.find(kTradeNo);
    if (nTradeNo == std::string::npos) return kQrNoOrderNo;
    const size_t nOrderBegin = nTradeNo + sizeof kTradeNo - 1;
    const size_t nOrderEnd = strCode.find('&', nOrderBegin);
    if (nOrderEnd == std::string::npos || nOrderEnd - nOrderBegin < 2) return kQrNoOrderNo;
    if (caOrderNo != nullptr)
        CopyCut(caOrderNo, kOrderNoSize, strCode.data() + nOrderBegin, nOrderEnd - nOrderBegin);

    // 5. the order token: the code, without its first character when it begins with "ssite_"
    const size_t nTokenBegin = strCode.compare(0, 6, "ssite_") == 0 ? 1 : 0;
    if (caOrderToken != nullptr)
        CopyCut(caOrderToken, kOrderTokenSize, strCode.data() + nTokenBegin, strCode.size() - nTokenBegin);

    // 6.
    if (!HasPart(strCode, "target=APMGATE") && !HasPart(strCode, "target=GATE") &&
        !HasPart(strCode, "target=STREETGATE"))
        return kQrNotForGate;

    // 7. the sale station, at the entry side only
    if (bEntry) {
        char caStationCode[kOwnStationSize] = {0};
        if (m_SpecPara) m_SpecPara->GetSpecParamValue(STATION_CODE, caStationCode, sizeof caStationCode);
        static const char kSiteBegin[] = "site_begin=";
        const size_t nSite = strCode.find(kSiteBegin);
        if (nSite == std::string::npos) return kQrWrongStation;
        // At most 4 characters, and only as far as the code goes.
        char szSaleStation[kSaleStationDigits + 1] = {0};
        CopyCut(szSaleStation, sizeof szSaleStation, strCode.data() + nSite + sizeof kSiteBegin - 1,
                strCode.size() - (nSite + sizeof kSiteBegin - 1));
        if (m_pLogOper)
            m_pLogOper->LogDebug(0, 0, "[%s] [%d] QRCode site_begin= [%s],caStationCode=[%s]", __FILE__, __LINE__,
                                 szSaleStation, caStationCode);
        const DWORD dwSaleStation = static_cast<DWORD>(strtoul(szSaleStation, nullptr, 16));
        const DWORD dwCurrStation = static_cast<DWORD>(strtoul(caStationCode, nullptr, 16));
        if (!CheckCurrentStation(dwCurrStation, dwSaleStation)) return kQrWrongStation;
    }
    // 8.
    return 0;
}

int CCloudAGService::ExeTicketTrade(bool bEntry, int iQRCodeLength, char* pszQRCode, int* iQRCodeChannelType,
                                    char* caOrderNo, char* caOrderToken, __TRANRESULT_VUR* pstTranResult,
                                    _ST_TPU_ERROR_INFO_* pstTpuError, _ST_UD_DATA_VUR_* stUd) {
    if (pstTranResult == nullptr || iQRCodeChannelType == nullptr) {
        CLOUD_LOG(LogError, "[%s][%s][%d] no transaction result or channel type!");
        return kOtherChannel;
    }
    const int iChannel = *iQRCodeChannelType;
    // 1. for every channel
    CopyCut(pstTranResult->CardNo, sizeof pstTranResult->CardNo, caOrderNo,
            caOrderNo ? strnlen(caOrderNo, kOrderNoSize) : 0);
    pstTranResult->ProductyType = kQrProductType;
    pstTranResult->emVurProductyCategory = EM_VUR_PRODUCTY_CATEGORY_PURSE;
    pstTranResult->CardPhysicaltype = kQrPhysicalType;
    pstTranResult->emVurProductIssuerId = static_cast<EM_VUR_PRODUCT_ISSUER_ID>(iChannel);
    pstTranResult->HighBlacklist = 200;
    memset(pstTranResult->CardValidDate, 0, sizeof pstTranResult->CardValidDate);

    // 2-3.
    if (iChannel == kChannelSjt) {
        if (pSjtHanlder == nullptr) {
            CLOUD_LOG(LogError, "[%s][%s][%d] no single-journey QR handler: the code is refused!");
            return kOtherChannel;
        }
        return pSjtHanlder->ExecuteGateTransaction(bEntry, iQRCodeLength, pszQRCode, iQRCodeChannelType, caOrderNo,
                                                   caOrderToken, pstTranResult, pstTpuError, stUd);
    }
    if (iChannel != kChannelZazud) return kOtherChannel;

    // 4. a metro order code
    pstTranResult->emVurProductIssuerId = EM_VUR_PRODUCT_ISSUERID_ACC;
    const std::string strCode =
        pszQRCode && iQRCodeLength > 0
            ? std::string(pszQRCode, strnlen(pszQRCode, static_cast<size_t>(iQRCodeLength)))
            : std::string();
    CLOUD_LOG(LogDebug,
              "[%s][%s][%d] QRCODE_CHANNELTYPE_ZAZUD , pszQRCode=[%s], caOrderNo=[%s],iQRCodeChannelType=[%d]\n"
              "OrderToken=[%s] !",
              strCode.c_str(), Shown(caOrderNo), iChannel, Shown(caOrderToken));

    // 5. the request
    StAGMIOVerificationReq stReq;
    memset(&stReq, 0, sizeof stReq);
    FillDoDarovReqBase(&stReq);
    memcpy(pstTranResult->CardValidDate, stReq.szReqSysDate,
           strnlen(stReq.szReqSysDate, sizeof pstTranResult->CardValidDate - 1));
    stReq.szOperationCode = const_cast<char*>("S1_010");
    stReq.szOrderNo = caOrderNo;
    stReq.szOrderToken = caOrderToken;
    stReq.entryExitFlag = const_cast<char*>(bEntry ? "00" : "01");
    StAGMIORerificationRes stRes;
    memset(&stRes, 0, sizeof stRes);

    // 6. the call; the answer's texts belong to the client, so they are copied before it is let go
    ST_DODAROV_ANSWER stAnswer;
    pthread_mutex_lock(&m_hMutex);
    const int iSoapRet = m_doDarovProc ? m_doDarovProc->AGMIOVerification(stReq, &stRes) : 1;
    if (iSoapRet == 0) {
        Keep(stRes.szRespCode, &stAnswer.bRespCode, &stAnswer.strRespCode);
        Keep(stRes.szRespCodeMemo, &stAnswer.bMemo, &stAnswer.strMemo);
        Keep(stRes.pickupStationCode, &stAnswer.bPickup, &stAnswer.strPickup);
        Keep(stRes.openDoorFlag, &stAnswer.bDoor, &stAnswer.strDoor);
        stAnswer.strMode = Shown(stRes.operationMode);
        stAnswer.iPrice = stRes.singleTicketPrice;
        stAnswer.iNum = stRes.singleTicketNum;
    }
    pthread_mutex_unlock(&m_hMutex);
    if (m_doDarovProc == nullptr) CLOUD_LOG(LogError, "[%s][%s][%d] no SLE web service client!");

    // 7. the outcome
    char* pszRespCode = stAnswer.bRespCode ? &stAnswer.strRespCode[0] : nullptr;
    char* pszMemo = stAnswer.bMemo ? &stAnswer.strMemo[0] : nullptr;
    unsigned char ucProcess = 0;
    int iRet = CheckSoapCallResult("AGMIOVerification", iSoapRet, pszRespCode, pszMemo, &ucProcess);
    pstTranResult->HighBlacklist = ucProcess;
    // A code other than "0000" never lets anyone through, also when its value is 0 ("0", "", "OK").
    if (iRet == 0 && ucProcess != 0) iRet = -2;

    // 8. refused by the service
    if (iRet != 0) {
        FillInErrorInfo(pstTranResult, pstTpuError, iRet, pszMemo);
        FreeDoDarovReqResBase(&stReq, &stRes);
        return iRet;
    }

    // 9. the gate's own checks
    const int iPrice = stAnswer.iPrice;
    const int iNum = stAnswer.iNum;
    CLOUD_LOG(LogDebug,
              "[%s][%s][%d] DODarov AMP AG szSourceStationCode=[%s], m_caStationCode=[%s], iTicketPrice=[%d],"
              "iTicketNum=[%d], openDoorFlag=[%s], operationMode=[%s]!",
              stAnswer.bPickup ? stAnswer.strPickup.c_str() : "(null)", m_caStationCode, iPrice, iNum,
              stAnswer.bDoor ? stAnswer.strDoor.c_str() : "(null)", stAnswer.strMode.c_str());
    const bool b68 = BeginsWith68(m_caStationCode);
    if (b68 && !(stAnswer.bPickup && stAnswer.strPickup == m_caStationCode && iPrice >= kMinTicketPrice68 &&
                 iNum == kTicketNum68)) {
        CLOUD_LOG(LogError,
                  "[%s][%s][%d] DODarov AMP AG Entry Error: szSourceStationCode=[%s], m_caStationCode=[%s], "
                  "iTicketPrice=[%d],iTicketNum=[%d]!",
                  stAnswer.bPickup ? stAnswer.strPickup.c_str() : "(null)", m_caStationCode, iPrice, iNum);
        pstTranResult->HighBlacklist = 200;
        FillInErrorInfo(pstTranResult, pstTpuError, kStationRefused, const_cast<char*>("szSourceStationCode not Match"));
        iRet = kStationRefused;
    }
    if (!stAnswer.bDoor || stAnswer.strDoor.compare(0, 2, "00") != 0) {
        pstTranResult->HighBlacklist = 200;
        FillInErrorInfo(pstTranResult, pstTpuError, kDoorRefused,
                        const_cast<char*>("Server Return openDoorFlag is FALSE."));
        iRet = kDoorRefused;
    }
    if (iRet == 0) CreateDoDarovUD(caOrderNo, stUd, bEntry, iPrice);
    pstTranResult->TranResultCode = iRet == 0 ? 0 : 255;
    if (pszRespCode != nullptr) {
        pstTranResult->TpuErrorCode = SoapWrapperDecimalOf(pszRespCode);
        pstTranResult->TpuDetailErrorCode = pstTranResult->TpuErrorCode;
    }
    pstTranResult->BeforAmount = iPrice;
    if (bEntry && !b68) {
        pstTranResult->TransValue = 0;
        pstTranResult->AfterAmount = iPrice;
    } else {
        pstTranResult->TransValue = iPrice;
        pstTranResult->AfterAmount = 0;
    }

    // 10.
    FreeDoDarovReqResBase(&stReq, &stRes);
    return iRet;
}

void CCloudAGService::FillDoDarovReqBase(StTVIPBaseReq* pstReqBase) {
    if (pstReqBase == nullptr) return;
    char* pszDate = NewRequestDate();
    CLOUD_LOG(LogError, "[%s][%s][%d] FillDoDarovReqBase GetLocalTimeString=[%s]!", pszDate);
    pstReqBase->szReqSysDate = pszDate;
    pstReqBase->szCityCode = const_cast<char*>("020");  // fixed: the configured city code is not sent here
    pstReqBase->szDeviceId = m_caDeviceCode;
    pstReqBase->szChannelType = const_cast<char*>("00");
    pstReqBase->iExpandAttrCount = 0;
    pstReqBase->pstTVIPExpandAttr = nullptr;
}

void CCloudAGService::FreeDoDarovReqResBase(StTVIPBaseReq* pstReqBase, StTVIPBaseRes* pstResBase) {
    if (pstReqBase != nullptr) DeleteArray(pstReqBase->szReqSysDate);
    // The client hands the answer's attribute array over with the answer.
    if (pstResBase != nullptr && pstResBase->pstTVIPExpandAttr != nullptr) {
        DeleteArray(pstResBase->pstTVIPExpandAttr);
        pstResBase->iExpandAttrCount = 0;
    }
}

void CCloudAGService::FillInErrorInfo(__TRANRESULT_VUR* pstTranResult, _ST_TPU_ERROR_INFO_* pstTpuError, int errCode,
                                      char* memo) {
    if (pstTpuError != nullptr) {
        pstTpuError->iLastError = errCode;
        pstTpuError->iVurLastError = errCode;
        const char* pszText = errCode == -1 ? "网络连接故障" : errCode == -2 ? "服务器异常：返回码为空" : memo;
        if (pszText != nullptr)
            CopyCut(pstTpuError->szErrorInfo, sizeof pstTpuError->szErrorInfo, pszText, strlen(pszText));
    }
    if (pstTranResult != nullptr) {
        pstTranResult->TpuErrorCode = errCode;
        pstTranResult->TpuDetailErrorCode = errCode;
    }
}

// ---- usage data of a metro order QR passage ------------------------------------------------------------

namespace {

const size_t kDeviceCodeDigits = 10;  // the 5 BCD bytes of the record's device fields
const size_t kStationCodeDigits = 4;  // the 2 BCD bytes of the entry station

// Fills the record of an order (its number, the own codes, the price, the local clock) into the block;
// the record length, 0 for a null block.
int FillOrderUd(_ST_UD_DATA_VUR_* pstUd, bool bEntryRecord, const char* pszOrderNo, const char* pszDeviceCode,
                const char* pszStationCode, int iTicketPrice) {
    ST_QR_PASSAGE_UD_FIELDS st;
    memset(&st, 0, sizeof st);
    st.pszId = pszOrderNo;
    QRPassageCodeBcd(pszDeviceCode, kDeviceCodeDigits, st.abyDeviceCode);
    GetLocalDateTimeHexStr(reinterpret_cast<char*>(st.abyDate));
    memcpy(st.abyLastDate, st.abyDate, sizeof st.abyLastDate);
    QRPassagePaymentCode(pszOrderNo, st.acPaymentCode);
    QRPassageCodeBcd(pszStationCode, kStationCodeDigits, st.abyEntryStation);
    st.iPrice = iTicketPrice;
    return FillQRPassageUd(pstUd, bEntryRecord, st);
}

}  // namespace

int CCloudAGService::CreateDoDarovUD(char* caOrderNo, _ST_UD_DATA_VUR_* stUdData, bool bEntry,
                                     int iTicketPrice) {
    if (QRPassageIsEntryRecord(m_caStationCode, bEntry))
        return CreateDoDarovUD_Entry(caOrderNo, stUdData, iTicketPrice);
    return CreateDoDarovUD_Exit(caOrderNo, stUdData, iTicketPrice);
}

int CCloudAGService::CreateDoDarovUD_Entry(char* caOrderNo, _ST_UD_DATA_VUR_* stUdData, int iTicketPrice) {
    CLOUD_LOG(LogDebug, "[%s][%s][%d] Create Entry UD: stUd->tranlen = [%d]!",
              FillOrderUd(stUdData, true, caOrderNo, m_caDeviceCode, m_caStationCode, iTicketPrice));
    return 0;
}

int CCloudAGService::CreateDoDarovUD_Exit(char* caOrderNo, _ST_UD_DATA_VUR_* stUdData, int iTicketPrice) {
    CLOUD_LOG(LogDebug, "[%s][%s][%d] Create Exit UD: stUd->tranlen = [%d]!",
              FillOrderUd(stUdData, false, caOrderNo, m_caDeviceCode, m_caStationCode, iTicketPrice));
    return 0;
}
