#include "CloudAGService.h"

CCloudAGService g_cloudAgService;

CCloudAGService::~CCloudAGService() = default;
void CCloudAGService::InitService() {}
