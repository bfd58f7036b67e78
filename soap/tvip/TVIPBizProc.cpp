#include "TVIPBizProc.h"

#include <cstdio>

namespace {

CTVIPBizProc* createTVIPBizProc(char* szServerURL, int iConnectTimeOut, int iSendTimeOut, int iRecvTimeOut,
                                bool bOpenSSL) {
    return new CTVIPBizProc(szServerURL, iConnectTimeOut, iSendTimeOut, iRecvTimeOut, bOpenSSL);
}

bool TVIPBizProcFactory__ = CTVIPBizProcFactory::Instance().Register("CTVIPBizProc", createTVIPBizProc);

}  // namespace

CTVIPBizProc::CTVIPBizProc(const char* szServerURL, int /*iConnectTimeOut*/, int /*iSendTimeOut*/,
                           int /*iRecvTimeOut*/, bool bOpenSSL) {
    printf("%s\n", szServerURL ? szServerURL : "");
    fflush(stdout);
    printf("bOpenSSL::::%d\n", bOpenSSL ? 1 : 0);
    fflush(stdout);
}

CTVIPBizProc::~CTVIPBizProc() {}

int CTVIPBizProc::equipmentAuth(StTVIPBaseReq, StTVIPEquipmentAuthRes*) { return 0; }
int CTVIPBizProc::equipmentHeartbeat(StTVIPBaseReq, StTVIPBaseRes*) { return 0; }
int CTVIPBizProc::generateTicketorder(StTVIPGenOrderReq, StTVIPGenOrderRes*) { return 0; }
int CTVIPBizProc::searchPayResult(StTVIPSearchPayResultReq, StTVIPSearchPayResultRes*) { return 0; }
int CTVIPBizProc::payOrder(StTVIPPayOrderReq, StTVIPPayOrderRes*) { return 0; }
int CTVIPBizProc::outTicketAuth(StTVIPOrderAuthReq, StTVIPOrderAuthRes*) { return 0; }
int CTVIPBizProc::notifyOrderStartExe(StTVIPOrderExecStartReq, StTVIPBaseRes*) { return 0; }
int CTVIPBizProc::orderExeFaultNotify(StTVIPOrderExecFaultReq, StTVIPBaseRes*) { return 0; }
int CTVIPBizProc::orderExeResultNotify(StTVIPOrderExecResultReq, StTVIPBaseRes*) { return 0; }
int CTVIPBizProc::fileNotify(StTVIPFileNotifyReq, StTVIPBaseRes*) { return 0; }
