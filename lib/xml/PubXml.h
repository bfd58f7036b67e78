// One XML document and one current node set, over libxml2.
//
//   CPubXml xml;
//   if (!xml.LoadXmlFile(platform::DataPath("/data/Afc/Config/ComXml.xml").c_str(), "UTF-8")) { ... }
//   if (xml.GetNodeSetByPath("/ComCfg/Com")) {
//       int n = xml.GetBrotherNoteNum();
//       char szName[64] = {0};
//       for (int i = 0; i < n; ++i) xml.GetAttrbute(i, "name", szName);   // cut to fit, terminated
//       xml.FreeXmlPathContext();
//   }
//   xmlNodePtr node = xml.CreateNodeAppend("Port", parent);
//   xml.SetAttrbute(node, "baud", "9600");
//   xml.SaveXmlFile();                                     // back to the loaded file, in UTF-8, durably
//
// Out texts: values and attributes are copied into the caller's buffer, cut to fit (never inside a
// UTF-8 character) and always terminated. Pass a char array (its size is taken from its type) or a
// pointer with its size. A missing attribute or an empty element returns false and leaves the buffer
// untouched.
//
// Preconditions: arguments are given (no null path, encoding, expression, name, value, node or out
// buffer); the XPath operations, GetValue and SaveXmlFile need a loaded document; GetValue,
// GetAttrbute and GetBrotherNoteNum need a current node set. A violation is a programming error: the
// process stops with a message naming the argument.
//
// The node set returned by GetNodeSet is the current node set: it belongs to this object and is
// released by FreeXmlPathContext or the next evaluation, never by the caller. Nodes stay valid until
// they are removed or the document is released (next load or destruction).
//
// An instance is used by one thread at a time; instances on different threads are independent. The
// process never runs the library's global parser clean-up. This class logs nothing; GetNodeSet prints
// its three diagnostic texts on standard output.
#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cstddef>

class CPubXml {
public:
    CPubXml();
    virtual ~CPubXml();
    CPubXml(const CPubXml&) = delete;
    CPubXml& operator=(const CPubXml&) = delete;

    // Reads the file with the recovering parser, pszEncoding taking the place of the declared
    // encoding ("UTF-8", "utf-8", "utf8"). True when a document was read. A path longer than 255
    // characters is refused (it could not be saved back to the same file).
    bool LoadXmlFile(const char* pszFileName, const char* pszEncoding);
    // True when the document last loaded was well-formed (nothing had to be recovered); false when
    // no document is loaded. Readers that must not act on half a file check it after loading.
    bool IsWellFormed() const { return m_xmlDocPtr != nullptr && m_bWellFormed; }

    // Evaluates the expression; true when it yields at least one node, which becomes the current set.
    bool GetNodeSetByPath(const char* pszXPath);
    // The same, returning the current set; null (with a diagnostic on standard output) when the
    // evaluation fails or finds nothing.
    xmlXPathObjectPtr GetNodeSet(const char* pszXPath);
    // The number of nodes in the current set (also kept in m_BrotherNoteNum).
    int GetBrotherNoteNum();

    // The text content of the first node of the current set, entity references replaced.
    template <size_t N>
    bool GetValue(char (&szValue)[N]) {
        return GetValue(szValue, N);
    }
    bool GetValue(char* pszValue, size_t nSize);

    // Attribute of node iIndex of the current set; false when iIndex is not below the node count.
    template <size_t N>
    bool GetAttrbute(int iIndex, const char* pszAttrName, char (&szValue)[N]) {
        return GetAttrbute(iIndex, pszAttrName, szValue, N);
    }
    bool GetAttrbute(int iIndex, const char* pszAttrName, char* pszValue, size_t nSize);
    // Attribute of the first node of the current set.
    template <size_t N>
    bool GetAttrbute(const char* pszAttrName, char (&szValue)[N]) {
        return GetAttrbute(pszAttrName, szValue, N);
    }
    bool GetAttrbute(const char* pszAttrName, char* pszValue, size_t nSize);
    // Attribute of the first node read as a decimal number (leading digits; text that does not begin
    // with a number gives 0 and still true; values beyond int are clamped).
    bool GetAttrbute(const char* pszAttrName, int* piValue);
    // Attribute of the given node.
    template <size_t N>
    bool GetAttribute(xmlNodePtr pNode, const char* pszAttrName, char (&szValue)[N]) {
        return GetAttribute(pNode, pszAttrName, szValue, N);
    }
    bool GetAttribute(xmlNodePtr pNode, const char* pszAttrName, char* pszValue, size_t nSize);

    // Replaces the value of the first attribute with that exact name, or adds the attribute.
    bool SetAttrbute(xmlNodePtr pNode, const char* pszAttrName, const char* pszValue);
    // A new element without a namespace, appended as the parent's last child; null on failure.
    xmlNodePtr CreateNodeAppend(const char* pszNodeName, xmlNodePtr pParent);
    // Unlinks the node and frees it with its subtree.
    bool RemoveNode(xmlNodePtr pNode);
    // Removes every child (text and comment nodes included); the number removed.
    int RemoveAllChildren(xmlNodePtr pParent);
    // Writes the document to the loaded file in UTF-8; false when the write fails. The file is
    // replaced whole (platform::ReplaceFile): a failed save leaves the old file as it was.
    bool SaveXmlFile();
    // Releases the current node set and its context.
    void FreeXmlPathContext();

protected:
    char m_szFileName[256];
    xmlDocPtr m_xmlDocPtr;
    xmlXPathContextPtr m_xpathContextPtr;
    xmlXPathObjectPtr m_xpathPtr;
    int m_BrotherNoteNum;
    bool m_bWellFormed;
};
