// The digital-output door board: a flap door driven through a digital input/output board on a serial
// line, spoken to as Modbus RTU slave 1 (the frames are DOModbusFrame.h's). The door facade creates it
// for door-unit type 1.
//
//   CDOControlDoor door;
//   door.Init();                          // the "Door" path of ComXml.xml, always a serial line, 9600 8N1
//   door.OpenDoor(ENTRY);                 // a 1 s pulse on coil 0; the caller is held for it
//   door.ControlDirIndication(ENTRY_INDIRCATOR_GREEN);   // coil 1 on
//
// The board knows two outputs: coil 0, the opening signal (one passage either way is a 1 s pulse), and
// coil 1, the direction indicator (on green, off red). Every write sends the whole 16-coil image; the
// image is changed and sent as one step under the exchange mutex, so a write from another thread can
// never carry a coil 0 that an opening has already switched off. A failed "coil 0 off" is sent again
// at once, then on every polling pass until a write with coil 0 off succeeds.
//
// Init starts two threads. The open-door thread reads the door queue ("QuorvaneGlbPcm", module 19) and
// makes one pulse per MSG_ENTRY_OPENDOOR or MSG_EXIT_OPENDOOR, one after the other. The polling thread
// supervises the link: while it is down it sends the broadcast initialisation every 2 s, and the
// board's echo brings it up (GATE_STATE := 0, one MSG_MODE_PROCESS to module 22); while it is up it
// reads the 16 discrete inputs every 3 s, and a failed read takes it down (one MSG_MODE_PROCESS). No
// poll while a reader download runs (TPU_DOWNLOADING 1); a second more per pass in maintenance.
//
// Every wait (the pulse, the polling periods, an exchange's 500 ms read limit) runs on the platform's
// monotonic clock. Stop ends and joins both threads (tests; the process lets them run).
#pragma once

#include <atomic>
#include <mutex>
#include <memory>
#include <thread>

#include "DOModbusFrame.h"
#include "DoorUnit.h"
#include "InnerComm.h"
#include "LogOper.h"
#include "ProtocolApi.h"

class CDOControlDoor : public CDoorUnit {
  public:
    CDOControlDoor();
    ~CDOControlDoor() override;

    // Opens the serial link of the "Door" path, binds the queue endpoints, initialises the board (all
    // coils off) with the link state down, and starts the threads. true.
    bool Init() override;
    // The link state: true while the board answers.
    bool GetCommStatus() override;
    // The direction of the last opening (FREE before the first).
    EM_OPENDOOR_DIRECTION GetOpenDoorDirection() override;
    // ENTRY or EXIT: coil 0 on, the direction remembered; then, for any direction, 1 s later coil 0
    // off. false with nothing written while GATE_STATE is 1; otherwise true whatever the writes gave.
    bool OpenDoor(EM_OPENDOOR_DIRECTION emOpenDoorFlag) override;
    // InitParams.
    bool InitDoorUnit() override;
    // Coil 1 from the light (and AG_PHYSICAL_TYPE for the two one-sided lights); true.
    bool ControlDirIndication(EM_INDICATOR_LIGHT_TYPE emLight) override;

    // Binds the endpoints on the ticket business queue and the door queue, both as module 19.
    bool InitInnerComm();
    // The board initialisation, then every coil off; true when the initialisation was answered.
    bool InitParams();
    // Coil iRegID (0 to 15) := iValue, then the whole image written; true when the write succeeded.
    // Another coil number: false, nothing changed or sent.
    bool SetRegister(int iRegID, unsigned int iValue);
    void SetOpenDoorDirection(EM_OPENDOOR_DIRECTION emOpenDoorDir);
    // One poll (the input read while the link is up, the initialisation while it is down) and the
    // link-state bookkeeping; true when the board answered.
    bool SendPolling();

    // Thread bodies; arg is the driver.
    static void* ProcessOpenDoorThread(void* arg);
    static void* MonitorPcmStatusThread(void* arg);
    // Ends both threads and waits for them. An exchange in progress runs to its end (its read limit is
    // on the platform clock).
    void Stop();

  protected:
    // The board initialisation request.
    virtual int _InitDevice();
    // Writes coils 0 to 15 from the first 16 entries of pRegValues; iRegLength is not used.
    virtual int _SetRegisters(int* pRegValues, int iRegLength);
    // One poll request, chosen by the link state.
    virtual int _SendPolling();
    // Reads the 16 discrete inputs (their values are not kept).
    virtual int _CheckDInput();

    // One exchange under m_hExecuteCmdMutex: the last two of the iTxLen bytes of caTxBuf are overwritten
    // with the CRC; iRxLen bytes (at most 64) are expected within 500 ms. 0, -1 (no complete reply),
    // -2 (wrong function code), -3 (wrong CRC). The reply goes to caRxBuf when it is not null.
    int ExecuteCmd(unsigned char* caTxBuf, int iTxLen, unsigned char* caRxBuf, int iRxLen);
    // The exchange itself, without the mutex.
    int _ExecuteCmd(unsigned char* caTxBuf, int iTxLen, unsigned char* caRxBuf, int iRxLen);
    // CRC-16/MODBUS of leng bytes.
    int modbus_crc(unsigned char* data, int leng);

  public:
    int m_iaAllResgisters[DO_MODBUS_COILS];  // the output image, coil i at entry i; under m_hExecuteCmdMutex
    int m_iCommFd;                           // what OpenPort returned, -1 before and on failure
    std::unique_ptr<CProtocolApi> mp_ComApi;  // the serial link, made by Init; under m_hExecuteCmdMutex
    bool m_bCommNormal;                       // link state, under m_hCommNormalMutex
    CLogOper m_LogOper;                       // category "Glb": the start-up line only
    // One exchange at a time; a coil write holds it from the image change to the end of the reply.
    std::recursive_mutex m_hExecuteCmdMutex;
    int m_iExitSemId;                    // 0, not used
    int m_iEntrySemId;                   // 0, not used
    std::atomic<bool> m_bWorkFlag;       // the threads run while it holds
    CInnerComm m_BizInnerComm;           // to module 22, as module 19
    CInnerComm m_OpenDoorInnerComm;      // the door queue, read by the open-door thread
    std::atomic<EM_OPENDOOR_DIRECTION> m_emOpenDoorDir;
    std::mutex m_hCommNormalMutex;
    char m_caPortName[64];               // not used

  private:
    // Sleeps uiMs on the platform clock, in slices that look at the stop flag; false once stopped.
    bool Pause(uint64_t uiMs);
    // One pass of the polling thread.
    void MonitorPass();
    // Coil 0 off, sent once more at once when the write fails; what is still to be sent is left to the
    // polling passes.
    void SwitchOpeningSignalOff();
    // Sends the image again when a "coil 0 off" is still owed to the board.
    void ResendOwedOff();

    std::atomic<bool> m_bOffOwed;  // a write with coil 0 off failed and none has succeeded since
    std::atomic<bool> m_bStop;     // set by Stop: the threads end
    std::thread m_thOpenDoor;
    std::thread m_thMonitor;
};
