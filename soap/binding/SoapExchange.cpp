#include "SoapExchange.h"

#include "soapH.h"

#include <strings.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace {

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

}  // namespace

int SoapClientSetup(struct soap* soap, int iConnectTimeout, int iSendTimeout, int iRecvTimeout) {
    if (!soap) return -1;
    soap->connect_timeout = iConnectTimeout;
    soap->send_timeout = iSendTimeout;
    soap->recv_timeout = iRecvTimeout;
    HoldLimits(soap);
    return 0;
}

int SoapExchangeSend(struct soap* soap, const char* pszEndpoint, const ST_SOAP_OPERATION& stOp,
                     const ST_SOAP_MESSAGES& stMsgs) {
    if (!soap) return SOAP_EOM;
    if (!HttpEndpoint(pszEndpoint)) {
        // The runtime would write the request to standard output and read standard input.
        soap_begin(soap);
        return soap_set_receiver_error(soap, "endpoint is not an http:// or https:// URL",
                                       pszEndpoint ? pszEndpoint : "(null)", SOAP_TCP_ERROR);
    }
    HoldLimits(soap);
    soap_begin(soap);
    soap_set_version(soap, stOp.iVersion);
    soap->encodingStyle = nullptr;  // literal
    soap_serializeheader(soap);
    if (stMsgs.pRequest) stMsgs.pfnSerialize(soap, stMsgs.pRequest);
    if (soap_begin_count(soap)) return soap->error;
    if ((soap->mode & SOAP_IO_LENGTH) && PutEnvelope(soap, stOp, stMsgs)) return soap->error;
    if (soap_end_count(soap)) return soap->error;
    if (soap_connect(soap, pszEndpoint, stOp.pszAction ? stOp.pszAction : "") ||
        PutEnvelope(soap, stOp, stMsgs) || soap_end_send(soap))
        return soap_closesock(soap);
    return SOAP_OK;
}

int SoapExchangeRecv(struct soap* soap, const ST_SOAP_OPERATION& stOp, const ST_SOAP_MESSAGES& stMsgs) {
    if (!soap) return SOAP_EOM;
    stMsgs.pfnDefault(soap, stMsgs.pResponse);
    if (soap_begin_recv(soap) || soap_envelope_begin_in(soap) || soap_recv_header(soap) ||
        soap_body_begin_in(soap))
        return soap_closesock(soap);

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
    if (soap->error) return FaultResult(soap, soap_recv_fault(soap, 0));
    if (soap_body_end_in(soap) || soap_envelope_end_in(soap) || soap_end_recv(soap))
        return soap_closesock(soap);
    return soap_closesock(soap);
}
