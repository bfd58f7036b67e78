// Cloud gate service object (stand-in until the cloud subsystem lands).
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CCloudAGService {
public:
    virtual ~CCloudAGService();
    void InitService();
    bool g_IsSupportQRCode = false;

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
