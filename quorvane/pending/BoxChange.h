// Ticket-box change object (stand-in until the gate-status subsystem lands). The gate creates none:
// pCTicBoxChange stays null and every caller skips it.
#pragma once

class CBoxChange {
public:
    virtual ~CBoxChange();
    // Unlocks the box of that type; 0 on success.
    virtual int BoxUnlock(int emBoxType) = 0;
};

extern CBoxChange* pCTicBoxChange;
