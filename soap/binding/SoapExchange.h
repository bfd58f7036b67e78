// The request-response routine of every SOAP proxy, and the set-up of a client's context.
//
//   struct soap* s = soap_new();
//   soap_set_namespaces(s, g_DeviceBizNamespaces);
//   SoapClientSetup(s, 5, 10, 10);                          // UTF-8, time-outs, limits
//   S2WS__deviceAGHeartbeatRq rq;  S2WS__deviceAGHeartbeatRs rs;
//   int iRet = SoapExchange(s, "http://host:8480/path", g_stOp, &rq, rs);   // 0 or the error code
//   ... copy what is kept out of rs ...
//   soap_destroy(s); soap_end(s);                           // everything read belongs to s until here
//
// One exchange: a new message on the context, the multi-reference pass over the header and the
// request, the envelope written twice (a counting pass for the HTTP content length, then the sending
// pass), the answer object reset, the answer's header read, then the answer element read or, when
// the body holds none, the fault. The result is 0 or the runtime's error code (a fault answer: 1
// client, 2 server, 8 must understand, 39 version mismatch, 12 any other code; an answer that is not
// a SOAP envelope 3; a body with neither the answer element nor a fault 14; the transport's codes as
// the runtime gives them); callers test for non-zero.
//
// Kept connections (a context in keep-alive mode): a failed exchange always closes its connection,
// and a kept connection with input waiting before a request (an answer's unread rest, an answer
// nobody asked for, the server's end of stream) is closed and a new one opened, so that an answer is
// only ever read as the answer of the request it follows.
//
// Limits held at every exchange, whatever the context was given (a proxy's reset() clears them):
// - a connect, send or receive time-out of 0 (wait for ever) or below (microseconds to the
//   runtime) becomes 1 s, 2 s, 2 s, noted on standard error;
// - the whole transfer of the request and of the answer is bounded by send + receive time-out, so
//   a stalled or trickling server ends the exchange;
// - an answer over SOAP_ANSWER_MAX bytes fails the exchange;
// - sockets are written with MSG_NOSIGNAL;
// - an endpoint that is not an http:// or https:// URL ("" and null included) fails at once
//   (SOAP_TCP_ERROR) without touching standard input or output.
#pragma once

#include <cstddef>

#include "stdsoap2.h"

// How the content of an answer is matched against the names the binding expects. The envelope, its
// header and the answer element itself are always matched with their namespaces.
enum EM_SOAP_READ_MODE {
    // Services whose children are unqualified: a child is taken by its local name whatever its
    // prefix or namespace (the runtime's ignore-namespace mode).
    SOAP_READ_NS_BLIND = 0,
    // Services whose children are qualified: the runtime's own matching, so a child of a foreign
    // namespace is never taken.
    SOAP_READ_NS_CHECKED = 1,
};

// An operation as a proxy calls it.
struct ST_SOAP_OPERATION {
    const char* pszRequest;   // the request element, "S2WS:deviceAGHeartbeat"
    const char* pszResponse;  // the answer element, "S2WS:deviceAGHeartbeatResponse"
    const char* pszAction;    // the SOAP action; null is ""
    int iVersion;             // the envelope written: 1 SOAP 1.1, 2 SOAP 1.2
    EM_SOAP_READ_MODE eMode;
    // The independent pass after the answer element, by the registry of the answer's binding; null:
    // the shared binding's (soap_getindependent). A binding of its own (a C++ namespace) gives its own.
    int (*pfnIndependent)(struct soap* soap) = nullptr;
};

// The largest answer read, HTTP head included (real answers are a few KiB).
const size_t SOAP_ANSWER_MAX = 1024 * 1024;
// The time-outs taken for unusable ones, in seconds.
const int SOAP_DEFAULT_CONNECT_TIMEOUT = 1;
const int SOAP_DEFAULT_SEND_TIMEOUT = 2;
const int SOAP_DEFAULT_RECV_TIMEOUT = 2;

// Sets a client's context up: UTF-8 strings in and out, the three time-outs in seconds (unusable
// ones replaced as above), the transfer time-out send + receive, MSG_NOSIGNAL, at most
// SOAP_ANSWER_MAX bytes per answer. 0, or -1 for a null context.
int SoapClientSetup(struct soap* soap, int iConnectTimeout, int iSendTimeout, int iRecvTimeout);

// The request and the answer of one exchange, reached through their classes' virtual operations.
struct ST_SOAP_MESSAGES {
    const void* pRequest;  // null: the body holds no request element
    void (*pfnSerialize)(struct soap* soap, const void* pRequest);
    int (*pfnOut)(struct soap* soap, const char* pszTag, const void* pRequest);
    void* pResponse;
    void (*pfnDefault)(struct soap* soap, void* pResponse);
    bool (*pfnIn)(struct soap* soap, const char* pszTag, void* pResponse);
};

// The process's stop, as the exchanges see it: a check they ask (null, the default: never). While it
// answers true no exchange starts (SOAP_EOF at once, the endpoint never reached), and a receive half
// waiting for its answer ends within a tenth of a second (SOAP_EOF) instead of at its receive
// time-out. A connect or a send runs to its own time-out. Any thread.
void SoapSetStopCheck(bool (*pfnStopping)());
bool (*SoapStopCheck())();

// The two halves of an exchange. The send half ends with the request sent; the receive half reads
// the answer from the context's input (the socket, or the receive callbacks a test installs).
int SoapExchangeSend(struct soap* soap, const char* pszEndpoint, const ST_SOAP_OPERATION& stOp,
                     const ST_SOAP_MESSAGES& stMsgs);
int SoapExchangeRecv(struct soap* soap, const ST_SOAP_OPERATION& stOp, const ST_SOAP_MESSAGES& stMsgs);

// The messages of a request class and an answer class of the binding.
template <class TRq, class TRs>
ST_SOAP_MESSAGES SoapMessages(const TRq* pRequest, TRs* pResponse) {
    ST_SOAP_MESSAGES m;
    m.pRequest = pRequest;
    m.pfnSerialize = [](struct soap* s, const void* p) { static_cast<const TRq*>(p)->soap_serialize(s); };
    m.pfnOut = [](struct soap* s, const char* t, const void* p) {
        return static_cast<const TRq*>(p)->soap_out(s, t, -1, "");
    };
    m.pResponse = pResponse;
    m.pfnDefault = [](struct soap* s, void* p) { static_cast<TRs*>(p)->soap_default(s); };
    m.pfnIn = [](struct soap* s, const char* t, void* p) {
        return static_cast<TRs*>(p)->soap_in(s, t, nullptr) != nullptr;
    };
    return m;
}

// One whole exchange of a request object (null: an empty body) for an answer object.
template <class TRq, class TRs>
int SoapExchange(struct soap* soap, const char* pszEndpoint, const ST_SOAP_OPERATION& stOp,
                 const TRq* pRequest, TRs& response) {
    const ST_SOAP_MESSAGES m = SoapMessages(pRequest, &response);
    if (SoapExchangeSend(soap, pszEndpoint, stOp, m) != SOAP_OK) return soap ? soap->error : SOAP_EOM;
    return SoapExchangeRecv(soap, stOp, m);
}

// Only the receive half, for an answer object.
template <class TRs>
int SoapExchangeRecv(struct soap* soap, const ST_SOAP_OPERATION& stOp, TRs& response) {
    return SoapExchangeRecv(soap, stOp, SoapMessages(static_cast<const TRs*>(nullptr), &response));
}
