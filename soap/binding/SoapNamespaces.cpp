/*
 * Defines the namespace tables that contexts install, one per service, and the runtime's global
 * table, which holds only its terminating row. The device business table is SOAP 1.1 with exact
 * rows only. Every SOAP 1.2 table starts with the same four rows from QV_SOAP12_COMMON_ROWS, then
 * adds one service prefix. Each table ends with an all-null row.
 */
#include "SoapNamespaces.h"

// The runtime's default table, which every context replaces with its service's.
SOAP_NMAC struct Namespace namespaces[] = {{nullptr, nullptr, nullptr, nullptr}};

// The row order is the order of the xmlns declarations written on every request envelope. No row
// has a third text, so input namespaces must match exactly.
const struct Namespace g_DeviceBizNamespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", nullptr, nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", nullptr, nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", nullptr, nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", nullptr, nullptr},
    {"S2WS", QV_SOAP_AGBIZ_NS, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

// The first rows of every SOAP 1.2 service's table: the 1.2 envelope and encoding written, 1.1
// accepted on input; the 2001 XML Schema instance and schema namespaces written, any year accepted.
#define QV_SOAP12_COMMON_ROWS                                                                                   \
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", "http://schemas.xmlsoap.org/soap/envelope/", nullptr}, \
        {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", "http://schemas.xmlsoap.org/soap/encoding/",       \
         nullptr},                                                                                                 \
        {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},   \
        {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr}

// AgBiz here and ns1 in the next table are bound to the same URI as S2WS, each under its own
// prefix.
const struct Namespace g_CloudAGBizNamespaces[] = {
    QV_SOAP12_COMMON_ROWS, {"AgBiz", QV_SOAP_AGBIZ_NS, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr}};

const struct Namespace g_QRSjtNamespaces[] = {
    QV_SOAP12_COMMON_ROWS, {"ns1", QV_SOAP_AGBIZ_NS, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr}};

// The SLE and TVIP tables differ from the others only in their service row.
const struct Namespace g_SleNamespaces[] = {
    QV_SOAP12_COMMON_ROWS, {"tempuri", QV_SOAP_TEMPURI_NS, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr}};

const struct Namespace g_TvipBizNamespaces[] = {
    QV_SOAP12_COMMON_ROWS, {"TvmBiz", QV_SOAP_TVIPBIZ_NS, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr}};
