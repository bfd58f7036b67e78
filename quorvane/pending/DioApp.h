// Digital I/O front end (stand-in until the ticket front ends land): the door, lamps and indicators go
// to the door facade, whose stand-in records them.
#pragma once

#include "PcmApp.h"

class CDioApp {
public:
    virtual ~CDioApp();
    bool Init(int iFlag);
    bool CheckOk() const { return m_bInitOk; }
    void Close();

    // ENTRY or EXIT opens the door once in that direction: 1; FREE: 0, nothing commanded.
    int OpenDoor(EM_OPENDOOR_DIRECTION emDirection);
    // The 8 lowest bits of the input word, bit 0 first, as 8 bytes of 0 or 1: 1; a null buffer: 0.
    int GetStatus(unsigned char* pszStatus);
    bool ControlDirIndication(EM_INDICATOR_LIGHT_TYPE emLight);
    bool OpenCeilingWizard(EM_OPENCEILING_WIZARD emLight);
    // The fire-alarm feedback signal, on the door facade.
    bool FasSignalFeedBack(bool bEmergent);
    // Lamp test: closes the three lamps, then opens red, green, blue (mask 0x04, 0x02, 0x01) on the entry
    // (0x10) and exit (0x20) sides; 1.
    int TestLamp(int iValue);

private:
    bool m_bInitOk = false;
};

extern CDioApp g_DioApp;
