// Run-mode table accessor (stand-in until the mode subsystem lands): the free passage mode of a run mode.
#pragma once

#include "ModeManage.h"

class CRunModeParse {
public:
    // Entry exempt: ENTRY_FREE (run mode 8); exit exempt: EXIT_FREE (256); any other: NO_FREE_MODE.
    EM_FREE_MODE GetFreeModeByRunMode(int iRunMode) const;
};
