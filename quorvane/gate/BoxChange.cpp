#include "BoxChange.h"

#include <cstdio>

CBoxChange* pCTicBoxChange = nullptr;

CBoxChange::CBoxChange() : m_szOperatorId{} {}

CBoxChange::~CBoxChange() = default;

void CBoxChange::SetOperatorId(char* pszOperatorId) {
    if (pszOperatorId == nullptr) return;
    snprintf(m_szOperatorId, sizeof m_szOperatorId, "%s", pszOperatorId);
}
