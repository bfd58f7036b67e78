/*
 * Implements a client for a framed binary protocol over TCP. Each frame is a 4-byte little-endian
 * length, then a 96-byte header and an optional payload. Start runs Run on a thread: it connects,
 * registers, then Serve reads frames, stores them, passes them to the frame callback and answers
 * them by rule. Send, Request and SendRaw write from other threads. Shared state is guarded by
 * m_mutex and the socket by m_mutexWrite; when both are held, m_mutexWrite is taken first. Frame
 * arrivals and registration changes wake m_cv, which WaitRegistered and WaitFrame wait on.
 */
#include "Peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "Platform.h"

namespace {

// HEADER is the fixed header size inside the length-counted body, and MAX_FRAME caps that body, so
// a payload holds at most 4000 bytes.
const int HEADER = 96;
const int MAX_FRAME = 4096;
const int CMD_REGISTER = 0x21003;

// Writes v little-endian: for example, 0x21003 becomes the bytes 03 10 02 00. s must already
// extend to at+4.
void Put(std::string& s, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
}
// The cast to unsigned char keeps bytes of 0x80 and above from sign-extending into the higher
// bits.
int32_t Get(const std::string& s, size_t at) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return static_cast<int32_t>(u);
}

// Base 0 accepts decimal, 0x-prefixed hex and 0-prefixed octal. Values from INT_MIN through
// UINT32_MAX are kept as a 32-bit pattern, so "0xFFFFFFFF" yields -1.
bool ParseInt(const std::string& t, int* pOut) {
    if (t.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(t.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0') return false;
    // Hexadecimal command ids above 0x7FFFFFFF are taken as their 32-bit pattern.
    if (v < INT_MIN || v > static_cast<long long>(UINT32_MAX)) return false;
    *pOut = static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return true;
}

// Loops over partial reads and retries EINTR; a closed connection (0) or an error returns false,
// and any bytes already read are dropped.
bool RecvAll(int fd, char* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = recv(fd, p + got, n - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

// One frame body; false when the connection ended or the frame was malformed (*pbBad).
bool ReadFrame(int fd, CPeerFrame* pOut, bool* pbBad) {
    *pbBad = false;
    // The prefix counts only header plus payload, not its own four bytes. It is range-checked
    // before the body is allocated, so n=96 is a frame with an empty payload.
    std::string len(4, '\0');
    if (!RecvAll(fd, &len[0], 4)) return false;
    const int32_t n = Get(len, 0);
    if (n < HEADER || n > MAX_FRAME) {
        *pbBad = true;
        return false;
    }
    std::string body(static_cast<size_t>(n), '\0');
    if (!RecvAll(fd, &body[0], body.size())) return false;
    if (!PeerDecodeBody(body, pOut)) {
        *pbBad = true;
        return false;
    }
    return true;
}

// Lowercase, two digits per byte, with no separators.
std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() * 2);
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

// cmd is printed as unsigned hex so a negative id shows its 32-bit pattern. Params are
// comma-joined, and the payload is shown both by length and in hex.
std::string CPeerFrame::ToLine() const {
    std::ostringstream o;
    char cmd[16];
    snprintf(cmd, sizeof cmd, "0x%x", static_cast<unsigned>(iCmd));
    o << "from=" << iAppId << " to=" << iDestAppId << " seq=" << iSeqId << " net=" << iNetFlag
      << " needack=" << (bNeedAck ? 1 : 0) << " cmd=" << cmd << " params=";
    for (size_t i = 0; i < aiParam.size(); ++i) o << (i ? "," : "") << aiParam[i];
    o << " len=" << strPayload.size() << " data=" << Hex(strPayload);
    return o.str();
}

// The total is 4+96+payload bytes. Offset 24 repeats the body length, and offset 64 holds the
// payload size. Header bytes that are not written (21–23, 28–59, 92–95) stay zero. f.iDataLen and
// f.iAppendArgLen are not read.
std::string PeerEncodeFrame(const CPeerFrame& f) {
    std::string s(4 + HEADER + f.strPayload.size(), '\0');
    const int32_t n = static_cast<int32_t>(HEADER + f.strPayload.size());
    Put(s, 0, n);
    Put(s, 4 + 0, f.iAppId);
    Put(s, 4 + 4, f.iDestAppId);
    Put(s, 4 + 8, f.iSeqId);
    Put(s, 4 + 12, f.iNetFlag);
    Put(s, 4 + 16, f.iTimeOut);
    s[4 + 20] = f.bNeedAck ? 1 : 0;
    Put(s, 4 + 24, n);
    Put(s, 4 + 60, f.iCmd);
    Put(s, 4 + 64, static_cast<int32_t>(f.strPayload.size()));
    for (int i = 0; i < 6; ++i) Put(s, 4 + 68 + 4 * i, f.aiParam[i]);
    memcpy(&s[4 + HEADER], f.strPayload.data(), f.strPayload.size());
    return s;
}

// Only the payload length at offset 64 is checked, and it must match the body exactly; a negative
// value counts as zero. iDataLen is stored but not compared.
bool PeerDecodeBody(const std::string& b, CPeerFrame* pOut) {
    if (b.size() < static_cast<size_t>(HEADER)) return false;
    CPeerFrame f;
    f.iAppId = Get(b, 0);
    f.iDestAppId = Get(b, 4);
    f.iSeqId = Get(b, 8);
    f.iNetFlag = Get(b, 12);
    f.iTimeOut = Get(b, 16);
    f.bNeedAck = b[20] != 0;
    f.iDataLen = Get(b, 24);
    f.iCmd = Get(b, 60);
    f.iAppendArgLen = Get(b, 64);
    for (int i = 0; i < 6; ++i) f.aiParam[i] = Get(b, 68 + 4 * i);
    const size_t iPayload = f.iAppendArgLen > 0 ? static_cast<size_t>(f.iAppendArgLen) : 0;
    if (HEADER + iPayload != b.size()) return false;
    f.strPayload = b.substr(HEADER);
    *pOut = f;
    return true;
}

// Accepts "CMD=CODE" or "CMD=silent", with "*" as CMD for every command. For example, "0x21003=5"
// answers 0x21003 with code 5.
bool PeerParseRule(const std::string& strText, int* piCmd, CPeerRule* pRule) {
    const size_t eq = strText.find('=');
    if (eq == std::string::npos) return false;
    const std::string strCmd = strText.substr(0, eq);
    const std::string strWhat = strText.substr(eq + 1);
    int iCmd = 0;
    if (strCmd == "*") {
        iCmd = PEER_ANY_CMD;
    } else if (!ParseInt(strCmd, &iCmd)) {
        return false;
    }
    CPeerRule rule;
    if (strWhat == "silent") {
        rule.bSilent = true;
    } else if (!ParseInt(strWhat, &rule.iCode)) {
        return false;
    }
    *piCmd = iCmd;
    *pRule = rule;
    return true;
}

// "text=" is looked for before "hex=", and only the first one found is used. Everything after the
// key is payload, so "hex=" inside a text payload stays literal text.
bool PeerParseRequest(const std::string& strText, CPeerRequest* pOut, std::string* pstrError) {
    CPeerRequest req;
    std::string rest = strText;
    // The payload runs to the end of the line.
    for (const char* key : {"text=", "hex="}) {
        const size_t at = rest.find(key);
        if (at == std::string::npos) continue;
        const std::string value = rest.substr(at + strlen(key));
        rest = rest.substr(0, at);
        if (key[0] == 't') {
            req.strPayload = value;
        } else {
            // Whitespace is stripped, so "0a 1b" and "0a1b" give the same two bytes.
            std::string clean;
            for (char c : value) {
                if (!isspace(static_cast<unsigned char>(c))) clean += c;
            }
            if (clean.size() % 2 != 0) {
                if (pstrError) *pstrError = "hex payload needs two digits a byte";
                return false;
            }
            for (size_t i = 0; i < clean.size(); i += 2) {
                char* end = nullptr;
                const std::string pair = clean.substr(i, 2);
                const long v = strtol(pair.c_str(), &end, 16);
                if (*end != '\0') {
                    if (pstrError) *pstrError = "bad hex digits \"" + pair + "\"";
                    return false;
                }
                req.strPayload += static_cast<char>(v);
            }
        }
        break;
    }
    std::istringstream in(rest);
    std::vector<std::string> words;
    // Splits the part before the payload into whitespace-separated words.
    for (std::string w; in >> w;) words.push_back(w);
    // "noack" is recognised only as the last word.
    if (!words.empty() && words.back() == "noack") {
        req.bNeedAck = false;
        words.pop_back();
    }
    // DEST and CMD plus up to six parameters gives 2 to 8 words.
    if (words.size() < 2 || words.size() > 8) {
        if (pstrError) *pstrError = "expected: DEST CMD [P0 .. P5] [noack] [text=... | hex=...]";
        return false;
    }
    if (!ParseInt(words[0], &req.iDest) || !ParseInt(words[1], &req.iCmd)) {
        if (pstrError) *pstrError = "bad destination or command \"" + words[0] + " " + words[1] + "\"";
        return false;
    }
    for (size_t i = 2; i < words.size(); ++i) {
        if (!ParseInt(words[i], &req.aiParam[i - 2])) {
            if (pstrError) *pstrError = "bad parameter \"" + words[i] + "\"";
            return false;
        }
    }
    // MAX_FRAME - HEADER is 4000, the largest payload that ReadFrame on the other side would
    // accept.
    if (req.strPayload.size() > static_cast<size_t>(MAX_FRAME - HEADER)) {
        if (pstrError) *pstrError = "payload above 4000 bytes";
        return false;
    }
    *pOut = req;
    return true;
}

CPeer::CPeer(int iModuleId, const std::string& strHost, int iPort, int iServerModule)
    : m_iModule(iModuleId), m_strHost(strHost), m_iPort(iPort), m_iServerModule(iServerModule) {}

// Stops and joins the thread so Run never outlives the object.
CPeer::~CPeer() { Stop(); }

void CPeer::SetAnswer(int iCmd, int iCode) {
    CPeerRule r;
    r.iCode = iCode;
    SetRule(iCmd, r);
}

void CPeer::SetSilent(int iCmd) {
    CPeerRule r;
    r.bSilent = true;
    SetRule(iCmd, r);
}

// A later rule for the same command replaces the earlier one.
void CPeer::SetRule(int iCmd, const CPeerRule& rule) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapRules[iCmd] = rule;
}

void CPeer::SetFrameCallback(std::function<void(const CPeerFrame&)> fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnFrame = std::move(fn);
}

void CPeer::SetEventCallback(std::function<void(const std::string&)> fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnEvent = std::move(fn);
}

// Returns false while a thread is already running, so Stop must come before a restart.
bool CPeer::Start() {
    if (m_thread.joinable()) return false;
    m_bStop = false;
    m_thread = std::thread(&CPeer::Run, this);
    return true;
}

// shutdown wakes a recv blocked in Register or Serve, so the join can finish. It runs under
// m_mutexWrite so it cannot hit a descriptor that Run has just closed. Waiters are notified
// afterwards so they see the final state.
void CPeer::Stop() {
    m_bStop = true;
    {
        std::lock_guard<std::mutex> lock(m_mutexWrite);
        if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
    }
    if (m_thread.joinable()) m_thread.join();
    m_cv.notify_all();
}

// Returns at once when already registered; otherwise it returns false when iRealMs passes first.
bool CPeer::WaitRegistered(int iRealMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(iRealMs), [this] { return m_bRegistered.load(); });
}

// The callback is copied under the lock and called outside it, so it may call setters on this
// object without deadlocking on the non-recursive mutex.
void CPeer::Event(const std::string& strText) {
    std::function<void(const std::string&)> fn;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        fn = m_fnEvent;
    }
    if (fn) fn(strText);
}

// m_strHost must be a numeric IPv4 address, because inet_pton does no name lookup. The connect
// call blocks.
int CPeer::Connect() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(m_iPort));
    if (inet_pton(AF_INET, m_strHost.c_str(), &a.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Write sends through m_fd, so Run must store fd first. Only the very next frame is checked: it
// must be an answer (net flag 1) to CMD_REGISTER from the server module to this module, with code
// 0 in param 0.
bool CPeer::Register(int fd) {
    CPeerFrame reg;
    reg.iAppId = m_iModule;
    reg.iDestAppId = m_iServerModule;
    reg.bNeedAck = true;
    reg.iCmd = CMD_REGISTER;
    if (!Write(PeerEncodeFrame(reg))) return false;
    CPeerFrame ans;
    bool bBad = false;
    if (!ReadFrame(fd, &ans, &bBad)) return false;
    return ans.iNetFlag == 1 && ans.iCmd == CMD_REGISTER && ans.iAppId == m_iServerModule &&
           ans.iDestAppId == m_iModule && ans.aiParam[0] == 0;
}

// Each pass connects, records the socket, registers and serves until the connection ends, then
// closes and waits m_iRetryMs. A failed connect or registration also leads to a retry, until Stop
// sets m_bStop.
void CPeer::Run() {
    bool bFirst = true;
    while (!m_bStop) {
        const int fd = Connect();
        if (fd < 0) {
            platform::SleepMs(static_cast<uint64_t>(m_iRetryMs));
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutexWrite);
            m_fd = fd;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_counters.uiConnects;
        }
        if (m_bStop) {
            // Stop came between the connect and the record of the socket.
        } else if (Register(fd)) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_counters.uiRegistrations;
                m_bRegistered = true;
            }
            m_cv.notify_all();
            Event(std::string(bFirst ? "registered" : "registered again") + " module=" + std::to_string(m_iModule));
            bFirst = false;
            Serve(fd);
            // The flag is cleared before waiters are woken, so Send refuses to use a dead
            // connection and WaitRegistered sees the loss.
            m_bRegistered = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_counters.uiConnectionsEnded;
            }
            m_cv.notify_all();
            if (!m_bStop) Event("connection ended");
        }
        {
            // Clearing m_fd and closing under the write lock keeps Write and Stop from touching a
            // closed or reused descriptor.
            std::lock_guard<std::mutex> lock(m_mutexWrite);
            m_fd = -1;
            close(fd);
        }
        if (!m_bStop) platform::SleepMs(static_cast<uint64_t>(m_iRetryMs));
    }
}

// Every good frame is appended to m_vecReceived for Received and WaitFrame. Only requests (net
// flag 0) that want an ack are answered. An exact command rule is preferred over the wildcard. A
// silent rule, or no rule at all, sends no reply.
void CPeer::Serve(int fd) {
    while (!m_bStop) {
        CPeerFrame f;
        bool bBad = false;
        if (!ReadFrame(fd, &f, &bBad)) {
            if (bBad) {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_counters.uiBadFrames;
            }
            return;
        }
        std::function<void(const CPeerFrame&)> fn;
        CPeerRule rule;
        bool bAnswer = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_counters.uiFramesIn;
            m_vecReceived.push_back(f);
            fn = m_fnFrame;
            if (f.iNetFlag == 0 && f.bNeedAck) {
                auto it = m_mapRules.find(f.iCmd);
                if (it == m_mapRules.end()) it = m_mapRules.find(PEER_ANY_CMD);
                if (it != m_mapRules.end() && !it->second.bSilent) {
                    rule = it->second;
                    bAnswer = true;
                }
            }
        }
        // Wakes WaitFrame so it rescans the new frame.
        m_cv.notify_all();
        if (fn) fn(f);
        if (bAnswer) {
            // The answer echoes seq and cmd, sets net flag 1 and carries the rule's code in param
            // 0, the same shape Register expects.
            CPeerFrame ack;
            ack.iAppId = m_iModule;
            ack.iDestAppId = f.iAppId;
            ack.iSeqId = f.iSeqId;
            ack.iNetFlag = 1;
            ack.iCmd = f.iCmd;
            ack.aiParam[0] = rule.iCode;
            if (Write(PeerEncodeFrame(ack))) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ++m_counters.uiAnswers;
                }
                char sz[96];
                snprintf(sz, sizeof sz, "answered seq=%d cmd=0x%x code=%d", f.iSeqId, static_cast<unsigned>(f.iCmd),
                         rule.iCode);
                Event(sz);
            }
        }
    }
}

// Holding the write lock for the whole frame keeps frames from Serve and Send from interleaving.
// MSG_NOSIGNAL stops a closed peer from raising SIGPIPE.
bool CPeer::Write(const std::string& strBytes) {
    std::lock_guard<std::mutex> lock(m_mutexWrite);
    if (m_fd < 0) return false;
    size_t sent = 0;
    while (sent < strBytes.size()) {
        const ssize_t r = send(m_fd, strBytes.data() + sent, strBytes.size() - sent, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        sent += static_cast<size_t>(r);
    }
    std::lock_guard<std::mutex> lock2(m_mutex);
    ++m_counters.uiFramesOut;
    return true;
}

// Sends the bytes as given, with no framing added.
bool CPeer::SendRaw(const std::string& strBytes) { return m_bRegistered && Write(strBytes); }

// Sequence ids run from 1 to INT_MAX and then wrap back to 1, so they stay positive and -1 can
// signal failure. An id is used up even when the write fails.
int CPeer::Send(const CPeerRequest& req) {
    if (!m_bRegistered) return -1;
    CPeerFrame f;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_iSeq = m_iSeq == INT_MAX ? 1 : m_iSeq + 1;
        f.iSeqId = m_iSeq;
    }
    f.iAppId = m_iModule;
    f.iDestAppId = req.iDest;
    f.bNeedAck = req.bNeedAck;
    f.iCmd = req.iCmd;
    f.aiParam = req.aiParam;
    f.strPayload = req.strPayload;
    return Write(PeerEncodeFrame(f)) ? f.iSeqId : -1;
}

// needack is forced on so the far side answers. The match is on net flag 1, the same seq and the
// same cmd.
bool CPeer::Request(const CPeerRequest& req, CPeerFrame* pAnswer, int iRealMs) {
    CPeerRequest r = req;
    r.bNeedAck = true;
    const int iSeq = Send(r);
    if (iSeq < 0) return false;
    return WaitFrame([&](const CPeerFrame& f) { return f.iNetFlag == 1 && f.iSeqId == iSeq && f.iCmd == req.iCmd; },
                     iRealMs, pAnswer);
}

std::vector<CPeerFrame> CPeer::Received() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecReceived;
}

// The predicate runs under m_mutex, scanning frames from oldest to newest, and the first match
// wins. It must not call methods that lock m_mutex.
bool CPeer::WaitFrame(const std::function<bool(const CPeerFrame&)>& pred, int iRealMs, CPeerFrame* pOut) {
    std::unique_lock<std::mutex> lock(m_mutex);
    bool bFound = false;
    m_cv.wait_for(lock, std::chrono::milliseconds(iRealMs), [&] {
        for (const CPeerFrame& f : m_vecReceived) {
            if (pred(f)) {
                if (pOut) *pOut = f;
                bFound = true;
                return true;
            }
        }
        return false;
    });
    return bFound;
}

// Returns a copy taken under the lock, so the counters are consistent with each other.
CPeer::Counters CPeer::GetCounters() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}
