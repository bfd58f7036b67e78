/*
 * Simulates a card reader on a loopback TCP port. An accept thread gives each connection its own
 * serving thread, which splits incoming bytes into requests with RequestReader and answers each
 * one from state shared under one mutex. Command changes that state, such as cards placed on
 * either side, one-shot faults, and dropped, silenced, delayed, corrupted or replaced answers.
 * Each change is notified on the condition variable, so held polls wake at once. The accept thread
 * reaps finished connections while idle, and Stop wakes every wait, shuts every socket and joins
 * every thread before closing descriptors.
 */
#include "ReaderSim.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

namespace readerd {

namespace {

const uint16_t kCmdInit = 0x0100;
const uint16_t kCmdVersion = 0x0101;
const uint16_t kCmdAisle = 0x0133;
const uint16_t kCmdEntry = 0x0134;
const uint16_t kCmdExit = 0x0135;
const uint16_t kNoCard = 2;
const uint16_t kUnknownCommand = 0x00FF;

// Accepts only the whole string. Base 0 lets strtol read decimal, 0x-hexadecimal and leading-0
// octal, and any trailing character fails, e.g. "12ms".
bool ParseNumber(const std::string& s, long* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const long v = strtol(s.c_str(), &end, 0);
    if (end == nullptr || *end != '\0') return false;
    *out = v;
    return true;
}

// Loops until every byte is written, retrying on EINTR; MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE.
bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

ReaderSim::ReaderSim() = default;

ReaderSim::~ReaderSim() { Stop(); }

// Port 0 lets the system pick a free port, and getsockname reads the bound one into m_port. Start
// while already running returns true and changes nothing.
bool ReaderSim::Start(int port) {
    if (m_running) return true;
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) return false;
    const int on = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_listenFd, 8) != 0) {
        close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_running = true;
    m_acceptThread = std::thread(&ReaderSim::AcceptLoop, this);
    return true;
}

void ReaderSim::Stop() {
    // exchange lets only the first call proceed, so the destructor's call after an explicit Stop
    // does nothing.
    if (!m_running.exchange(false)) return;
    m_cv.notify_all();
    if (m_acceptThread.joinable()) m_acceptThread.join();
    close(m_listenFd);
    m_listenFd = -1;
    std::list<std::unique_ptr<Conn>> conns;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Shutting each socket down wakes its serving thread. The list is swapped out under the
        // lock and joined outside it, because serving threads take m_mutex in Answer.
        for (auto& c : m_conns) shutdown(c->fd, SHUT_RDWR);
        conns.swap(m_conns);
    }
    m_cv.notify_all();
    for (auto& c : conns) {
        if (c->thread.joinable()) c->thread.join();
        close(c->fd);
    }
}

void ReaderSim::AcceptLoop() {
    // The 50 ms poll lets the loop notice Stop, and each idle round reaps finished connections.
    while (m_running) {
        pollfd pfd {m_listenFd, POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0) {
            ReapConnections();
            continue;
        }
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++m_accepted;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_conns.emplace_back(new Conn);
        Conn* c = m_conns.back().get();
        c->fd = fd;
        c->id = m_nextConnId++;
        // Creates the connection's entry with both poll flags false, so conns lists it as "-"
        // until it polls.
        m_connPolled[c->id];
        c->thread = std::thread(&ReaderSim::Serve, this, c);
    }
}

void ReaderSim::ReapConnections() {
    std::list<std::unique_ptr<Conn>> finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_conns.begin(); it != m_conns.end();) {
            if ((*it)->done) {
                finished.push_back(std::move(*it));
                it = m_conns.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished) {
        if (c->thread.joinable()) c->thread.join();
        close(c->fd);
    }
}

int ReaderSim::OpenConnections() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& c : m_conns) n += c->done ? 0 : 1;
    return n;
}

void ReaderSim::Serve(Conn* conn) {
    RequestReader reader;
    uint8_t buf[4096];
    // The 50 ms poll lets the thread notice Stop. EINTR retries, while any other poll error or end
    // of stream ends the connection.
    while (m_running) {
        pollfd pfd {conn->fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, 50);
        if (ready == 0) continue;
        if (ready < 0 && errno == EINTR) continue;
        const ssize_t n = ready > 0 ? recv(conn->fd, buf, sizeof buf, 0) : -1;
        if (n <= 0) break;
        const uint64_t badBefore = reader.BadFrames();
        reader.Feed(buf, static_cast<size_t>(n));
        Request req;
        bool keep = true;
        while (keep && reader.Next(&req)) {
            std::vector<uint8_t> out;
            keep = Answer(conn, req, &out);
            if (keep && !out.empty() && !SendAll(conn->fd, out)) keep = false;
            // After an answer that served a card is sent, the stamp callback gets the side and
            // CLOCK_MONOTONIC in nanoseconds, e.g. 2 s and 5 ns give 2000000005.
            if (keep && conn->cardSide >= 0 && m_cardStamp) {
                timespec ts{};
                clock_gettime(CLOCK_MONOTONIC, &ts);
                m_cardStamp(static_cast<Side>(conn->cardSide),
                            static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec));
            }
        }
        m_badRequests += reader.BadFrames() - badBefore;
        if (!keep) break;
    }
    // Only shuts the socket and marks the connection done; ReapConnections or Stop joins this
    // thread and closes the descriptor.
    shutdown(conn->fd, SHUT_RDWR);
    conn->done = true;
}

bool ReaderSim::Answer(Conn* conn, const Request& req, std::vector<uint8_t>* out) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_requests.push_back(req);
    // A pending drop closes this connection without an answer, once; the request is still logged.
    if (m_drop) {
        m_drop = false;
        return false;
    }
    // A negative silence swallows every request, and a positive one swallows that many. The
    // connection stays open and nothing is sent.
    if (m_silence != 0) {
        if (m_silence > 0) --m_silence;
        ++m_silenced;
        return true;
    }
    conn->cardSide = -1;
    if (req.cmd == kCmdEntry || req.cmd == kCmdExit) {
        const int side = req.cmd == kCmdEntry ? ENTRY : EXIT;
        ++m_polls[side];
        auto& seen = m_connPolled[conn->id];
        (side == ENTRY ? seen.first : seen.second) = true;
    }
    // A byte-identical repeat of this connection's previous request gets the previous answer again
    // without calling FreshAnswer, so a retried poll does not serve a second card.
    const bool resend = !conn->lastRequest.empty() && req.raw == conn->lastRequest;
    bool card = false;
    std::vector<uint8_t> answer = resend ? conn->lastAnswer : FreshAnswer(req, lock, &card);
    if (card) conn->cardSide = req.cmd == kCmdEntry ? ENTRY : EXIT;
    conn->lastRequest = req.raw;
    conn->lastAnswer = answer;

    // A raw answer replaces the next answer once; otherwise badcrc flips bits in the last byte of
    // that many answers. lastAnswer already holds the unaltered bytes, so a repeat of the request
    // gets the proper answer.
    if (!m_raw.empty()) {
        answer.swap(m_raw);
        m_raw.clear();
    } else if (m_badCrc > 0) {
        --m_badCrc;
        answer.back() ^= 0x5A;
    }
    // Garbage bytes come from a linear congruential step on m_rand and go in front of the answer;
    // the whole count is used up on this one answer.
    if (m_garbage > 0) {
        std::vector<uint8_t> junk;
        for (int i = 0; i < m_garbage; ++i) {
            m_rand = m_rand * 1103515245u + 12345u;
            uint8_t b = static_cast<uint8_t>(m_rand >> 16);
            if (b == 0xBB) b = 0x5B;  // a 0xBB would open a frame
            junk.push_back(b);
        }
        m_garbage = 0;
        answer.insert(answer.begin(), junk.begin(), junk.end());
    }
    ++m_answers;
    m_lastAnswer = answer;
    *out = std::move(answer);
    return true;
}

// Runs with m_mutex held through lock. The waits below release it, so Command can place a card and
// other connections can be served meanwhile.
std::vector<uint8_t> ReaderSim::FreshAnswer(const Request& req, std::unique_lock<std::mutex>& lock, bool* card) {
    std::vector<uint8_t> answer;
    switch (req.cmd) {
        case kCmdInit: {
            std::vector<uint8_t> records;
            // initshort strips all records from init and version answers, leaving only the status.
            if (!m_initShort) {
                records = {0x00, 0x00};
                const std::vector<uint8_t> status = PresetReadStatus();
                records.insert(records.end(), status.begin(), status.end());
            }
            answer = EncodeAnswer(0x00, req.seq, req.cmd, m_initStatus, 0, records);
            break;
        }
        case kCmdVersion: {
            std::vector<uint8_t> records;
            if (!m_initShort) {
                records = {0x00, 0x00};
                const std::vector<uint8_t> version = PresetVersion();
                records.insert(records.end(), version.begin(), version.end());
            }
            answer = EncodeAnswer(0x00, req.seq, req.cmd, m_versionStatus, 0, records);
            break;
        }
        case kCmdAisle: answer = EncodeAnswer(0x00, req.seq, req.cmd, m_aisleStatus, 0, {}); break;
        case kCmdEntry:
        case kCmdExit: {
            const Side side = req.cmd == kCmdEntry ? ENTRY : EXIT;
            // Hold a poll without a card a little, unless a card comes meanwhile.
            auto ready = [&] { return !m_running || m_cards[side].present || m_faultCode[side] >= 0; };
            // With a hold time, a poll finding no card and no fault waits up to m_holdMs, ended
            // early by a card, a fault or Stop; the answer is built from whatever is there
            // afterwards.
            if (!ready() && m_holdMs > 0) m_cv.wait_for(lock, std::chrono::milliseconds(m_holdMs), ready);
            answer = TransactionAnswer(req, side, card);
            // The card is charged (counted) already; its answer comes later, unless the service stops
            // (a lag set again meanwhile counts from the take).
            if (*card) {
                const auto taken = std::chrono::steady_clock::now();
                const auto due = [&] { return taken + std::chrono::milliseconds(m_lagMs); };
                while (m_running && std::chrono::steady_clock::now() < due()) m_cv.wait_until(lock, due());
            }
            break;
        }
        default: answer = EncodeAnswer(0x00, req.seq, req.cmd, kUnknownCommand, 0, {}); break;
    }
    return answer;
}

std::vector<uint8_t> ReaderSim::TransactionAnswer(const Request& req, Side side, bool* cardServed) {
    // A pending fault answers the next poll of its side once, even with a card present, and the
    // card stays for the poll after.
    if (m_faultCode[side] >= 0) {
        const uint16_t code = static_cast<uint16_t>(m_faultCode[side]);
        m_faultCode[side] = -1;
        return EncodeAnswer(0x00, req.seq, req.cmd, code, 0, {});
    }
    Card& card = m_cards[side];
    if (!card.present) return EncodeAnswer(0x00, req.seq, req.cmd, kNoCard, 0, {});
    std::vector<uint8_t> records;
    const uint16_t len = static_cast<uint16_t>(card.record.size());
    if (!card.record.empty()) {
        // A record is framed as its 16-bit length, low byte first, then its bytes, so 300 bytes
        // give 0x2C 0x01; with lock, two zero bytes go first. An empty record sends no records.
        if (card.lock) records = {0x00, 0x00};
        records.push_back(static_cast<uint8_t>(len));
        records.push_back(static_cast<uint8_t>(len >> 8));
        records.insert(records.end(), card.record.begin(), card.record.end());
    }
    std::vector<uint8_t> answer = EncodeAnswer(0x00, req.seq, req.cmd, card.status, card.notice, records);
    ++m_cardsServed;
    *cardServed = true;
    // Without stay, this answer takes the card away; with stay, every later poll serves it again.
    if (!m_stay) card.present = false;
    return answer;
}

std::vector<Request> ReaderSim::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void ReaderSim::ClearRequests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

std::vector<uint8_t> ReaderSim::LastAnswer() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastAnswer;
}

// Splits the line on whitespace and applies it under m_mutex. Each accepted change returns through
// done, which notifies waiting polls and yields "OK" text; errors yield "ERR" text and change
// nothing.
std::string ReaderSim::Command(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    if (w.empty()) return "ERR empty command";
    const std::string& cmd = w[0];
    long v = 0;

    std::lock_guard<std::mutex> lock(m_mutex);
    auto done = [&](const std::string& what) {
        m_cv.notify_all();
        return "OK " + what;
    };
    if (cmd == "card") {
        if (w.size() < 3 || (w[1] != "entry" && w[1] != "exit"))
            return "ERR usage: card entry|exit preset|none|<hex> [status=N] [notice=N] [lock]";
        const Side side = w[1] == "entry" ? ENTRY : EXIT;
        Card c;
        c.present = true;
        if (w[2] == "preset") {
            c.record = side == ENTRY ? PresetEntryRecord() : PresetExitRecord();
        } else if (w[2] != "none" && !ParseHex(w[2], &c.record)) {
            return "ERR bad hex record";
        }
        // lock with preset swaps in the lock record whatever its position; status= takes 0..0xFFFF
        // and notice= takes 0..0xFF.
        for (size_t i = 3; i < w.size(); ++i) {
            if (w[i] == "lock") {
                c.lock = true;
                if (w[2] == "preset") c.record = PresetLockRecord();
            } else if (w[i].compare(0, 7, "status=") == 0 && ParseNumber(w[i].substr(7), &v) && v >= 0 && v <= 0xFFFF) {
                c.status = static_cast<uint16_t>(v);
            } else if (w[i].compare(0, 7, "notice=") == 0 && ParseNumber(w[i].substr(7), &v) && v >= 0 && v <= 0xFF) {
                c.notice = static_cast<uint8_t>(v);
            } else {
                return "ERR bad option " + w[i];
            }
        }
        m_cards[side] = c;
        return done("card " + w[1]);
    }
    if (cmd == "remove") {
        m_cards[ENTRY].present = m_cards[EXIT].present = false;
        return done("removed");
    }
    if (cmd == "stay") {
        if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return "ERR usage: stay on|off";
        m_stay = w[1] == "on";
        return done("stay " + w[1]);
    }
    if (cmd == "fault") {
        if (w.size() != 3 || (w[1] != "entry" && w[1] != "exit" && w[1] != "any") || !ParseNumber(w[2], &v) ||
            v < 0 || v > 0xFFFF)
            return "ERR usage: fault entry|exit|any <code>";
        if (w[1] != "exit") m_faultCode[ENTRY] = static_cast<int>(v);
        if (w[1] != "entry") m_faultCode[EXIT] = static_cast<int>(v);
        return done("fault");
    }
    if (cmd == "badcrc" || cmd == "garbage") {
        // Without a count, badcrc and garbage apply to one answer; counts run from 0 to 4096, and
        // 0 cancels.
        v = 1;
        if (w.size() > 2 || (w.size() == 2 && (!ParseNumber(w[1], &v) || v < 0 || v > 4096)))
            return "ERR usage: " + cmd + " [n]";
        (cmd == "badcrc" ? m_badCrc : m_garbage) = static_cast<int>(v);
        return done(cmd);
    }
    if (cmd == "silence") {
        // No argument silences one request, on silences all, off none, and n silences that many.
        if (w.size() == 1) m_silence = 1;
        else if (w[1] == "on") m_silence = -1;
        else if (w[1] == "off") m_silence = 0;
        else if (ParseNumber(w[1], &v) && v >= 0) m_silence = static_cast<int>(v);
        else return "ERR usage: silence [n|on|off]";
        return done("silence");
    }
    if (cmd == "raw") {
        std::string hex;
        // Words are joined first, so "raw 01 02 03" and "raw 010203" give the same answer.
        for (size_t i = 1; i < w.size(); ++i) hex += w[i];
        if (!ParseHex(hex, &m_raw) || m_raw.empty()) return "ERR bad hex";
        return done("raw");
    }
    if (cmd == "drop") {
        // "drop now" shuts every open connection at once; plain drop waits for the next request.
        if (w.size() == 2 && w[1] == "now") {
            for (auto& c : m_conns) shutdown(c->fd, SHUT_RDWR);
            return done("dropped");
        }
        m_drop = true;
        return done("drop");
    }
    if (cmd == "lag") {
        if (w.size() != 2 || !ParseNumber(w[1], &v) || v < 0) return "ERR usage: lag <ms>";
        m_lagMs = static_cast<int>(v);
        return done("lag");
    }
    if (cmd == "hold") {
        if (w.size() != 2 || !ParseNumber(w[1], &v) || v < 0) return "ERR usage: hold <ms>";
        m_holdMs = static_cast<int>(v);
        return done("hold");
    }
    if (cmd == "initstatus" || cmd == "aislestatus" || cmd == "versionstatus") {
        if (w.size() != 2 || !ParseNumber(w[1], &v) || v < 0 || v > 0xFFFF) return "ERR usage: " + cmd + " <code>";
        (cmd == "initstatus" ? m_initStatus : cmd == "aislestatus" ? m_aisleStatus : m_versionStatus) =
            static_cast<uint16_t>(v);
        return done(cmd);
    }
    if (cmd == "initshort") {
        if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return "ERR usage: initshort on|off";
        m_initShort = w[1] == "on";
        return done("initshort");
    }
    if (cmd == "stats") {
        std::ostringstream s;
        // requests counts the log, which ClearRequests empties; ClearRequests does not reset the
        // other counters.
        s << "OK requests=" << m_requests.size() << " answers=" << m_answers << " cards=" << m_cardsServed
          << " accepted=" << m_accepted << " bad=" << m_badRequests;
        return s.str();
    }
    if (cmd == "polls") {
        std::ostringstream s;
        s << "OK entry=" << m_polls[ENTRY] << " exit=" << m_polls[EXIT];
        return s.str();
    }
    if (cmd == "conns") {
        std::ostringstream s;
        s << "OK";
        // For each connection id, the poll commands it has sent: one that polled both sides shows
        // 0134,0135, and one that polled neither shows "-".
        for (const auto& c : m_connPolled) {
            s << ' ' << c.first << '=';
            if (!c.second.first && !c.second.second) s << '-';
            if (c.second.first) s << "0134";
            if (c.second.first && c.second.second) s << ',';
            if (c.second.second) s << "0135";
        }
        return s.str();
    }
    return "ERR unknown command " + cmd;
}

}  // namespace readerd
