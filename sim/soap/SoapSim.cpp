/*
 * Runs a loopback HTTP server that plays one SOAP service from per-operation scripts of answers:
 * fields, faults, raw or malformed bodies, bare statuses or dropped connections, with optional
 * stall and trickle delays. Start opens the listener and an accept thread, and each connection
 * gets a thread running Serve, which decodes requests and passes them to Handle. Handle feeds a
 * gSOAP context through callbacks that read the request string and write into a string, then runs
 * the generated serve function. The service function calls AnswerCall, which takes the next
 * scripted answer. Scripts, records, observer and connections are shared under m_Mutex.
 */
#include "SoapSim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "SoapSimServices.h"
#include "stdsoap2.h"

namespace {

// Only the newest 10000 records are kept. RequestCount still counts every request since the last
// ClearRequests.
const size_t MAX_RECORDS = 10000;
// These envelope namespaces tell the SOAP versions apart and head the hand-built fault and
// malformed bodies.
const char* const SOAP11_ENV = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const SOAP12_ENV = "http://www.w3.org/2003/05/soap-envelope";

// Decodes %XX escapes and passes other characters, '+' included, through. For example, "a%2Cb"
// gives "a,b", letting a script value carry the ',' and '|' separators. On a bad escape it sets
// *pbOk to false and returns what was decoded so far. It never sets *pbOk to true, so the caller
// must start it as true.
std::string PercentDecode(const std::string& s, bool* pbOk) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // An escape needs two hex digits after '%'. "%4" at the end has i + 2 == size and is
        // refused, as is "%G1".
        if (i + 2 >= s.size() || !isxdigit(static_cast<unsigned char>(s[i + 1])) ||
            !isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            *pbOk = false;
            return out;
        }
        out += static_cast<char>(strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
        i += 2;
    }
    return out;
}

// A whole non-negative decimal number of at most 9 digits.
bool ParseMs(const std::string& s, int* pValue) {
    // The 9-digit cap keeps atoi inside int range, since 999999999 is below 2^31. Leading zeros
    // are accepted, so "007" reads as 7.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    *pValue = atoi(s.c_str());
    return true;
}

// The result always has at least one piece. "" gives {""}, and "a,,b" gives {"a","","b"}. The
// script parser relies on this to notice empty items.
std::vector<std::string> Split(const std::string& s, char cSep) {
    std::vector<std::string> v;
    size_t at = 0;
    for (;;) {
        const size_t sep = s.find(cSep, at);
        v.push_back(s.substr(at, sep == std::string::npos ? std::string::npos : sep - at));
        if (sep == std::string::npos) return v;
        at = sep + 1;
    }
}

// A parameter of a header value ("action" of a Content-Type), quotes removed; "" when absent.
std::string HeaderParameter(const std::string& strValue, const char* pszName) {
    // For example, "application/soap+xml; charset=utf-8; action=\"urn:x\"" with "action" gives
    // urn:x. Names are matched case-insensitively, and the first match wins.
    for (const std::string& part : Split(strValue, ';')) {
        const size_t eq = part.find('=');
        if (eq == std::string::npos) continue;
        std::string name = part.substr(0, eq);
        name.erase(0, name.find_first_not_of(" \t"));
        // For a blank name, the line above already emptied it. Here npos + 1 wraps to 0, so this
        // erase does nothing.
        name.erase(name.find_last_not_of(" \t") + 1);
        if (strcasecmp(name.c_str(), pszName) != 0) continue;
        std::string value = part.substr(eq + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        // Quotes are removed only when they stand at both ends. A lone leading quote stays.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::string();
}

// Strips the quotes that SOAP 1.1 clients put around a SOAPAction value.
std::string Unquote(const std::string& s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

// Any code without a case, such as a scripted 418, gets the generic phrase "Status".
const char* Reason(int iStatus) {
    switch (iStatus) {
        case 200: return "OK";
        case 202: return "Accepted";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// Builds the complete response as one string. Content-Length is always sent, 0 for an empty body,
// so a keep-alive client can find where the answer ends.
std::string HttpAnswer(int iStatus, const std::string& strContentType, const std::string& strBody, bool bKeepAlive) {
    std::string s = "HTTP/1.1 " + std::to_string(iStatus) + " " + Reason(iStatus) + "\r\n";
    if (!strContentType.empty()) s += "Content-Type: " + strContentType + "\r\n";
    s += "Content-Length: " + std::to_string(strBody.size()) + "\r\n";
    s += bKeepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return s + strBody;
}

// Version 2 gets the SOAP 1.2 media type. Anything else, including 0 for no envelope, gets SOAP
// 1.1's text/xml.
const char* ContentType(int iVersion) {
    return iVersion == 2 ? "application/soap+xml; charset=utf-8" : "text/xml; charset=utf-8";
}

// A Client fault for bytes that are not an HTTP request.
std::string UnframedAnswer() {
    // This fault is always SOAP 1.1 with Connection: close, because Serve stops reading the
    // connection after sending it.
    const std::string body = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") +
                             SOAP11_ENV +
                             "\"><SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode>"
                             "<faultstring>not an HTTP request</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body>"
                             "</SOAP-ENV:Envelope>\n";
    return HttpAnswer(400, ContentType(1), body, false);
}

// An answer body that is not well-formed: its end tags are cut and the envelope never closes.
std::string MalformedBody(int iVersion, const char* pszResponse) {
    // For the response "AgBiz:x", the body has "<respCode>0000</respCode" without its '>', and the
    // Body and envelope end tags never close properly.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") +
           (iVersion == 2 ? SOAP12_ENV : SOAP11_ENV) + "\"><SOAP-ENV:Body><" + pszResponse +
           "><respCode>0000</respCode</" + pszResponse + "></SOAP-ENV:Envelope";
}

struct soap* NewContext(const struct Namespace* pNamespaces) {
    // SOAP_C_UTFSTRING keeps char* strings as UTF-8 rather than converting them.
    struct soap* s = soap_new1(SOAP_C_UTFSTRING);
    if (s) soap_set_namespaces(s, pNamespaces);
    return s;
}

// The usual gSOAP teardown order: soap_destroy frees managed C++ objects, soap_end frees temporary
// data, and soap_free frees the context itself.
void FreeContext(struct soap* s) {
    if (!s) return;
    soap_destroy(s);
    soap_end(s);
    soap_free(s);
}

// Reads the fields, as the children of one element declaring the service's prefixes, with fnRead.
int ReadFields(struct soap* s, const std::vector<ST_SOAP_SIM_FIELD>& vFields, const struct Namespace* pNamespaces,
               const std::function<bool(struct soap*)>& fnRead, std::string* pstrProblem) {
    // For example, respCode=0000 becomes <answer xmlns:...><respCode>0000</respCode></answer>.
    // Names and values go in verbatim as XML, so a value may hold child elements, but a bare '<'
    // or '&' will not parse.
    std::string xml = "<answer";
    // The namespace table ends at the entry whose id is null.
    for (const struct Namespace* p = pNamespaces; p && p->id; ++p) {
        xml += std::string(" xmlns:") + p->id + "=\"" + p->ns + "\"";
    }
    xml += ">";
    for (const ST_SOAP_SIM_FIELD& f : vFields) xml += "<" + f.strName + ">" + f.strXml + "</" + f.strName + ">";
    xml += "</answer>";
    std::istringstream in(xml);
    // The context reads from the string stream instead of a socket. The stream is detached
    // afterwards so the context never points at this dead local.
    s->is = &in;
    // The steps short-circuit in order: begin, read through fnRead, then end. The first failure
    // stops the rest and leaves s->error set for the message.
    const bool bOk = soap_begin_recv(s) == SOAP_OK && fnRead(s) && soap_end_recv(s) == SOAP_OK;
    s->is = nullptr;
    if (!bOk && pstrProblem) {
        char szFault[512];
        soap_sprint_fault(s, szFault, sizeof szFault);
        *pstrProblem = "the fields do not read as the answer (error " + std::to_string(s->error) + "): " + szFault;
    }
    // Returns 0 on success and -1 on failure. The problem text is filled only on failure.
    return bOk ? 0 : -1;
}

// The SOAP version of a message's envelope (1 or 2), 0 when it has none.
int EnvelopeVersion(const std::string& strBody) {
    // Uses its own two-entry table so both envelope namespaces are recognized whatever the
    // service's own table declares.
    static const struct Namespace s_envelopes[] = {{"SOAP-ENV", SOAP11_ENV, nullptr, nullptr},
                                                   {"SOAP12-ENV", SOAP12_ENV, nullptr, nullptr},
                                                   {nullptr, nullptr, nullptr, nullptr}};
    struct soap* s = NewContext(s_envelopes);
    if (!s) return 0;
    std::istringstream in(strBody);
    s->is = &in;
    int v = 0;
    // Only the first element is looked at. A body whose first element is not an envelope gives 0.
    if (soap_begin_recv(s) == SOAP_OK && soap_peek_element(s) == SOAP_OK) {
        if (soap_match_tag(s, s->tag, "SOAP-ENV:Envelope") == SOAP_OK) v = 1;
        if (soap_match_tag(s, s->tag, "SOAP12-ENV:Envelope") == SOAP_OK) v = 2;
    }
    s->is = nullptr;
    FreeContext(s);
    return v;
}

// These are declared ahead because CALL's constructor installs them, while their bodies need CALL
// to be complete.
size_t RecvFromCall(struct soap* s, char* pBuf, size_t iLen);
int SendToCall(struct soap* s, const char* pData, size_t iLen);
int ResponseHead(struct soap* s, int iStatus, ULONG64 uiCount);

}  // namespace

// One connection's serving state: the context that reads requests and writes answers (through the
// request bytes and an output buffer, never the socket), and the context that reads scripted fields.
struct CSoapSimServer::CALL {
    CSoapSimServer* pServer = nullptr;
    struct soap* pServe = nullptr;
    struct soap* pParse = nullptr;
    // Points at the current request's raw bytes, owned by the caller of Handle. It is valid only
    // during that call.
    const std::string* pInput = nullptr;
    // The read position within *pInput, reset to 0 for each request.
    size_t iInputAt = 0;
    // Collects everything the binding sends, head and body, for one request.
    std::string strOutput;
    // The operation matched for the current request, or null when none matched.
    const ST_SOAP_SIM_OPERATION* pOp = nullptr;
    // The answer AnswerCall took for this request. Handle reads its kind and timing.
    ST_SOAP_SIM_ANSWER stAnswer;
    bool bTaken = false;     // the service function took a scripted answer
    bool bOwnBytes = false;  // that answer is written by the simulator, not the binding
    // The accept number of the connection, copied into every record it produces.
    int iConnection = 0;
    bool bKeepAlive = false;  // the request asked to keep the connection open

    // Both contexts use the service's namespace table. If either allocation fails, Ok() is false
    // and Serve ends the connection without reading it.
    explicit CALL(CSoapSimServer* pS) : pServer(pS) {
        const struct Namespace* ns = pS->m_pService->pNamespaces;
        pServe = NewContext(ns);
        pParse = NewContext(ns);
        if (pServe) {
            // user lets the static callbacks find this CALL from the context.
            pServe->user = this;
            pServe->frecv = RecvFromCall;
            pServe->fsend = SendToCall;
            pServe->fresponse = ResponseHead;
            // Whole answers are stored, so their length is known when the head is written.
            soap_set_omode(pServe, SOAP_IO_STORE);
        }
    }
    ~CALL() {
        FreeContext(pServe);
        FreeContext(pParse);
    }
    CALL(const CALL&) = delete;
    CALL& operator=(const CALL&) = delete;
    bool Ok() const { return pServe && pParse; }
    // Frees per-request data in both contexts but keeps the contexts and their callbacks. Serve
    // calls this after each request so a long keep-alive connection does not grow.
    void Clean() {
        soap_destroy(pServe);
        soap_end(pServe);
        soap_destroy(pParse);
        soap_end(pParse);
    }
};

namespace {

// Hands out at most iLen of the remaining request bytes. It returns 0 once they are used up, or
// when no input is set, which the runtime sees as end of input.
size_t RecvFromCall(struct soap* s, char* pBuf, size_t iLen) {
    auto* c = static_cast<CSoapSimServer::CALL*>(s->user);
    const size_t iLeft = c->pInput ? c->pInput->size() - c->iInputAt : 0;
    const size_t n = iLen < iLeft ? iLen : iLeft;
    if (n) memcpy(pBuf, c->pInput->data() + c->iInputAt, n);
    c->iInputAt += n;
    return n;
}

// Appending to a string cannot fail, so every write reports SOAP_OK.
int SendToCall(struct soap* s, const char* pData, size_t iLen) {
    static_cast<CSoapSimServer::CALL*>(s->user)->strOutput.append(pData, iLen);
    return SOAP_OK;
}

// The head of an answer the binding writes: the runtime's status (SOAP_OK, an HTTP status, or a
// fault's error code, answered 500), its content type for the message version, the stored length,
// and the connection kept open as the request asked (also after a fault).
int ResponseHead(struct soap* s, int iStatus, ULONG64 uiCount) {
    // SOAP_OK gives 200, a status from 200 to 599 is kept, and any other code, such as a fault's
    // error, gives 500.
    const auto* c = static_cast<CSoapSimServer::CALL*>(s->user);
    const int iCode = iStatus == SOAP_OK ? 200 : (iStatus >= 200 && iStatus < 600 ? iStatus : 500);
    std::string head = "HTTP/1.1 " + std::to_string(iCode) + " " + Reason(iCode) + "\r\n";
    // The runtime picks the content type from the message's SOAP version and status.
    const char* pszType = soap_http_content_type(s, iStatus);
    if (pszType && *pszType) head += std::string("Content-Type: ") + pszType + "\r\n";
    head += "Content-Length: " + std::to_string(static_cast<unsigned long long>(uiCount)) + "\r\n";
    head += c->bKeepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    // soap_send_raw goes through fsend, so the head lands in strOutput ahead of the stored body.
    return soap_send_raw(s, head.data(), head.size());
}

}  // namespace

// Answers are separated by '|' and items by ','. An item is malformed, close, fault=Server|Client,
// raw=..., status=N, stall=ms, trickle=ms, or a field name=value. An answer with no kind item
// stays a plain field answer. For example, "respCode=0000|fault=Server|close" gives three answers.
// On any error it returns -1 and leaves *pvAnswers unchanged.
int SoapSimParseScript(const std::string& strScript, std::vector<ST_SOAP_SIM_ANSWER>* pvAnswers,
                       std::string* pstrProblem) {
    std::vector<ST_SOAP_SIM_ANSWER> v;
    for (const std::string& strAnswer : Split(strScript, '|')) {
        ST_SOAP_SIM_ANSWER a;
        bool bKind = false;
        auto problem = [&](const std::string& why) {
            if (pstrProblem) *pstrProblem = why;
            return -1;
        };
        auto kind = [&](ST_SOAP_SIM_ANSWER::EM_KIND eKind) {
            if (bKind) return false;
            bKind = true;
            a.eKind = eKind;
            return true;
        };
        // An empty answer, such as "" or one between "||", gives a default answer with no items.
        if (!strAnswer.empty()) {
            for (const std::string& item : Split(strAnswer, ',')) {
                const size_t eq = item.find('=');
                const std::string name = item.substr(0, eq);
                const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
                bool bOk = true;
                // Refuses an item that starts with '=' and an empty item from ",,".
                if (name.empty()) return problem("empty item in answer \"" + strAnswer + "\"");
                // These kinds match only as the whole item, so "close=1" is read as a field named
                // close.
                if (item == "malformed" || item == "close") {
                    if (!kind(item == "close" ? ST_SOAP_SIM_ANSWER::CLOSE : ST_SOAP_SIM_ANSWER::MALFORMED)) {
                        return problem("more than one kind in answer \"" + strAnswer + "\"");
                    }
                } else if (eq == std::string::npos) {
                    return problem("\"" + item + "\" is neither a field nor a kind of answer");
                } else if (name == "fault") {
                    ST_SOAP_SIM_ANSWER::EM_KIND e;
                    if (strcasecmp(value.c_str(), "Server") == 0) {
                        e = ST_SOAP_SIM_ANSWER::FAULT_SERVER;
                    } else if (strcasecmp(value.c_str(), "Client") == 0) {
                        e = ST_SOAP_SIM_ANSWER::FAULT_CLIENT;
                    } else {
                        return problem("fault must be Server or Client, not \"" + value + "\"");
                    }
                    if (!kind(e)) return problem("more than one kind in answer \"" + strAnswer + "\"");
                } else if (name == "raw") {
                    if (!kind(ST_SOAP_SIM_ANSWER::RAW)) return problem("more than one kind in answer \"" + strAnswer + "\"");
                    // Splitting happens before decoding, so a raw body can carry ',' or '|' only
                    // as %2C or %7C.
                    a.strRaw = PercentDecode(value, &bOk);
                } else if (name == "status") {
                    if (!kind(ST_SOAP_SIM_ANSWER::STATUS)) {
                        return problem("more than one kind in answer \"" + strAnswer + "\"");
                    }
                    if (!ParseMs(value, &a.iStatus) || a.iStatus < 100 || a.iStatus > 999) {
                        return problem("status must be a number from 100 to 999, not \"" + value + "\"");
                    }
                } else if (name == "stall" || name == "trickle") {
                    // stall and trickle set no kind, so they combine with any kind, plain fields
                    // included.
                    if (!ParseMs(value, name == "stall" ? &a.iStallMs : &a.iTrickleMs)) {
                        return problem(name + " must be a number of milliseconds, not \"" + value + "\"");
                    }
                } else {
                    // Fields keep their order, and a repeated name is kept twice.
                    a.vFields.push_back({name, PercentDecode(value, &bOk)});
                }
                if (!bOk) return problem("bad percent escape in \"" + item + "\"");
            }
        }
        if (a.eKind != ST_SOAP_SIM_ANSWER::FIELDS && !a.vFields.empty()) {
            return problem("fields go only with a plain answer: \"" + strAnswer + "\"");
        }
        // A closed connection sends no bytes, so a trickle delay has nothing to apply to.
        if (a.eKind == ST_SOAP_SIM_ANSWER::CLOSE && a.iTrickleMs) {
            return problem("nothing to trickle when closing: \"" + strAnswer + "\"");
        }
        v.push_back(std::move(a));
    }
    *pvAnswers = std::move(v);
    return 0;
}

// Reads the fields through the binding with fnRead, writes the result back with fnWrite, then
// requires each field name to appear as a start tag in the output. This catches names that the
// read step skips silently. For example, "<respCode" matches "<respCode>", "<respCode/" or
// "<respCode ", but not "<respCodeX>".
int SoapSimCheckFields(const std::vector<ST_SOAP_SIM_FIELD>& vFields, const struct Namespace* pNamespaces,
                       const std::function<bool(struct soap*)>& fnRead,
                       const std::function<int(struct soap*)>& fnWrite, std::string* pstrProblem) {
    struct soap* s = NewContext(pNamespaces);
    if (!s) {
        if (pstrProblem) *pstrProblem = "out of memory";
        return -1;
    }
    int iRet = ReadFields(s, vFields, pNamespaces, fnRead, pstrProblem);
    if (iRet == 0) {
        std::ostringstream out;
        s->os = &out;
        if (soap_begin_send(s) != SOAP_OK || fnWrite(s) != SOAP_OK || soap_end_send(s) != SOAP_OK) {
            if (pstrProblem) *pstrProblem = "the answer cannot be written (error " + std::to_string(s->error) + ")";
            iRet = -1;
        }
        s->os = nullptr;
        const std::string written = out.str();
        for (size_t i = 0; iRet == 0 && i < vFields.size(); ++i) {
            const std::string tag = "<" + vFields[i].strName;
            bool bFound = false;
            for (size_t at = written.find(tag); at != std::string::npos && !bFound; at = written.find(tag, at + 1)) {
                // The character after the name must end the tag name. A match at the very end of
                // the output counts as not found.
                const char c = at + tag.size() < written.size() ? written[at + tag.size()] : '\0';
                bFound = c == '>' || c == '/' || c == ' ';
            }
            if (!bFound) {
                if (pstrProblem) *pstrProblem = "the answer has no member \"" + vFields[i].strName + "\"";
                iRet = -1;
            }
        }
    }
    FreeContext(s);
    return iRet;
}

// m_pService is null for an unknown service name. Start then refuses, and ResetScripts does
// nothing.
CSoapSimServer::CSoapSimServer(const std::string& strService) : m_pService(SoapSimFindService(strService)) {
    ResetScripts();
}

CSoapSimServer::~CSoapSimServer() { Stop(); }

// Each operation's script becomes its parsed default. A default that does not parse becomes one
// default answer.
void CSoapSimServer::ResetScripts() {
    if (!m_pService) return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Scripts.clear();
    for (const ST_SOAP_SIM_OPERATION& op : m_pService->vOperations) {
        SCRIPT& sc = m_Scripts[op.pszName];
        if (SoapSimParseScript(op.pszDefault ? op.pszDefault : "", &sc.vAnswers, nullptr) != 0) {
            sc.vAnswers.assign(1, ST_SOAP_SIM_ANSWER());
        }
    }
}

int CSoapSimServer::SetScript(const std::string& strOperation, const std::vector<ST_SOAP_SIM_ANSWER>& vAnswers,
                              std::string* pstrProblem) {
    const ST_SOAP_SIM_OPERATION* pOp = nullptr;
    if (m_pService) {
        for (const ST_SOAP_SIM_OPERATION& op : m_pService->vOperations) {
            // There is no break, so with duplicate names the last entry wins.
            if (strOperation == op.pszName) pOp = &op;
        }
    }
    if (!pOp) {
        if (pstrProblem) *pstrProblem = "no operation \"" + strOperation + "\" in this service";
        return -1;
    }
    if (vAnswers.empty()) {
        if (pstrProblem) *pstrProblem = "a script needs at least one answer";
        return -1;
    }
    // Only plain field answers are checked, with the operation's check function. The check runs
    // before the lock is taken.
    for (const ST_SOAP_SIM_ANSWER& a : vAnswers) {
        if (a.eKind == ST_SOAP_SIM_ANSWER::FIELDS && pOp->pfnCheck &&
            pOp->pfnCheck(a.vFields, m_pService->pNamespaces, pstrProblem) != 0) {
            return -1;
        }
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    SCRIPT& sc = m_Scripts[pOp->pszName];
    // A new script always restarts at its first answer.
    sc.vAnswers = vAnswers;
    sc.iNext = 0;
    return 0;
}

int CSoapSimServer::SetScript(const std::string& strOperation, const std::string& strScript,
                              std::string* pstrProblem) {
    std::vector<ST_SOAP_SIM_ANSWER> v;
    if (SoapSimParseScript(strScript, &v, pstrProblem) != 0) return -1;
    return SetScript(strOperation, v, pstrProblem);
}

// Answers are used in order and the last one repeats: with [A,B], calls give A, B, B, B.
// operator[] creates an empty script for an unseen name, which yields a default answer.
ST_SOAP_SIM_ANSWER CSoapSimServer::TakeAnswer(const ST_SOAP_SIM_OPERATION* pOp) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    SCRIPT& sc = m_Scripts[pOp->pszName];
    if (sc.vAnswers.empty()) return ST_SOAP_SIM_ANSWER();
    const ST_SOAP_SIM_ANSWER a = sc.vAnswers[sc.iNext];
    if (sc.iNext + 1 < sc.vAnswers.size()) ++sc.iNext;
    return a;
}

// The observer is copied under the lock but called outside it, on the connection's thread. So it
// may call back into Requests or SetScript without deadlocking.
void CSoapSimServer::Record(const ST_SOAP_SIM_REQUEST& stRec) {
    std::function<void(const ST_SOAP_SIM_REQUEST&)> fn;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Requests.push_back(stRec);
        if (m_Requests.size() > MAX_RECORDS) m_Requests.pop_front();
        ++m_iRequestCount;
        fn = m_fnObserver;
    }
    if (fn) fn(stRec);
}

std::vector<ST_SOAP_SIM_REQUEST> CSoapSimServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return std::vector<ST_SOAP_SIM_REQUEST>(m_Requests.begin(), m_Requests.end());
}

size_t CSoapSimServer::RequestCount() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_iRequestCount;
}

void CSoapSimServer::ClearRequests() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Requests.clear();
    m_iRequestCount = 0;
}

// Counts connections whose thread has not finished. Finished ones stay in the list until Reap
// removes them.
int CSoapSimServer::OpenConnections() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    int n = 0;
    for (const auto& c : m_Conns) n += c->bDone ? 0 : 1;
    return n;
}

void CSoapSimServer::SetObserver(std::function<void(const ST_SOAP_SIM_REQUEST&)> fnObserver) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_fnObserver = std::move(fnObserver);
}

// Binds only to the loopback address. Port 0 lets the system choose, and getsockname reads the
// real port into m_iPort. Returns -1 when already started or without a service.
int CSoapSimServer::Start(int iPort) {
    if (!m_pService || m_iListenFd >= 0) return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    // SO_REUSEADDR lets a restart bind a port that still has connections in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(iPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    // Writing to this eventfd wakes the accept thread's poll when Stop runs.
    m_iWakeFd = eventfd(0, EFD_CLOEXEC);
    if (m_iWakeFd < 0) {
        close(fd);
        return -1;
    }
    m_iListenFd = fd;
    m_iPort = ntohs(a.sin_port);
    // The flag is cleared before the thread starts, so Start works again after a Stop.
    m_bStop = false;
    m_AcceptThread = std::thread(&CSoapSimServer::AcceptLoop, this);
    return 0;
}

// The order matters. The flag is set under the lock so Wait's predicate sees it, waiting stalls
// and trickles are woken, and the eventfd wakes poll. The accept thread is joined before the
// descriptors close, so it never polls a closed one.
void CSoapSimServer::Stop() {
    if (m_iListenFd < 0) return;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStop = true;
    }
    m_Cv.notify_all();
    const uint64_t one = 1;
    if (write(m_iWakeFd, &one, sizeof one) < 0) {
        // The accept thread also ends at its next wake-up; nothing more to do.
    }
    if (m_AcceptThread.joinable()) m_AcceptThread.join();
    close(m_iListenFd);
    close(m_iWakeFd);
    m_iListenFd = -1;
    m_iWakeFd = -1;
    // Reap(true) shuts down every socket so a thread blocked in recv returns, then joins each
    // thread.
    Reap(true);
}

// Connections are moved out under the lock but joined outside it. Serve threads take m_Mutex in
// Record and Wait, so joining while holding it could deadlock.
void CSoapSimServer::Reap(bool bAll) {
    std::list<std::unique_ptr<CONN>> ended;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto it = m_Conns.begin(); it != m_Conns.end();) {
            if (bAll || (*it)->bDone) {
                if (bAll) shutdown((*it)->iFd, SHUT_RDWR);
                ended.push_back(std::move(*it));
                it = m_Conns.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : ended) {
        if (c->thread.joinable()) c->thread.join();
        close(c->iFd);
    }
}

void CSoapSimServer::AcceptLoop() {
    int iNumber = 0;
    while (!m_bStop) {
        pollfd p[2] = {{m_iListenFd, POLLIN, 0}, {m_iWakeFd, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event on the wake descriptor ends the loop, even with a connection pending.
        if (p[1].revents) break;
        if (!(p[0].revents & POLLIN)) continue;
        const int fd = accept4(m_iListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Finished connections are reaped at each accept, so their threads and descriptors do not
        // pile up between Stops.
        Reap(false);
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The flag is checked again under the same mutex Stop uses to set it, so no connection is
        // added once stopping has begun.
        if (m_bStop) {
            close(fd);
            break;
        }
        ++m_uiAccepted;
        auto c = std::make_unique<CONN>();
        c->iFd = fd;
        c->iNumber = ++iNumber;
        CONN* pConn = c.get();
        m_Conns.push_back(std::move(c));
        // The thread starts only after its CONN is in the list. The unique_ptr keeps pConn valid
        // until Reap joins the thread.
        pConn->thread = std::thread(&CSoapSimServer::Serve, this, pConn);
    }
}

// Returns true when the full time passes and false as soon as Stop is requested, so stalls and
// trickles end early on shutdown.
bool CSoapSimServer::Wait(int iMs) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return !m_Cv.wait_for(lock, std::chrono::milliseconds(iMs), [this] { return m_bStop.load(); });
}

// With trickle on, it sends one byte per wait. A 300-byte answer with trickle=10 takes about 3 s.
// Returns false on Stop, a send error or a peer close, and MSG_NOSIGNAL keeps a closed peer from
// raising SIGPIPE.
bool CSoapSimServer::Deliver(int iFd, const std::string& strBytes, int iTrickleMs) {
    size_t at = 0;
    while (at < strBytes.size()) {
        if (iTrickleMs > 0 && !Wait(iTrickleMs)) return false;
        const size_t n = iTrickleMs > 0 ? 1 : strBytes.size() - at;
        const ssize_t sent = send(iFd, strBytes.data() + at, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0 || m_bStop) return false;
        at += static_cast<size_t>(sent);
    }
    return true;
}

// Requests already buffered are decoded before the socket is read again, so several pipelined
// requests in one read are each answered in turn.
void CSoapSimServer::Serve(CONN* pConn) {
    CALL call(this);
    call.iConnection = pConn->iNumber;
    CSoapSimHttpDecoder decoder;
    std::vector<char> buf(64 * 1024);
    bool bClose = !call.Ok();
    while (!bClose && !m_bStop) {
        ST_SOAP_SIM_HTTP_REQUEST req;
        const int r = decoder.Next(&req);
        if (r == CSoapSimHttpDecoder::NEED_MORE) {
            const ssize_t n = recv(pConn->iFd, buf.data(), buf.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            // A peer close (0) or a real error ends the connection.
            if (n <= 0) break;
            decoder.Feed(buf.data(), static_cast<size_t>(n));
            continue;
        }
        // Bytes that do not frame as HTTP get an empty record with just the connection number, a
        // 400 fault, then the end of the connection.
        if (r == CSoapSimHttpDecoder::BAD) {
            ST_SOAP_SIM_REQUEST rec;
            rec.iConnection = pConn->iNumber;
            Record(rec);
            Deliver(pConn->iFd, UnframedAnswer(), 0);
            break;
        }
        std::string out;
        ST_SOAP_SIM_ANSWER timing;
        Handle(&call, req, &out, &bClose, &timing);
        // Per-request memory is freed before the delays, so a long stall holds no parse data.
        call.Clean();
        // The stall runs before any byte is sent, and Stop cuts it short.
        if (timing.iStallMs > 0 && !Wait(timing.iStallMs)) break;
        if (!out.empty() && !Deliver(pConn->iFd, out, timing.iTrickleMs)) break;
    }
    // The socket is only shut down here. bDone marks the connection for Reap, which joins this
    // thread and closes the descriptor.
    shutdown(pConn->iFd, SHUT_RDWR);
    pConn->bDone = true;
}

void CSoapSimServer::Handle(CALL* pCall, const ST_SOAP_SIM_HTTP_REQUEST& stReq, std::string* pOut, bool* pbClose,
                            ST_SOAP_SIM_ANSWER* pTiming) {
    const bool bKeepAlive = stReq.KeepAlive();
    *pbClose = !bKeepAlive;
    ST_SOAP_SIM_REQUEST rec;
    rec.iConnection = pCall->iConnection;
    rec.strContentType = stReq.Header("Content-Type");
    rec.strPath = stReq.strPath;
    rec.strBody = stReq.strBody;
    // A non-POST request gets 405 and a wrong path gets 404. Both are recorded without an
    // operation or version.
    if (stReq.strPath != m_pService->pszPath || stReq.strMethod != "POST") {
        Record(rec);
        *pOut = HttpAnswer(stReq.strMethod != "POST" ? 405 : 404, "", "", bKeepAlive);
        return;
    }

    // Every per-request field of the reused CALL is reset. Otherwise a previous request's answer
    // or operation would leak into this one.
    pCall->pInput = &stReq.strRaw;
    pCall->iInputAt = 0;
    pCall->strOutput.clear();
    pCall->pOp = nullptr;
    pCall->bTaken = false;
    pCall->bOwnBytes = false;
    pCall->bKeepAlive = bKeepAlive;
    struct soap* s = pCall->pServe;
    soap_begin(s);
    // The runtime reads the HTTP head from the raw bytes itself, then the envelope, the header and
    // the start of the body.
    if (soap_begin_recv(s) == SOAP_OK && soap_envelope_begin_in(s) == SOAP_OK && soap_recv_header(s) == SOAP_OK &&
        soap_body_begin_in(s) == SOAP_OK) {
        rec.iVersion = s->version;
        const bool bElement = soap_peek_element(s) == SOAP_OK;
        // With no element present, no operation matches. With duplicate element names, the last
        // one wins.
        for (const ST_SOAP_SIM_OPERATION& op : m_pService->vOperations) {
            if (bElement && soap_match_tag(s, s->tag, op.pszElement) == SOAP_OK) pCall->pOp = &op;
        }
        if (pCall->pOp) {
            rec.strOperation = pCall->pOp->pszName;
            // The generated serve function parses the request, calls the service function (which
            // reaches AnswerCall) and writes the response or fault into strOutput through the
            // callbacks.
            pCall->pOp->pfnServe(s);
        } else {
            const char* pszColon = bElement ? strchr(s->tag, ':') : nullptr;
            // An unknown element is recorded by its local name, so "x:foo" becomes "foo".
            rec.strOperation = pszColon ? pszColon + 1 : (bElement ? s->tag : "");
            s->error = SOAP_NO_METHOD;
        }
    } else {
        // Not an envelope this service reads: say which version it is, if any, and refuse it.
        rec.iVersion = EnvelopeVersion(stReq.strBody);
        // A specific parse error is kept. Only OK or a code in the stop range is replaced, by a
        // version mismatch when an envelope was seen and a tag mismatch when not.
        if (s->error == SOAP_OK || s->error >= SOAP_STOP) {
            s->error = rec.iVersion ? SOAP_VERSIONMISMATCH : SOAP_TAG_MISMATCH;
        }
    }
    // SOAP 1.2 carries the action in the Content-Type parameter, and SOAP 1.1 in the SOAPAction
    // header.
    rec.strAction = rec.iVersion == 2 ? HeaderParameter(rec.strContentType, "action")
                                      : Unquote(stReq.Header("SOAPAction"));
    // bRead is true only when a service function took a scripted answer.
    rec.bRead = pCall->bTaken;
    Record(rec);

    if (pCall->bOwnBytes) {
        const ST_SOAP_SIM_ANSWER& a = pCall->stAnswer;
        const int v = rec.iVersion;
        switch (a.eKind) {
            case ST_SOAP_SIM_ANSWER::MALFORMED:
                *pOut = HttpAnswer(200, ContentType(v), MalformedBody(v, pCall->pOp->pszResponse), bKeepAlive);
                break;
            case ST_SOAP_SIM_ANSWER::RAW:
                *pOut = HttpAnswer(200, ContentType(v), a.strRaw, bKeepAlive);
                break;
            case ST_SOAP_SIM_ANSWER::STATUS:
                *pOut = HttpAnswer(a.iStatus, "", "", bKeepAlive);
                break;
            default:
                // A close answer sends nothing, and the connection ends.
                pOut->clear();
                *pbClose = true;
                break;
        }
    } else {
        // A fault is sent only when nothing was written yet. The stop range is excluded so a
        // refused request writes no fault.
        if (s->error != SOAP_OK && s->error < SOAP_STOP && pCall->strOutput.empty()) soap_send_fault(s);
        *pOut = pCall->strOutput.empty() ? HttpAnswer(500, "", "", bKeepAlive) : pCall->strOutput;
    }
    // Only requests that took an answer get its stall and trickle. All others are answered at
    // once.
    if (pCall->bTaken) {
        pTiming->iStallMs = pCall->stAnswer.iStallMs;
        pTiming->iTrickleMs = pCall->stAnswer.iTrickleMs;
    }
}

// Called from a service function while pfnServe runs. It takes the operation's next answer and
// marks it taken. Field answers are read into the response, faults go through the runtime, and any
// other kind returns SOAP_STOP so the runtime writes nothing and Handle builds the bytes.
int CSoapSimServer::AnswerCall(struct soap* soap, const std::function<bool(struct soap*)>& fnRead) {
    CALL* c = static_cast<CALL*>(soap->user);
    c->stAnswer = c->pServer->TakeAnswer(c->pOp);
    c->bTaken = true;
    switch (c->stAnswer.eKind) {
        case ST_SOAP_SIM_ANSWER::FIELDS: {
            std::string problem;
            // The fields are read in pParse, not pServe, so the request being served keeps its
            // input. The objects made there live until Clean runs after the answer is written.
            if (ReadFields(c->pParse, c->stAnswer.vFields, c->pServer->m_pService->pNamespaces, fnRead, &problem) != 0) {
                // A field that does not read becomes a Server fault, with the reason as its
                // detail.
                return soap_receiver_fault(soap, "scripted fields do not read", soap_strdup(soap, problem.c_str()));
            }
            return SOAP_OK;
        }
        case ST_SOAP_SIM_ANSWER::FAULT_SERVER:
            return soap_receiver_fault(soap, "scripted fault", nullptr);
        case ST_SOAP_SIM_ANSWER::FAULT_CLIENT:
            return soap_sender_fault(soap, "scripted fault", nullptr);
        default:
            c->bOwnBytes = true;
            return SOAP_STOP;
    }
}
