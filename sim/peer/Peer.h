// A stand-in for one of the gate's other processes (boot 153, communication 2, maintenance 49, user
// interface 120) on the exchange socket, for tests and the demo.
//
//   CPeer peer(49, "127.0.0.1", port);
//   peer.SetAnswer(0x3106, 0);            // answer this command with code 0
//   peer.SetSilent(0x3146);               // never answer this one
//   peer.Start();                         // connects (retrying every few ms), registers, serves
//   peer.WaitRegistered(5000);
//   CPeerFrame ack;
//   peer.Request(1, 0x3107, {1, 0, 0, 0, 0, 0}, "", &ack, 60000);   // a request to the ticket process
//   peer.Stop();
//
// It speaks the exchange frames with its own little-endian encoder (not the exchange library's), so
// tests through it check the server independently:
//   4-byte length (96 + payload) | 96-byte header | payload
//   header: 0 iAppId, 4 iDestAppId, 8 iSeqId, 12 iNetFlag, 16 iTimeOut, 20 bNeedAck, 24 iDataLen,
//           28 reserved[32], 60 iCmd, 64 iAppendArgLen, 68 iParam0..iParam5, 92 (4 bytes, unused)
// Requests it receives are answered by the rules (a command's own rule, else the rule for every
// command, else no answer); every frame received is kept and handed to the frame callback.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct CPeerFrame {
    int iAppId = 0;
    int iDestAppId = 0;
    int iSeqId = 0;
    int iNetFlag = 0;
    int iTimeOut = 0;
    bool bNeedAck = false;
    int iDataLen = 0;
    int iCmd = 0;
    int iAppendArgLen = 0;
    std::array<int, 6> aiParam{{0, 0, 0, 0, 0, 0}};
    std::string strPayload;

    // One line: "from=1 to=49 seq=3 net=0 needack=1 cmd=0x3106 params=1,0,0,0,0,0 len=5 data=68656c6c6f".
    std::string ToLine() const;
};

// Frame bytes of a message (length field included); the payload length is the payload's size.
std::string PeerEncodeFrame(const CPeerFrame& f);
// Reads a frame body (header and payload, without the length field); false when it is shorter than a
// header or its payload length disagrees with its size.
bool PeerDecodeBody(const std::string& strBody, CPeerFrame* pOut);

// What to do with a request of a command: answer with a code, or stay silent.
struct CPeerRule {
    bool bSilent = false;
    int iCode = 0;
};
const int PEER_ANY_CMD = 0x7FFFFFFF;  // key of the rule for every command

// "CMD=CODE" or "CMD=silent"; CMD decimal, 0x-hexadecimal or "*" (every command). False when malformed.
bool PeerParseRule(const std::string& strText, int* piCmd, CPeerRule* pRule);

// A request to send: "DEST CMD [P0 .. P5] [noack] [text=REST OF LINE | hex=HEXBYTES]".
struct CPeerRequest {
    int iDest = 0;
    int iCmd = 0;
    std::array<int, 6> aiParam{{0, 0, 0, 0, 0, 0}};
    bool bNeedAck = true;
    std::string strPayload;
};
bool PeerParseRequest(const std::string& strText, CPeerRequest* pOut, std::string* pstrError);

class CPeer {
public:
    CPeer(int iModuleId, const std::string& strHost, int iPort, int iServerModule = 1);
    ~CPeer();
    CPeer(const CPeer&) = delete;
    CPeer& operator=(const CPeer&) = delete;

    void SetAnswer(int iCmd, int iCode);
    void SetSilent(int iCmd);
    void SetRule(int iCmd, const CPeerRule& rule);
    // Called on the peer's thread for every frame received, and with a text line for its own events
    // ("registered ...", "answered ...", "connection ended").
    void SetFrameCallback(std::function<void(const CPeerFrame&)> fn);
    void SetEventCallback(std::function<void(const std::string&)> fn);
    // Pause between connection attempts (real milliseconds).
    void SetRetryMs(int iMs) { m_iRetryMs = iMs; }

    // Starts the thread that connects, registers and serves; it reconnects whenever the connection ends.
    bool Start();
    void Stop();

    bool Registered() const { return m_bRegistered; }
    bool WaitRegistered(int iRealMs);
    // Sends a request; the sequence id used, or -1 when not registered or the write failed.
    int Send(const CPeerRequest& req);
    // Sends a request that asks for an answer and waits for the answer of its sequence id.
    bool Request(const CPeerRequest& req, CPeerFrame* pAnswer, int iRealMs);
    // Sends raw bytes on the connection (for malformed-input tests).
    bool SendRaw(const std::string& strBytes);

    std::vector<CPeerFrame> Received() const;
    // Waits until a received frame satisfies the condition; true with it.
    bool WaitFrame(const std::function<bool(const CPeerFrame&)>& pred, int iRealMs, CPeerFrame* pOut = nullptr);

    struct Counters {
        uint64_t uiConnects = 0, uiRegistrations = 0, uiFramesIn = 0, uiFramesOut = 0, uiAnswers = 0,
                 uiBadFrames = 0, uiConnectionsEnded = 0;
    };
    Counters GetCounters() const;

private:
    void Run();
    int Connect();
    bool Register(int fd);
    void Serve(int fd);
    bool Write(const std::string& strBytes);
    void Event(const std::string& strText);

    const int m_iModule;
    const std::string m_strHost;
    const int m_iPort;
    const int m_iServerModule;
    int m_iRetryMs = 5;

    mutable std::mutex m_mutex;  // rules, received frames, callbacks, counters, sequence ids
    std::condition_variable m_cv;
    std::map<int, CPeerRule> m_mapRules;
    std::vector<CPeerFrame> m_vecReceived;
    std::function<void(const CPeerFrame&)> m_fnFrame;
    std::function<void(const std::string&)> m_fnEvent;
    Counters m_counters;
    int m_iSeq = 0;

    std::mutex m_mutexWrite;  // the socket and every frame written
    int m_fd = -1;
    std::atomic<bool> m_bRegistered{false};
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};
