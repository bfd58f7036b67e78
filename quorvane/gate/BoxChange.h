// Ticket-box change. The gate creates no box-change object: pCTicBoxChange stays null and every caller
// skips it; of the class the gate uses only the operator of a finished change. The change operations
// the ticket business calls exist as an interface only: here they do nothing and answer 0.
#pragma once

struct _ST_TIC_BOX_INFO;

class CBoxChange {
public:
    CBoxChange();
    virtual ~CBoxChange();
    // Unlocks the box of that type; 0 on success.
    virtual int BoxUnlock(int emBoxType) = 0;
    // Keeps the first 8 characters of the operator id; a missing one changes nothing.
    void SetOperatorId(char* pszOperatorId);

    // A change begins (by that operator), its state is checked (iType 1: the ticket business's check),
    // it finishes; the boxes are judged from the box table after the maintenance door opened.
    virtual int BoxChangeBegin(char* pszOperatorId);
    virtual int GetChangeBoxStatus(int iType);
    virtual int BoxChangeFinish();
    virtual int AutoJudgeBoxChange(_ST_TIC_BOX_INFO* pstBoxInfo, int iType);

    bool m_bManualChange;  // the change was begun by the maintenance process

protected:
    char m_szOperatorId[9];
};

extern CBoxChange* pCTicBoxChange;
