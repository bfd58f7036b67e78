// The door facade: the one way the rest of the process reaches the flap-door unit.
//
//   g_PcmApp.Init(0);                          // start-up: creates the register driver and starts it
//   g_PcmApp.OpenDoor(ENTRY);                  // one passage in the entry direction
//   if (g_PcmApp.CheckEntryEnd()) ...          // the entry authorisations are used up
//   g_PcmApp.SetPcmWorkMode(GLBPCM_MODE_OUT_OF_SERVICE, false);
//
// Door-unit types of Init: 1 the digital-output door board, 2 a bare CDoorUnit (a gate without a door
// unit: everything succeeds), 0 and any other value the register driver. Before Init there is no unit:
// every operation answers 0 (false) and does nothing, ExcuteCmd answers GLBPCM_CMD_INVALID.
//
// Door-unit type 0 also starts the link supervision PcmPortMonitor, which lets gates share one door
// unit. Once a second it asks the unit whether its link is up. Up on the configured serial path: the
// gate is a door server; it starts the network-shared door unit (PcmVirtualUnit.h) the first time and
// announces itself (PcmAnnounce.h) to the broadcast address of its IPv4 address (AFC_LOCAL_IP when
// set) on the discovery port (AFC_DISCOVERY_PORT, 10020). Down for 3 s: it listens up to 5 s for a
// server of its device group and switches the unit's link to that server's address, or back to the
// configured path when none is heard.
//
// Besides forwarding, the facade decides a few things itself: the door's health from the link and the
// status table (CheckOk), the end of a passage from the unit's authorisation counts, the direction of the
// last opening, the direction indicator outside the maintenance direction test (from the gates of the
// pair counted in service), and it keeps the door in service while a paired gate still uses it.
//
// The facade has no lock: it is called from the ticket business thread, the exchange reader thread and
// the main thread; the unit serialises its own exchanges. The remembered direction and the two counts
// are atomics. Every line goes to the process log.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

#include "DoorUnit.h"
#include "GlbPcmFrame.h"
#include "PcmVirtualUnit.h"

class CPcmApp {
  public:
    CPcmApp();
    virtual ~CPcmApp();
    CPcmApp(const CPcmApp&) = delete;
    CPcmApp& operator=(const CPcmApp&) = delete;

    // Creates the unit of the type (replacing one made before), starts it and checks it: 0, or -1 when
    // no unit could be made. Called once at start-up, before other threads use the facade.
    int Init(int iUnitType);
    // Door health: link up, and status SENSOR_STATE and GATE_STATE both 0. Link down: GATE_STATE := 1.
    bool CheckOk();
    // The unit's emergency flag; its SWEM flag goes to *pbSwem.
    bool CheckInEmergent(bool* pbSwem);
    // One raw exchange with the unit; GLBPCM_CMD_INVALID without a unit.
    int ExcuteCmd(unsigned char* pszTxBuf, int iTxLen, unsigned char* pszRxBuf, int* iRxLen);
    // True while the aisle is in alarm, or when the unit cannot say; keeps the unit's counts.
    bool CheckInuse();
    // ENTRY or EXIT: one passage that way, remembered as the current direction; FREE: nothing. 0.
    int OpenDoor(EM_OPENDOOR_DIRECTION emType);
    // True (and the direction back to FREE) when no entry passage is authorised any more.
    bool CheckEntryEnd();
    // The same for the exit side.
    bool CheckExitEnd();
    // The direction of the last opening (FREE after a finished passage): 1.
    int GetPcmDirection(EM_OPENDOOR_DIRECTION* p);
    // The unit's work mode: 1 taken, 0 not. Out of service is refused (1, nothing sent) while a gate of
    // the pair is in normal service. bWriteB110 is not used.
    int SetPcmWorkMode(EM_PCM_WORKMODE emWorkMode, bool bWriteB110);
    // Normally closed (true) or open; the flag is kept also without a unit. The unit's result.
    bool SetNormalClose(bool bNormalClose, bool bWriteB110);
    // Passenger detection on (true) or off, through the unit's work mode. The unit's result.
    bool SetCDSL(bool bCdsl);
    bool ClearAlarms();
    // Starts (true) or ends the flap test. The unit's result.
    bool FlapTest(bool emType);
    // The passage direction indicators. The requested light is shown only during the maintenance
    // direction test; otherwise the light follows the gates of the pair in service (red both ways while
    // none is).
    bool ControlDirIndication(EM_INDICATOR_LIGHT_TYPE emLight);

    // Forwarded to the unit as they stand.
    bool GetSensorStatus(ST_SERSOR_STATUS* pstSensorStatus);
    bool GetVersion(char* pszVersion);
    bool CheckEntryDirAlarm();
    bool InitDoorUnit();
    bool DioInit();
    bool FasSignalFeedBack(bool bEmergent);
    bool GetDiStatus(int* piStatus);
    bool OpenLamp(const char* pszValue, bool bEntry);
    bool OpenColorLamp(EM_ALARM_LIGHT_COLOR emColor, bool bEntry);
    bool CloseLamp(EM_ALARM_LIGHT_COLOR emColor);
    bool OpenCeilingWizard(EM_OPENCEILING_WIZARD emLight);

    // The link supervision thread (door-unit type 0); pThisObject is the facade.
    static void* PcmPortMonitor(void* pThisObject);
    // Ends and joins the supervision thread (tests; the process never stops it).
    void StopPortMonitor();
    // Ends and joins every thread of the door side: the supervision thread, the door server and the
    // unit's own threads. The unit stays and takes commands without them. The process-wide facade
    // does this at exit, before the process-wide tables those threads read are destroyed.
    void StopDoorThreads();
    // SIGTERM: no door unit starts a command or a resend any more and every reply wait ends within
    // its slice (the register protocol's CGlbPcm::CutExchanges). Lock-free, for the signal handler.
    static void CutDoorExchanges();
    // Sends one server announcement from the local address: 0, or -1 when no socket could be opened.
    // When the socket cannot be bound to that address it goes out all the same, with an error line the
    // first time.
    int AnnouncePcmServer();
    // Listens up to 5 s for a server of the own group: 0 with its address text in pServerIp (at most 63
    // characters, room for 64), or -1.
    int FindPcmServer(char* pServerIp);
    // The local IPv4 address as dotted text (room for 16 bytes): AFC_LOCAL_IP when set, else the address
    // of "eth0", or of "wlan0" without it. 0, or -1 when there is none.
    static int GetLocalIpAddress(char* pLocalIp);
    // The /24 broadcast address of pLocalIp into pBroadcastIp (room for 16 bytes): 0; -1 for a null
    // address, -2 for one without a dot (the output is "255.255.255.255" then).
    static int GetBrodcasetIp(const char* pLocalIp, char* pBroadcastIp);

    // The exit and entry counts last read from the unit.
    std::atomic<unsigned char> m_iAppExitSemaphore;
    std::atomic<unsigned char> m_iAppEntrySemaphore;
    GLB_REGISTER_AUXI m_stRegStatus;  // not used
    // The unit, owned by the facade; null before Init. The ticket share threads read the unit's channel
    // status through it.
    CDoorUnit* m_pGlbPcm;
    bool m_bCdsl;
    // The network-shared door unit: its counts of the gates of the pair in service are read here.
    CPcmVirtualUnit PcmVirtualUnit;
    bool m_bNormalClose;
    unsigned char m_iMaxSemaphore;
    // The direction of the last opening; FREE at first and after a finished passage.
    std::atomic<EM_OPENDOOR_DIRECTION> m_CurrentOpenDoorDirection;

  private:
    // Reads the unit's channel status into a zeroed record and keeps its counts.
    ST_CHANNEL_STATUS ReadChannel(bool* pbRead);
    // Sleeps ms in slices, ending early once StopPortMonitor was called; false then.
    bool PauseMonitor(uint64_t uiMs);

    std::thread m_thPortMonitor;
    std::atomic<bool> m_bPortMonitorStop;
    // The last announcement could not leave from the address it names (its error line was written);
    // the supervision thread's.
    bool m_bAnnounceFromFailed = false;
};

extern CPcmApp g_PcmApp;
