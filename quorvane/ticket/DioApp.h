// The digital input/output front end: alarm lamps, the door, the direction indicators, the ceiling
// guide lights, the fire-alarm feedback signal and the digital inputs, all carried out by the door
// facade, on whose board the digital I/O lives.
//
//   g_DioApp.Init(0);               // the board, then indicators and ceiling lights red both ways
//   g_DioApp.CloseLamp(ALL);        // red, blue, green
//   g_DioApp.TestLamp(0x34);        // red on the entry and the exit side
#pragma once

#include "PcmApp.h"

class CDioApp {
public:
    CDioApp();
    virtual ~CDioApp();

    // Initialises the board; false when it does not answer (CheckOk then reports false).
    bool Init(int iUnitType);
    // True when the board answered and no digital-input test is running.
    bool CheckOk();
    // The 8 lowest bits of the input word, bit 0 first, as 8 bytes of 0 or 1: 1; a null buffer: 0.
    int GetStatus(unsigned char* pszStatus);
    bool OpenLamp(const char* pszValue, bool bEntry);
    // One colour, or ALL (red, blue, green); 1 in every case, an unknown colour commands nothing.
    int CloseLamp(EM_ALARM_LIGHT_COLOR emColor);
    // ENTRY or EXIT opens the door once in that direction: 1; FREE or another value: 0, nothing commanded.
    int OpenDoor(EM_OPENDOOR_DIRECTION emDirection);
    bool ControlDirIndication(EM_INDICATOR_LIGHT_TYPE emLight);
    bool OpenCeilingWizard(EM_OPENCEILING_WIZARD emLight);
    bool FasSignalFeedBack(bool bEmergent);
    // Lamp test of the maintenance process: closes the three lamps, then opens red, green, blue (mask
    // 0x04, 0x02, 0x01) on the entry (0x10) and exit (0x20) sides; 1.
    int TestLamp(int iValue);
    // The inputs never change the maintenance/passenger state here: the flag false, and false.
    bool ParseDiStatus(bool* pbMaintainChanged);
    int Close();
    int EnableWorkFlag();
    int GetInstance(int iUnitType);

private:
    bool m_bWorkNormal;
};

extern CDioApp g_DioApp;
