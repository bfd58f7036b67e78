// Stand-in of the packer until the batch files are built: packs nothing.
#include "ProcessGlobals.h"
#include "TicketProcess.h"

int CTicketProcess::PackTmpUdFiles(char* pDirName, char* pFileString) {
    g_LogOper.LogDebug(0, 0, "[%s][%d] PackTmpUdFiles stand-in: [%s] files of [%s] not packed.", __FILE__,
                       __LINE__, pFileString ? pFileString : "", pDirName ? pDirName : "");
    return 0;
}
