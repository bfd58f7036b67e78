/*
 * Wraps libxml2 to load one XML file, hold one current XPath result, read and edit nodes, and save
 * the document back. LoadXmlFile parses with recovery and records whether the input was
 * well-formed; GetNodeSetByPath or GetNodeSet then evaluates an expression into m_xpathPtr with
 * its context m_xpathContextPtr, which GetBrotherNoteNum, GetValue and the GetAttrbute overloads
 * read. Each load and each evaluation releases the previous result first, and the destructor
 * releases result and document. Tree edits act on nodes the caller passes, and SaveXmlFile
 * serializes to memory in UTF-8 and hands the text to platform::ReplaceFile under the stored name.
 */
#include "PubXml.h"

#include <libxml/parser.h>
#include <libxml/xpathInternals.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform.h"

// A broken precondition is a programming error: stop with the name of the argument, in every build.
#define QV_XML_REQUIRE(cond, what)                                                                 \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "CPubXml::%s: precondition failed: %s\n", __func__, what);             \
            abort();                                                                               \
        }                                                                                          \
    } while (0)

namespace {

// Copies text into a caller's buffer, cut to fit and terminated; never cuts inside a UTF-8 character.
void CopyOut(char* dst, size_t dstSize, const xmlChar* src) {
    // A zero size writes nothing, not even a terminator.
    if (dstSize == 0) return;
    const char* text = reinterpret_cast<const char*>(src);
    size_t n = strnlen(text, dstSize);
    // strnlen reads at most dstSize bytes, so n equal to dstSize means the text and its terminator
    // do not fit; backing up past continuation bytes drops a character cut in two. Example:
    // dstSize 5 and "abcé" (é is 0xC3 0xA9) give n 4, text[4] is 0xA9, n falls to 3 and "abc" is
    // copied.
    if (n >= dstSize) {
        n = dstSize - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // text[n] continues a character
    }
    memcpy(dst, text, n);
    dst[n] = '\0';
}

// The usual leading-digits decimal reading, clamped to int.
int ReadDecimal(const char* text) {
    errno = 0;
    // strtol skips leading spaces, takes a sign and digits, and stops at the first other
    // character: "42abc" gives 42, "x" and "" give 0; clamping matters where long is wider than
    // int, so "3000000000" gives INT_MAX.
    long v = strtol(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// XPath errors are the caller's business (a false result); keep the library from printing them.
#if LIBXML_VERSION >= 21200
void IgnoreXmlError(void*, const xmlError*) {}
#else
// The handler's parameter type follows LIBXML_VERSION so that assigning it to the context's error
// field compiles against older and newer headers alike.
void IgnoreXmlError(void*, xmlErrorPtr) {}
#endif

// Keeps the library's own error printing (I/O errors of reading and saving) quiet on this thread for
// one call; the caller sees the failure in the result.
void DiscardXmlMessage(void*, const char*, ...) {}
// Saves the current generic error handler and context, installs DiscardXmlMessage, and restores
// both in the destructor, so the silence lasts exactly the enclosing scope; copying is deleted so
// the restore happens once.
class CQuietXml {
public:
    CQuietXml() : m_pfnOld(xmlGenericError), m_pOldContext(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(nullptr, DiscardXmlMessage);
    }
    ~CQuietXml() { xmlSetGenericErrorFunc(m_pOldContext, m_pfnOld); }
    CQuietXml(const CQuietXml&) = delete;
    CQuietXml& operator=(const CQuietXml&) = delete;

private:
    xmlGenericErrorFunc m_pfnOld;
    void* m_pOldContext;
};

bool IsElement(xmlNodePtr node) { return node->type == XML_ELEMENT_NODE; }

}  // namespace

// Starts with no document, no current set and an empty name, so IsWellFormed is false and every
// method needing a document aborts.
CPubXml::CPubXml()
    : m_szFileName{},
      m_xmlDocPtr(nullptr),
      m_xpathContextPtr(nullptr),
      m_xpathPtr(nullptr),
      m_BrotherNoteNum(0),
      m_bWellFormed(false) {}

CPubXml::~CPubXml() {
    // The current node set belongs to the document; release it with it rather than leak it.
    FreeXmlPathContext();
    // The document is freed after the XPath objects that point into it.
    if (m_xmlDocPtr != nullptr) xmlFreeDoc(m_xmlDocPtr);
}

bool CPubXml::LoadXmlFile(const char* pszFileName, const char* pszEncoding) {
    QV_XML_REQUIRE(pszFileName != nullptr, "pszFileName");
    QV_XML_REQUIRE(pszEncoding != nullptr, "pszEncoding");
    // The old set is released before the old document because its nodes point into that document;
    // from here on a failed load leaves no document at all.
    FreeXmlPathContext();
    if (m_xmlDocPtr != nullptr) {
        xmlFreeDoc(m_xmlDocPtr);
        m_xmlDocPtr = nullptr;
    }
    // m_szFileName holds 256 bytes, so a 255-character name fits with its terminator and a
    // 256-character one is refused.
    if (strlen(pszFileName) >= sizeof(m_szFileName)) {
        m_szFileName[0] = '\0';  // a cut name would later be saved to another file
        return false;
    }
    snprintf(m_szFileName, sizeof(m_szFileName), "%s", pszFileName);
    m_bWellFormed = false;
    CQuietXml quiet;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return false;
    // RECOVER builds a tree from broken input, NONET refuses network fetches, and NOERROR and
    // NOWARNING stop reports; the parser context's wellFormed flag records whether recovery was
    // needed.
    m_xmlDocPtr = xmlCtxtReadFile(ctxt, m_szFileName, pszEncoding,
                                  XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    m_bWellFormed = ctxt->wellFormed != 0;
    xmlFreeParserCtxt(ctxt);
    if (m_xmlDocPtr != nullptr && xmlDocGetRootElement(m_xmlDocPtr) == nullptr) {
        // Nothing could be recovered (an empty or binary file): there is no document to read.
        xmlFreeDoc(m_xmlDocPtr);
        m_xmlDocPtr = nullptr;
    }
    return m_xmlDocPtr != nullptr;
}

bool CPubXml::GetNodeSetByPath(const char* pszXPath) {
    QV_XML_REQUIRE(pszXPath != nullptr, "pszXPath");
    QV_XML_REQUIRE(m_xmlDocPtr != nullptr, "m_xmlDocPtr (no document loaded)");
    // The old set goes first, so after a false return there is no current set and the methods that
    // need one abort.
    FreeXmlPathContext();
    m_xpathContextPtr = xmlXPathNewContext(m_xmlDocPtr);
    if (m_xpathContextPtr == nullptr) return false;
    // A malformed expression reports into IgnoreXmlError and yields a null result, handled below.
    m_xpathContextPtr->error = IgnoreXmlError;
    m_xpathPtr = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(pszXPath), m_xpathContextPtr);
    if (m_xpathPtr != nullptr && !xmlXPathNodeSetIsEmpty(m_xpathPtr->nodesetval)) return true;
    // An empty or non-node-set result is freed so no empty set stays current; the context remains
    // until the next evaluation, load, FreeXmlPathContext or destruction.
    if (m_xpathPtr != nullptr) {
        xmlXPathFreeObject(m_xpathPtr);
        m_xpathPtr = nullptr;
    }
    return false;
}

xmlXPathObjectPtr CPubXml::GetNodeSet(const char* pszXPath) {
    QV_XML_REQUIRE(pszXPath != nullptr, "pszXPath");
    QV_XML_REQUIRE(m_xmlDocPtr != nullptr, "m_xmlDocPtr (no document loaded)");
    FreeXmlPathContext();
    m_xpathContextPtr = xmlXPathNewContext(m_xmlDocPtr);
    if (m_xpathContextPtr == nullptr) {
        printf("xpathContextPtr is NULL");
        return nullptr;
    }
    m_xpathContextPtr->error = IgnoreXmlError;
    m_xpathPtr = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(pszXPath), m_xpathContextPtr);
    if (m_xpathPtr == nullptr) {
        printf("xpathPtr is NULL");
        return nullptr;
    }
    // Here both result and context are freed, so m_xpathPtr is null after an empty result, while
    // after a failed evaluation the context is kept.
    if (xmlXPathNodeSetIsEmpty(m_xpathPtr->nodesetval)) {
        FreeXmlPathContext();
        printf("xmlNodeSet is Empty");
        return nullptr;
    }
    return m_xpathPtr;
}

int CPubXml::GetBrotherNoteNum() {
    QV_XML_REQUIRE(m_xpathPtr != nullptr, "m_xpathPtr (no current node set)");
    // A result without a node set counts as 0 nodes.
    m_BrotherNoteNum = m_xpathPtr->nodesetval != nullptr ? m_xpathPtr->nodesetval->nodeNr : 0;
    return m_BrotherNoteNum;
}

bool CPubXml::GetValue(char* pszValue, size_t nSize) {
    QV_XML_REQUIRE(pszValue != nullptr, "pszValue");
    QV_XML_REQUIRE(m_xmlDocPtr != nullptr, "m_xmlDocPtr (no document loaded)");
    QV_XML_REQUIRE(m_xpathPtr != nullptr, "m_xpathPtr (no current node set)");
    if (xmlXPathNodeSetIsEmpty(m_xpathPtr->nodesetval)) return false;
    xmlNodePtr node = m_xpathPtr->nodesetval->nodeTab[0];
    // Namespace entries in an XPath set are namespace records, not tree nodes, so reading their
    // children would be invalid.
    if (node->type == XML_NAMESPACE_DECL) return false;  // not a tree node
    // With inLine 1 the text of the children is joined and entity references are replaced:
    // <a>x&amp;y</a> gives "x&y"; an element without children gives null, so false and the buffer
    // untouched.
    xmlChar* text = xmlNodeListGetString(m_xmlDocPtr, node->children, 1);
    if (text == nullptr) return false;
    CopyOut(pszValue, nSize, text);
    xmlFree(text);
    return true;
}

bool CPubXml::GetAttrbute(int iIndex, const char* pszAttrName, char* pszValue, size_t nSize) {
    QV_XML_REQUIRE(pszAttrName != nullptr, "pszAttrName");
    QV_XML_REQUIRE(pszValue != nullptr, "pszValue");
    QV_XML_REQUIRE(m_xpathPtr != nullptr, "m_xpathPtr (no current node set)");
    xmlNodeSetPtr set = m_xpathPtr->nodesetval;
    // With three nodes only indexes 0 to 2 pass; -1 and 3 return false without touching the
    // buffer.
    if (set == nullptr || iIndex < 0 || iIndex >= set->nodeNr) return false;
    return GetAttribute(set->nodeTab[iIndex], pszAttrName, pszValue, nSize);
}

bool CPubXml::GetAttrbute(const char* pszAttrName, char* pszValue, size_t nSize) {
    return GetAttrbute(0, pszAttrName, pszValue, nSize);
}

bool CPubXml::GetAttrbute(const char* pszAttrName, int* piValue) {
    QV_XML_REQUIRE(piValue != nullptr, "piValue");
    char szValue[256] = {0};
    // The attribute is read into 256 bytes before conversion, so only its first 255 bytes are
    // parsed; an empty value reads as 0 and still returns true.
    if (!GetAttrbute(0, pszAttrName, szValue, sizeof(szValue))) return false;
    *piValue = ReadDecimal(szValue);
    return true;
}

bool CPubXml::GetAttribute(xmlNodePtr pNode, const char* pszAttrName, char* pszValue, size_t nSize) {
    QV_XML_REQUIRE(pNode != nullptr, "pNode");
    QV_XML_REQUIRE(pszAttrName != nullptr, "pszAttrName");
    QV_XML_REQUIRE(pszValue != nullptr, "pszValue");
    // Text, comment and other non-element nodes return false rather than reach xmlGetProp.
    if (!IsElement(pNode)) return false;
    xmlChar* value = xmlGetProp(pNode, reinterpret_cast<const xmlChar*>(pszAttrName));
    if (value == nullptr) return false;
    CopyOut(pszValue, nSize, value);
    xmlFree(value);
    return true;
}

bool CPubXml::SetAttrbute(xmlNodePtr pNode, const char* pszAttrName, const char* pszValue) {
    QV_XML_REQUIRE(pNode != nullptr, "pNode");
    QV_XML_REQUIRE(pszAttrName != nullptr, "pszAttrName");
    QV_XML_REQUIRE(pszValue != nullptr, "pszValue");
    if (!IsElement(pNode)) return false;  // only elements carry attributes
    const xmlChar* name = reinterpret_cast<const xmlChar*>(pszAttrName);
    const xmlChar* value = reinterpret_cast<const xmlChar*>(pszValue);
    // Matching is by name alone, ignoring namespaces; the first match gets xmlSetProp, and when
    // none matches xmlNewProp appends a new attribute at the end of the list.
    for (xmlAttrPtr attr = pNode->properties; attr != nullptr; attr = attr->next) {
        if (attr->name != nullptr && xmlStrcmp(attr->name, name) == 0) {
            if (xmlSetProp(pNode, name, value) != nullptr) return true;
        }
    }
    return xmlNewProp(pNode, name, value) != nullptr;
}

xmlNodePtr CPubXml::CreateNodeAppend(const char* pszNodeName, xmlNodePtr pParent) {
    QV_XML_REQUIRE(pszNodeName != nullptr, "pszNodeName");
    QV_XML_REQUIRE(pParent != nullptr, "pParent");
    xmlNodePtr node = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>(pszNodeName));
    if (node == nullptr) return nullptr;
    // A node that could not be attached belongs to no tree, so it is freed here to avoid a leak.
    if (xmlAddChild(pParent, node) == nullptr) {
        xmlFreeNode(node);
        return nullptr;
    }
    return node;
}

bool CPubXml::RemoveNode(xmlNodePtr pNode) {
    QV_XML_REQUIRE(pNode != nullptr, "pNode");
    if (pNode->type == XML_NAMESPACE_DECL) return false;  // not a tree node
    xmlUnlinkNode(pNode);
    xmlFreeNode(pNode);
    return true;
}

int CPubXml::RemoveAllChildren(xmlNodePtr pParent) {
    QV_XML_REQUIRE(pParent != nullptr, "pParent");
    if (pParent->type == XML_NAMESPACE_DECL) return 0;
    int iCount = 0;
    xmlNodePtr child = pParent->children;
    while (child != nullptr) {
        // next is read before unlinking, which detaches child from its siblings; attributes are
        // not children and stay.
        xmlNodePtr next = child->next;
        xmlUnlinkNode(child);
        xmlFreeNode(child);
        ++iCount;
        child = next;
    }
    return iCount;
}

bool CPubXml::SaveXmlFile() {
    QV_XML_REQUIRE(m_xmlDocPtr != nullptr, "m_xmlDocPtr (no document loaded)");
    CQuietXml quiet;
    xmlChar* pText = nullptr;
    int iSize = 0;
    // The whole document is serialized into one library buffer in UTF-8, whatever encoding the
    // file was read with.
    xmlDocDumpMemoryEnc(m_xmlDocPtr, &pText, &iSize, "UTF-8");
    if (pText == nullptr || iSize < 0) {
        if (pText != nullptr) xmlFree(pText);
        return false;
    }
    // The text is copied with its length, so a NUL byte inside would not cut it; the library
    // buffer is freed before the file write.
    const std::string text(reinterpret_cast<const char*>(pText), static_cast<size_t>(iSize));
    xmlFree(pText);
    return platform::ReplaceFile(m_szFileName, text) == 0;
}

void CPubXml::FreeXmlPathContext() {
    // The result is freed before its context, and both are nulled, so a second call or the
    // destructor finds nothing to free.
    if (m_xpathPtr != nullptr) {
        xmlXPathFreeObject(m_xpathPtr);
        m_xpathPtr = nullptr;
    }
    if (m_xpathContextPtr != nullptr) {
        xmlXPathFreeContext(m_xpathContextPtr);
        m_xpathContextPtr = nullptr;
    }
}
