// Cloud gate service object (stand-in until the cloud subsystem lands).
#pragma once

class CCloudAGService {
public:
    virtual ~CCloudAGService();
    void InitService();
    bool g_IsSupportQRCode = false;
};

extern CCloudAGService g_cloudAgService;
