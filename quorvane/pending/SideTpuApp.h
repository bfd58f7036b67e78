// What the entry and exit card-reader front-end stand-ins share (until the card-reader front ends
// land; it goes with them): the reader application layer on the process-wide objects, told apart only
// by the side's name in the log and its side code. It starts no reader itself: a side has a reader
// only once a reader unit has been given to it with SetTpuUnitInstance.
//
//   class CEntryTpuApp : public CSideTpuApp { ... };   // CSideTpuApp("entry", 1)
#pragma once

#include <string>
#include <vector>

#include "TpuApp.h"

class CSideTpuApp : public CTpuApp {
  public:
    // pszSide names the side in the log ("entry", "exit"); iSide is its code in MSG_DISABLE_POLL_CARD.
    CSideTpuApp(const char* pszSide, int iSide);
    ~CSideTpuApp() override;

    // 0 when a reader unit was given, else 0x80000000; nothing is started.
    int Init(int iPhisicalType, int iUnitType);
    bool CheckHaveUnit() const;
    // Whether the side's reader works: a side has a started reader exactly when a unit was given to it.
    bool CheckOk() const { return CheckHaveUnit(); }
    // Without a unit: false. With one: the unit is asked to poll (either antenna); true when it agreed.
    bool EnablePollCard() override;
    // Without a unit: true. With one: a ticket share thread is asked to stop this side's reader
    // (MSG_DISABLE_POLL_CARD with the side code, to module 23); true.
    bool DisablePollCard() override;

    // ---- what run control hands the reader: recorded, nothing reaches a reader ----------------------
    // One list for both sides, oldest first, so the order between them shows: "exit SetRunMode(1,2)",
    // "entry SetRunModeNotfiy(buff=0000000000,time=00000000000000,station=02010000,mode=2,span=5)",
    // "entry Hours24Setup(1)", "exit Close()".
    bool SetRunMode(bool bSet, unsigned short usRunMode);  // true: accepted
    bool SetRunModeNotfiy(_MODE_Notify_VUR_ stModeNotify);  // false: no failure
    bool Hours24Setup(bool bSet) override;                  // true: accepted
    void Close();
    static std::vector<std::string> RunControlCalls();
    static void ClearRunControlCalls();

  private:
    void RecordRunControlCall(const std::string& strCall);

    const char* m_pszSide;
    int m_iSide;
};
