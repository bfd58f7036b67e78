/*
 * Compares the run mode with 8 and 256; any other value has no free mode.
 */
#include "RunModeParse.h"

EM_FREE_MODE CRunModeParse::GetFreeModeByRunMode(int iRunMode) const {
    if (iRunMode == 8) return ENTRY_FREE;
    if (iRunMode == 256) return EXIT_FREE;
    return NO_FREE_MODE;
}
