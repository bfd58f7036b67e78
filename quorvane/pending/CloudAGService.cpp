#include "CloudAGService.h"

CCloudAGService g_cloudAgService;

CCloudAGService::~CCloudAGService() = default;
void CCloudAGService::InitService() {}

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
