/*
 * Simulates a Modbus RTU slave with 16 coils and 16 discrete inputs, served over a pty. StartPty
 * opens the pty and starts a thread running PtyLoop, which reads bytes from the master side.
 * ModbusCutter splits those bytes into requests by the length their function code gives. Handle
 * checks each request's CRC, address, silence and fault settings, Serve applies it to the coil and
 * input state, and ApplyFault may distort the answer before WriteToPty sends it. Command and the
 * accessors read and change the same state under m_mutex, and Stop joins the thread before it
 * closes the descriptors.
 */
#include "DoorModbus.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "DoorSim.h"
#include "Platform.h"
#include "SimFrame.h"  // hexadecimal text helpers of the simulators

namespace doord {

namespace {

// Keep drops the oldest entry once a deque grows past this, so each record list holds at most
// 10000 items.
const size_t kKeep = 10000;
const int kQuietMs = 50;          // an incomplete request is dropped after this much quiet
const int kWriteGiveUpMs = 2000;  // a pty nobody reads from
const uint8_t kSlave = 0x01;
// Bounds first + quantity for functions 02 and 0F, which matches the 16 bits of m_coils and
// m_inputs.
const int kPoints = 16;  // coils and inputs

template <class T>
void Keep(std::deque<T>* list, const T& item) {
    list->push_back(item);
    if (list->size() > kKeep) list->pop_front();
}

// Reads a big-endian 16-bit field at offset at; callers pass offsets 2 and 4, which fit because
// every cut request is at least 8 bytes.
uint16_t Be16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

// Appends the CRC low byte first, as RTU frames carry it: a CRC of 0x1234 goes out as 34 12.
void PutCrc(std::vector<uint8_t>* frame) {
    const uint16_t crc = ModbusCrc(frame->data(), frame->size());
    frame->push_back(static_cast<uint8_t>(crc & 0xFF));
    frame->push_back(static_cast<uint8_t>(crc >> 8));
}

// An absent word leaves the caller's default and succeeds; a non-number, a value outside
// 1..1000000 or any word after the count fails. For example, "silent 5" gives 5, and "silent 5 x"
// fails.
bool ParseCount(const std::vector<std::string>& w, size_t at, int* count) {
    if (w.size() <= at) return true;  // default stays
    char* end = nullptr;
    const long v = strtol(w[at].c_str(), &end, 10);
    if (end == w[at].c_str() || *end != '\0' || v < 1 || v > 1000000) return false;
    *count = static_cast<int>(v);
    return w.size() == at + 1;
}

// Accepts an optional 0x prefix and at most 8 hex digits, so the value fits in 32 bits before it
// is checked against max. "0x" alone keeps its 'x' as a digit and fails.
bool ParseHexValue(const std::string& s, uint32_t max, uint32_t* out) {
    const bool prefix = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const std::string digits = prefix ? s.substr(2) : s;
    if (digits.empty() || digits.size() > 8) return false;
    for (char c : digits)
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
    const unsigned long v = strtoul(digits.c_str(), nullptr, 16);
    if (v > max) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

// Reflected polynomial 0xA001, start value 0xFFFF and no final XOR, computed one bit at a time.
uint16_t ModbusCrc(const uint8_t* data, size_t n) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// Functions 1 to 6 have a fixed 8 bytes: address, function, two 16-bit fields and the CRC. For
// 0x0F and 0x10, byte 6 holds the data byte count, so the length is 7 header bytes plus the count
// plus 2 CRC bytes; a count of 2 gives 11.
int ModbusRequestLength(const uint8_t* data, size_t n) {
    if (n < 2) return 0;
    switch (data[1]) {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x06:
            return 8;
        case 0x0F:
        case 0x10:
            return n < 7 ? 0 : 9 + data[6];
        default:
            return -1;
    }
}

// ---- cutting ------------------------------------------------------------------------------------

void ModbusCutter::Feed(const uint8_t* data, size_t n) { m_buf.insert(m_buf.end(), data, data + n); }

// Because the function code is the second byte, dropping one byte at a time lets the cutter slide
// past garbage until a known code lines up. For example, 01 07 loses the 01, and then the byte
// after the 07 is tested.
bool ModbusCutter::Next(std::vector<uint8_t>* out) {
    for (;;) {
        const int len = ModbusRequestLength(m_buf.data(), m_buf.size());
        if (len < 0) {  // no known function starts here
            m_buf.erase(m_buf.begin());
            ++m_skipped;
            continue;
        }
        // Zero means fewer than 2 bytes, or fewer than 7 for 0x0F or 0x10; the bytes stay buffered
        // for the next Feed.
        if (len == 0 || m_buf.size() < static_cast<size_t>(len)) return false;
        out->assign(m_buf.begin(), m_buf.begin() + len);
        m_buf.erase(m_buf.begin(), m_buf.begin() + len);
        return true;
    }
}

// Returns the number of discarded bytes; PtyLoop counts the drop as one broken request rather than
// adding this byte count.
size_t ModbusCutter::Drop() {
    const size_t n = m_buf.size();
    m_buf.clear();
    return n;
}

// ---- the slave ----------------------------------------------------------------------------------

ModbusSim::ModbusSim(bool standardBroadcast) : m_standardBroadcast(standardBroadcast) {}

// Stopping here joins the thread before the members it uses are destroyed.
ModbusSim::~ModbusSim() { Stop(); }

// Refuses after Stop, because m_stop stays set, and refuses a second start while a master is open.
bool ModbusSim::StartPty() {
    if (m_stop || m_master >= 0) return false;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    char name[128] = {0};
    termios t{};
    if (ptsname_r(master, name, sizeof name) != 0 || tcgetattr(slave, &t) != 0) {
        close(master);
        close(slave);
        return false;
    }
    // Raw mode on the slave side, so bytes pass through without any line-discipline translation or
    // echo.
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    // The master is non-blocking, so a read after poll returns what is there instead of waiting.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    m_master = master;
    m_slave = slave;
    m_ptyPath = name;
    // The thread starts only after the descriptors and path are stored, because PtyLoop uses
    // m_master from its first poll.
    m_thread = std::thread(&ModbusSim::PtyLoop, this);
    return true;
}

void ModbusSim::Stop() {
    // Only the first call goes on. The join comes before the closes, so the loop never polls a
    // closed descriptor.
    if (m_stop.exchange(true)) return;
    if (m_thread.joinable()) m_thread.join();
    for (int* fd : {&m_master, &m_slave}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void ModbusSim::PtyLoop() {
    ModbusCutter cutter;
    uint64_t skippedSeen = 0;
    uint8_t buf[512];
    // The quiet since the last input, by the clock (a poll that runs over counts for what it took).
    auto lastInput = std::chrono::steady_clock::now();
    while (!m_stop) {
        pollfd p{m_master, POLLIN, 0};
        // The 10 ms timeout makes the loop check m_stop and the quiet timer at least that often,
        // even on a silent line.
        const int ready = poll(&p, 1, 10);
        ssize_t n = 0;
        if (ready > 0) {
            // m_taking is set before the read, so Quiet, which polls the line first, sees the
            // bytes either as unread or as being taken.
            m_taking = true;
            n = read(m_master, buf, sizeof buf);
        }
        if (n <= 0) {
            // Nothing new was read, so work is pending only if a partial request sits in the
            // cutter.
            m_taking = cutter.Pending() > 0;
            // For errors other than EAGAIN and EINTR, the loop sleeps 20 ms so a lasting error
            // does not spin the loop.
            if (n < 0 && errno != EAGAIN && errno != EINTR) usleep(20000);
            // A partial request older than 50 ms is dropped and counted as broken. For example, 01
            // 0F 00 00 followed by silence is gone after 50 ms.
            if (std::chrono::steady_clock::now() - lastInput >= std::chrono::milliseconds(kQuietMs) &&
                cutter.Pending() > 0) {
                cutter.Drop();
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_counters.broken;
                m_taking = false;
            }
            continue;
        }
        // The quiet timer restarts only on actual data, not on every poll.
        lastInput = std::chrono::steady_clock::now();
        cutter.Feed(buf, static_cast<size_t>(n));
        std::vector<uint8_t> req;
        // One read can hold several requests; they are handled in order, each answer written
        // before the next request is handled.
        while (cutter.Next(&req)) {
            std::vector<uint8_t> answer;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // SkippedBytes is cumulative, so only the growth since the last look is added to
                // the counter.
                m_counters.skipped += cutter.SkippedBytes() - skippedSeen;
                skippedSeen = cutter.SkippedBytes();
                answer = Handle(req);
            }
            // The write happens outside the lock, so a pty nobody reads blocks only this thread
            // for up to kWriteGiveUpMs, and Command and the accessors still run.
            WriteToPty(m_master, answer.data(), answer.size(), m_stop, kWriteGiveUpMs);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_counters.skipped += cutter.SkippedBytes() - skippedSeen;
        skippedSeen = cutter.SkippedBytes();
        // Clears m_taking once every complete request has been answered, unless a partial one
        // remains.
        m_taking = cutter.Pending() > 0;
    }
}

bool ModbusSim::Quiet() const {
    // The line first: bytes the loop reads after this look have set m_taking before their read.
    pollfd p{m_master, POLLIN, 0};
    // Unread bytes on the master mean the board is not quiet, whatever m_taking says.
    if (m_master >= 0 && poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) return false;
    return !m_taking;
}

std::vector<uint8_t> ModbusSim::Handle(const std::vector<uint8_t>& request) {
    ModbusRequest rec;
    rec.raw = request;
    rec.timeMs = platform::MonotonicMs();
    // A request needs at least 4 bytes to have a CRC, which is compared low byte first.
    rec.crcOk = request.size() >= 4 &&
                ModbusCrc(request.data(), request.size() - 2) == (request[request.size() - 2] | request[request.size() - 1] << 8);
    // Every request is recorded and counted, including those with a bad CRC or another slave's
    // address.
    Keep(&m_requests, rec);
    ++m_counters.requests;
    if (!rec.crcOk) {
        ++m_counters.badCrc;
        return {};
    }
    const uint8_t address = request[0];
    // The address check comes before silence, so only requests meant for this slave or broadcast
    // are counted as silenced.
    if (address != kSlave && address != 0) {
        ++m_counters.otherAddress;
        return {};
    }
    if (m_silent != 0) {
        // A negative m_silent (-1) is never counted down, so it silences until "silent off" or
        // "normal".
        if (m_silent > 0) --m_silent;
        ++m_counters.silenced;
        return {};
    }
    if (address == 0) ++m_counters.broadcasts;
    // An exception fault skips Serve, so the request is not applied. On a broadcast it applies
    // only in echo mode. Each use counts m_faultCount down; "exception 2" fails the next two
    // requests.
    if (m_fault == EXCEPTION && (address == kSlave || !m_standardBroadcast)) {
        if (--m_faultCount <= 0) m_fault = NONE;
        ++m_counters.answered;
        return Exception(kSlave, request[1], 0x02);
    }
    // Serve runs for broadcasts too, so broadcast writes are applied even when no answer goes out.
    std::vector<uint8_t> answer = Serve(request, kSlave);
    // A broadcast gets an answer only in echo mode and only for function 06.
    if (address == 0 && (m_standardBroadcast || request[1] != 0x06)) answer.clear();
    if (answer.empty()) return answer;
    // The answer is counted before ApplyFault distorts it.
    ++m_counters.answered;
    return ApplyFault(answer);
}

std::vector<uint8_t> ModbusSim::Exception(uint8_t address, uint8_t function, uint8_t code) {
    std::vector<uint8_t> answer = {address, static_cast<uint8_t>(function | 0x80), code};
    PutCrc(&answer);
    ++m_counters.exceptions;
    return answer;
}

std::vector<uint8_t> ModbusSim::Serve(const std::vector<uint8_t>& req, uint8_t answerAddress) {
    const uint8_t function = req[1];
    switch (function) {
        case 0x02: {
            const uint16_t first = Be16(req, 2), quantity = Be16(req, 4);
            // The sum is computed in int, so a large first cannot wrap past the bound.
            if (quantity < 1 || first + quantity > kPoints) return Exception(answerAddress, function, 0x02);
            // With first 4 and quantity 8, the mask is 0xFF, so inputs 4..11 land in one byte with
            // input 4 in bit 0.
            const uint16_t bits = static_cast<uint16_t>((m_inputs >> first) & ((1u << quantity) - 1));
            std::vector<uint8_t> answer = {answerAddress, function, static_cast<uint8_t>((quantity + 7) / 8)};
            for (int i = 0; i < (quantity + 7) / 8; ++i) answer.push_back(static_cast<uint8_t>(bits >> (8 * i)));
            PutCrc(&answer);
            return answer;
        }
        case 0x0F: {
            const uint16_t first = Be16(req, 2), quantity = Be16(req, 4);
            if (quantity < 1 || first + quantity > kPoints) return Exception(answerAddress, function, 0x02);
            // The byte count must be exactly ceil(quantity/8). This also keeps req[7 + i/8] inside
            // the data, since the cutter sized the frame from that same byte.
            if (req[6] != (quantity + 7) / 8) return Exception(answerAddress, function, 0x03);
            uint16_t coils = m_coils;
            for (int i = 0; i < quantity; ++i) {
                const bool on = (req[7 + i / 8] >> (i % 8)) & 1;
                const uint16_t bit = static_cast<uint16_t>(1u << (first + i));
                coils = on ? static_cast<uint16_t>(coils | bit) : static_cast<uint16_t>(coils & ~bit);
            }
            WriteCoils(coils);
            // The answer echoes address, function, first and quantity, with the address replaced
            // by answerAddress.
            std::vector<uint8_t> answer(req.begin(), req.begin() + 6);
            answer[0] = answerAddress;
            PutCrc(&answer);
            return answer;
        }
        case 0x06: {
            // Only register 0 is stored; writes to other registers are echoed and otherwise
            // ignored. Writing 1 there counts as an initialisation.
            if (Be16(req, 2) == 0) {
                m_register0 = Be16(req, 4);
                if (m_register0 == 1) ++m_inits;
            }
            std::vector<uint8_t> answer(req.begin(), req.end() - 2);
            PutCrc(&answer);
            return answer;  // the echo, the request's own address included
        }
        default:
            // Functions 01, 03, 04, 05 and 10 are framed by the cutter but still end here.
            return Exception(answerAddress, function, 0x01);
    }
}

void ModbusSim::WriteCoils(uint16_t coils) {
    const uint64_t now = platform::MonotonicMs();
    // A pulse is recorded only when bit 0 changes, while every write is recorded, even one that
    // changes nothing.
    if ((coils & 1) != (m_coils & 1)) Keep(&m_pulses, CoilPulse{now, (coils & 1) != 0});
    m_coils = coils;
    Keep(&m_writes, CoilWrite{now, coils});
}

std::vector<uint8_t> ModbusSim::ApplyFault(std::vector<uint8_t> answer) {
    // EXCEPTION was already dealt with in Handle, so such answers pass through unchanged.
    if (m_fault == NONE || m_fault == EXCEPTION) return answer;
    const Fault fault = m_fault;
    if (--m_faultCount <= 0) m_fault = NONE;
    switch (fault) {
        case FUNCTION:
        case ADDRESS:
            // The CRC is recomputed after the byte is replaced, so the replaced byte is the only
            // thing wrong with the frame.
            answer[fault == FUNCTION ? 1 : 0] = m_faultValue;
            answer.resize(answer.size() - 2);
            PutCrc(&answer);
            break;
        case BAD_CRC:
            // Flips bits in the last byte, which is the CRC high byte.
            answer.back() ^= 0x5A;
            break;
        case SHORT:
            // A 0F answer of 8 bytes loses its CRC, while a 3-byte exception answer is left whole.
            answer.resize(std::min<size_t>(answer.size(), 6));
            break;
        default:
            break;
    }
    return answer;
}

// ---- control ------------------------------------------------------------------------------------

std::string ModbusSim::Command(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    if (w.empty()) return "ERR empty command";
    const std::string& cmd = w[0];
    uint32_t value = 0;
    int count = 1;
    char text[160];

    // The lock is held for the whole command, including ListText, so a command never interleaves
    // with a request being handled.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (cmd == "inputs") {
        if (w.size() != 2 || !ParseHexValue(w[1], 0xFFFF, &value)) return "ERR usage: inputs HEX";
        m_inputs = static_cast<uint16_t>(value);
        return "OK";
    }
    if (cmd == "broadcast") {
        if (w.size() != 2 || (w[1] != "echo" && w[1] != "standard")) return "ERR usage: broadcast echo|standard";
        m_standardBroadcast = w[1] == "standard";
        return "OK";
    }
    if (cmd == "silent") {
        // "silent" alone, or "silent on", silences until switched off.
        if (w.size() == 1 || (w.size() == 2 && w[1] == "on")) {
            m_silent = -1;
        } else if (w.size() == 2 && w[1] == "off") {
            m_silent = 0;
        } else if (ParseCount(w, 1, &count)) {
            m_silent = count;
        } else {
            return "ERR usage: silent [on|off|N]";
        }
        return "OK";
    }
    if (cmd == "exception" || cmd == "badcrc" || cmd == "short") {
        // The count defaults to 1 when absent.
        if (!ParseCount(w, 1, &count)) return "ERR usage: " + cmd + " [N]";
        m_fault = cmd == "exception" ? EXCEPTION : cmd == "badcrc" ? BAD_CRC : SHORT;
        m_faultCount = count;
        return "OK";
    }
    if (cmd == "fc" || cmd == "addr") {
        if (w.size() < 2 || !ParseHexValue(w[1], 0xFF, &value) || !ParseCount(w, 2, &count))
            return "ERR usage: " + cmd + " HEX [N]";
        m_fault = cmd == "fc" ? FUNCTION : ADDRESS;
        m_faultValue = static_cast<uint8_t>(value);
        m_faultCount = count;
        return "OK";
    }
    // Clears the faults and silence only; inputs, coils, broadcast mode, records and counters are
    // left as they are.
    if (cmd == "normal") {
        m_fault = NONE;
        m_faultCount = 0;
        m_silent = 0;
        return "OK";
    }
    if (cmd == "state") {
        snprintf(text, sizeof text, "OK coils=%04X inputs=%04X inits=%d broadcast=%s", m_coils, m_inputs, m_inits,
                 m_standardBroadcast ? "standard" : "echo");
        return text;
    }
    if (cmd == "writes" || cmd == "pulses" || cmd == "frames") {
        // The list commands default to the last 10 entries.
        count = 10;
        if (!ParseCount(w, 1, &count)) return "ERR usage: " + cmd + " [N]";
        return ListText(cmd, static_cast<size_t>(count));
    }
    if (cmd == "counters") {
        const ModbusCounters& c = m_counters;
        snprintf(text, sizeof text,
                 "OK in=%llu answered=%llu badcrc=%llu silenced=%llu broadcasts=%llu otheraddr=%llu "
                 "exceptions=%llu skipped=%llu broken=%llu",
                 static_cast<unsigned long long>(c.requests), static_cast<unsigned long long>(c.answered),
                 static_cast<unsigned long long>(c.badCrc), static_cast<unsigned long long>(c.silenced),
                 static_cast<unsigned long long>(c.broadcasts), static_cast<unsigned long long>(c.otherAddress),
                 static_cast<unsigned long long>(c.exceptions), static_cast<unsigned long long>(c.skipped),
                 static_cast<unsigned long long>(c.broken));
        return text;
    }
    return "ERR unknown command " + cmd;
}

// Runs under the lock.
std::string ModbusSim::ListText(const std::string& what, size_t n) const {
    std::vector<std::string> items;
    char text[64];
    if (what == "writes") {
        for (const CoilWrite& c : m_writes) {
            snprintf(text, sizeof text, "%llu=%04X", static_cast<unsigned long long>(c.timeMs), c.coils);
            items.push_back(text);
        }
    } else if (what == "pulses") {
        for (const CoilPulse& p : m_pulses) {
            snprintf(text, sizeof text, "%s@%llu", p.on ? "on" : "off", static_cast<unsigned long long>(p.timeMs));
            items.push_back(text);
        }
    } else {
        for (const ModbusRequest& r : m_requests) items.push_back((r.crcOk ? "ok " : "badcrc ") + readerd::ToHex(r.raw));
    }
    // For 25 items and n = 10, from is 15 and the text starts "OK 10 of 25: ". Any value of what
    // other than writes or pulses lists the requests.
    const size_t from = items.size() > n ? items.size() - n : 0;
    std::string out = "OK " + std::to_string(items.size() - from) + " of " + std::to_string(items.size()) + ":";
    for (size_t i = from; i < items.size(); ++i) out += (i == from ? " " : " | ") + items[i];
    return out;
}

std::vector<ModbusRequest> ModbusSim::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copies the deque under the lock, so the caller gets a snapshot that the thread can no longer
    // change.
    return std::vector<ModbusRequest>(m_requests.begin(), m_requests.end());
}

std::vector<CoilWrite> ModbusSim::CoilWrites() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<CoilWrite>(m_writes.begin(), m_writes.end());
}

std::vector<CoilPulse> ModbusSim::Pulses() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<CoilPulse>(m_pulses.begin(), m_pulses.end());
}

// Clears only the records; counters, coils and the init count are kept.
void ModbusSim::ClearRecords() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
    m_writes.clear();
    m_pulses.clear();
}

uint16_t ModbusSim::Coils() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_coils;
}

int ModbusSim::Inits() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inits;
}

ModbusCounters ModbusSim::Counters() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}

}  // namespace doord
