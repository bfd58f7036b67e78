// The digital-output door board as a Modbus RTU slave on a pty pair: slave 1 with 16 coils and 16
// discrete inputs. Its frame handling (request cutting, CRC-16/MODBUS) is its own and shares no code
// with the gate's driver. Usable in-process by tests and as `doord --modbus`.
//
//   doord::ModbusSim sim;                     // ModbusSim(true): a standard slave, silent to broadcasts
//   sim.StartPty();                           // sim.PtyPath(): the gate's "Door" path
//   sim.Command("inputs 00A5");
//   sim.Command("silent 1");                  // the next request is not heard
//   auto pulses = sim.Pulses();               // every switch of coil 0, with its time
//
// Requests are cut from the byte stream by the length their function code gives (functions 1 to 6: 8
// bytes; 15 and 16: 9 plus their byte count); a byte that starts no known function is skipped, and a
// request left incomplete while the line is quiet for 50 ms is dropped (both counted). A request whose
// CRC does not match gets no answer and is counted. Slave 1 is served:
//   02 read discrete inputs      answered 01 02 n in.. + CRC from the inputs (0 <= first, first +
//                                quantity <= 16; otherwise exception 02)
//   0F write multiple coils      applied and answered 01 0F first quantity + CRC (the same bounds, and
//                                the byte count must fit the quantity; otherwise exception 02/03)
//   06 write single register     answered with the echo
//   others                       exception 01
// Address 0 is a broadcast: a write is applied and, unless the slave is standard, a 06 is echoed as if
// it were slave 1's answer (the board's own behaviour, on which the gate relies). Any other address is
// not this slave's and is ignored (counted).
//
// Every coil write is recorded with its time on the platform clock (platform::MonotonicMs, so tests
// with a driven clock read driven times), and every switch of coil 0 as a pulse record, on or off.
//
// Control commands (one line each; the answer is "OK ..." or "ERR ..."):
//   inputs HEX          the 16 discrete inputs (input 0 in the lowest bit)
//   broadcast echo|standard   whether the broadcast initialisation is echoed
// Faults, each on the next answer (or the next N answers):
//   silent [on|off|N]   requests are not heard (not applied, no answer): until off, or the next N
//                       (alone: on)
//   exception [N]       the answer is an exception: addr, function | 0x80, 02, CRC (the request not
//                       applied)
//   fc HEX [N]          the answer carries this function code (with a good CRC)
//   badcrc [N]          the answer's CRC is wrong
//   addr A [N]          the answer comes from slave address A (with a good CRC)
//   short [N]           only the first 6 bytes of the answer go out
//   normal              every fault above cleared
// Queries:
//   state               "OK coils=0002 inputs=0000 inits=1 broadcast=echo"
//   writes [N]          the last N coil writes: "OK n of kept: T=0001 | T=0000 ..." (T in ms)
//   pulses [N]          the last N switches of coil 0: "OK n of kept: on@T | off@T ..."
//   frames [N]          the last N requests: "OK n of kept: ok|badcrc HEX | ..."
//   counters            "OK in=.. answered=.. badcrc=.. silenced=.. broadcasts=.. otheraddr=..
//                       exceptions=.. skipped=.. broken=.."
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace doord {

// CRC-16/MODBUS of n bytes.
uint16_t ModbusCrc(const uint8_t* data, size_t n);

// The length of a request from its first bytes: 0 when more bytes are needed to tell, -1 when the
// function code is not one this slave can frame.
int ModbusRequestLength(const uint8_t* data, size_t n);

// Cuts requests out of a byte stream.
class ModbusCutter {
public:
    void Feed(const uint8_t* data, size_t n);
    // The next complete request; false when more bytes are needed.
    bool Next(std::vector<uint8_t>* out);
    // Drops an incomplete request; the bytes dropped.
    size_t Drop();
    size_t Pending() const { return m_buf.size(); }
    uint64_t SkippedBytes() const { return m_skipped; }

private:
    std::vector<uint8_t> m_buf;
    uint64_t m_skipped = 0;
};

struct ModbusRequest {
    std::vector<uint8_t> raw;
    uint64_t timeMs = 0;  // platform clock
    bool crcOk = false;
};

struct CoilWrite {
    uint64_t timeMs = 0;
    uint16_t coils = 0;  // coil i in bit i, after the write
};

struct CoilPulse {
    uint64_t timeMs = 0;
    bool on = false;  // coil 0 switched on (true) or off
};

struct ModbusCounters {
    uint64_t requests = 0;  // every request cut out, bad CRC included
    uint64_t answered = 0;
    uint64_t badCrc = 0;
    uint64_t silenced = 0;
    uint64_t broadcasts = 0;
    uint64_t otherAddress = 0;
    uint64_t exceptions = 0;  // exception answers, asked for or earned
    uint64_t skipped = 0;     // bytes that started no known function
    uint64_t broken = 0;      // incomplete requests dropped on a quiet line
};

class ModbusSim {
public:
    explicit ModbusSim(bool standardBroadcast = false);
    ~ModbusSim();
    ModbusSim(const ModbusSim&) = delete;
    ModbusSim& operator=(const ModbusSim&) = delete;

    // Opens a pty pair and serves its master side. False when no pty can be had.
    bool StartPty();
    void Stop();
    std::string PtyPath() const { return m_ptyPath; }

    std::string Command(const std::string& line);

    // Observations (the last 10000 of each are kept).
    std::vector<ModbusRequest> Requests() const;
    std::vector<CoilWrite> CoilWrites() const;
    std::vector<CoilPulse> Pulses() const;
    void ClearRecords();
    uint16_t Coils() const;
    int Inits() const;  // initialisation requests applied (register 0 := 1)
    ModbusCounters Counters() const;
    // Every byte sent to the board so far has been taken and dealt with: none unread on the line, no
    // request half received, none being handled, every answer written. A test that moves a driven
    // clock only while the board is quiet never makes a request look late or its answer missing.
    bool Quiet() const;

private:
    enum Fault { NONE, EXCEPTION, FUNCTION, BAD_CRC, ADDRESS, SHORT };

    void PtyLoop();
    // Records one cut request and returns the answer to send (empty: none). Runs under the lock.
    std::vector<uint8_t> Handle(const std::vector<uint8_t>& request);
    std::vector<uint8_t> Serve(const std::vector<uint8_t>& req, uint8_t answerAddress);
    std::vector<uint8_t> Exception(uint8_t address, uint8_t function, uint8_t code);
    void WriteCoils(uint16_t coils);
    std::vector<uint8_t> ApplyFault(std::vector<uint8_t> answer);
    std::string ListText(const std::string& what, size_t n) const;

    mutable std::mutex m_mutex;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_taking{false};  // bytes read and not yet dealt with (set before the read)
    std::thread m_thread;
    int m_master = -1;
    int m_slave = -1;  // kept open so the path stays usable while the gate has it closed
    std::string m_ptyPath;

    // Guarded by m_mutex.
    bool m_standardBroadcast;
    uint16_t m_coils = 0;
    uint16_t m_inputs = 0;
    uint16_t m_register0 = 0;
    int m_inits = 0;
    int m_silent = 0;  // -1: until switched off
    Fault m_fault = NONE;
    int m_faultCount = 0;
    uint8_t m_faultValue = 0;
    std::deque<ModbusRequest> m_requests;
    std::deque<CoilWrite> m_writes;
    std::deque<CoilPulse> m_pulses;
    ModbusCounters m_counters;
};

// doord --modbus [--standard-broadcast] [--control-port N]: serves the board on a pty and prints
// "pty /dev/pts/N" first. True when the arguments ask for the Modbus board.
bool WantsModbus(int argc, char** argv);
int RunModbusMain(int argc, char** argv);

}  // namespace doord
