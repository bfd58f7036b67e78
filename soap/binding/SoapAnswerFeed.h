// Test helper: a context whose input is a buffer handed over through the runtime's receive
// callback, as if the bytes came from the server, for the receive half of SoapExchange; and one
// answer read that way.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "SoapExchange.h"
#include "stdsoap2.h"

class CSoapAnswerFeed {
  public:
    CSoapAnswerFeed(struct soap* soap, const std::string& strBytes) : m_soap(soap), m_strBytes(strBytes) {
        m_fnOld = soap->frecv;
        m_pOldUser = soap->user;
        soap->user = this;
        soap->frecv = Recv;
    }
    ~CSoapAnswerFeed() {
        m_soap->frecv = m_fnOld;
        m_soap->user = m_pOldUser;
    }
    CSoapAnswerFeed(const CSoapAnswerFeed&) = delete;
    CSoapAnswerFeed& operator=(const CSoapAnswerFeed&) = delete;

  private:
    static size_t Recv(struct soap* soap, char* pBuf, size_t iLen) {
        CSoapAnswerFeed* p = static_cast<CSoapAnswerFeed*>(soap->user);
        const size_t n = std::min(iLen, p->m_strBytes.size() - p->m_iAt);
        memcpy(pBuf, p->m_strBytes.data() + p->m_iAt, n);
        p->m_iAt += n;
        return n;
    }

    struct soap* m_soap;
    std::string m_strBytes;
    size_t m_iAt = 0;
    size_t (*m_fnOld)(struct soap*, char*, size_t);
    void* m_pOldUser;
};

// The bytes read as the answer of the operation into a new TRs (the context's version set to the
// operation's first), then everything the context holds released.
template <class TRs>
void SoapReadAnswer(struct soap* soap, const std::string& strBytes, const ST_SOAP_OPERATION& stOp) {
    soap_begin(soap);
    soap_set_version(soap, stOp.iVersion);
    {
        CSoapAnswerFeed feed(soap, strBytes);
        TRs rs;
        SoapExchangeRecv(soap, stOp, rs);
    }
    soap_destroy(soap);
    soap_end(soap);
}
