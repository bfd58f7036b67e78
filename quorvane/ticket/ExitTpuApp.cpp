/*
 * Builds the exit card reader from the common reader base with this side's description and binds a
 * reference to the base's last card serial number; the constructor arguments are ignored.
 */
#include "ExitTpuApp.h"

#include "ProcessGlobals.h"
#include "StatusData.h"

namespace {
const ST_TPU_APP_SIDE kExitSide = {
    "CExitTpuApp",
    "exit",
    {AG_SUB_STANDARD_EXIT, AG_SUB_STANDARD_ENTRY_AND_EXIT},
    AG_SUB_STANDARD_ENTRY,
    0,
    SLE_INNER_MODULE_ID_EXIT_TPU,
    &g_LogTpuUnit2,
    READER_TYPE_2,
    2,
    TPU2_STATE,
    MSG_EXITTPU_POLLCARD,
    2,
    true,
    true,
};
}  // namespace


CExitTpuApp::CExitTpuApp(CLogOper*, cStatusData*) : CCardReaderApp(kExitSide), m_szLastExitCSN(m_szLastCSN) {}

CExitTpuApp::~CExitTpuApp() = default;
