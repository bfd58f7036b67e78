// A reader-service simulator: listens on the loopback interface and answers the gate's readers in
// the reader service protocol (its own codec, SimFrame.h). Usable in-process by tests and as the
// program `readerd`.
//
//   readerd::ReaderSim sim;
//   sim.Start(0);                                  // ephemeral port; sim.Port() tells which
//   sim.Command("card entry preset");              // the next entry poll finds a card
//   sim.Command("badcrc");                         // the next answer has a wrong check sum
//   auto requests = sim.Requests();                // everything the gate sent
//   sim.Stop();
//
// Both reader connections are served; they are told apart only by the transaction command they poll
// with (0x0134 entry, 0x0135 exit). Initialisation, aisle type and version are answered (status
// settable). While no card waits for a side its poll is held a short time (hold, default 50 ms) and
// then answered "no card" (status 2); a card presented during the hold is answered at once. A request
// repeated byte for byte (a resend, same sequence number) gets the answer of the first one again, so
// a card transaction whose answer was lost is not run twice.
//
// Control commands (one line each; the answer is "OK ..." or "ERR ..."):
//   card entry|exit preset|none|<hex> [status=N] [notice=N] [lock]
//                      present a card to a side: a preset record, no record, or the record in hex;
//                      lock sends the record as a card lock record (second length)
//   remove             take every card away
//   stay on|off        a card stays in the field (answered on every poll) until removed
//   fault entry|exit|any <code>   the next poll of that side is answered with the fault code
//   badcrc [n]         the next n answers carry a wrong check sum
//   silence [n|on|off] the next n requests (default 1) get no answer; on: none until off
//   garbage <n>        n random bytes (never 0xBB) go out before the next answer
//   raw <hex>          the next answer is these bytes instead
//   drop [now]         close the connection instead of answering the next request; now: close all
//   hold <ms>          how long a poll without a card is held
//   lag <ms>           a card answer goes out ms after its card was taken (charged and counted at once,
//                      as a reader that writes the card before it answers); 0: at once
//   initstatus|aislestatus|versionstatus <code>   status of those answers
//   initshort on|off   initialisation and version answers carry no records (status only)
//   stats              counters
//   polls              transaction polls answered so far: "OK entry=N exit=M"
//   conns              each connection in the order accepted with the transaction commands it polled
//                      with: "OK 1=0134 2=0135" ("-" for a connection that has not polled)
//
// A card-answer stamp (SetCardAnswerStamp) is called once the answer that carries a card has been
// written, with the side and the monotonic clock in nanoseconds (for latency measurements across
// processes; `readerd --stamps FILE`).
// Numbers are decimal or 0x-prefixed hexadecimal.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimFrame.h"

namespace readerd {

class ReaderSim {
public:
    ReaderSim();
    ~ReaderSim();
    ReaderSim(const ReaderSim&) = delete;
    ReaderSim& operator=(const ReaderSim&) = delete;

    // Listens on 127.0.0.1:port (0: any free port). False when the port cannot be bound.
    bool Start(int port);
    void Stop();
    int Port() const { return m_port; }

    // Runs one control command; returns the reply line.
    std::string Command(const std::string& line);

    // Observations.
    std::vector<Request> Requests() const;
    void ClearRequests();
    std::vector<uint8_t> LastAnswer() const;
    int OpenConnections() const;
    uint64_t Accepted() const { return m_accepted; }
    uint64_t BadRequests() const { return m_badRequests; }
    // Requests left unanswered by `silence` (their sender is waiting for an answer that never comes).
    uint64_t SilencedRequests() const { return m_silenced; }

    // Sides of the gate.
    enum Side { ENTRY = 0, EXIT = 1 };

    // Called on a connection's thread after a card answer went out; set before Start.
    void SetCardAnswerStamp(std::function<void(Side side, uint64_t monotonicNs)> fn) { m_cardStamp = std::move(fn); }

private:
    struct Card {
        bool present = false;
        std::vector<uint8_t> record;
        bool lock = false;
        uint16_t status = 0;
        uint8_t notice = 0;
    };
    struct Conn {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
        std::vector<uint8_t> lastRequest;  // a repeat of it (a resend) gets the same answer again
        std::vector<uint8_t> lastAnswer;
        int id = 0;                  // 1, 2, ... in the order accepted
        int cardSide = -1;           // the side whose card the answer being sent carries
    };

    void AcceptLoop();
    void Serve(Conn* conn);
    // The bytes to send for a request (empty: no answer); false to close the connection.
    bool Answer(Conn* conn, const Request& req, std::vector<uint8_t>* out);
    // *card is set when the answer carries a card.
    std::vector<uint8_t> FreshAnswer(const Request& req, std::unique_lock<std::mutex>& lock, bool* card);
    std::vector<uint8_t> TransactionAnswer(const Request& req, Side side, bool* card);
    void ReapConnections();

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<bool> m_running{false};
    int m_listenFd = -1;
    int m_port = 0;
    std::thread m_acceptThread;
    std::list<std::unique_ptr<Conn>> m_conns;

    // Behaviour (guarded by m_mutex).
    Card m_cards[2];
    bool m_stay = false;
    int m_faultCode[2] = {-1, -1};
    int m_badCrc = 0;
    int m_silence = 0;  // -1: until switched off
    int m_garbage = 0;
    std::vector<uint8_t> m_raw;
    bool m_drop = false;
    int m_holdMs = 50;
    int m_lagMs = 0;
    uint16_t m_initStatus = 0;
    uint16_t m_aisleStatus = 0;
    uint16_t m_versionStatus = 0;
    bool m_initShort = false;
    uint32_t m_rand = 12345;

    std::vector<Request> m_requests;
    std::vector<uint8_t> m_lastAnswer;
    std::atomic<uint64_t> m_accepted{0};
    std::atomic<uint64_t> m_badRequests{0};
    std::atomic<uint64_t> m_silenced{0};
    uint64_t m_answers = 0;
    uint64_t m_cardsServed = 0;
    uint64_t m_polls[2] = {0, 0};
    int m_nextConnId = 1;
    std::map<int, std::pair<bool, bool>> m_connPolled;  // by connection id: entry, exit command seen
    std::function<void(Side, uint64_t)> m_cardStamp;
};

}  // namespace readerd
