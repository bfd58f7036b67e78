// "sle", the SLE web service in the simulator: path, namespace table, operations and default
// answers, and the service functions that the generated server calls for both bindings.
//
// The service wraps each answer in an element of its own: a script's fields are the members of the
// result inside it ("respCode=0000,openDoorFlag=00" fills "tempuri:S1_010Result"), named without
// the prefix. Every answer carries a result, also one without fields.
#include <string>
#include <vector>

#include "SoapNamespaces.h"
#include "SoapSimH.h"
#include "SoapSimServices.h"

namespace {

const char* const SLE_PREFIX = "tempuri:";

// Reads the scripted fields into a new result (made in the context that reads them, which lives
// until the answer is written) and hangs it on the answer element. The fields are named without
// the prefix, so they are matched by their local names.
template <class TResult>
int AnswerWithResult(struct soap* soap, TResult** ppResult, TResult* (*pfnNew)(struct soap*, int)) {
    return CSoapSimServer::AnswerCall(soap, [ppResult, pfnNew](struct soap* s) {
        TResult* pResult = pfnNew(s, -1);
        if (!pResult) return false;
        const soap_mode iIgnoreNs = s->mode & SOAP_XML_IGNORENS;
        s->mode |= SOAP_XML_IGNORENS;
        const bool bRead = pResult->soap_in(s, nullptr, nullptr) != nullptr;
        s->mode = (s->mode & ~SOAP_XML_IGNORENS) | iIgnoreNs;
        *ppResult = bRead ? pResult : nullptr;
        return bRead;
    });
}

// Whether every field names a member of the result class: the fields, prefixed, read into a result
// and written back by the binding.
template <class TResult>
int CheckResultFields(const std::vector<ST_SOAP_SIM_FIELD>& vFields, const struct Namespace* pNamespaces,
                      std::string* pstrProblem) {
    std::vector<ST_SOAP_SIM_FIELD> vQualified = vFields;
    for (ST_SOAP_SIM_FIELD& f : vQualified) {
        if (f.strName.find(':') == std::string::npos) f.strName = SLE_PREFIX + f.strName;
    }
    return SoapSimCheck<TResult>(vQualified, pNamespaces, pstrProblem);
}

}  // namespace

#define QV_SLE_SERVICE_FUNCTIONS(OP, RESULT)                                                               \
    int SoapSim::__tempuri__S1_USCORE##OP(struct soap* soap, _tempuri__S1_USCORE##OP*,                     \
                                          _tempuri__S1_USCORE##OP##Response& answer) {                     \
        return AnswerWithResult(soap, &answer.S1_USCORE##OP##Result, SoapSim::soap_new_tempuri__##RESULT); \
    }                                                                                                      \
    int SoapSim::__tempuri__S1_USCORE##OP##_(struct soap* soap, _tempuri__S1_USCORE##OP*,                  \
                                             _tempuri__S1_USCORE##OP##Response& answer) {                  \
        return AnswerWithResult(soap, &answer.S1_USCORE##OP##Result, SoapSim::soap_new_tempuri__##RESULT); \
    }

QV_SLE_SERVICE_FUNCTIONS(001, OrderCommitResp)
QV_SLE_SERVICE_FUNCTIONS(002, QueryPaymentResultResp)
QV_SLE_SERVICE_FUNCTIONS(003, OrderExecuteBeginResp)
QV_SLE_SERVICE_FUNCTIONS(004, OrderExecuteResultResp)
QV_SLE_SERVICE_FUNCTIONS(005, OrderExecuteFaultResp)
QV_SLE_SERVICE_FUNCTIONS(006, TicketVerificationResp)
QV_SLE_SERVICE_FUNCTIONS(009, HeartBeatResp)
QV_SLE_SERVICE_FUNCTIONS(010, AGMIORerificationResp)

#undef QV_SLE_SERVICE_FUNCTIONS

const ST_SOAP_SIM_SERVICE& SoapSimServiceSle() {
    using namespace SoapSim;
    static const ST_SOAP_SIM_SERVICE s_service = {
        "sle",
        "/AGMWebService/SLEWebService.asmx",
        g_SleNamespaces,
        {
            {"S1_001", "tempuri:S1_001", "tempuri:S1_001Response", soap_serve___tempuri__S1_USCORE001,
             CheckResultFields<tempuri__OrderCommitResp>, "respCode=0000"},
            {"S1_002", "tempuri:S1_002", "tempuri:S1_002Response", soap_serve___tempuri__S1_USCORE002,
             CheckResultFields<tempuri__QueryPaymentResultResp>, "respCode=0000"},
            {"S1_003", "tempuri:S1_003", "tempuri:S1_003Response", soap_serve___tempuri__S1_USCORE003,
             CheckResultFields<tempuri__OrderExecuteBeginResp>, "respCode=0000"},
            {"S1_004", "tempuri:S1_004", "tempuri:S1_004Response", soap_serve___tempuri__S1_USCORE004,
             CheckResultFields<tempuri__OrderExecuteResultResp>, "respCode=0000"},
            {"S1_005", "tempuri:S1_005", "tempuri:S1_005Response", soap_serve___tempuri__S1_USCORE005,
             CheckResultFields<tempuri__OrderExecuteFaultResp>, "respCode=0000"},
            {"S1_006", "tempuri:S1_006", "tempuri:S1_006Response", soap_serve___tempuri__S1_USCORE006,
             CheckResultFields<tempuri__TicketVerificationResp>, "respCode=0000"},
            {"S1_009", "tempuri:S1_009", "tempuri:S1_009Response", soap_serve___tempuri__S1_USCORE009,
             CheckResultFields<tempuri__HeartBeatResp>, "respCode=0000"},
            {"S1_010", "tempuri:S1_010", "tempuri:S1_010Response", soap_serve___tempuri__S1_USCORE010,
             CheckResultFields<tempuri__AGMIORerificationResp>, "respCode=0000,openDoorFlag=00"},
        },
    };
    return s_service;
}
