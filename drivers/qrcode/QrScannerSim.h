// A simulated QR scanner for tests and the demo: turns a code text into what a scanner sends
// (HID keyboard reports, HID point-of-sale packets, input event records) and writes them to a FIFO
// that the drivers read through the FIFO transport (see UsbQrTransport.h).
//
//   CQrScannerSim sim(dir + "/qr1");                 // makes the FIFO
//   ASSERT_TRUE(sim.WaitForReader(2000));            // the driver has opened it
//   sim.WriteRecords(CQrScannerSim::KeyboardReports("ABC123"));
//   sim.Unplug();                                    // closes the writing end: the scanner is gone
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CQrScannerSim {
public:
    explicit CQrScannerSim(const std::string& strFifoPath);
    ~CQrScannerSim();
    CQrScannerSim(const CQrScannerSim&) = delete;
    CQrScannerSim& operator=(const CQrScannerSim&) = delete;

    const std::string& Path() const { return m_strPath; }
    // Opens the writing end once a reader has the FIFO open; false after the real time-out.
    bool WaitForReader(uint64_t realTimeoutMs);
    // USB transports: each record is one transfer, written with its 2-byte length prefix.
    bool WriteRecord(const std::string& strRecord);
    bool WriteRecords(const std::vector<std::string>& records);
    // Input event devices: raw bytes, no prefix.
    bool WriteRaw(const std::string& strBytes);
    void Unplug();

    // The 8-byte reports of a keyboard-mode scan: a press and a release report per character,
    // then Enter (when bEnter). Characters the keyboard table cannot give are left out.
    static std::vector<std::string> KeyboardReports(const std::string& strText, bool bEnter = true);
    static std::string KeyboardReport(uint8_t modifier, const std::vector<uint8_t>& usages);
    // The 64-byte packets of a point-of-sale scan: 56 bytes each, end flag set on all but the last.
    static std::vector<std::string> PosPackets(const std::string& strCode);
    static std::string PosPacket(uint8_t packetId, uint8_t dataLength, const std::string& strData, bool bMore);
    // 16-byte key event records of a scan (press and release per key, Shift around capitals), then Enter.
    static std::string InputEvents(const std::string& strText, bool bEnter = true);
    static std::string InputEvent(uint16_t type, uint16_t code, int32_t value);

private:
    std::string m_strPath;
    int m_fd;
};
