// Service-mode calculation: in which service mode the gate stands and which passage direction it serves,
// worked out from the device states and the commands received, stored in the status table and applied
// to the door, the lights, the readers and scanners and the passenger display.
//
//   g_ModeManage.ParseAndChangeMode();             // recompute and apply everything; 0
//   if (g_ModeManage.CheckAllowEntry()) ...        // an entry passage may be served now
//   g_ModeManage.SetByServiceMode(SERVICE_STATE_DEVICE_MAINTAIN_CLOSE, CHANNELE_MODE_EXIT_DIR, NO_FREE_MODE);
//
// The object has no data: the state it produces lives in the status table (SERVICE_STATE,
// STATE_CHANNELE_DIRECTION, STATE_CHANNELE_MODE) and in the devices it drives, so short-lived objects on
// the stack behave like g_ModeManage. A calculation, the application of a service mode and the setting
// of the readers for a direction run under one process-wide recursive lock, the mode lock: they are
// asked for on the ticket business thread, the exchange reader thread and the main thread, and two of
// them interleaved would leave door and readers set for a stale mode. A caller whose own reads decide
// what it applies (run control's commands, the passage and alarm handlers, the exchange handlers)
// takes the lock around its reads, its changes and the calculation after them with Hold():
//
//   {
//       auto hold = CModeManage::Hold();
//       g_cStatusData.SetStValue(MAINTENANCE_MODE, 0);
//       g_ModeManage.ParseAndChangeMode();           // takes the lock again (recursive)
//   }
//
// A reader or scanner is armed the same way: the allow check and the arming in one hold (the end of a
// transaction, run control's resume after a stop). A debited card's open-door commands take no hold.
//
// The lock is never held across a wait for another process (an exchange answer, the waits of a
// shutdown); below it come the front ends and the door facade, whose links have their own time-outs
// and which never call back into the mode manager.
#pragma once

#include <atomic>
#include <mutex>

#include "IpcAgUiSendProc.h"
#include "RunModeParse.h"
#include "StatusData.h"

class CModeManageTestAccess;

// The mode lock: a recursive mutex that also counts the threads waiting for it, so a test can tell
// that a thread has come as far as the lock.
class CModeLock {
  public:
    void lock();
    void unlock();
    // Threads waiting for the lock at this moment.
    int Waiting() const { return m_iWaiting.load(); }

  private:
    std::recursive_mutex m_Mutex;
    std::atomic<int> m_iWaiting{0};
};

class CModeManage {
  public:
    virtual ~CModeManage();

    // The process's one mode lock, held for the life of the guard returned.
    [[nodiscard]] static std::unique_lock<CModeLock> Hold();
    static CModeLock& Lock();
    // STATE_CHANNELE_MODE as a command sets it (the operator's gate always open or normally closed, a
    // run mode or service state that closes the gate): from now on the value is the command's, not a
    // free passage's opening, so the end of a free mode leaves it as it is. Takes the lock.
    static void SetChannelModeByCommand(GATE_ALWAYS_ON_MODE_CODE emMode);
    // An emergency is in force: the station's emergency run mode (RUN_MODE 2) or the emergency service
    // state a calculation found. A door command that would take the flaps out of the emergency is not
    // sent meanwhile; the caller holds the lock around this check and its commands.
    static bool EmergencyInForce();
    // The door into the two-way test mode of the maintenance tests (alarms cleared, maintenance and
    // emergency cancelled, both sides controlled), or out of it into maintenance with the flap test
    // ended and, outside maintenance (MAINTENANCE_MODE not 1), a mode calculation requested after it
    // (module 22); under the lock. False without a command while an emergency is in force.
    static bool DoorTestMode(bool bEnter);
    // A stop of the ticket business begins: in one hold, both readers stop polling and abort what they
    // were doing, both scanners stop, and from now on neither a calculation nor the end of a transaction
    // (CheckAllowEntry and CheckAllowExit answer false) arms any of them, until every stop that began
    // has ended with ResumeReading. The stops are counted: two at once need two resumes.
    static void StopReading();
    // After StopReading, outside the lock: waits until no reader has a transaction under way (bounded
    // by the reader link's answer wait: the reader may have charged its card, which then reaches the
    // business queue) and no scanner is handing over a code it read just before. True when none is.
    static bool WaitReadingEnded();
    // One stop of the ticket business has ended; the readers are armed again by the next calculation.
    static void ResumeReading();
    // A stop of the ticket business is in force.
    static bool ReadingStopped();

    // Computes service mode and direction from scratch, stores them, applies them and posts
    // MSG_DM_SYN_DEVICE_STATUS_LIST to the ticket share threads; 0. The whole sequence runs on every
    // call, also when nothing changed.
    int ParseAndChangeMode();
    // Applies a service mode: the display's mode notice, the fire-alarm feedback, then the door, the
    // lights, the readers and the pages of the mode; 1.
    int SetByServiceMode(SERVICE_STATE_CODE emCurrServiceMode, CHANNELE_MODE_STATE_CODE emCurrGateDir,
                         EM_FREE_MODE emFreeMode);
    // Sets readers, indicator and pages for a direction (display steps included); 1.
    int SetTicketProcess(CHANNELE_MODE_STATE_CODE emCurrGateDir, EM_FREE_MODE emFreeMode);
    // Passage alarm: indicator red both ways, MSG_WD_PAUSE to the ticket share threads, the four
    // readers and scanners off. The arguments are not used; 1.
    int SetOnBreakAlarm(CHANNELE_MODE_STATE_CODE emCurrGateDir, bool bEntry);
    // Maintenance closed: ceiling and indicator red, the maintenance page on both displays; 1.
    int SetOnMainTainClose();
    // Whether an entry (exit) passage may be served now: no stop of the ticket business in force, in
    // normal or warning service, with a direction that serves that side and without free passage on it
    // (free passages are not checked at all). The three statuses are read under the mode lock.
    bool CheckAllowEntry() const;
    bool CheckAllowExit() const;

  private:
    friend class CModeManageTestAccess;

    CHANNELE_MODE_STATE_CODE GetGateDirByDevice(bool bEntryReader, bool bExitReader, bool bWdUnit) const;
    CHANNELE_MODE_STATE_CODE GetGateDirBySc(CHANNELE_MODE_STATE_CODE emDeviceDir,
                                            CHANNELE_MODE_STATE_CODE emScDir) const;
    int SetPcmMode(CHANNELE_MODE_STATE_CODE emCurrGateDir, EM_FREE_MODE emFreeMode);
    int AppSetByRunMode(CHANNELE_MODE_STATE_CODE emCurrGateDir, EM_FREE_MODE emFreeMode);
    int SetByFreeModeForEntryDir(EM_FREE_MODE emFreeMode, bool bInterface);
    int SetByFreeModeForExitDir(EM_FREE_MODE emFreeMode, bool bInterface);
    int SetByFreeModeForBiDir(EM_FREE_MODE emFreeMode, bool bInterface);
    int SetByFreeModeForUndefineDir(EM_FREE_MODE emFreeMode, bool bInterface);
    // A free passage's opening of the door ends: STATE_CHANNELE_MODE back to 0 and the door closed after
    // each passage; true when it did. Nothing when the door is not held open for a free passage (an
    // operator's gate always open stays).
    bool EndFreeOpening();
    // The gate's physical type (device-specific parameter AG_PHYSICAL_TYPE, read on every use; 0 when it
    // cannot be read) is a two-way, entry or exit gate.
    bool CheckBiPass() const;
    bool CheckEntry() const;
    bool CheckExit() const;
    // True when the local time of the platform's wall clock reports no daylight saving in effect.
    bool GetValidTimeZone() const;
};

extern CModeManage g_ModeManage;
