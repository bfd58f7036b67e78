/*
 * Simulates a door unit that answers framed requests over a pseudo-terminal, over UDP, or both.
 * Each transport thread cuts incoming bytes into requests and passes them to Handle. Under
 * m_mutex, Handle records the request and builds an answer from the model, adding whatever
 * one-shot faults the control commands have set. It then delivers the answer outside the lock,
 * with optional delay and split pauses. A third thread runs the timed actions that Command
 * schedules, and Stop wakes, joins and closes everything in that order.
 */
#include "DoorSim.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "SimFrame.h"  // hexadecimal text helpers of the simulators

namespace doord {

namespace {

// When a push takes a deque past this size, the oldest entry is popped (Record, PrepareAnswer), so
// observation memory stays bounded.
const size_t kKeep = 10000;       // requests and answers kept for observation
// How long pass and walkin keep their aisle bit set when no dwell= option is given.
const int kDefaultDwellMs = 500;
// The gap between the pieces of a split answer; a Stop during this gap abandons the rest of the
// delivery.
const int kSplitPauseMs = 30;
// The oversize fault sends a reply with a payload of kOversize - 5 bytes of 0x80.
const size_t kOversize = 1500;
// Every UDP datagram starts with two little-endian 32-bit words. A datagram of this size or less
// carries no frame and is only counted.
const size_t kHeaderSize = 8;
// After this long, WriteToPty stops retrying and the delivery is abandoned.
const int kWriteGiveUpMs = 2000;  // a pty nobody reads from

// Accepts decimal, or hexadecimal after "0x"/"0X", with no sign, so results are never negative.
// For example, "0x1F" gives 31 and "12" gives 12. "-1" fails, and so does "0x" alone, because it
// is read as decimal text containing an x.
bool ParseNumber(const std::string& s, long* out) {
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const std::string digits = hex ? s.substr(2) : s;
    // At most 9 digits, which keeps the strtol result small enough for the range checks that
    // callers apply.
    if (digits.empty() || digits.size() > 9) return false;
    for (char c : digits)
        if (!(hex ? isxdigit(static_cast<unsigned char>(c)) : isdigit(static_cast<unsigned char>(c)))) return false;
    *out = strtol(digits.c_str(), nullptr, hex ? 16 : 10);
    return true;
}

// Always reads hexadecimal; the prefix is optional, so "FF" and "0xFF" both give 255. The 8-digit
// cap keeps the value within 32 bits.
bool ParseHexNumber(const std::string& s, uint32_t* out) {
    const bool prefix = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const std::string digits = prefix ? s.substr(2) : s;
    if (digits.empty() || digits.size() > 8) return false;
    for (char c : digits)
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
    *out = static_cast<uint32_t>(strtoul(digits.c_str(), nullptr, 16));
    return true;
}

bool ParseSide(const std::string& s, Side* side) {
    if (s == "entry") *side = ENTRY;
    else if (s == "exit") *side = EXIT;
    else return false;
    return true;
}

bool ParseOnOff(const std::string& s, bool* on) {
    if (s == "on") *on = true;
    else if (s == "off") *on = false;
    else return false;
    return true;
}

// An option "dwell=MS"; false for any other word or a bad value.
bool TakeDwell(const std::string& word, int* dwellMs) {
    long v = 0;
    // Only words that start with the prefix are taken. "dwell=" with no number fails ParseNumber,
    // and values outside 0 to 600000 ms are refused.
    if (word.compare(0, 6, "dwell=") != 0) return false;
    if (!ParseNumber(word.substr(6), &v) || v < 0 || v > 600000) return false;
    *dwellMs = static_cast<int>(v);
    return true;
}

// Maps the words accepted by the alarm command to the bits it sets in the alarm register; matching
// is exact.
struct AlarmName {
    const char* name;
    uint32_t bit;
};
const AlarmName kAlarms[] = {{"int", kAlarmInt}, {"tgf", kAlarmTgf}, {"ff", kAlarmFf},   {"mf", kAlarmMf},
                             {"pssf", kAlarmPssf}, {"wwf", kAlarmWwf}, {"ds", kAlarmDs}, {"po", kAlarmPo}};

// Least significant byte first: 0x01020304 is stored as 04 03 02 01.
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The inverse of PutLe32, used to read the two header words of a datagram.
uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// The timed thread starts here, before any transport, so After works at once; Stop joins it.
DoorSim::DoorSim() { m_timedThread = std::thread(&DoorSim::TimedLoop, this); }

DoorSim::~DoorSim() { Stop(); }

// Refused after Stop or when a pty already exists. The master is made non-blocking so that
// PtyLoop's reads and WriteToPty's writes never hang.
bool DoorSim::StartPty() {
    if (m_stop || m_master >= 0) return false;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    char name[128] = {0};
    termios t{};
    // The slave's name becomes the path clients open. On failure, both ends are closed so nothing
    // leaks.
    if (ptsname_r(master, name, sizeof name) != 0 || tcgetattr(slave, &t) != 0) {
        close(master);
        close(slave);
        return false;
    }
    cfmakeraw(&t);
    // Raw mode makes the line discipline pass every byte unchanged, with no echo or translation.
    tcsetattr(slave, TCSANOW, &t);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    m_master = master;
    m_slave = slave;
    m_ptyPath = name;
    m_ptyThread = std::thread(&DoorSim::PtyLoop, this);
    return true;
}

// Port 0 lets the kernel choose a free port, which is read back into m_udpPort. Refused after Stop
// or when a socket already exists.
bool DoorSim::StartUdp(int port, const std::string& bindAddress) {
    if (m_stop || m_udpFd >= 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // The range check comes before any socket is made, so a bad port or address leaves nothing to
    // close.
    if (port < 0 || port > 65535 || inet_pton(AF_INET, bindAddress.c_str(), &addr.sin_addr) != 1) return false;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_udpPort = ntohs(addr.sin_port);
    m_udpFd = fd;
    m_udpThread = std::thread(&DoorSim::UdpLoop, this);
    return true;
}

// The exchange makes only the first call do the work. Taking and releasing the mutex before
// notifying means any waiter that checked m_stop under the lock is already waiting, so the wake-up
// cannot be lost. Descriptors are closed only after the joins, so no loop polls a closed one.
void DoorSim::Stop() {
    if (m_stop.exchange(true)) return;
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_cv.notify_all();
    for (std::thread* t : {&m_ptyThread, &m_udpThread, &m_timedThread})
        if (t->joinable()) t->join();
    for (int* fd : {&m_master, &m_slave, &m_udpFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// ---- transports ---------------------------------------------------------------------------------

void DoorSim::PtyLoop() {
    // One reader lives for the whole pty session, so a frame spread over several reads is put back
    // together. skippedSeen remembers how many skipped bytes are already counted.
    RequestReader reader;
    uint64_t skippedSeen = 0;
    uint8_t buf[1024];
    const Link link;
    while (!m_stop) {
        pollfd p{m_master, POLLIN, 0};
        // The 50 ms timeout bounds how long Stop waits for this thread.
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = read(m_master, buf, sizeof buf);
        if (n <= 0) {
            // A real read error pauses 20 ms so the loop does not spin; EAGAIN, EINTR and zero
            // bytes just poll again.
            if (n < 0 && errno != EAGAIN && errno != EINTR) Pause(20);
            continue;
        }
        reader.Feed(buf, static_cast<size_t>(n));
        DoorRequest req;
        while (reader.Next(&req)) {
            CountSkipped(reader, &skippedSeen);
            Handle(req, link);
        }
        CountSkipped(reader, &skippedSeen);
    }
}

// Each datagram is handled on its own: it gets a fresh reader and its own header, and the sender's
// address in link.to is where the answers go.
void DoorSim::UdpLoop() {
    uint8_t buf[2048];
    while (!m_stop) {
        pollfd p{m_udpFd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        Link link;
        link.udp = true;
        socklen_t len = sizeof link.to;
        const ssize_t n =
            recvfrom(m_udpFd, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr*>(&link.to), &len);
        if (n < 0) continue;
        if (static_cast<size_t>(n) <= kHeaderSize) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_counters.shortDatagrams;
            continue;
        }
        // Every request decoded from this datagram carries these two header values.
        const uint32_t physicalType = GetLe32(buf), serviceMode = GetLe32(buf + 4);
        auto handle = [&](DoorRequest& req) {
            req.hasHeader = true;
            req.physicalType = physicalType;
            req.serviceMode = serviceMode;
            Handle(req, link);
        };
        // Only the bytes actually held are decoded. A 3000-byte datagram gives min(3000, 2048) - 8
        // = 2040 frame bytes.
        const size_t frameLen = std::min(static_cast<size_t>(n), sizeof buf) - kHeaderSize;
        // An over-long frame becomes one TOO_LONG request. PrepareAnswer counts it as a bad frame
        // and sends no answer.
        if (static_cast<size_t>(n) - kHeaderSize > kMaxFrame) {
            DoorRequest req = DecodeFrame(buf + kHeaderSize, frameLen);
            req.status = DoorRequest::TOO_LONG;
            handle(req);
            continue;
        }
        RequestReader reader;
        uint64_t skippedSeen = 0;
        reader.Feed(buf + kHeaderSize, frameLen);
        DoorRequest req;
        while (reader.Next(&req)) {
            CountSkipped(reader, &skippedSeen);
            handle(req);
        }
        CountSkipped(reader, &skippedSeen);
        // No later datagram can continue these bytes, so the reader is asked once more, through
        // Flush, for a request from what remains.
        if (reader.Flush(&req)) handle(req);
    }
}

// Counted before the request behind them is answered, so a client that has its answer sees them.
void DoorSim::CountSkipped(const RequestReader& reader, uint64_t* seen) {
    // Adds only the increase since the last call; seen belongs to the reader it was paired with.
    if (reader.SkippedBytes() == *seen) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counters.skippedBytes += reader.SkippedBytes() - *seen;
    *seen = reader.SkippedBytes();
}

// Recording and answer preparation share one lock, so counters and one-shot faults are consumed
// consistently. Deliver has to run after the lock is released, because Pause locks m_mutex itself.
void DoorSim::Handle(const DoorRequest& req, const Link& link) {
    Delivery delivery;
    bool answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Record(req);
        answer = PrepareAnswer(req, link, &delivery);
    }
    // Stamped once the frame has taken effect: a control command sent on seeing the stamp (a passage
    // after an opening) finds the unit already changed by it.
    if (m_frameStamp) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Monotonic nanoseconds: 2 s plus 5 ns gives 2000000005.
        m_frameStamp(req, static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec));
    }
    if (answer) Deliver(link, delivery);
}

// Every request is kept, including bad ones, in arrival order.
void DoorSim::Record(const DoorRequest& req) {
    m_requests.push_back(req);
    if (m_requests.size() > kKeep) m_requests.pop_front();
}

// The caller holds m_mutex. Bad frames and silence return false before any fault is applied. The
// faults then apply in a fixed order: raw reply, oversize, bad check, trailing byte, garbage,
// split. Each one-shot flag is cleared as soon as it is used.
bool DoorSim::PrepareAnswer(const DoorRequest& req, const Link& link, Delivery* out) {
    ++m_counters.framesIn;
    if (req.status == DoorRequest::BAD_CHECK) {
        ++m_counters.badChecks;
        return false;
    }
    if (req.status != DoorRequest::OK) {
        ++m_counters.badFrames;
        return false;
    }
    if (req.poll) ++m_counters.polls;
    // -1 silences forever, and N > 0 silences the next N good requests. Polls were counted above,
    // so silenced polls still show in the counters.
    if (m_silent != 0) {
        if (m_silent > 0) --m_silent;
        ++m_counters.silenced;
        return false;
    }
    std::vector<uint8_t> answer = m_model.Answer(req);
    if (answer.empty()) {
        ++m_counters.unknownCommands;
        return false;
    }
    // Answers of one or two bytes are not treated as framed, so badcheck leaves them untouched.
    bool framed = answer.size() > 2;
    // A raw reply replaces only the answer to a non-poll read, and only once.
    if (!req.poll && req.cmd == kCmdRead && !m_rawReply.empty()) {
        answer.swap(m_rawReply);
        m_rawReply.clear();
        framed = false;  // sent exactly as given
    }
    if (m_oversize) {
        m_oversize = false;
        // Oversize replaces whatever was chosen before it, including a raw reply.
        answer = EncodeReply(req.cmd, std::vector<uint8_t>(kOversize - 5, 0x80));
        framed = true;
    }
    // Each bad check spends one count and flips the low bit of the second-to-last byte.
    if (framed && m_badCheck > 0) {
        --m_badCheck;
        answer[answer.size() - 2] ^= 0x01;
    }
    if (m_trailing) {
        m_trailing = false;
        answer.push_back(0x00);
    }
    if (m_garbage > 0) {
        std::vector<uint8_t> junk;
        for (int i = 0; i < m_garbage; ++i) {
            // A linear congruential step whose state persists between faults, so successive
            // garbage differs. Masking with 0x7F keeps every junk byte below 0x80.
            m_rand = m_rand * 1103515245u + 12345u;
            junk.push_back(static_cast<uint8_t>((m_rand >> 16) & 0x7F));
        }
        m_garbage = 0;
        // Junk bytes go in front of the answer.
        answer.insert(answer.begin(), junk.begin(), junk.end());
    }
    if (m_split && answer.size() > 1) {
        m_split = false;
        // Three pieces; a two-byte answer can only go out in two.
        const size_t n = answer.size();
        // Worked cuts: n=9 gives 0,3,6,9, so three pieces of 3. n=2 gives 0,1,1,2, so the empty
        // middle piece is skipped and two pieces go out. n=4 gives pieces of 1, 1 and 2.
        const size_t first = std::max<size_t>(1, n / 3);
        const size_t cuts[] = {0, first, std::max(first, 2 * n / 3), n};
        for (int i = 0; i < 3; ++i)
            if (cuts[i + 1] > cuts[i])
                out->pieces.emplace_back(answer.begin() + static_cast<long>(cuts[i]),
                                         answer.begin() + static_cast<long>(cuts[i + 1]));
    } else {
        out->pieces.push_back(answer);
    }
    // The delay is not cleared, so it applies to every answer until it is changed.
    out->delayMs = m_delayMs;
    SentAnswer sent;
    // The record keeps the full answer, junk included, and how many pieces it went out in.
    sent.bytes = answer;
    sent.pieces = static_cast<int>(out->pieces.size());
    sent.udp = link.udp;
    m_answers.push_back(sent);
    if (m_answers.size() > kKeep) m_answers.pop_front();
    ++m_counters.answersOut;
    return true;
}

// Delivery stops at the first interrupted pause or failed piece.
void DoorSim::Deliver(const Link& link, const Delivery& delivery) {
    if (delivery.delayMs > 0 && !Pause(delivery.delayMs)) return;
    for (size_t i = 0; i < delivery.pieces.size(); ++i) {
        if (i > 0 && !Pause(kSplitPauseMs)) return;
        if (!SendPiece(link, delivery.pieces[i])) return;
    }
}

// Over UDP, each piece becomes its own datagram with an all-zero header, sent back to the
// requester. Success means the whole datagram was sent.
bool DoorSim::SendPiece(const Link& link, const std::vector<uint8_t>& piece) {
    if (link.udp) {
        std::vector<uint8_t> datagram(kHeaderSize, 0);
        PutLe32(&datagram[0], 0);  // the simulator's own physical type
        PutLe32(&datagram[4], 0);  // and service mode
        datagram.insert(datagram.end(), piece.begin(), piece.end());
        return sendto(m_udpFd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&link.to),
                      sizeof link.to) == static_cast<ssize_t>(datagram.size());
    }
    return WriteToPty(m_master, piece.data(), piece.size(), m_stop, kWriteGiveUpMs);
}

// Retries partial writes. When the pty is full (EAGAIN), it waits for POLLOUT in slices of at most
// 50 ms until giveUpMs has passed. It returns true only when every byte was written; stop or
// another error ends it early.
bool WriteToPty(int fd, const uint8_t* data, size_t size, const std::atomic<bool>& stop, int giveUpMs) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(giveUpMs);
    size_t done = 0;
    while (done < size && !stop) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(std::min<int64_t>(50, left.count())));
    }
    return done == size;
}

// True when the full time passed, false when Stop woke it. The caller must not hold m_mutex.
bool DoorSim::Pause(int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stop.load(); });
}

// ---- timed moves --------------------------------------------------------------------------------

void DoorSim::After(int ms, std::function<void()> action) {
    // The caller must hold m_mutex, as Command does, because m_timed is guarded by it. The notify
    // makes TimedLoop look again for the earliest action.
    m_timed.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), std::move(action)});
    m_cv.notify_all();
}

// Holds m_mutex except while waiting, so actions run under the lock and must not take m_mutex
// themselves. Actions still pending at Stop never run.
void DoorSim::TimedLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (m_timed.empty()) {
            m_cv.wait(lock, [&] { return m_stop || !m_timed.empty(); });
            continue;
        }
        auto first = std::min_element(m_timed.begin(), m_timed.end(),
                                      [](const Timed& a, const Timed& b) { return a.at < b.at; });
        // Waiting releases the lock and may change m_timed, which would invalidate first. That is
        // why each wake-up searches again.
        const std::chrono::steady_clock::time_point at = first->at;  // the list may grow while waiting
        if (std::chrono::steady_clock::now() < at) {
            m_cv.wait_until(lock, at);
            continue;
        }
        std::function<void()> action = std::move(first->action);
        m_timed.erase(first);
        // The action runs after its entry is erased, so it may schedule further actions through
        // After.
        action();
    }
}

// ---- observations -------------------------------------------------------------------------------

std::vector<DoorRequest> DoorSim::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<DoorRequest>(m_requests.begin(), m_requests.end());
}

// Clears the answers along with the requests; the counters are left as they are.
void DoorSim::ClearRequests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
    m_answers.clear();
}

std::vector<SentAnswer> DoorSim::Answers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<SentAnswer>(m_answers.begin(), m_answers.end());
}

DoorCounters DoorSim::Counters() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}

uint32_t DoorSim::Register(int r) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.Register(r);
}

bool DoorSim::Changed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.Changed();
}

std::vector<uint8_t> DoorSim::ParameterBlock() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.ParameterBlock();
}

int DoorSim::TestSetting() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.TestSetting();
}

int DoorSim::PassesRunning() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_passesRunning;
}

// Called from Command with m_mutex held. Registers whose size is not positive are skipped, and
// each value is padded to two hex digits per byte, so a 2-byte register holding 0x1F shows as
// 001F.
std::string DoorSim::StateText() const {
    std::ostringstream s;
    char v[16];
    s << "OK";
    for (int r = 0; r < kRegisterCount; ++r) {
        const int size = RegisterSize(r);
        if (size <= 0) continue;
        snprintf(v, sizeof v, "%0*X", size * 2, m_model.Register(r));
        s << " r" << r << "=" << v;
    }
    const uint8_t* ver = m_model.Version();
    snprintf(v, sizeof v, "%02X%02X%02X", ver[0], ver[1], ver[2]);
    s << " changed=" << (m_model.Changed() ? 1 : 0) << " version=" << v;
    snprintf(v, sizeof v, "%06X", m_model.Sensors());
    s << " sensors=" << v << " test=" << m_model.TestSetting() << " block=" << m_model.ParameterBlock().size()
      << " passes=" << m_passesRunning;
    return s.str();
}

// Shows the last n requests, oldest first, with n clamped to the number kept. For 2 of 5, i=3 gets
// ": " and i=4 gets " | ". An n of 0 gives just "OK 0 of 5".
std::string DoorSim::FramesText(size_t n) const {
    std::ostringstream s;
    const size_t shown = std::min(n, m_requests.size());
    s << "OK " << shown << " of " << m_requests.size();
    for (size_t i = m_requests.size() - shown; i < m_requests.size(); ++i) {
        const DoorRequest& r = m_requests[i];
        s << (i + shown == m_requests.size() ? ": " : " | ");
        if (r.hasHeader) s << "udp=" << r.physicalType << "/" << r.serviceMode << " ";
        s << StatusName(r.status) << " " << readerd::ToHex(r.raw);
    }
    return s.str();
}

// Reads m_counters without locking, so the caller must hold m_mutex.
std::string DoorSim::CountersText() const {
    const DoorCounters& c = m_counters;
    std::ostringstream s;
    s << "OK in=" << c.framesIn << " polls=" << c.polls << " out=" << c.answersOut << " badcheck=" << c.badChecks
      << " badframe=" << c.badFrames << " unknown=" << c.unknownCommands << " silenced=" << c.silenced
      << " shortdgram=" << c.shortDatagrams << " skipped=" << c.skippedBytes;
    return s.str();
}

// ---- control commands ---------------------------------------------------------------------------

std::string DoorSim::Command(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    if (w.empty()) return "ERR empty command";
    const std::string& cmd = w[0];
    long v = 0;
    uint32_t hex = 0;
    bool on = false;
    Side side = ENTRY;

    // The whole command runs under one lock, so its model changes and the timed actions it
    // schedules are seen together.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (cmd == "pass" || cmd == "walkin") {
        const std::string usage = cmd == "pass" ? "ERR usage: pass entry|exit [dwell=MS] [order=flags-first|count-first]"
                                                : "ERR usage: walkin entry|exit [dwell=MS]";
        if (w.size() < 2 || !ParseSide(w[1], &side)) return usage;
        int dwellMs = kDefaultDwellMs;
        bool countFirst = false;
        for (size_t i = 2; i < w.size(); ++i) {
            if (TakeDwell(w[i], &dwellMs)) continue;
            if (cmd == "pass" && (w[i] == "order=flags-first" || w[i] == "order=count-first")) {
                countFirst = w[i] == "order=count-first";
                continue;
            }
            return usage;
        }
        const uint32_t dir = DoorModel::DirFlag(side);
        // passesRunning counts each pass until its timed action ends it; the refusal below undoes
        // the increment.
        ++m_passesRunning;
        if (cmd == "walkin") {
            // walkin sets kAlarmInt and never clears it, and it uses no authorisation.
            m_model.SetBits(kRegAlarm, kAlarmInt, true);
            m_model.SetBits(kRegAisle, dir, true);
            After(dwellMs, [this, dir] {
                m_model.SetBits(kRegAisle, dir, false);
                --m_passesRunning;
            });
            return "OK walkin " + w[1];
        }
        // Flags-first passes still running have reserved authorisations they have not yet taken.
        // With a count of 2 and one such pass running, one more pass is allowed and the next is
        // refused.
        if (m_model.Authorisations(side) - m_flagsFirstPending[side] <= 0) {
            --m_passesRunning;
            return "ERR no authorisation for " + w[1];
        }
        m_model.SetBits(kRegAisle, dir, true);
        // count-first takes the authorisation now; flags-first takes it when the dwell ends.
        if (countFirst) {
            m_model.SetAuthorisations(side, m_model.Authorisations(side) - 1);
        } else {
            ++m_flagsFirstPending[side];
        }
        After(dwellMs, [this, side, dir, countFirst] {
            m_model.SetBits(kRegAisle, dir, false);
            if (!countFirst) {
                --m_flagsFirstPending[side];
                m_model.SetAuthorisations(side, m_model.Authorisations(side) - 1);
            }
            --m_passesRunning;
        });
        return "OK pass " + w[1];
    }
    if (cmd == "count") {
        // The upper bound is kMaxAuthorisations, which the usage text gives as 15.
        if (w.size() != 3 || !ParseSide(w[1], &side) || !ParseNumber(w[2], &v) || v < 0 || v > kMaxAuthorisations)
            return "ERR usage: count entry|exit N (0 to 15)";
        m_model.SetAuthorisations(side, static_cast<int>(v));
        return "OK count " + w[1] + " " + std::to_string(v);
    }
    if (cmd == "alarm") {
        const AlarmName* alarm = nullptr;
        for (const AlarmName& a : kAlarms)
            if (w.size() == 3 && w[1] == a.name) alarm = &a;
        if (alarm == nullptr || !ParseOnOff(w[2], &on))
            return "ERR usage: alarm int|tgf|ff|mf|pssf|wwf|ds|po on|off";
        m_model.SetBits(kRegAlarm, alarm->bit, on);
        return "OK alarm " + w[1] + " " + w[2];
    }
    if (cmd == "jam" || cmd == "wwa" || cmd == "emergency") {
        if (w.size() != 2 || !ParseOnOff(w[1], &on)) return "ERR usage: " + cmd + " on|off";
        // wwa sets or clears its two aisle bits together.
        if (cmd == "jam") m_model.SetBits(kRegAlarm, kAlarmMf, on);
        else if (cmd == "wwa") m_model.SetBits(kRegAisle, kAisleWwa | kAisleDirA, on);
        else m_model.SetBits(kRegGeneral, kGeneralEm, on);
        return "OK " + cmd + " " + w[1];
    }
    if (cmd == "reg") {
        // SetRegister decides whether the register number and the size of the value are
        // acceptable.
        if (w.size() != 3 || !ParseNumber(w[1], &v) || !ParseHexNumber(w[2], &hex) ||
            !m_model.SetRegister(static_cast<int>(v), hex))
            return "ERR usage: reg N HEX (a register with a value, 0 to 12, and a value of its size)";
        return "OK reg " + w[1];
    }
    if (cmd == "touch") {
        m_model.Touch();
        return "OK touch";
    }
    if (cmd == "rawreply") {
        std::string text;
        // The words are joined, so hex given with spaces is accepted.
        for (size_t i = 1; i < w.size(); ++i) text += w[i];
        std::vector<uint8_t> bytes;
        if (!readerd::ParseHex(text, &bytes) || bytes.empty()) return "ERR usage: rawreply HEX";
        m_rawReply = bytes;
        return "OK rawreply " + std::to_string(bytes.size());
    }
    if (cmd == "sensors") {
        if (w.size() != 2 || !ParseHexNumber(w[1], &hex) || hex > 0xFFFFFF) return "ERR usage: sensors HEX (24 bits)";
        m_model.SetSensors(hex);
        return "OK sensors";
    }
    if (cmd == "version") {
        long b[3];
        // The word count is checked inside the loop, so a wrong count fails on the first pass.
        for (int i = 0; i < 3; ++i)
            if (w.size() != 4 || !ParseNumber(w[i + 1], &b[i]) || b[i] < 0 || b[i] > 255)
                return "ERR usage: version A B C (bytes)";
        m_model.SetVersion(static_cast<uint8_t>(b[0]), static_cast<uint8_t>(b[1]), static_cast<uint8_t>(b[2]));
        return "OK version";
    }
    if (cmd == "silent") {
        if (w.size() != 2) return "ERR usage: silent on|off|N";
        // -1 is never counted down by PrepareAnswer, so "on" lasts until "off".
        if (w[1] == "on") m_silent = -1;
        else if (w[1] == "off") m_silent = 0;
        else if (ParseNumber(w[1], &v) && v >= 0 && v <= 1000000) m_silent = static_cast<int>(v);
        else return "ERR usage: silent on|off|N";
        return "OK silent " + w[1];
    }
    if (cmd == "badcheck" || cmd == "garbage" || cmd == "delay") {
        // badcheck alone means 1, while garbage and delay need a value from 0 to 60000. The
        // conditional below picks which member to assign.
        v = 1;
        const bool needsValue = cmd != "badcheck";
        if (w.size() > 2 || (needsValue && w.size() != 2) ||
            (w.size() == 2 && (!ParseNumber(w[1], &v) || v < 0 || v > 60000)))
            return "ERR usage: " + cmd + (needsValue ? (cmd == "delay" ? " MS" : " N") : " [N]");
        (cmd == "badcheck" ? m_badCheck : cmd == "garbage" ? m_garbage : m_delayMs) = static_cast<int>(v);
        return "OK " + cmd + " " + std::to_string(v);
    }
    if (cmd == "split" || cmd == "trailing" || cmd == "oversize") {
        if (w.size() != 1) return "ERR usage: " + cmd;
        (cmd == "split" ? m_split : cmd == "trailing" ? m_trailing : m_oversize) = true;
        return "OK " + cmd;
    }
    if (cmd == "state") return StateText();
    if (cmd == "frames") {
        v = 10;
        // Without N, the last 10 frames are shown.
        if (w.size() > 2 || (w.size() == 2 && (!ParseNumber(w[1], &v) || v < 0))) return "ERR usage: frames [N]";
        return FramesText(static_cast<size_t>(v));
    }
    if (cmd == "counters") return CountersText();
    return "ERR unknown command " + cmd;
}

}  // namespace doord
