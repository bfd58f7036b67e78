// Test helpers for the shared binding: a message object as the binding writes it inside a body, and
// a hand-written element read, each on a bare context with a service's namespace table; a fixture
// with a client's context against the simulator serving a service.
#pragma once

#include <gtest/gtest.h>
#include <malloc.h>

#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "PlatformTesting.h"
#include "SoapExchange.h"
#include "SoapSim.h"
#include "SoapSimTestClient.h"
#include "stdsoap2.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QV_TEST_ASAN 1
#endif
#ifdef QV_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace soaptest {

// The bytes the process holds on its heap now (the sanitizer's count in a sanitizer build).
inline size_t HeapInUse() {
#ifdef QV_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The object written under the element "r" inside an envelope's body, only the body's content;
// "(null)" for no object, "(not written)" when a write fails.
template <class T>
std::string Written(const T* p, const struct Namespace* pNamespaces) {
    if (!p) return "(null)";
    struct soap* s = soap_new1(SOAP_C_UTFSTRING);
    soap_set_namespaces(s, pNamespaces);
    std::ostringstream out;
    s->os = &out;
    const bool bOk = soap_begin_send(s) == SOAP_OK && soap_envelope_begin_out(s) == SOAP_OK &&
                     soap_body_begin_out(s) == SOAP_OK && p->soap_out(s, "r", -1, "") == SOAP_OK &&
                     soap_body_end_out(s) == SOAP_OK && soap_envelope_end_out(s) == SOAP_OK &&
                     soap_end_send(s) == SOAP_OK;
    s->os = nullptr;
    soap_destroy(s);
    soap_end(s);
    soap_free(s);
    return bOk ? soapsimtest::Body(out.str()) : std::string("(not written)");
}

// Reads one hand-written element with that table (strict validation when asked) through fnRead,
// which returns whether it read; the context's error afterwards.
inline int ReadText(const std::string& strXml, const struct Namespace* pNamespaces, bool bStrict,
                    const std::function<bool(struct soap*)>& fnRead) {
    struct soap* s = soap_new1(SOAP_C_UTFSTRING | (bStrict ? SOAP_XML_STRICT : 0));
    soap_set_namespaces(s, pNamespaces);
    std::istringstream in(strXml);
    s->is = &in;
    if (soap_begin_recv(s) == SOAP_OK && fnRead(s)) soap_end_recv(s);
    const int iError = s->error;
    s->is = nullptr;
    soap_destroy(s);
    soap_end(s);
    soap_free(s);
    return iError;
}

// Children "<Pa>a</Pa>..." for the names given, P the prefix, each holding its own name; "#text"
// after a name gives that text instead ("amount#350").
inline std::string Children(const std::vector<std::string>& vNames, const std::string& strPrefix = "") {
    std::string s;
    for (const std::string& n : vNames) {
        const size_t hash = n.find('#');
        const std::string name = strPrefix + n.substr(0, hash);
        const std::string text = hash == std::string::npos ? n : n.substr(hash + 1);
        s += "<" + name + ">" + text + "</" + name + ">";
    }
    return s;
}

// The start tags at that depth of a body's content (depth 1: the children of its first element),
// and how many type attributes the content holds.
inline void CountChildrenAndTypes(const std::string& strBody, int iAtDepth, size_t* piChildren,
                                  size_t* piTypes) {
    int iDepth = 0;
    *piChildren = 0;
    for (size_t at = strBody.find('<'); at != std::string::npos; at = strBody.find('<', at + 1)) {
        const size_t end = strBody.find('>', at);
        if (strBody[at + 1] == '/') {
            --iDepth;
            continue;
        }
        if (iDepth == iAtDepth) ++*piChildren;
        if (strBody[end - 1] != '/') ++iDepth;
    }
    *piTypes = 0;
    for (size_t at = strBody.find("xsi:type"); at != std::string::npos; at = strBody.find("xsi:type", at + 1))
        ++*piTypes;
}

// An answer body in a SOAP 1.2 envelope (1.1 when asked) declaring xsi and the service's prefix
// (strDeclaration: ' xmlns:P="URI"').
inline std::string AnswerEnvelope(const std::string& strInside, const std::string& strDeclaration,
                                  bool bSoap11) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e:Envelope xmlns:e=\"") +
           (bSoap11 ? "http://schemas.xmlsoap.org/soap/envelope/"
                    : "http://www.w3.org/2003/05/soap-envelope") +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"" + strDeclaration + "><e:Body>" +
           strInside + "</e:Body></e:Envelope>";
}

// A request sent and the body the simulator should have received.
struct RequestCase {
    const char* name;
    std::function<int()> call;  // the exchange
    std::string body;           // the body's content
    size_t iChildren;           // children of the message element
};

// The simulator serving one service in-process on a free loopback port, at its endpoint m_strUrl. A
// client test makes its client after SetUp and ends it before TearDown.
class CSimServiceTest : public ::testing::Test {
  protected:
    explicit CSimServiceTest(const char* pszService) : m_sim(pszService) {}
    void SetUp() override {
        ASSERT_EQ(m_sim.Start(0), 0);
        m_strUrl = "http://127.0.0.1:" + std::to_string(m_sim.Port()) + m_sim.Service()->pszPath;
    }
    void TearDown() override { m_sim.Stop(); }
    // The last request the simulator recorded, and its body ("(none)" before any).
    ST_SOAP_SIM_REQUEST Last() {
        const std::vector<ST_SOAP_SIM_REQUEST> v = m_sim.Requests();
        return v.empty() ? ST_SOAP_SIM_REQUEST() : v.back();
    }
    std::string LastBody() { return m_sim.RequestCount() ? soapsimtest::Body(Last().strBody) : "(none)"; }
    // The heap in use once the simulator has ended every connection (its threads' buffers freed): for
    // clients that close their connection after each call.
    size_t QuietHeapInUse() {
        EXPECT_TRUE(platform::testing::WaitUntil([&] { return m_sim.OpenConnections() == 0; }, platform::testing::kEventWaitMs));
        return HeapInUse();
    }

    CSoapSimServer m_sim;
    std::string m_strUrl;
};

// A bare client context with the service's namespace table, set up as every client is, against the
// simulator serving that service (m_strEndpoint).
class CSimClientTest : public CSimServiceTest {
  protected:
    CSimClientTest(const char* pszService, const struct Namespace* pNamespaces)
        : CSimServiceTest(pszService), m_pNamespaces(pNamespaces) {}
    void SetUp() override {
        CSimServiceTest::SetUp();
        if (HasFatalFailure()) return;
        m_strEndpoint = m_strUrl;
        m_s = soap_new();
        soap_set_namespaces(m_s, m_pNamespaces);
        ASSERT_EQ(SoapClientSetup(m_s, 5, 5, 5), 0);
    }
    void TearDown() override {
        if (m_s) {
            Release();
            soap_free(m_s);
        }
        CSimServiceTest::TearDown();
    }
    // Everything the context read so far.
    void Release() {
        soap_destroy(m_s);
        soap_end(m_s);
    }
    // A string that lives as long as the test.
    std::string* Str(const std::string& s) {
        m_Strings.push_back(s);
        return &m_Strings.back();
    }
    // Each request goes out as its case says, read back by the service, with one type attribute
    // (the message element's) and that many children of the message element, which stands at
    // iMessageDepth below the body.
    void ExpectWritten(const std::vector<RequestCase>& vCases, int iMessageDepth) {
        for (const RequestCase& c : vCases) {
            EXPECT_EQ(c.call(), SOAP_OK) << c.name;
            const ST_SOAP_SIM_REQUEST r = Last();
            EXPECT_TRUE(r.bRead) << c.name;
            const std::string body = soapsimtest::Body(r.strBody);
            EXPECT_EQ(body, c.body) << c.name;
            size_t iChildren = 0;
            size_t iTypes = 0;
            CountChildrenAndTypes(body, iMessageDepth + 1, &iChildren, &iTypes);
            EXPECT_EQ(iChildren, c.iChildren) << c.name;
            EXPECT_EQ(iTypes, 1u) << c.name;
            Release();
        }
    }

    const struct Namespace* m_pNamespaces;
    std::string m_strEndpoint;
    struct soap* m_s = nullptr;
    std::deque<std::string> m_Strings;
};

}  // namespace soaptest
