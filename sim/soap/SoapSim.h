// The SOAP service simulator: a SOAP server on the loopback interface standing in for one of the
// operator's web services, for tests (in-process, on a free port) and the program soapsim.
//
//   CSoapSimServer sim("dm");                      // the service: its path, operations, namespaces
//   sim.Start(0);                                  // 127.0.0.1, any free port: sim.Port()
//   sim.SetScript("deviceAGHeartbeat", "respCode=0001,respCodeMemo=busy|fault=Server");
//   ... POST to http://127.0.0.1:<port>/mwsserver/ws//DeviceMonitorBizServiceManagement ...
//   std::vector<ST_SOAP_SIM_REQUEST> seen = sim.Requests();
//   sim.Stop();
//
// Requests are read and answers written by a binding generated from the services' interface
// header (server side, C++ namespace SoapSim); HTTP framing, keep-alive and the timing of the
// answer bytes are the simulator's own, so a script can also stall, trickle, break or cut an answer.
//
// An instance serves one service and dispatches only that service's operations (services may share
// element names and namespace URI). Connections are served side by side, one thread each; a
// connection stays open for further requests when the client asks for it (HTTP/1.1 without
// "Connection: close", HTTP/1.0 with "Connection: keep-alive"). A request that cannot be read
// (not SOAP, an envelope of a version the service does not speak, an unknown operation) gets a
// fault answer and is recorded like any other; a request to another path gets 404, another method
// than POST 405; bytes that cannot be framed as HTTP get 400 and the connection is closed. Stop ends
// every connection, open or not.
//
// Scripts. Each operation has a script of answers, taken in turn by its requests, the last one
// repeating; the service gives each operation a default script (respCode "0000"). Text form:
//   SCRIPT := ANSWER ("|" ANSWER)*          ANSWER := ITEM ("," ITEM)*, or empty (no fields)
//   ITEM   := NAME "=" XML                  a member of the answer, its content as XML: text, or the
//                                           children of an item ("expandAttribute=<key>k</key>")
//           | "fault=Server" | "fault=Client"   a SOAP fault with that code
//           | "malformed"                   a body that is not well-formed XML
//           | "raw=" TEXT                   this body, as it stands
//           | "status=" N                   an HTTP answer with status N and no body
//           | "close"                       the connection is closed instead of answered
//           | "stall=" MS                   (with any of the above) wait MS ms before answering
//           | "trickle=" MS                 (with any but close) send the answer a byte every MS ms
// XML and TEXT are percent-decoded ("%7C" for "|", "%2C" for ",", "%25" for "%").
// Fields are read into the answer object by the binding and written back by it: in member order,
// children unqualified, xsi:type on the answer element only; a field naming no member is refused.
// A service whose answer element wraps a result ("sle") takes the fields as the result's members.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SoapSimHttp.h"

struct soap;
struct Namespace;

struct ST_SOAP_SIM_FIELD {
    std::string strName;  // member (element) name
    std::string strXml;   // its content as XML
};

struct ST_SOAP_SIM_ANSWER {
    enum EM_KIND { FIELDS = 0, FAULT_SERVER, FAULT_CLIENT, MALFORMED, RAW, STATUS, CLOSE };
    EM_KIND eKind = FIELDS;
    std::vector<ST_SOAP_SIM_FIELD> vFields;  // FIELDS
    std::string strRaw;                      // RAW: the body
    int iStatus = 0;                         // STATUS: the HTTP status code
    int iStallMs = 0;                        // wait before answering
    int iTrickleMs = 0;                      // one byte every so many ms (0: all at once)
};

struct ST_SOAP_SIM_REQUEST {
    int iConnection = 0;       // 1 for the first connection accepted, 2 for the next, ...
    std::string strOperation;  // the operation; for an unknown one the body element's local name;
                               // "" when the body could not be read that far
    std::string strAction;     // SOAP 1.2: the action parameter of Content-Type; otherwise the
                               // SOAPAction header; quotes removed
    int iVersion = 0;          // 1 or 2 as the envelope's namespace says; 0 when there is none
    std::string strContentType;
    std::string strPath;
    std::string strBody;  // as received (chunked coding removed)
    bool bRead = false;   // read into the operation's request object (false: answered with a fault)
};

// An operation of a service as the simulator serves it.
struct ST_SOAP_SIM_OPERATION {
    const char* pszName;      // "deviceAGHeartbeat"
    const char* pszElement;   // request element, "S2WS:deviceAGHeartbeat"
    const char* pszResponse;  // answer element, "S2WS:deviceAGHeartbeatResponse"
    // The generated server function: reads the request, calls the service function (which answers
    // through SoapSimAnswer), writes the answer.
    int (*pfnServe)(struct soap*);
    // SoapSimCheck<answer class>: whether every field names a member of the answer.
    int (*pfnCheck)(const std::vector<ST_SOAP_SIM_FIELD>& vFields, const struct Namespace* pNamespaces,
                    std::string* pstrProblem);
    const char* pszDefault;  // default script
};

struct ST_SOAP_SIM_SERVICE {
    const char* pszName;  // "dm"
    const char* pszPath;  // the path requests are posted to
    const struct Namespace* pNamespaces;
    std::vector<ST_SOAP_SIM_OPERATION> vOperations;
};

// Parses the text form of a script. 0, or -1 with the reason.
int SoapSimParseScript(const std::string& strScript, std::vector<ST_SOAP_SIM_ANSWER>* pvAnswers,
                       std::string* pstrProblem);

class CSoapSimServer {
public:
    // The service by name (SoapSimServices.h); an unknown name leaves Valid() false.
    explicit CSoapSimServer(const std::string& strService);
    ~CSoapSimServer();
    CSoapSimServer(const CSoapSimServer&) = delete;
    CSoapSimServer& operator=(const CSoapSimServer&) = delete;

    bool Valid() const { return m_pService != nullptr; }
    const ST_SOAP_SIM_SERVICE* Service() const { return m_pService; }

    // Listens on 127.0.0.1:iPort (0: any free port) and starts serving. 0, or -1.
    int Start(int iPort = 0);
    // Stops listening, ends every connection (stalled, trickling or idle) and joins every thread.
    void Stop();
    int Port() const { return m_iPort; }

    // Replaces an operation's script (answers in turn, the last repeating). 0, or -1 with the reason
    // (unknown operation, empty script, a field naming no member, a script that does not parse).
    int SetScript(const std::string& strOperation, const std::vector<ST_SOAP_SIM_ANSWER>& vAnswers,
                  std::string* pstrProblem = nullptr);
    int SetScript(const std::string& strOperation, const std::string& strScript,
                  std::string* pstrProblem = nullptr);
    // Every operation back to its default script.
    void ResetScripts();

    // The requests so far, oldest first (the newest 10000).
    std::vector<ST_SOAP_SIM_REQUEST> Requests() const;
    size_t RequestCount() const;
    void ClearRequests();
    int OpenConnections() const;
    uint64_t Accepted() const { return m_uiAccepted; }
    // Called on the serving thread for each request once it is recorded, before it is answered.
    void SetObserver(std::function<void(const ST_SOAP_SIM_REQUEST&)> fnObserver);

    // For the service functions of the generated server (SoapSimAnswer), not for callers.
    struct CALL;
    static int AnswerCall(struct soap* soap, const std::function<bool(struct soap*)>& fnRead);

private:
    struct CONN {
        int iFd = -1;
        int iNumber = 0;
        std::thread thread;
        std::atomic<bool> bDone{false};
    };
    struct SCRIPT {
        std::vector<ST_SOAP_SIM_ANSWER> vAnswers;
        size_t iNext = 0;
    };

    void AcceptLoop();
    void Serve(CONN* pConn);
    void Reap(bool bAll);
    // Answers one request: the bytes to send, whether to close afterwards, and the timing.
    void Handle(CALL* pCall, const ST_SOAP_SIM_HTTP_REQUEST& stReq, std::string* pOut, bool* pbClose,
                ST_SOAP_SIM_ANSWER* pTiming);
    ST_SOAP_SIM_ANSWER TakeAnswer(const ST_SOAP_SIM_OPERATION* pOp);
    void Record(const ST_SOAP_SIM_REQUEST& stRec);
    // Sends the bytes, a byte every iTrickleMs when set; false when stopped or the peer is gone.
    bool Deliver(int iFd, const std::string& strBytes, int iTrickleMs);
    // Waits so long unless stopped; false when stopped.
    bool Wait(int iMs);

    const ST_SOAP_SIM_SERVICE* m_pService;
    int m_iListenFd = -1;
    int m_iWakeFd = -1;
    int m_iPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<uint64_t> m_uiAccepted{0};
    std::thread m_AcceptThread;

    mutable std::mutex m_Mutex;
    std::condition_variable m_Cv;
    std::list<std::unique_ptr<CONN>> m_Conns;
    std::map<std::string, SCRIPT> m_Scripts;
    std::deque<ST_SOAP_SIM_REQUEST> m_Requests;
    size_t m_iRequestCount = 0;
    std::function<void(const ST_SOAP_SIM_REQUEST&)> m_fnObserver;
};

// The check of an operation's fields against its answer class T (ST_SOAP_SIM_OPERATION::pfnCheck).
int SoapSimCheckFields(const std::vector<ST_SOAP_SIM_FIELD>& vFields, const struct Namespace* pNamespaces,
                       const std::function<bool(struct soap*)>& fnRead,
                       const std::function<int(struct soap*)>& fnWrite, std::string* pstrProblem);

template <class T>
int SoapSimCheck(const std::vector<ST_SOAP_SIM_FIELD>& vFields, const struct Namespace* pNamespaces,
                 std::string* pstrProblem) {
    T answer;
    return SoapSimCheckFields(
        vFields, pNamespaces, [&answer](struct soap* s) { return answer.soap_in(s, nullptr, nullptr) != nullptr; },
        [&answer](struct soap* s) { return answer.soap_out(s, "answer", -1, ""); }, pstrProblem);
}

// What a service function of the generated server returns: the scripted answer of the request
// being served, its fields read into the answer object.
template <class T>
int SoapSimAnswer(struct soap* soap, T* pAnswer) {
    return CSoapSimServer::AnswerCall(
        soap, [pAnswer](struct soap* s) { return pAnswer->soap_in(s, nullptr, nullptr) != nullptr; });
}
