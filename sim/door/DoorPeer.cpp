/*
 * Acts as a UDP counterpart on the door's network. Send prefixes each request frame with an 8-byte
 * little-endian header (physical type, service mode) and sends it from a socket bound to the
 * --from address to a --peer target. The same socket broadcasts 128-byte announcements, and an
 * optional second socket listens for them on the discovery port. Start binds and launches the
 * single Loop thread, which polls both sockets every 5 ms, keeps received answers and
 * announcements in bounded deques, and fires timed auto-polls and announcements. Command serves
 * control lines, and m_mutex guards the settings and lists that Command and Loop share. Listen
 * must precede Start.
 */
#include "DoorPeer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "DoorFrame.h"
#include "Platform.h"
#include "SimFrame.h"

namespace doord {

namespace {

// Each of the answer and announcement lists keeps at most this many entries; the oldest is dropped
// first.
const size_t kKept = 10000;
const uint64_t kAutoPollMs = 300;
const uint64_t kAnnounceMs = 1000;
// Announcement layout: ip in bytes 0-63, code in 64-83, group in 84-93, and the rest zero.
const int kAnnounceSize = 128;

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

bool ParseLong(const std::string& s, long* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // Base 0 accepts "0x10" as 16 and a leading 0 as octal. Trailing text such as "10k" is
    // refused.
    const long v = strtol(s.c_str(), &end, 0);
    if (*end != '\0') return false;
    *out = v;
    return true;
}

// Least significant byte first; GetLe32 reverses it.
void PutLe32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string AddressText(const sockaddr_in& a, bool withPort) {
    char sz[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &a.sin_addr, sz, sizeof sz);
    return withPort ? std::string(sz) + ":" + std::to_string(ntohs(a.sin_port)) : std::string(sz);
}

// The port comes from platform::Port under AFC_DISCOVERY_PORT, with 10020 passed as the default.
int DiscoveryPort() { return platform::Port("AFC_DISCOVERY_PORT", 10020); }

// Stops at the first NUL or at n bytes, since a field filled to its full width has no terminator.
std::string FieldText(const uint8_t* p, size_t n) {
    size_t len = 0;
    while (len < n && p[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

// A UDP socket bound to the address with the option on; -1 when it cannot be had.
int BoundSocket(const sockaddr_in& local, int option) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    const int on = 1;
    // A failed setsockopt is not checked; only a bind failure makes the socket unavailable.
    setsockopt(fd, SOL_SOCKET, option, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A request frame: 21 cmd payload checks C0.
std::vector<uint8_t> Request(uint8_t cmd, const std::vector<uint8_t>& payload) {
    // Request frames reuse the reply encoder, with 0xC0 passed as the closing byte.
    return EncodeReply(cmd, payload, 0xC0);
}

}  // namespace

// Returns true when argv[*i] is one of its options, consuming the value of --peer or --from; false
// lets other parsers try. *error flags a bad value. --peer or --from as the last argument returns
// false.
bool ParsePeerOption(int argc, char** argv, int* i, DoorPeerOptions* options, bool* error) {
    const std::string a = argv[*i];
    if (a == "--listen-announce") {
        options->listen = true;
        return true;
    }
    if ((a != "--peer" && a != "--from") || *i + 1 >= argc) return false;
    const std::string v = argv[++*i];
    if (a == "--from") {
        in_addr addr;
        options->from = v;
        options->fromGiven = true;
        *error = inet_pton(AF_INET, v.c_str(), &addr) != 1;
        return true;
    }
    const size_t colon = v.rfind(':');
    long port = -1;
    *error = colon == std::string::npos || !ParseLong(v.substr(colon + 1), &port) || port < 1 || port > 65535;
    if (!*error) {
        options->peerHost = v.substr(0, colon);
        options->peerPort = static_cast<int>(port);
    }
    return true;
}

DoorPeer::DoorPeer() = default;

DoorPeer::~DoorPeer() { Stop(); }

std::string DoorPeer::BroadcastOf(const std::string& address) {
    const size_t dot = address.rfind('.');
    return dot == std::string::npos ? std::string() : address.substr(0, dot) + ".255";
}

std::vector<uint8_t> DoorPeer::EncodeAnnouncement(const std::string& ip, const std::string& code,
                                                  const std::string& group) {
    // Longer texts are cut to their field width and shorter ones are padded with zeros, so a
    // 64-byte ip has no terminator.
    std::vector<uint8_t> out(kAnnounceSize, 0);
    memcpy(out.data(), ip.data(), std::min<size_t>(ip.size(), 64));
    memcpy(out.data() + 64, code.data(), std::min<size_t>(code.size(), 20));
    memcpy(out.data() + 84, group.data(), std::min<size_t>(group.size(), 10));
    return out;
}

bool DoorPeer::Start(const std::string& host, int port, const std::string& fromAddress) {
    if (m_fd >= 0) return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, fromAddress.c_str(), &local.sin_addr) != 1) return false;
    // With an empty host the socket is still bound and can announce, but Send refuses because
    // there is no target.
    if (!host.empty()) {
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET, host.c_str(), &m_to.sin_addr) != 1) return false;
        m_haveTarget = true;
    }
    const int fd = BoundSocket(local, SO_BROADCAST);
    if (fd < 0) return false;
    m_fd = fd;
    m_from = fromAddress;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_announceIp = fromAddress;
    }
    // The thread is started only once; Stop joins it.
    if (!m_thread.joinable()) m_thread = std::thread(&DoorPeer::Loop, this);
    return true;
}

bool DoorPeer::Listen(const std::string& address) {
    if (m_listenFd >= 0 || m_thread.joinable()) return false;  // before the loop starts
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(DiscoveryPort()));
    if (inet_pton(AF_INET, BroadcastOf(address).c_str(), &local.sin_addr) != 1) return false;
    const int fd = BoundSocket(local, SO_REUSEADDR);
    if (fd < 0) return false;
    m_listenFd = fd;
    return true;
}

bool DoorPeer::Start(const DoorPeerOptions& options, std::string* error) {
    // Listen has to run first, because Start launches the loop after which Listen refuses.
    if (options.listen && !Listen(options.from)) {
        *error = "cannot listen for announcements on " + BroadcastOf(options.from) + ":" +
                 std::to_string(DiscoveryPort());
        return false;
    }
    // A negative peerPort gives an empty host, so no target is set.
    if (!Start(options.peerPort >= 0 ? options.peerHost : std::string(), options.peerPort, options.from)) {
        *error = "cannot send from " + options.from;
        return false;
    }
    return true;
}

void DoorPeer::Stop() {
    // Loop sees the flag within one 5 ms poll round. The sockets are closed only after the join,
    // so Loop never polls a closed descriptor.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) close(m_fd);
    if (m_listenFd >= 0) close(m_listenFd);
    m_fd = -1;
    m_listenFd = -1;
}

bool DoorPeer::Send(const std::vector<uint8_t>& frame) {
    if (m_fd < 0 || !m_haveTarget) return false;
    std::vector<uint8_t> datagram;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The header is read under the lock because "peer hdr" can change it from the control
        // thread.
        PutLe32(&datagram, m_physicalType);
        PutLe32(&datagram, m_serviceMode);
    }
    datagram.insert(datagram.end(), frame.begin(), frame.end());
    const ssize_t n = sendto(m_fd, datagram.data(), datagram.size(), 0,
                             reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
    // A short or failed send returns false and is not counted in m_sent.
    if (n != static_cast<ssize_t>(datagram.size())) return false;
    ++m_sent;
    return true;
}

void DoorPeer::Announce() {
    std::vector<uint8_t> msg;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        msg = EncodeAnnouncement(m_announceIp, m_announceCode, m_announceGroup);
        // Resizing after encoding lets "size=" cut the message below 128 bytes or pad it with
        // zeros up to 512.
        msg.resize(m_announceSize, 0);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(DiscoveryPort()));
    if (inet_pton(AF_INET, BroadcastOf(m_from).c_str(), &to.sin_addr) != 1) return;
    if (sendto(m_fd, msg.data(), msg.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
        static_cast<ssize_t>(msg.size()))
        ++m_announced;
}

void DoorPeer::ReceiveAnswer() {
    uint8_t buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(m_fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    // Needs at least one byte after the 8-byte header; n of 8 or less, or an error, is dropped.
    if (n <= 8) return;  // an error, or nothing behind the header
    PeerAnswer a;
    a.physicalType = GetLe32(buf);
    a.serviceMode = GetLe32(buf + 4);
    a.bytes.assign(buf + 8, buf + n);
    a.from = AddressText(from, true);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(a);
    if (m_answers.size() > kKept) m_answers.pop_front();
}

void DoorPeer::ReceiveAnnouncement() {
    uint8_t buf[512];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n =
        recvfrom(m_listenFd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    // An announcement of any length is kept with its size and sender. Fields are parsed only from
    // 128 bytes or more, and stay empty otherwise.
    if (n < 0) return;
    HeardAnnouncement h;
    h.size = static_cast<size_t>(n);
    h.from = AddressText(from, false);
    if (n >= kAnnounceSize) {
        h.ip = FieldText(buf, 64);
        h.code = FieldText(buf + 64, 20);
        h.group = FieldText(buf + 84, 10);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_heard.push_back(h);
    if (m_heard.size() > kKept) m_heard.pop_front();
}

void DoorPeer::Loop() {
    while (!m_stop) {
        pollfd fds[2];
        int n = 0;
        if (m_fd >= 0) fds[n++] = {m_fd, POLLIN, 0};
        if (m_listenFd >= 0) fds[n++] = {m_listenFd, POLLIN, 0};
        // The 5 ms timeout bounds how late a timer or the stop flag is noticed.
        if (poll(fds, static_cast<nfds_t>(n), 5) > 0) {
            for (int i = 0; i < n; ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                if (fds[i].fd == m_fd)
                    ReceiveAnswer();
                else
                    ReceiveAnnouncement();
            }
        }
        const uint64_t now = platform::MonotonicMs();
        bool doPoll = false, announce = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The next due time is counted from now, so a late round does not trigger a burst. A
            // due time of 0 fires on the next round.
            if (m_auto && now >= m_nextPollMs) {
                doPoll = true;
                m_nextPollMs = now + kAutoPollMs;
            }
            if (m_announce && now >= m_nextAnnounceMs) {
                announce = true;
                m_nextAnnounceMs = now + kAnnounceMs;
            }
        }
        // Send and Announce run outside the lock because both take m_mutex themselves; calling
        // them under it would deadlock the non-recursive mutex.
        if (doPoll) Send({0x01});
        if (announce) Announce();
        ++m_looks;
    }
}

bool DoorPeer::Handles(const std::string& line) {
    const std::vector<std::string> w = Words(line);
    // Tells the caller which control lines to route to Command: those starting with "peer",
    // "announce" or "announcements".
    return !w.empty() && (w[0] == "peer" || w[0] == "announce" || w[0] == "announcements");
}

std::vector<PeerAnswer> DoorPeer::Answers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<PeerAnswer>(m_answers.begin(), m_answers.end());
}

void DoorPeer::ClearAnswers() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.clear();
}

std::vector<HeardAnnouncement> DoorPeer::Announcements() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<HeardAnnouncement>(m_heard.begin(), m_heard.end());
}

void DoorPeer::ClearAnnouncements() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_heard.clear();
}

std::string DoorPeer::Command(const std::string& line) {
    const std::vector<std::string> w = Words(line);
    if (w.empty()) return "ERR empty";
    if (w[0] == "announcements") {
        long count = 10;
        if (w.size() > 2 || (w.size() == 2 && (!ParseLong(w[1], &count) || count < 1)))
            return "ERR usage: announcements [N]";
        const std::vector<HeardAnnouncement> heard = Announcements();
        std::ostringstream s;
        // Shows the last count entries: with 25 heard and N=10, first is 15 and the reply starts
        // "OK 10 of 25:".
        const size_t first = heard.size() > static_cast<size_t>(count) ? heard.size() - count : 0;
        s << "OK " << heard.size() - first << " of " << heard.size() << ":";
        for (size_t i = first; i < heard.size(); ++i)
            s << (i > first ? " | " : " ") << heard[i].ip << "/" << heard[i].code << "/" << heard[i].group
              << " from " << heard[i].from << " size=" << heard[i].size;
        return s.str();
    }
    if (w[0] == "announce") {
        if (w.size() < 2 || (w[1] != "on" && w[1] != "off"))
            return "ERR usage: announce on|off [ip=TEXT] [code=TEXT] [group=TEXT] [size=N]";
        // Announcing needs the socket bound by Start.
        if (m_fd < 0) return "ERR no --from socket";
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 2; i < w.size(); ++i) {
            const size_t eq = w[i].find('=');
            const std::string key = w[i].substr(0, eq),
                              value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
            // "size=" is checked first so it gets its numeric range check.
            if (key == "size" && eq != std::string::npos) {
                long size = 0;
                if (!ParseLong(value, &size) || size < 1 || size > 512) return "ERR size is 1 to 512";
                m_announceSize = static_cast<size_t>(size);
                continue;
            }
            if (eq == std::string::npos || (key != "ip" && key != "code" && key != "group"))
                return "ERR unknown setting " + w[i];
            (key == "ip" ? m_announceIp : key == "code" ? m_announceCode : m_announceGroup) = value;
        }
        m_announce = w[1] == "on";
        // A due time of 0 makes Loop send on its very next round.
        m_nextAnnounceMs = 0;  // the first one at once
        return "OK announce " + w[1];
    }
    // peer ...
    if (w.size() < 2) return "ERR usage: peer hdr|poll|read|open|write|auto|flood|answers ...";
    const std::string& sub = w[1];
    if (sub == "answers") {
        long count = 10;
        if (w.size() > 3 || (w.size() == 3 && (!ParseLong(w[2], &count) || count < 1)))
            return "ERR usage: peer answers [N]";
        const std::vector<PeerAnswer> answers = Answers();
        std::ostringstream s;
        const size_t first = answers.size() > static_cast<size_t>(count) ? answers.size() - count : 0;
        s << "OK " << answers.size() - first << " of " << answers.size() << ":";
        for (size_t i = first; i < answers.size(); ++i)
            s << (i > first ? " | " : " ") << readerd::ToHex(answers[i].bytes);
        return s.str();
    }
    if (sub == "hdr") {
        long type = 0, state = 0;
        // Both values must fit 32 bits, since they are sent as 4-byte header fields.
        if (w.size() != 4 || !ParseLong(w[2], &type) || !ParseLong(w[3], &state) || type < 0 || state < 0 ||
            type > 0xFFFFFFFFL || state > 0xFFFFFFFFL)
            return "ERR usage: peer hdr TYPE STATE";
        std::lock_guard<std::mutex> lock(m_mutex);
        m_physicalType = static_cast<uint32_t>(type);
        m_serviceMode = static_cast<uint32_t>(state);
        return "OK hdr " + std::to_string(type) + " " + std::to_string(state);
    }
    if (sub == "auto") {
        if (w.size() != 3 || (w[2] != "on" && w[2] != "off")) return "ERR usage: peer auto on|off";
        std::lock_guard<std::mutex> lock(m_mutex);
        m_auto = w[2] == "on";
        // Resetting the due time makes the first auto-poll immediate.
        m_nextPollMs = 0;
        return "OK auto " + w[2];
    }
    // The subcommands below need a target; answers, hdr and auto work without one.
    if (!m_haveTarget) return "ERR no --peer target";
    std::vector<uint8_t> frame;
    int times = 1;
    // "poll" must stand alone; "peer poll x" falls through to the usage error.
    if (sub == "poll" && w.size() == 2) {
        frame = {0x01};
    } else if (sub == "flood") {
        long n = 0;
        if (w.size() != 3 || !ParseLong(w[2], &n) || n < 1 || n > 1000)
            return "ERR usage: peer flood N (1 to 1000)";
        frame = {0x01};
        times = static_cast<int>(n);
    } else if (sub == "read" && w.size() <= 3) {
        std::vector<uint8_t> payload;
        if (w.size() == 3) {
            long r = 0;
            if (!ParseLong(w[2], &r) || r < 0 || r > 255) return "ERR usage: peer read [REG]";
            AppendRegister(&payload, static_cast<int>(r));
        } else {
            // Without a register, 0 to 12 are listed one by one, which DoorModel counts as a read
            // of every register.
            for (int r = 0; r <= 12; ++r) AppendRegister(&payload, r);
        }
        frame = Request(0x70, payload);
    } else if (sub == "open" && w.size() == 3 && (w[2] == "entry" || w[2] == "exit")) {
        std::vector<uint8_t> payload;
        AppendRegister(&payload, w[2] == "entry" ? 0 : 1);
        // 0x13 is the opening value; per DoorModel it adds one authorisation for that side.
        AppendValue(&payload, 0x13, 1);
        frame = Request(0x60, payload);
    } else if (sub == "write" && w.size() >= 3) {
        // Everything after the first "write" in the raw line is parsed as hex and sent as the
        // frame, after the usual 8-byte header.
        const std::string text = line.substr(line.find("write") + 5);
        if (!readerd::ParseHex(text, &frame) || frame.empty()) return "ERR usage: peer write HEX";
    } else {
        return "ERR usage: peer hdr|poll|read|open|write|auto|flood|answers ...";
    }
    int sent = 0;
    // A flood sends all N frames back to back without waiting for answers, and the reply reports
    // how many sends succeeded.
    for (int i = 0; i < times; ++i) sent += Send(frame) ? 1 : 0;
    if (sent != times) return "ERR sent " + std::to_string(sent) + " of " + std::to_string(times);
    return "OK sent " + std::to_string(sent) + " " + readerd::ToHex(frame);
}

}  // namespace doord
