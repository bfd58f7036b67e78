/*
 * Plays a scanner for tests. The constructor makes a FIFO at the path, WaitForReader opens its
 * writing end once a driver reads it, the Write calls send bytes through that end, and Unplug
 * closes it as if the scanner were removed. The static builders make the bytes: keyboard reports
 * and point-of-sale packets, each sent as one length-prefixed record, or input event records sent
 * raw.
 */
#include "QrScannerSim.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QRCodeDecoder.h"

CQrScannerSim::CQrScannerSim(const std::string& strFifoPath) : m_strPath(strFifoPath), m_fd(-1) {
    // A write while the driver has the FIFO closed (it is reconnecting) must fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    unlink(m_strPath.c_str());
    mkfifo(m_strPath.c_str(), 0600);
}

CQrScannerSim::~CQrScannerSim() {
    Unplug();
    unlink(m_strPath.c_str());
}

bool CQrScannerSim::WaitForReader(uint64_t realTimeoutMs) {
    if (m_fd >= 0) return true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
    for (;;) {
        // Without a reader a non-blocking open for writing fails with ENXIO.
        m_fd = open(m_strPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0) {
            // Once open, the end is made blocking again, so a write waits for room in the pipe
            // instead of failing.
            fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool CQrScannerSim::WriteRaw(const std::string& strBytes) {
    if (m_fd < 0) return false;
    size_t done = 0;
    // Partial writes are continued until all bytes are out; a failed or zero-byte write ends with
    // false.
    while (done < strBytes.size()) {
        const ssize_t r = write(m_fd, strBytes.data() + done, strBytes.size() - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

bool CQrScannerSim::WriteRecord(const std::string& strRecord) {
    // The prefix holds the size in two bytes, low byte first: an 8-byte report goes out as 08 00
    // followed by its bytes, 10 in all.
    if (strRecord.size() > 0xFFFF) return false;
    std::string out;
    out.push_back(static_cast<char>(strRecord.size() & 0xFF));
    out.push_back(static_cast<char>(strRecord.size() >> 8));
    out += strRecord;
    return WriteRaw(out);  // a record below PIPE_BUF bytes arrives whole
}

bool CQrScannerSim::WriteRecords(const std::vector<std::string>& records) {
    for (const std::string& r : records)
        if (!WriteRecord(r)) return false;
    return true;
}

void CQrScannerSim::Unplug() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

std::string CQrScannerSim::KeyboardReport(uint8_t modifier, const std::vector<uint8_t>& usages) {
    std::string r(8, '\0');
    r[0] = static_cast<char>(modifier);
    for (size_t i = 0; i < usages.size() && i < 6; ++i) r[2 + i] = static_cast<char>(usages[i]);
    return r;
}

std::vector<std::string> CQrScannerSim::KeyboardReports(const std::string& strText, bool bEnter) {
    std::vector<std::string> out;
    for (char c : strText) {
        bool found = false;
        for (int shift = 0; shift < 2 && !found; ++shift) {
            // Each character is looked up first without Shift and then with it, over usages 4 to
            // 101. The first match gives a press report, with the Shift modifier when needed,
            // followed by an empty release report.
            for (int usage = 4; usage < 102 && !found; ++usage) {
                char t = 0;
                if (translate(usage, shift != 0, &t) && t == c) {
                    out.push_back(KeyboardReport(shift ? 0x02 : 0x00, {static_cast<uint8_t>(usage)}));
                    out.push_back(KeyboardReport(0, {}));
                    found = true;
                }
            }
        }
    }
    if (bEnter) {
        out.push_back(KeyboardReport(0, {40}));
        out.push_back(KeyboardReport(0, {}));
    }
    return out;
}

std::string CQrScannerSim::PosPacket(uint8_t packetId, uint8_t dataLength, const std::string& strData, bool bMore) {
    std::string p(HID_POS_PACKET_SIZE, '\0');
    p[0] = static_cast<char>(packetId);
    p[1] = static_cast<char>(dataLength);
    // Byte 0 is the packet id and byte 1 the given length. Data starts at byte 2 and is cut at
    // HID_POS_DATA_MAX bytes; byte 63 says more packets follow.
    for (size_t i = 0; i < strData.size() && i < static_cast<size_t>(HID_POS_DATA_MAX); ++i) p[2 + i] = strData[i];
    p[63] = bMore ? 1 : 0;
    return p;
}

std::vector<std::string> CQrScannerSim::PosPackets(const std::string& strCode) {
    std::vector<std::string> out;
    size_t off = 0;
    // The do-while gives an empty code one packet of length 0. With 56 data bytes per packet, a
    // 120-byte code goes out as 56, 56 and 8 bytes, with the more flag set on the first two.
    do {
        const size_t n = std::min(strCode.size() - off, static_cast<size_t>(HID_POS_DATA_MAX));
        const bool more = off + n < strCode.size();
        out.push_back(PosPacket(2, static_cast<uint8_t>(n), strCode.substr(off, n), more));
        off += n;
    } while (off < strCode.size());
    return out;
}

std::string CQrScannerSim::InputEvent(uint16_t type, uint16_t code, int32_t value) {
    std::string r(INPUT_EVENT_SIZE, '\0');
    // The first 8 bytes stay zero; type, code and value are written low byte first at offsets 8,
    // 10 and 12.
    const uint32_t v = static_cast<uint32_t>(value);
    r[8] = static_cast<char>(type & 0xFF);
    r[9] = static_cast<char>(type >> 8);
    r[10] = static_cast<char>(code & 0xFF);
    r[11] = static_cast<char>(code >> 8);
    for (int i = 0; i < 4; ++i) r[12 + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return r;
}

std::string CQrScannerSim::InputEvents(const std::string& strText, bool bEnter) {
    std::string out;
    for (char c : strText) {
        // Codes 1 to 83 are searched, Enter skipped, first without Shift and then with it. A
        // shifted key is wrapped in a left Shift press and release, giving four records (64 bytes)
        // instead of two; a character with no code is left out.
        for (int shift = 0; shift < 2; ++shift) {
            int code = 1;
            char t = 0;
            for (; code < 84; ++code)
                if (code != KEY_CODE_ENTER && TranslateKeyCode(code, shift != 0, &t) && t == c) break;
            if (code >= 84) continue;
            if (shift) out += InputEvent(EV_KEY_TYPE, KEY_CODE_LEFTSHIFT, 1);
            out += InputEvent(EV_KEY_TYPE, static_cast<uint16_t>(code), 1);
            out += InputEvent(EV_KEY_TYPE, static_cast<uint16_t>(code), 0);
            if (shift) out += InputEvent(EV_KEY_TYPE, KEY_CODE_LEFTSHIFT, 0);
            break;
        }
    }
    if (bEnter) {
        out += InputEvent(EV_KEY_TYPE, KEY_CODE_ENTER, 1);
        out += InputEvent(EV_KEY_TYPE, KEY_CODE_ENTER, 0);
    }
    return out;
}
