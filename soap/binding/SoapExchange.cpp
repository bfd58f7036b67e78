#include "SoapExchange.h"

#include "soapH.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "Platform.h"

namespace {

std::atomic<bool (*)()> g_pfnStopping{nullptr};

bool Stopping() {
    bool (*const pfn)() = g_pfnStopping.load();
    return pfn != nullptr && pfn();
}

// The wait for an answer is split into slices of this length, the stop asked between them.
const int kStopSliceMs = 100;

// The runtime's own receive of the exchange under way on this thread.
thread_local size_t (*t_pfnRuntimeRecv)(struct soap*, char*, size_t) = nullptr;

// The runtime's receive, its wait for input cut short by the process's stop. Input already there, or a
// context without a socket of its own (a test's receive callbacks), goes straight to the runtime.
size_t StoppableRecv(struct soap* soap, char* pBuf, size_t nLen) {
    bool bWait = soap_valid_socket(soap->socket);
#ifdef WITH_OPENSSL
    if (soap->ssl) bWait = false;  // bytes may wait inside the TLS layer
#endif
    if (bWait) {
        const long lTimeoutMs =
            soap->recv_timeout > 0 ? soap->recv_timeout * 1000L : -soap->recv_timeout / 1000L;
        // The time-out is measured by the clock from the start of the wait: a slice that runs over (a
        // busy machine) takes its overrun from what is left, never adds to the whole.
        const uint64_t uiDeadlineMs =
            platform::MonotonicMs() + static_cast<uint64_t>(std::max(lTimeoutMs, 0L));
        for (;;) {
            const uint64_t uiNowMs = platform::MonotonicMs();
            if (Stopping() || uiNowMs >= uiDeadlineMs) {
                // The stop, or the receive time-out spent here: the end of input, as the runtime's own
                // time-out gives it (its wait is not started again on top of this one).
                soap->errnum = 0;
                return 0;
            }
            const uint64_t uiSliceMs = std::min<uint64_t>(kStopSliceMs, uiDeadlineMs - uiNowMs);
            if (platform::WaitReadable(soap->socket, uiSliceMs))
                break;  // input, the end of stream, or an error: the runtime reads
        }
    }
    return t_pfnRuntimeRecv(soap, pBuf, nLen);
}

// The stoppable receive installed for one receive half, the context's own given back after it.
class CStoppableRecv {
  public:
    explicit CStoppableRecv(struct soap* soap)
        : m_soap(soap), m_pfnSaved(soap->frecv), m_pfnOuter(t_pfnRuntimeRecv) {
        t_pfnRuntimeRecv = soap->frecv;
        soap->frecv = StoppableRecv;
    }
    ~CStoppableRecv() {
        m_soap->frecv = m_pfnSaved;
        t_pfnRuntimeRecv = m_pfnOuter;
    }
    CStoppableRecv(const CStoppableRecv&) = delete;
    CStoppableRecv& operator=(const CStoppableRecv&) = delete;

  private:
    struct soap* m_soap;
    size_t (*m_pfnSaved)(struct soap*, char*, size_t);
    size_t (*m_pfnOuter)(struct soap*, char*, size_t);
};

// A time-out the runtime can use: above 0 (0 waits for ever, below 0 counts microseconds).
int UsableTimeout(int iSeconds, int iDefault, const char* pszWhich) {
    if (iSeconds > 0) return iSeconds;
    fprintf(stderr, "SOAP client: %s time-out %d s is not usable, %d s taken\n", pszWhich, iSeconds,
            iDefault);
    return iDefault;
}

// The limits every exchange holds (the time-outs as the context has them).
void HoldLimits(struct soap* soap) {
    soap->connect_timeout = UsableTimeout(soap->connect_timeout, SOAP_DEFAULT_CONNECT_TIMEOUT, "connect");
    soap->send_timeout = UsableTimeout(soap->send_timeout, SOAP_DEFAULT_SEND_TIMEOUT, "send");
    soap->recv_timeout = UsableTimeout(soap->recv_timeout, SOAP_DEFAULT_RECV_TIMEOUT, "receive");
    soap->transfer_timeout = soap->send_timeout + soap->recv_timeout;
    soap->socket_flags = MSG_NOSIGNAL;
    soap->recv_maxlength = SOAP_ANSWER_MAX;
    soap_set_mode(soap, SOAP_C_UTFSTRING);
}

bool HttpEndpoint(const char* pszEndpoint) {
    return pszEndpoint &&
           (strncasecmp(pszEndpoint, "http://", 7) == 0 || strncasecmp(pszEndpoint, "https://", 8) == 0);
}

// Writes the envelope with the request (one pass).
int PutEnvelope(struct soap* soap, const ST_SOAP_OPERATION& stOp, const ST_SOAP_MESSAGES& stMsgs) {
    if (soap_envelope_begin_out(soap) || soap_putheader(soap) || soap_body_begin_out(soap))
        return soap->error;
    if (stMsgs.pRequest && stMsgs.pfnOut(soap, stOp.pszRequest, stMsgs.pRequest)) return soap->error;
    if (soap_body_end_out(soap) || soap_envelope_end_out(soap)) return soap->error;
    return SOAP_OK;
}

// The result of a fault answer. The runtime rewrites the fault code's prefix to the one the
// namespace table gives its namespace ("env:Client" becomes "SOAP-ENV:Client"), then matches the
// rewritten code against the answer's own declarations, which need not bind "SOAP-ENV": such a
// code comes back as 12 whatever it is. The rewritten text tells the code.
int FaultResult(struct soap* soap, int iResult) {
    if (iResult != SOAP_FAULT || !soap->fault) return iResult;
    const char* const* ppszCode = soap_faultcode(soap);
    const char* pszCode = ppszCode ? *ppszCode : nullptr;
    if (!pszCode) return iResult;
    static const struct {
        const char* pszCode;
        int iResult;
    } s_codes[] = {
        {"SOAP-ENV:Server", SOAP_SVR_FAULT},
        {"SOAP-ENV:Receiver", SOAP_SVR_FAULT},
        {"SOAP-ENV:Client", SOAP_CLI_FAULT},
        {"SOAP-ENV:Sender", SOAP_CLI_FAULT},
        {"SOAP-ENV:MustUnderstand", SOAP_MUSTUNDERSTAND},
        {"SOAP-ENV:VersionMismatch", SOAP_VERSIONMISMATCH},
    };
    for (const auto& c : s_codes) {
        if (strcmp(pszCode, c.pszCode) == 0) return soap->error = c.iResult;
    }
    return iResult;
}

// Ends a failed exchange: the connection is closed whatever the modes say, so that nothing left of
// this answer (its unread rest, or bytes still to come) is ever read as the answer of a later
// request on a kept connection. The exchange's error code is kept.
int FailedExchange(struct soap* soap, int iError) {
    soap_force_closesock(soap);
    return soap->error = iError ? iError : SOAP_NO_DATA;
}

// Before a request: a kept connection with input waiting (bytes read ahead and not taken, bytes
// arriving unasked, the peer's end of stream) cannot carry the next answer alone; it is closed and
// the runtime opens a new one. The line end a server writes after its envelope, read with the
// answer and left in the buffer, is no input.
void DropStaleConnection(struct soap* soap) {
    if (!soap_valid_socket(soap->socket)) return;
    bool bStale = false;
    for (size_t i = soap->bufidx; i < soap->buflen && !bStale; ++i) {
        const char c = soap->buf[i];
        bStale = c != ' ' && c != '\t' && c != '\r' && c != '\n';
    }
    if (!bStale) {
        pollfd p = {soap->socket, POLLIN, 0};
        bStale = poll(&p, 1, 0) != 0;  // readable, closed, in error, or the poll itself failed
    }
    if (bStale) soap_force_closesock(soap);
}

}  // namespace

int SoapClientSetup(struct soap* soap, int iConnectTimeout, int iSendTimeout, int iRecvTimeout) {
    if (!soap) return -1;
    soap->connect_timeout = iConnectTimeout;
    soap->send_timeout = iSendTimeout;
    soap->recv_timeout = iRecvTimeout;
    HoldLimits(soap);
    return 0;
}

void SoapSetStopCheck(bool (*pfnStopping)()) { g_pfnStopping = pfnStopping; }

bool (*SoapStopCheck())() { return g_pfnStopping.load(); }

int SoapExchangeSend(struct soap* soap, const char* pszEndpoint, const ST_SOAP_OPERATION& stOp,
                     const ST_SOAP_MESSAGES& stMsgs) {
    if (!soap) return SOAP_EOM;
    if (Stopping()) {
        // No new call once the process stops: its answer would not be waited for.
        soap_begin(soap);
        return FailedExchange(
            soap, soap_set_receiver_error(soap, "the process is stopping", "request not sent", SOAP_EOF));
    }
    if (!HttpEndpoint(pszEndpoint)) {
        // The runtime would write the request to standard output and read standard input.
        soap_begin(soap);
        return FailedExchange(soap, soap_set_receiver_error(soap, "endpoint is not an http:// or https:// URL",
                                                            pszEndpoint ? pszEndpoint : "(null)", SOAP_TCP_ERROR));
    }
    HoldLimits(soap);
    DropStaleConnection(soap);
    soap_begin(soap);
    soap_set_version(soap, stOp.iVersion);
    soap->encodingStyle = nullptr;  // literal
    soap_serializeheader(soap);
    if (stMsgs.pRequest) stMsgs.pfnSerialize(soap, stMsgs.pRequest);
    if (soap_begin_count(soap) || ((soap->mode & SOAP_IO_LENGTH) && PutEnvelope(soap, stOp, stMsgs)) ||
        soap_end_count(soap))
        return FailedExchange(soap, soap->error);
    if (soap_connect(soap, pszEndpoint, stOp.pszAction ? stOp.pszAction : "") ||
        PutEnvelope(soap, stOp, stMsgs) || soap_end_send(soap))
        return FailedExchange(soap, soap->error);
    return SOAP_OK;
}

int SoapExchangeRecv(struct soap* soap, const ST_SOAP_OPERATION& stOp, const ST_SOAP_MESSAGES& stMsgs) {
    if (!soap) return SOAP_EOM;
    const CStoppableRecv stoppable(soap);
    stMsgs.pfnDefault(soap, stMsgs.pResponse);
    if (soap_begin_recv(soap) || soap_envelope_begin_in(soap)) return FailedExchange(soap, soap->error);
    // The runtime takes XML without an envelope as a plain document; an answer must be an envelope.
    if (soap->version == 0)
        return FailedExchange(
            soap, soap_set_receiver_error(soap, "the answer is not a SOAP envelope", nullptr, SOAP_TAG_MISMATCH));
    if (soap_recv_header(soap) || soap_body_begin_in(soap)) return FailedExchange(soap, soap->error);

    // The answer element is matched with its namespace in either mode; only its content may be
    // read blind. Anything else is read as the runtime reads it, so its result stays the runtime's.
    bool bBlind = false;
    if (stOp.eMode == SOAP_READ_NS_BLIND) {
        bBlind = soap_peek_element(soap) == SOAP_OK &&
                 soap_match_tag(soap, soap->tag, stOp.pszResponse) == SOAP_OK;
        soap->error = SOAP_OK;
    }
    const soap_mode iIgnoreNs = soap->mode & SOAP_XML_IGNORENS;
    if (bBlind) soap->mode |= SOAP_XML_IGNORENS;
    const bool bRead = stMsgs.pfnIn(soap, stOp.pszResponse, stMsgs.pResponse);
    soap->mode = (soap->mode & ~SOAP_XML_IGNORENS) | iIgnoreNs;
    if (bRead) stOp.pfnIndependent ? stOp.pfnIndependent(soap) : soap_getindependent(soap);
    // A body without the answer element and without a fault is no answer (the runtime's fault
    // reader passes an empty body as one).
    if (soap->error || !bRead) return FailedExchange(soap, FaultResult(soap, soap_recv_fault(soap, 0)));
    if (soap_body_end_in(soap) || soap_envelope_end_in(soap) || soap_end_recv(soap))
        return FailedExchange(soap, soap->error);
    return soap_closesock(soap);
}
