// The door server: the side of a shared flap-door unit that owns it. Two gates of a pair can share one
// door unit; the one with the unit on its serial line serves the other one ("Slave" in the log) on UDP
// at the door port (AFC_DOOR_PORT, 10010 by default), bound on all local addresses.
//
//   CPcmVirtualUnit& server = g_PcmApp.PcmVirtualUnit;
//   server.InitPcmVirtual();        // the facade's link supervision, once the own serial link is up
//   ... server.m_bNormalCount ...   // gates of the pair in normal service, read by the facade
//   server.Stop();                  // tests: ends and joins the service thread
//
// Each datagram is the link's 8-byte header (GlbSocketApi.h: the sender's physical type and service
// state) and one request: the poll byte 01 alone, or one whole frame (start 21, end C0, matching check
// bytes) of a listed command in its listed shape. Anything else is dropped, counted and logged:
//
//   request                                  answer
//   poll 01                                  41 E1 when the door's registers differ from what this
//                                            sender last read (and every 32nd unchanged poll), else 41 E0
//   read 21 70 [register tags] ..            the door's last full-register reply, repacked (below)
//   opening 21 60 90 90|91 81 83 Ax Bx C0    exactly these 9 bytes: forwarded to the door unit; its reply
//   other register write 21 60 9x ..         41 E1, nothing forwarded (modes and lights are decided here)
//   test 21 65 80 80 80 80|82|83|84 ..       forwarded; the door unit's reply as received
//   parameters 21 68 (37 data bytes) ..      forwarded likewise
//   identification 21 71, sensors 21 75     forwarded likewise (no payload)
//
// The door is shared by a pair: only its paired gate is served. The paired gate is the first sender of
// a whole request while the place is free; it keeps the place while it is heard within 6 s (by its
// address: a new source port is the same gate), and a gate silent that long gives it up to the next
// sender. Any other sender is a stranger: it gets no answer, opens nothing and counts for nothing.
//
// The limit of that rule: nothing on the wire tells one gate from another, so whatever sends a whole
// request while the place is free (the paired gate silent 6 s, as during its restart) takes the shared
// door and holds it as long as it goes on sending; the paired gate, back, is then a stranger until the
// holder has been silent 6 s. This is made visible, not prevented: an error line whenever the place
// changes hands, and an error line at most once a minute for each refused sender that held the place
// before (up to 16 such senders are remembered); other strangers get the usual drop lines.
//
// Until the door unit has stored a reply of at least 3 bytes, polls are answered 41 E0 and reads not.
// Nothing is answered while the own door link is down. Each answer goes to the sender of the request it
// answers; requests are served one at a time in the order they came.
//
// Repacked reply: the eight value bytes of register 10 (auxiliary outputs) read 80, with 81 in the
// first while this gate is in maintenance and 81 in the second as well during the gate sensor test;
// the check bytes are computed again.
//
// Every pass of the service loop (at least once a second, monotonic clock) counts the gates of the
// pair in normal service heard within the last 5 s, this one included, as entry gates (physical type 1)
// and exit gates, and when one of them turns zero or non-zero sets the direction indicators and the
// door's work mode through the facade.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "DoorUnit.h"
#include "GlbSocketApi.h"

class CPcmApp;

// What the door server keeps of one paired gate.
struct _PCM_STATUS_DATA_ {
    unsigned char m_szLastStatus[128];  // the last register reply sent to it, repacked; zero at first
    UdpPacketHeader stUdpPacketHeader;  // the header of its last datagram
    time_t iLastUpdateTime;             // monotonic seconds of its last datagram or register reply
};
typedef _PCM_STATUS_DATA_ PCM_STATUS_DATA;

// What a request is, once taken in.
enum EM_PCM_REQUEST_KIND {
    PCM_REQUEST_NONE = 0,  // not a whole request: no answer
    PCM_REQUEST_POLL = 1,
    PCM_REQUEST_READ = 2,   // command 70
    PCM_REQUEST_OPEN = 3,   // command 60 writing 13 into register 0 or 1
    PCM_REQUEST_WRITE = 4,  // any other command 60
    PCM_REQUEST_OTHER = 5,  // any other command
};

// Takes a received request in (see above): its kind; *piStart is 0 and *piLen the request's length,
// both 0 for PCM_REQUEST_NONE. The whole datagram is the request or nothing is.
EM_PCM_REQUEST_KIND PcmTakeRequest(const unsigned char* pData, int iLen, int* piStart, int* piLen);

// What the door server has done since it started.
struct ST_PCM_SERVER_COUNTERS {
    unsigned long ulDatagrams;   // datagrams that carried a request byte
    unsigned long ulIgnored;     // not a whole request of a listed command
    unsigned long ulUnanswered;  // whole requests not answered (door link down, no reply stored, failures)
    unsigned long ulPolls;
    unsigned long ulReads;
    unsigned long ulForwarded;  // openings and other commands that reached the door unit
    unsigned long ulAcked;      // register writes acknowledged without effect
    unsigned long ulAnswers;    // answers sent
    unsigned long ulReplaced;   // paired gates that gave their place up after 6 s of silence
    unsigned long ulStrangers;  // whole requests from senders that are not the paired gate
};

class CPcmVirtualUnit {
  public:
    // The server of the facade's door unit.
    explicit CPcmVirtualUnit(CPcmApp& app);
    virtual ~CPcmVirtualUnit();
    CPcmVirtualUnit(const CPcmVirtualUnit&) = delete;
    CPcmVirtualUnit& operator=(const CPcmVirtualUnit&) = delete;

    // Opens the server socket and starts the service thread: false (logged) when the socket cannot be
    // opened or the thread not started. Called once.
    bool InitPcmVirtual();
    // Ends and joins the service thread and closes the socket (tests; the process never stops it).
    void Stop();

    static void* ReadCommDataThread(void* arg);
    // One request from a sender, as the service thread serves each datagram: records the sender, and
    // answers (through the link, to the sender of the last datagram read) when there is an answer.
    void ServeRequest(int iSocketSlave, const UdpPacketHeader& stHeader, const unsigned char* pszReq,
                      int iLen);
    // The light and mode pass.
    void ApplySlaveStateOnLight();
    // Records the sender of a whole request (address in network byte order) with its header: true when
    // it is the paired gate, or becomes it because the place is free (no gate, or one silent for 6 s);
    // false for a stranger, which is not recorded.
    bool AddSocketToMap(int iSocketSlave, UdpPacketHeader stUdpPacketHeader);
    // Notes a paired gate's state for the next pass (not in own maintenance).
    void PushSlaveStateChanged();
    // Sends one answer under m_hExecuteCmdMutex; _WriteCmd without it. GLBPCM_RET_OK, GLBPCM_COMM_INVALID
    // (nothing sent) or GLBPCM_SEND_FAILD (not out within 5 s).
    EM_PCM_RETURN_CODE WriteCmd(unsigned char* pszTxBuf, int iTxLen);
    EM_PCM_RETURN_CODE _WriteCmd(unsigned char* pszTxBuf, int iTxLen);
    bool SendStatusAck(unsigned char* pszTxBuf, int iTxLen);
    // 41 E1 (bChanged) or 41 E0.
    bool SendPollingAck(bool bChanged);

    // Repacks a register reply of iLen bytes (at most 128 taken) into pRepackedRegData (129 bytes).
    static void RepackRegData(unsigned char* pNewRegData, int iLen, unsigned char* pRepackedRegData);
    // True when the first iLen bytes of the repacked pNewRegData differ from pLastRegData.
    static bool CheckIsRegChanged(unsigned char* pNewRegData, unsigned char* pLastRegData, int iLen);
    static void GetCheckSum(const unsigned char* pszData, int iLen, unsigned char* pucChecksumHigh,
                            unsigned char* pucChecksumLow);
    // The poll byte alone, or a frame from its start byte 21 to its end byte C0.
    bool CheckIntegrity(const unsigned char* szData, int iLen);
    // True when the check bytes of a frame match.
    bool CheckSum(const unsigned char* pszData, int iLen);

    // For a refused sender: true when it held the place before, with the present holder's address and
    // whether its error line is due (the first refusal since it lost the place, then one a minute).
    bool RefusedFormerSlave(int iSocketSlave, int* piHolder, bool* pbLog);

    // The number of paired gates known (under the table's lock).
    size_t SlaveCount();
    // A copy of a paired gate's entry: false when the address is not known.
    bool GetSlave(int iSocketSlave, PCM_STATUS_DATA* pData);
    ST_PCM_SERVER_COUNTERS GetCounters() const;

    // The door is shared by a pair: one paired gate at a time.
    static const size_t SLAVE_MAX = 1;

    std::atomic<bool> m_bReadCommWorkFlag;
    unsigned int m_szLastStatusLength;  // not used
    // The paired gates by IPv4 address (network byte order), under m_hSlaveMutex.
    std::map<int, PCM_STATUS_DATA> m_mapSocketSlave;
    int m_iCommFd;  // the server socket, -1 before start
    bool m_bWorkFlag;
    bool m_bCommNormal;
    int m_iAckSeqNumber;      // not used
    int m_emLastCurrRunMode;  // not used
    std::unique_ptr<CProtocolApi> mp_ComApi;
    std::mutex m_hExecuteCmdMutex;  // one answer at a time
    std::atomic<bool> m_bSlaveStateChanged;
    bool m_bLightChanged;
    bool m_bPcmModeChanged;
    int64_t m_iLastApplyLightTime;  // monotonic seconds of the last change applied
    // Gates of the pair in normal service, this one included: entry gates, exit gates, all of them.
    std::atomic<int> m_bEntryFlag;
    std::atomic<int> m_bExitFlag;
    std::atomic<int> m_bNormalCount;

  private:
    // Waits up to 1 s (monotonic) for the socket in slices of real time: 1, 0, -1.
    int WaitReadable();
    void ServeDatagram();
    void AnswerPoll(int iSocketSlave, const unsigned char* pszStatus, unsigned int uiLen);
    void AnswerRead(int iSocketSlave, const UdpPacketHeader& stHeader, const unsigned char* pszStatus,
                    unsigned int uiLen);
    void Forward(int iSocketSlave, EM_PCM_REQUEST_KIND emKind, const unsigned char* pszReq, int iLen);

    CPcmApp& m_app;
    std::thread m_thService;
    std::mutex m_hSlaveMutex;
    // Senders that held the place before, with the monotonic second of their last error line and the
    // count of places lost when they lost it (the first to have lost it is forgotten first), under
    // m_hSlaveMutex.
    struct ST_FORMER_SLAVE {
        int64_t iLogged;
        uint64_t uiLost;
    };
    std::map<int, ST_FORMER_SLAVE> m_mapFormerSlave;
    uint64_t m_uiPlacesLost = 0;
    static constexpr int64_t FORMER_NOT_LOGGED = INT64_MIN;
    int m_iUnchangedPolls;            // the service thread's
    struct sockaddr_in m_stAnswerTo;  // the sender of the request being served
    struct in_addr m_stAnswerFrom;    // the address it sent that request to: the answer leaves from it
    bool m_bHaveAnswerTo;

    std::atomic<unsigned long> m_ulDatagrams{0};
    std::atomic<unsigned long> m_ulIgnored{0};
    std::atomic<unsigned long> m_ulUnanswered{0};
    std::atomic<unsigned long> m_ulPolls{0};
    std::atomic<unsigned long> m_ulReads{0};
    std::atomic<unsigned long> m_ulForwarded{0};
    std::atomic<unsigned long> m_ulAcked{0};
    std::atomic<unsigned long> m_ulAnswers{0};
    std::atomic<unsigned long> m_ulReplaced{0};
    std::atomic<unsigned long> m_ulStrangers{0};
};

// The dotted text of an IPv4 address given as an integer in network byte order, in one buffer shared
// by all calls (the service thread's).
char* ipntoa(int ip);
