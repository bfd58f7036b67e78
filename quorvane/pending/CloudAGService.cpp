#include "CloudAGService.h"

CCloudAGService g_cloudAgService;

CCloudAGService::~CCloudAGService() = default;
void CCloudAGService::InitService() {}

// ---- device monitor uploads of the ticket share threads ----

int CCloudAGService::SynDeviceStatusList(char* pszDeviceStatus, int iCount, char** ppszPairs) {
    std::lock_guard<std::mutex> lock(m_UploadMutex);
    ST_STATUS_LIST_CALL stCall;
    stCall.strDeviceStatus = pszDeviceStatus ? pszDeviceStatus : "";
    for (int i = 0; ppszPairs != nullptr && i < iCount; ++i)
        stCall.vecPairs.emplace_back(ppszPairs[2 * i] ? ppszPairs[2 * i] : "",
                                     ppszPairs[2 * i + 1] ? ppszPairs[2 * i + 1] : "");
    m_vecStatusCalls.push_back(stCall);
    return m_iStatusListResult;
}

int CCloudAGService::UploadAgFlow(int iCount, char** ppszRecords) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_UploadMutex);
        std::vector<FlowRecord> vecRecords;
        for (int i = 0; ppszRecords != nullptr && i < iCount; ++i) {
            FlowRecord record;
            for (int f = 0; f < 5; ++f) record[f] = ppszRecords[5 * i + f] ? ppszRecords[5 * i + f] : "";
            vecRecords.push_back(record);
        }
        m_vecFlowCalls.push_back(vecRecords);
        hook = m_UploadFlowHook;
    }
    if (hook) hook();
    std::lock_guard<std::mutex> lock(m_UploadMutex);
    return m_iUploadFlowResult;
}

void CCloudAGService::SetStatusListResult(int iResult) {
    std::lock_guard<std::mutex> lock(m_UploadMutex);
    m_iStatusListResult = iResult;
}

void CCloudAGService::SetUploadFlowResult(int iResult) {
    std::lock_guard<std::mutex> lock(m_UploadMutex);
    m_iUploadFlowResult = iResult;
}

void CCloudAGService::SetUploadFlowHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(m_UploadMutex);
    m_UploadFlowHook = std::move(hook);
}

std::vector<CCloudAGService::ST_STATUS_LIST_CALL> CCloudAGService::StatusListCalls() const {
    std::lock_guard<std::mutex> lock(m_UploadMutex);
    return m_vecStatusCalls;
}

std::vector<std::vector<CCloudAGService::FlowRecord>> CCloudAGService::UploadFlowCalls() const {
    std::lock_guard<std::mutex> lock(m_UploadMutex);
    return m_vecFlowCalls;
}

void CCloudAGService::ClearUploadCalls() {
    std::lock_guard<std::mutex> lock(m_UploadMutex);
    m_vecStatusCalls.clear();
    m_vecFlowCalls.clear();
}

// ---- heartbeat (no service yet) ----
#include <atomic>

namespace {
std::atomic<int> g_iHeartbeatCalls{0};
}  // namespace

int CCloudAGService::SendHeartbeat() {
    ++g_iHeartbeatCalls;
    return -1;
}

int CCloudAGService::HeartbeatCallCount() const { return g_iHeartbeatCalls.load(); }
