/*
 * Defines the global box-change pointer, which starts null, and default change operations that
 * ignore their arguments and return 0.
 */
#include "BoxChange.h"

#include <cstdio>

CBoxChange* pCTicBoxChange = nullptr;

CBoxChange::CBoxChange() : m_bManualChange(false), m_szOperatorId{} {}

CBoxChange::~CBoxChange() = default;

void CBoxChange::SetOperatorId(char* pszOperatorId) {
    if (pszOperatorId == nullptr) return;
    // "%s" with the buffer size keeps at most 8 characters plus the terminator.
    snprintf(m_szOperatorId, sizeof m_szOperatorId, "%s", pszOperatorId);
}

int CBoxChange::BoxChangeBegin(char*) { return 0; }

int CBoxChange::GetChangeBoxStatus(int) { return 0; }

int CBoxChange::BoxChangeFinish() { return 0; }

int CBoxChange::AutoJudgeBoxChange(_ST_TIC_BOX_INFO*, int) { return 0; }
