// Namespace tables of the SOAP services, one per service. A context takes the table of the
// service it talks to (soap_set_namespaces); the table binds the prefixes written on output and
// decides which namespace URIs are accepted on input: an entry's third text, when set, is a
// pattern of further URIs accepted for that prefix.
//
// The runtime's global table `namespaces` is empty: every context installs one of these.
#pragma once

#include "stdsoap2.h"

// The namespace URI of the device monitor business service, which the cloud AG business and the
// QR ticket services share.
#define QV_SOAP_AGBIZ_NS "urn:quorvane:agbiz"

// Device monitor business service: SOAP 1.1 envelope and encoding, the 2001 XML Schema instance
// and schema namespaces, S2WS; every entry matched exactly (SOAP 1.1 only).
extern const struct Namespace g_DeviceBizNamespaces[];

// Cloud AG business service: SOAP 1.2 envelope and encoding (SOAP 1.1 accepted on input), the 2001
// XML Schema instance and schema namespaces (any year accepted on input), AgBiz exactly.
extern const struct Namespace g_CloudAGBizNamespaces[];

// QR ticket service: as the cloud AG business service's, with ns1 on the same namespace URI.
extern const struct Namespace g_QRSjtNamespaces[];
// SLE web service: SOAP 1.2 envelope and encoding written, SOAP 1.1 accepted; the 2001 XML Schema
// instance and schema namespaces written, those of any year accepted; tempuri exactly.
#define QV_SOAP_TEMPURI_NS "http://tempuri.org/"
extern const struct Namespace g_SleNamespaces[];
// TVIP business service: SOAP 1.2 envelope and encoding written, SOAP 1.1 accepted; the 2001 XML
// Schema instance and schema namespaces written, those of any year accepted; TvmBiz exactly.
#define QV_SOAP_TVIPBIZ_NS "urn:quorvane:tvipbiz"
extern const struct Namespace g_TvipBizNamespaces[];
