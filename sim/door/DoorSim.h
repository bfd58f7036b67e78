// A door-unit simulator: the flap-door unit on the register protocol (its own codec, DoorFrame.h; its
// registers, DoorModel.h), on a pty pair and over UDP. Usable in-process by tests and as the program
// `doord`.
//
//   doord::DoorSim sim;
//   sim.StartPty();                          // sim.PtyPath(): "/dev/pts/N", the gate's "Door" path
//   sim.StartUdp(0);                         // 127.0.0.1, any free port; sim.UdpPort() tells which
//   sim.Command("pass entry dwell=0");       // a passenger walks through on one authorisation
//   auto requests = sim.Requests();          // everything the gate sent, decoded
//   sim.Stop();
//
// pty: the simulator holds the master side and keeps the slave side open itself (raw, no echo), so
// the gate may open, close and reopen the path. UDP: each datagram is the 8-byte header
// (DevicePhisicalType, CurrServiceMode, both 32-bit little-endian) and one frame; the header is kept
// with the request; each answer goes back to the sender's address and port behind the simulator's
// own header (physical type 0, service mode 0). A datagram of 8 bytes or fewer is refused.
// Frames with a wrong check, a malformed payload or over 504 bytes get no answer and are counted.
//
// Control commands (one line each; the answer is "OK ..." or "ERR ..."):
//   pass entry|exit [dwell=MS] [order=flags-first|count-first]
//                     a passenger walks through on one authorisation of that side (there must be
//                     one): flags-first sets the side's direction flag, and after the dwell (default
//                     500 ms) clears it and takes the authorisation; count-first takes the
//                     authorisation with the flag, and clears the flag after the dwell
//   walkin entry|exit [dwell=MS]
//                     someone walks in without authorisation: intrusion alarm (ALARM_INT) and the
//                     side's direction flag; the flag clears after the dwell, the alarm stays
//   count entry|exit N                  authorisations of a side (0 to 15)
//   alarm int|tgf|ff|mf|pssf|wwf|ds|po on|off      one alarm flag
//   jam on|off        the door jam (ALARM_MF, a channel fault for the gate)
//   wwa on|off        wrong-way alarm of the aisle with the entry direction flag
//   emergency on|off  EM of the general register (SWEM untouched)
//   reg N HEX         sets register N to the value
//   touch             sets the changed flag without changing anything
//   rawreply HEX      the next register read is answered with these bytes as they stand
//   sensors HEX       the 24 position sensors (S1 in the lowest bit)
//   version A B C     the three version bytes
// Link faults:
//   silent on|off|N   the unit hears nothing (no answer, nothing applied): until off, or N requests
//   badcheck [N]      the next N framed answers (not the two-byte ones) carry a wrong check nibble
//   garbage N         N bytes below 0x80 go out before the next answer
//   split             the next answer goes out in three pieces (fewer when shorter), 30 ms apart
//   trailing          a byte 00 follows the next answer's status byte
//   oversize          the next answer is a 1500-byte frame
//   delay MS          every answer waits MS first (0: no more delay)
// Queries:
//   state             "OK r0=01 r1=01 r2=00 r3=01 r4=0000 r6=00000000 ... r12=0000 changed=1
//                     version=010203 sensors=000000 test=-1 block=0 passes=0" (registers in hex)
//   frames [N]        the last N requests received (default 10): "OK n of kept: entry | entry ...",
//                     each entry "[udp=PT/SM ]status HEX", status ok, badcheck, badpayload, toolong
//                     or broken
//   counters          "OK in=.. polls=.. out=.. badcheck=.. badframe=.. unknown=.. silenced=..
//                     shortdgram=.. skipped=.."
// Numbers are decimal or 0x-prefixed hexadecimal; HEX is a hexadecimal number with or without 0x,
// except for rawreply, whose HEX is the bytes (spaces allowed).
//
// A frame stamp (SetFrameStamp) is called for every request as soon as the whole frame has been
// read, with the monotonic clock in nanoseconds (for latency measurements across processes;
// `doord --stamps FILE`).
//
// Dwells and the split's 30 ms are the unit's own real time, not the gate's clock.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DoorFrame.h"
#include "DoorModel.h"

namespace doord {

// Writes the bytes whole to a non-blocking pty master, waiting for room while nobody reads: gives up
// once giveUpMs of real time have gone since the first write (however long each wait for room took),
// or at the stop. Whether every byte went.
bool WriteToPty(int fd, const uint8_t* data, size_t size, const std::atomic<bool>& stop, int giveUpMs);

struct SentAnswer {
    std::vector<uint8_t> bytes;  // as sent, without the UDP header
    int pieces = 1;              // writes (datagrams) it went out in
    bool udp = false;
};

struct DoorCounters {
    uint64_t framesIn = 0;  // every request cut out, refused ones and polls included
    uint64_t polls = 0;
    uint64_t answersOut = 0;
    uint64_t badChecks = 0;
    uint64_t badFrames = 0;  // malformed payload, broken off or over 504 bytes
    uint64_t unknownCommands = 0;
    uint64_t silenced = 0;
    uint64_t shortDatagrams = 0;
    uint64_t skippedBytes = 0;  // bytes before a request's start
};

class DoorSim {
public:
    DoorSim();
    ~DoorSim();
    DoorSim(const DoorSim&) = delete;
    DoorSim& operator=(const DoorSim&) = delete;

    // Opens a pty pair and serves its master side. False when no pty can be had.
    bool StartPty();
    // Serves UDP on the address and port (0: any free port). False when it cannot be bound.
    bool StartUdp(int port, const std::string& bindAddress = "127.0.0.1");
    // Ends the transports and the timed moves; the simulator is not started again.
    void Stop();
    std::string PtyPath() const { return m_ptyPath; }
    int UdpPort() const { return m_udpPort; }

    // Runs one control command; returns the reply line.
    std::string Command(const std::string& line);

    // Called on the transport's thread for every request cut out; set before starting a transport.
    void SetFrameStamp(std::function<void(const DoorRequest& req, uint64_t monotonicNs)> fn) {
        m_frameStamp = std::move(fn);
    }

    // Observations (the last 10000 requests and answers are kept).
    std::vector<DoorRequest> Requests() const;
    void ClearRequests();
    std::vector<SentAnswer> Answers() const;
    DoorCounters Counters() const;
    uint32_t Register(int r) const;
    bool Changed() const;
    std::vector<uint8_t> ParameterBlock() const;
    int TestSetting() const;  // the last test command's value, -1 before any
    int PassesRunning() const;  // passes and walk-ins not yet finished

private:
    struct Link {
        bool udp = false;
        sockaddr_in to{};
    };
    struct Delivery {
        std::vector<std::vector<uint8_t>> pieces;
        int delayMs = 0;
    };
    struct Timed {
        std::chrono::steady_clock::time_point at;
        std::function<void()> action;  // runs under m_mutex
    };

    void PtyLoop();
    void UdpLoop();
    void TimedLoop();
    void CountSkipped(const RequestReader& reader, uint64_t* seen);
    void Handle(const DoorRequest& req, const Link& link);
    // Decides the answer and its faults (under m_mutex); false when nothing goes out.
    bool PrepareAnswer(const DoorRequest& req, const Link& link, Delivery* out);
    void Deliver(const Link& link, const Delivery& delivery);
    bool SendPiece(const Link& link, const std::vector<uint8_t>& piece);
    // Waits real time unless stopped; false when stopped.
    bool Pause(int ms);
    void Record(const DoorRequest& req);
    void After(int ms, std::function<void()> action);
    std::string StateText() const;
    std::string FramesText(size_t n) const;
    std::string CountersText() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<bool> m_stop{false};
    std::thread m_ptyThread;
    std::thread m_udpThread;
    std::thread m_timedThread;
    int m_master = -1;
    int m_slave = -1;  // kept open so the path stays usable while the gate has it closed
    std::string m_ptyPath;
    int m_udpFd = -1;
    int m_udpPort = 0;

    // Guarded by m_mutex.
    DoorModel m_model;
    std::vector<Timed> m_timed;
    int m_passesRunning = 0;
    int m_flagsFirstPending[2] = {0, 0};  // authorisations a running flags-first pass will take
    int m_silent = 0;  // -1: until switched off
    int m_badCheck = 0;
    int m_garbage = 0;
    bool m_split = false;
    bool m_trailing = false;
    bool m_oversize = false;
    int m_delayMs = 0;
    std::vector<uint8_t> m_rawReply;
    uint32_t m_rand = 0x2545F491;
    std::deque<DoorRequest> m_requests;
    std::deque<SentAnswer> m_answers;
    DoorCounters m_counters;
    std::function<void(const DoorRequest&, uint64_t)> m_frameStamp;
};

}  // namespace doord
