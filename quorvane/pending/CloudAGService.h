// Cloud gate service object (stand-in until the cloud subsystem lands).
#pragma once

class CCloudAGService {
public:
    virtual ~CCloudAGService();
    void InitService();
    bool g_IsSupportQRCode = false;

    // ---- heartbeat (no service yet) ----
    // -1: nothing is sent. Each call is counted for tests.
    int SendHeartbeat();
    int HeartbeatCallCount() const;
};

extern CCloudAGService g_cloudAgService;
