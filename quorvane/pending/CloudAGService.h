// Cloud gate service object (stand-in until the cloud subsystem lands).
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct __TRANRESULT_VUR;
struct _ST_TPU_ERROR_INFO_;
struct _ST_UD_DATA_VUR_;

class CCloudAGService {
public:
    virtual ~CCloudAGService();
    void InitService();
    bool g_IsSupportQRCode = false;

    // ---- QR passage (stand-in: no code is accepted without the cloud subsystem) ----
    // 0 when the code may be used. 4 for no code, a length below 1 or while QR ticket support is off;
    // the stand-in refuses every other code with 4 as well. The code is read by its length only; the
    // order number (256 bytes) and token (1024 bytes) are cleared, the channel type set to 0.
    int CheckIsValidQRCode(int iLength, char* pszCode, int* piChannelType, char* pszOrderNo, char* pszOrderToken,
                           bool bEntry);
    // Carries out a QR passage into the result, the error information and the usage data; 0 on
    // success. The stand-in makes none: -1, nothing written.
    int ExeTicketTrade(bool bEntry, int iLength, char* pszCode, int* piChannelType, char* pszOrderNo,
                       char* pszOrderToken, __TRANRESULT_VUR* pstTranResult, _ST_TPU_ERROR_INFO_* pstErrorInfo,
                       _ST_UD_DATA_VUR_* pstUd);
    // Sets the usage data to one record of a QR passage: kind "53" (entry) or "54" (exit), the order
    // number (32 bytes, zero-padded, cut to fit) and the price (int32, little-endian).
    void CreateDoDarovUD(char* pszOrderNo, _ST_UD_DATA_VUR_* pstUd, bool bEntry, int iPrice);

    // ---- device monitor uploads of the ticket share threads ----
    // Stand-ins: each call records its arguments and answers what the test set (-1, no service, unless
    // told otherwise); the flow hook, when set, runs inside UploadAgFlow before it answers.
    int SynDeviceStatusList(char* pszDeviceStatus, int iCount, char** ppszPairs);
    int UploadAgFlow(int iCount, char** ppszRecords);

    struct ST_STATUS_LIST_CALL {
        std::string strDeviceStatus;
        std::vector<std::pair<std::string, std::string>> vecPairs;
    };
    typedef std::array<std::string, 5> FlowRecord;
    void SetStatusListResult(int iResult);
    void SetUploadFlowResult(int iResult);
    void SetUploadFlowHook(std::function<void()> hook);
    std::vector<ST_STATUS_LIST_CALL> StatusListCalls() const;
    std::vector<std::vector<FlowRecord>> UploadFlowCalls() const;
    void ClearUploadCalls();

    // ---- heartbeat (no service yet) ----
    // -1: nothing is sent. Each call is counted for tests.
    int SendHeartbeat();
    int HeartbeatCallCount() const;

private:
    mutable std::mutex m_UploadMutex;
    int m_iStatusListResult = -1;
    int m_iUploadFlowResult = -1;
    std::function<void()> m_UploadFlowHook;
    std::vector<ST_STATUS_LIST_CALL> m_vecStatusCalls;
    std::vector<std::vector<FlowRecord>> m_vecFlowCalls;
};

extern CCloudAGService g_cloudAgService;
