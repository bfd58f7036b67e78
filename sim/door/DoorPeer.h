// A paired gate and a door-server announcer for the door-unit simulator: what another gate of a pair
// sends to a door server, and what a door server broadcasts. Usable in-process by tests and through
// doord's options --peer, --from and --listen-announce.
//
//   doord::DoorPeer peer;
//   peer.Start("127.0.0.1", doorPort, "127.0.0.2");   // requests from 127.0.0.2 to the door server
//   peer.Command("peer hdr 1 0");                      // an entry gate in normal service
//   peer.Command("peer poll");                         // "OK sent 1"
//   auto answers = peer.Answers();                     // what came back, with the server's header
//   peer.Command("announce on group=G01");             // every second from 127.0.0.2 to 127.0.0.255
//   peer.Listen("127.0.0.1");                          // hears announcements sent to 127.0.0.255
//
// Requests go out as the gate's UDP link sends them: the 8-byte header (physical type, service state,
// both 32-bit little-endian) and one frame. Announcements are 128 bytes: the IP text (64 bytes), the
// device code (20) and the group (10), zero-padded, then 34 zero bytes; they go to the /24 broadcast
// address of the --from address at the discovery port (AFC_DISCOVERY_PORT, 10020 by default). The
// listener binds that broadcast address and port (address reuse on).
//
// Control commands (one line each; the answer is "OK ..." or "ERR ..."):
//   peer hdr TYPE STATE    the header of the following requests (default 0 0)
//   peer poll              the poll byte 01
//   peer read [REG]        a register read of REG, of registers 0 to 12 without it
//   peer open entry|exit   the opening of that side (register 0 or 1 := 13)
//   peer write HEX         the bytes as they stand (spaces allowed)
//   peer auto on|off       a poll every 300 ms
//   peer flood N           N polls at once, without waiting for answers (1 to 1000)
//   peer answers [N]       the last N answers (default 10): "OK n of kept: HEX | HEX ..."
//   announce on|off [ip=TEXT] [code=TEXT] [group=TEXT] [size=N]
//                          announcements every second (ip defaults to the --from address); "ip=" with
//                          nothing after it announces an empty address; size=N (1 to 512) cuts the
//                          datagram or pads it with zero bytes (default 128)
//   announcements [N]      the last N heard: "OK n of kept: IP/CODE/GROUP from ADDR size=N | ..."
//
// Periods run on the platform clock: real time in the program, the driven clock in tests.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace doord {

struct PeerAnswer {
    std::vector<uint8_t> bytes;  // without the header
    uint32_t physicalType = 0;
    uint32_t serviceMode = 0;
    std::string from;  // "ADDR:PORT"
};

struct HeardAnnouncement {
    std::string ip, code, group;
    std::string from;  // the source address
    size_t size = 0;   // the datagram's length
};

// Options of doord that make a DoorPeer.
struct DoorPeerOptions {
    std::string peerHost;  // --peer HOST:PORT
    int peerPort = -1;
    std::string from = "127.0.0.1";  // --from ADDR
    bool fromGiven = false;
    bool listen = false;  // --listen-announce
    bool Any() const { return peerPort >= 0 || fromGiven || listen; }
};

// Takes argv[*i] (and its value) when it is one of the options above: true, *i on the last word taken.
// False for another word; *error is set (and true returned) for a bad value.
bool ParsePeerOption(int argc, char** argv, int* i, DoorPeerOptions* options, bool* error);

class DoorPeer {
  public:
    DoorPeer();
    ~DoorPeer();
    DoorPeer(const DoorPeer&) = delete;
    DoorPeer& operator=(const DoorPeer&) = delete;

    // Binds the sending socket on fromAddress (any port); requests go to host:port (no requests with an
    // empty host). False when it cannot be bound.
    bool Start(const std::string& host, int port, const std::string& fromAddress);
    // Hears announcements sent to the broadcast address of the address. False when it cannot be bound.
    bool Listen(const std::string& address);
    // Starts the options' parts: false (with the reason in *error) when one cannot start.
    bool Start(const DoorPeerOptions& options, std::string* error);
    void Stop();

    // True for the commands above.
    static bool Handles(const std::string& line);
    std::string Command(const std::string& line);

    std::vector<PeerAnswer> Answers() const;
    void ClearAnswers();
    std::vector<HeardAnnouncement> Announcements() const;
    void ClearAnnouncements();
    uint64_t RequestsSent() const { return m_sent; }
    uint64_t AnnouncementsSent() const { return m_announced; }
    // How often the peer's thread has looked at the clock for its timed sends: a test driving the clock
    // moves it on once each peer has looked (its sends then keep in step however slowly it runs).
    uint64_t ClockLooks() const { return m_looks; }

    // The 128 announcement bytes.
    static std::vector<uint8_t> EncodeAnnouncement(const std::string& ip, const std::string& code,
                                                   const std::string& group);
    // The /24 broadcast address of a dotted address ("" when it has no dot).
    static std::string BroadcastOf(const std::string& address);

  private:
    void Loop();
    bool Send(const std::vector<uint8_t>& frame);
    void Announce();
    void ReceiveAnswer();
    void ReceiveAnnouncement();

    mutable std::mutex m_mutex;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    int m_fd = -1;        // requests and announcements go out from here
    int m_listenFd = -1;  // announcements come in here
    sockaddr_in m_to{};
    bool m_haveTarget = false;
    std::string m_from;

    // Guarded by m_mutex.
    uint32_t m_physicalType = 0;
    uint32_t m_serviceMode = 0;
    bool m_auto = false;
    bool m_announce = false;
    std::string m_announceIp, m_announceCode, m_announceGroup;
    size_t m_announceSize = 128;
    uint64_t m_nextPollMs = 0;
    uint64_t m_nextAnnounceMs = 0;
    std::deque<PeerAnswer> m_answers;
    std::deque<HeardAnnouncement> m_heard;
    std::atomic<uint64_t> m_sent{0};
    std::atomic<uint64_t> m_announced{0};
    std::atomic<uint64_t> m_looks{0};
};

}  // namespace doord
