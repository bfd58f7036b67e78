// Stand-ins for the passenger transaction until it is built: a card or code found is logged and
// dropped (the side that found it stays busy), a recycling-unit card has no effect.
#include "ProcessGlobals.h"
#include "TicketProcess.h"

namespace {

bool DropCardFound(const char* pszSide, const ST_INNER_COMM_MSG& stMsg) {
    g_LogOper.LogWarn(0, 0, "[%s][%d] 交易处理未实现，%s寻卡消息丢弃 [%04X]", __FILE__, __LINE__, pszSide,
                      stMsg.iCmdCode);
    return false;
}

}  // namespace

bool CTicketProcess::OnEntryTpuPollCard(ST_INNER_COMM_MSG stMsg) { return DropCardFound("进站", stMsg); }

bool CTicketProcess::OnExitTpuPollCard(ST_INNER_COMM_MSG stMsg) { return DropCardFound("出站", stMsg); }

int CTicketProcess::OnWdPollCard(ST_INNER_COMM_MSG) { return 1; }
