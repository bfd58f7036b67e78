// Ticket-box change. The gate creates no box-change object: pCTicBoxChange stays null and every caller
// skips it; of the class the gate uses only the operator of a finished change.
#pragma once

class CBoxChange {
public:
    CBoxChange();
    virtual ~CBoxChange();
    // Unlocks the box of that type; 0 on success.
    virtual int BoxUnlock(int emBoxType) = 0;
    // Keeps the first 8 characters of the operator id; a missing one changes nothing.
    void SetOperatorId(char* pszOperatorId);

protected:
    char m_szOperatorId[9];
};

extern CBoxChange* pCTicBoxChange;
