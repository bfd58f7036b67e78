// "qr", the QR ticket service in the simulator: path, namespace table (SOAP 1.2; a SOAP 1.1 request
// is answered in SOAP 1.1), operations and default answers, and the service functions that its
// generated server (C++ namespace SoapSimQR, from the QR binding's own interface header) calls.
// A script sets any answer text: "respCode=0000,sjtStatus=02,sjtIssueAuthInfo=...".
#include "SoapNamespaces.h"
#include "SoapSimQRH.h"
#include "SoapSimServices.h"

int SoapSimQR::__ns1__getQRTicketData(struct soap* soap, ns1__getQRTicketDataRq*,
                                      ns1__getQRTicketDataRs& answer) {
    return SoapSimAnswer(soap, &answer);
}

int SoapSimQR::__ns1__qrStatusUpdateNotice(struct soap* soap, ns1__qrStatusUpdateNoticeRq*,
                                           ns1__qrStatusUpdateNoticeRs& answer) {
    return SoapSimAnswer(soap, &answer);
}

const ST_SOAP_SIM_SERVICE& SoapSimServiceQR() {
    static const ST_SOAP_SIM_SERVICE s_service = {
        "qr",
        "/qrcode/ws/QRCodeServiceManagement",
        g_QRSjtNamespaces,
        {
            {"getQRTicketData", "ns1:getQRTicketData", "ns1:getQRTicketDataResponse",
             SoapSimQR::soap_serve___ns1__getQRTicketData, SoapSimCheck<SoapSimQR::ns1__getQRTicketDataRs>,
             "respCode=0000,sjtStatus=03"},
            {"qrStatusUpdateNotice", "ns1:qrStatusUpdateNotice", "ns1:qrStatusUpdateNoticeResponse",
             SoapSimQR::soap_serve___ns1__qrStatusUpdateNotice,
             SoapSimCheck<SoapSimQR::ns1__qrStatusUpdateNoticeRs>, "respCode=0000"},
        },
    };
    return s_service;
}
