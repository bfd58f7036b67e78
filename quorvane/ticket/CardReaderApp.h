// The common base of the card-reader front ends: the reader application layer of one side, which
// starts the side's reader, turns what the reader unit reports on its own poll thread into internal
// messages for the ticket business thread, arms and disarms card polling and keeps the side's reader
// state in the status table. The two sides share all their logic here; each hands the base a constant
// description of what tells it apart (ST_TPU_APP_SIDE).
//
//   g_EntryTpuApp.Init(AG_SUB_STANDARD_ENTRY_AND_EXIT, 0);  // reader start-up, callback, initialisation
//   g_EntryTpuApp.EnablePollCard();                         // the reader waits for a card by itself
//   // a card: the unit calls perfectFunc(front end, "51000000") on its poll thread; the side is marked
//   // busy, the reader stops polling and MSG_ENTRYTPU_POLLCARD reaches module 22 from module 16
//   g_EntryTpuApp.GetUDDATA(...);                           // the business thread fetches the result
//   g_EntryTpuApp.DisableBusnessSign();
//   g_EntryTpuApp.EnablePollCard();
//
//   g_EntryTpuApp.SetPollTestFlag(true);                    // maintenance reader test: the next card
//   g_EntryTpuApp.EnablePollCard();                         // only leaves its number
//   while (g_EntryTpuApp.GetPollTestFlag()) ...;
//   char szCsn[9] = {0};
//   g_EntryTpuApp.GetLastUsedCSN(szCsn);
//
// Until Init has registered the side's callback with its reader unit the side never polls: the reader
// service would otherwise run entry or exit transactions on passengers' cards that nobody posts.
#pragma once

#include <atomic>
#include <mutex>

#include "AgSubType.h"
#include "InnerComm.h"
#include "TpuApp.h"
#include "TpuBiz.h"

class CLogOper;

// The card serial number kept for a side (bytes, no terminator).
const int TPU_APP_CSN_SIZE = 8;

// What tells one side's front end from the other's. Each side defines one constant description.
struct ST_TPU_APP_SIDE {
    const char* pszClassName;       // the side's class, in log lines
    const char* pszStation;         // "entrance" / "exit", in log lines
    AG_SUB_TYPE emHaveUnit[2];      // the gate sub-types that have this side's reader
    AG_SUB_TYPE emTypeBeforeInit;   // m_iPhisicalType until Init
    int iNoUnitResult;              // what Init returns on a gate without this side's reader
    int iOwnModuleId;               // sender of the side's card-found message
    CLogOper* pReaderLog;           // the reader unit's log category
    READER_TYPE emReaderType;       // given to the reader start-up
    unsigned char ucReaderPlace;    // given to the start-up and in the initialisation record
    short sStatusId;                // the side's reader state
    int iCardFoundCmd;              // the card-found message to the ticket business thread
    int iSideCode;                  // the side in MSG_DISABLE_POLL_CARD and MSG_ENABLE_POLL_CARD
    bool bCheckDirection;           // polling only while the gate's direction lets this side in
    bool bStateBeforeCallback;      // Init writes the state before registering the callback
};

class CCardReaderApp : public CTpuApp {
public:
    CCardReaderApp(const ST_TPU_APP_SIDE& side);
    // Takes the callback back from the unit (the unit is not owned: it lives for the process).
    ~CCardReaderApp() override;

    // Reader start-up of the side. 0; the side's "no reader" result; -1 when the ticket business queue
    // has a key but cannot be bound; 0x80000000 without a reader start-up object, without a reader
    // unit after it, or when the reader cannot be initialised; otherwise the start-up's own result.
    // iUnitType is not used.
    int Init(AG_SUB_TYPE emPhisicalType, int iUnitType);
    // The same with the sub-type as read from the device-specific parameters.
    int Init(int iPhisicalType, int iUnitType) { return Init(static_cast<AG_SUB_TYPE>(iPhisicalType), iUnitType); }

    // The callback registered with the reader unit; pdata is the front end, szdata the card serial
    // number (8 bytes used), or null when the reader went down or came back.
    static void perfectFunc(void* pdata, char* szdata);
    // A card was found (driver's poll thread): side busy, reader stopped, card-found message posted. When
    // the message cannot be posted the side is free again and polls again if it is still meant to.
    void DealCard(char* szdata);
    // Posts the side's card-found to the ticket business thread; false when it could not be.
    bool PostCardFound();
    // Health check for the mode calculation; writes the side's reader state (0, 1 or 2).
    bool CheckOk();
    bool CheckHaveUnit() const;
    // Without a reader on this side: false. Otherwise arms the reader; true when it is armed (the exit
    // side: also true, without polling, while the gate's direction is entry-only or undefined). False
    // without touching the unit while the side's card-found is pending (business sign set): the
    // transaction arms the side after it has fetched the result. The caller decides under the mode
    // lock that the gate's mode lets this side poll, and arms in the same hold.
    bool EnablePollCard() override;
    // Without a reader on this side: true. Otherwise the side is no longer meant to poll and its reader
    // unit is stopped before the call returns (the unit's abort only ends its polling; it waits for
    // nothing); true.
    bool DisablePollCard() override;
    // A stop that comes late (MSG_DISABLE_POLL_CARD handled by a share thread): stops the reader unit
    // only while the side is not meant to poll, in one hold of the side's mutex, so that it never undoes
    // an arming that came after it was asked for. True when it stopped the unit.
    bool AbortUnlessArmed();
    // Stops the reader while its state is 0; always false.
    bool AbortTPU();
    // AbortTPU; 1.
    int Close();
    // Without a reader on this side: 0. Otherwise 1 when the reader took the business mode, else 0.
    int SetRunMode(bool bSet, unsigned short usEmValue);
    // Without a reader on this side: 0. Otherwise 1 when the reader took the mode notice, else 0.
    int SetRunModeNotfiy(_MODE_Notify_VUR_ stModeNotify);
    int EnableBusnessSign();
    int DisableBusnessSign();
    bool CheckBusnessSignFlag();
    // The side is meant to poll: armed by EnablePollCard (or asked to while its card-found was
    // pending) and not disarmed since.
    bool GetPollCardFlag();
    // Keeps at most 8 bytes of the text, up to its end (the rest zero); a null text keeps nothing. 1.
    int SetLastCardID(char* szLastCardID);
    // Copies the 8 bytes of the last card serial number (no terminator); nothing for a null buffer.
    void GetLastUsedCSN(char* szCsn) override;
    void SetDelay(bool bDelay);
    void SetAbortFlag(bool bAbort);

    // The reader unit the start-up gave this side (null before); tests stop it with this.
    CTpuUnitVur* TpuUnit() const { return m_pTpuUnit; }

protected:
    // What perfectFunc does for this side.
    void OnReaderEvent(char* szdata);
    // True when the gate's direction (STATE_CHANNELE_DIRECTION) is exit or both directions.
    bool CheckValidChannelMode();
    // Init has registered perfectFunc with the side's present reader unit.
    bool CallbackRegistered() const;
    // The reader unit stops polling (nothing without a unit).
    void AbortUnit();
    // The reader unit's PollCard on either antenna; its result. Under m_hMutex.
    int PollUnit();
    // The side's reader state in the status table.
    void SetReaderState(int iState);
    int GetReaderState();

    const ST_TPU_APP_SIDE& m_Side;
    bool m_bDelay;
    AG_SUB_TYPE m_iPhisicalType;
    bool m_bPollCard;
    bool m_bNeedAbortFlag;
    std::mutex m_hMutex;  // the flags above and the unit calls of EnablePollCard, DisablePollCard and CheckOk
    CInnerComm m_InnerComm;
    std::atomic<bool> m_bAGInTranFlag;  // written under m_hMutex, read without it
    std::atomic<bool> m_bCardFoundUnposted{false};  // the busy side's card-found still to be posted
    char m_szLastCSN[TPU_APP_CSN_SIZE];
    std::mutex m_CsnMutex;               // m_szLastCSN: written by the poll thread, read by others
    // The unit Init registered perfectFunc with; the side polls only while that unit is its unit.
    std::atomic<CTpuUnitVur*> m_pCallbackUnit;
};
