// The gate's physical sub-type (device-specific parameter 30): which sides have readers and scanners.
#pragma once

enum AG_SUB_TYPE : int {
    AG_SUB_STANDARD_ENTRY = 1,
    AG_SUB_STANDARD_EXIT = 2,
    AG_SUB_STANDARD_ENTRY_AND_EXIT = 3,
    AG_SUB_WIDE_CHUNNEL_ENTRY = 4,
    AG_SUB_WIDE_CHUNNEL_EXIT = 5,
    AG_SUB_WIDE_CHUNNEL_ENTRY_AND_EXIT = 6,
};
