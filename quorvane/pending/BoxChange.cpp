/*
 * Defines the global box-change pointer, null at start, and the destructor.
 */
#include "BoxChange.h"

CBoxChange* pCTicBoxChange = nullptr;

CBoxChange::~CBoxChange() = default;
