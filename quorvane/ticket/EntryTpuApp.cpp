/*
 * Builds the entry card reader from the common reader base with this side's description and binds
 * a reference to the base's last card serial number; the constructor arguments are ignored.
 */
#include "EntryTpuApp.h"

#include "ProcessGlobals.h"
#include "StatusData.h"

namespace {
const ST_TPU_APP_SIDE kEntrySide = {
    "CEntryTpuApp",
    "entrance",
    {AG_SUB_STANDARD_ENTRY, AG_SUB_STANDARD_ENTRY_AND_EXIT},
    AG_SUB_STANDARD_ENTRY_AND_EXIT,
    -1,
    SLE_INNER_MODULE_ID_ENTRY_TPU,
    &g_LogTpuUnit1,
    READER_TYPE_1,
    1,
    TPU1_STATE,
    MSG_ENTRYTPU_POLLCARD,
    1,
    false,
    false,
};
}  // namespace


CEntryTpuApp::CEntryTpuApp(CLogOper*, cStatusData*) : CCardReaderApp(kEntrySide), m_szLastEntryCSN(m_szLastCSN) {}

CEntryTpuApp::~CEntryTpuApp() = default;
