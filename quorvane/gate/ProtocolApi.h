// The byte link under the door drivers and the door server: a serial port (CGlbComApi) or a UDP socket
// to a door server (CGlbSocketApi).
//
//   ST_DOOR_LINK stLink = OpenDoorLink("/dev/ttyS1", true);   // serial, 9600 8N1
//   ST_DOOR_LINK stNet = OpenDoorLink("10.1.2.3", true);      // UDP client to the door port of 10.1.2.3
//   stLink.pLink->WritePort(abFrame, iLen, 100);
//   int n = stLink.pLink->ReadPort(abReply, sizeof abReply, 50);
//
// The path decides: its first four characters "/dev" name a serial device (so "/devices" does too);
// any other text is the dotted IPv4 address of a door server, an empty text the loopback address. The
// door port is platform::Port("AFC_DOOR_PORT", 10010) on both sides.
//
// Every link counts what passes (frames, bytes, read time-outs, refused and cut datagrams) and writes
// the counts to the process log when it is closed.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

enum ClearType { ClearReadBuf = 0, ClearWriteBuf = 1, ClearAllBuf = 2 };

// What a link has carried since it was created.
struct ST_DOOR_LINK_COUNTERS {
    unsigned long ulFramesSent;        // writes that went out whole
    unsigned long ulFramesReceived;    // reads that handed bytes to the caller
    unsigned long ulBytesSent;         // bytes written (UDP: datagram bytes, headers included)
    unsigned long ulBytesReceived;     // bytes read (UDP: datagram bytes, headers included)
    unsigned long ulReadTimeouts;      // serial reads that ended at their time limit short of their count
    unsigned long ulRefusedDatagrams;  // UDP: datagrams of 8 bytes or fewer, frames too long to send
    unsigned long ulCutDatagrams;      // UDP: datagrams longer than the read could take
    unsigned long ulDrainedDatagrams;  // UDP: queued datagrams thrown away by ClearPort
    unsigned long ulForeignDatagrams;  // UDP client: datagrams from another sender than its server
};

// The port of the door link on both sides.
int DoorPort();

// Whether the ulCount-th input of a kind that is dropped gets its own log line: the first ten and then
// every hundredth, so that a flood cannot wash the log away and every drop is still counted in it.
inline bool LogThisDrop(unsigned long ulCount) { return ulCount <= 10 || ulCount % 100 == 0; }

class CProtocolApi {
public:
    CProtocolApi();
    virtual ~CProtocolApi();
    CProtocolApi(const CProtocolApi&) = delete;
    CProtocolApi& operator=(const CProtocolApi&) = delete;

    // The base bodies do nothing and return 0.
    virtual int ClearPort(ClearType iType);
    virtual int OpenPort(char* cDev, bool bType);
    virtual int SetPort(int iSpeed, int iBits, char cEvent, int iStop);
    virtual int WritePort(unsigned char* TxBuf, int iCount, int iTimeout);
    virtual int ReadPort(unsigned char* RxBuf, int iCount, int iTimeout);
    virtual int ClosePort();
    virtual int GetPacketHeader(unsigned char* OunBuf);
    virtual int SetPacketHeader(unsigned char* InBuf);

    ST_DOOR_LINK_COUNTERS GetCounters() const;
    // Writes the counters to the process log, after the given text.
    void LogCounters(const char* pszWhen) const;

    char szComApiLog[128];  // not used
    int iOpenCom;           // the serial descriptor of a serial link, -1 while none is open
    std::mutex g_hComApiMutex;  // the port mutex of a serial link

protected:
    std::atomic<unsigned long> m_ulFramesSent{0};
    std::atomic<unsigned long> m_ulFramesReceived{0};
    std::atomic<unsigned long> m_ulBytesSent{0};
    std::atomic<unsigned long> m_ulBytesReceived{0};
    std::atomic<unsigned long> m_ulReadTimeouts{0};
    std::atomic<unsigned long> m_ulRefusedDatagrams{0};
    std::atomic<unsigned long> m_ulCutDatagrams{0};
    std::atomic<unsigned long> m_ulDrainedDatagrams{0};
    std::atomic<unsigned long> m_ulForeignDatagrams{0};
};

// A door link as the register driver and the door server make it.
struct ST_DOOR_LINK {
    std::unique_ptr<CProtocolApi> pLink;  // never null
    int iCommFd;                          // what OpenPort returned: descriptor or socket, -1 on failure
    bool bNetComm;                        // true for a UDP link
};

// True when the first four characters of the path are "/dev".
bool IsSerialDoorPath(const char* pszPath);

// Creates the link the path names (see above), OpenPort(path, bType) and SetPort(9600, 8, 'N', 1)
// (which a UDP link ignores). bType true: a UDP client on an ephemeral port; false: a UDP socket bound
// to the door port. A failed open or set-up is logged; the link is returned all the same, and its reads
// and writes fail until it is replaced. A null path is taken as empty.
ST_DOOR_LINK OpenDoorLink(const char* pszPath, bool bType);
