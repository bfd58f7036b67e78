// A time server (SNTP over UDP) for tests and the demo, with answers chosen by the caller.
//
//   CSntpSimServer sim;
//   sim.Start(0);                                   // loopback, a free port
//   ST_SNTP_SIM_SETTING s;
//   s.iOffsetSeconds = -5;                          // server time = local wall clock - 5 s
//   sim.Set(s);
//   ... query 127.0.0.1:sim.Port() ...
//   sim.Stop();
//
// Every request is checked before it is answered: bytes 0-39 must be the fixed client request
// (0x1B 0x00 0x04 0xFA, root delay and dispersion 0x00010000, the rest zero) and bytes 40-47 the
// requester's transmit time: exactly the platform wall clock when the clock is driven (tests run the
// server in their own process), within 2 s of it otherwise. A request that fails is counted and not
// answered. The server's own time is the platform wall clock plus the chosen offset.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct ST_SNTP_SIM_SETTING {
    int32_t iOffsetSeconds = 0;  // server time minus local time
    bool bSilent = false;        // take requests, answer nothing
    int iAnswerLength = 48;      // bytes sent: fewer cut the answer, more pad it with zeros (at most 128)
    bool bZeroTransmit = false;  // transmit timestamp 0
    bool bEchoOriginate = true;  // originate timestamp = the request's transmit timestamp
    uint8_t ucMode = 4;          // 4 server
    uint8_t ucVersion = 0;       // 0: the request's version
    uint8_t ucStratum = 1;
};

class CSntpSimServer {
public:
    CSntpSimServer();
    ~CSntpSimServer();
    CSntpSimServer(const CSntpSimServer&) = delete;
    CSntpSimServer& operator=(const CSntpSimServer&) = delete;

    // Binds the address (dotted IPv4) and port (0: any free one) and starts answering. 0 or -1.
    int Start(int iPort = 0, const char* pszAddress = "127.0.0.1");
    void Stop();
    int Port() const { return m_iPort; }

    void Set(const ST_SNTP_SIM_SETTING& stSetting);
    ST_SNTP_SIM_SETTING Get();

    uint32_t Requests() const { return m_uiRequests; }
    uint32_t Answers() const { return m_uiAnswers; }
    uint32_t BadRequests() const { return m_uiBadRequests; }
    // Why the last bad request was refused ("" when none was).
    std::string LastProblem();

private:
    void Run();
    void Handle(const uint8_t* pucRequest, size_t iLen, const void* pFrom, unsigned int iFromLen);
    bool CheckRequest(const uint8_t* pucRequest, size_t iLen);

    int m_iSocket = -1;
    int m_iPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
    std::mutex m_Mutex;
    ST_SNTP_SIM_SETTING m_stSetting;
    std::string m_strLastProblem;
    std::atomic<uint32_t> m_uiRequests{0};
    std::atomic<uint32_t> m_uiAnswers{0};
    std::atomic<uint32_t> m_uiBadRequests{0};
};
