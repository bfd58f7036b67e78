/*
 * Tests for CPubXml, a wrapper over a libxml2 document. A file is loaded with an encoding given by
 * the caller. An XPath evaluation then makes one node set current, and value and attribute reads
 * work on that set, writing into fixed char buffers that are cut to fit and terminated. Edits go
 * through node pointers taken from GetNodeSet, and SaveXmlFile writes the document back to the
 * file it was loaded from. The death tests check that calls made without a document, without a
 * current set or with a null argument stop the process.
 */
#include "PubXml.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "Platform.h"
#include "PlatformTesting.h"

using platform::testing::TempRoot;

namespace {

// Each test gets its own TempRoot. Files are written through it and loaded through
// platform::DataPath using the same logical path, so both sides point at one file.
struct XmlFixture : ::testing::Test {
    TempRoot root;
    CPubXml xml;

    // Writes the text as "/data/Afc/Config/<name>" and loads it.
    bool Load(const std::string& text, const std::string& name = "t.xml", const char* encoding = "UTF-8") {
        root.WriteFile("/data/Afc/Config/" + name, text);
        // The encoding is passed straight through, so a test can override whatever the file
        // declares.
        return xml.LoadXmlFile(Path(name).c_str(), encoding);
    }
    std::string Path(const std::string& name = "t.xml") { return platform::DataPath("/data/Afc/Config/" + name); }
};

const char* const kThreeClasses =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SleEnv>\n"
    "  <Class interface=\"A\" implement=\"ImplA\" n=\"12abc\"/>\n"
    "  <Class interface=\"B\" implement=\"ImplB\"/>\n"
    "  <Class interface=\"C\" implement=\"ImplC\"/>\n"
    "</SleEnv>\n";

// ---- loading -----------------------------------------------------------------------------------

TEST_F(XmlFixture, LoadsRecoverableFilesAndRefusesMissingOrUnreadableOnes) {
    // Not well formed (unclosed elements, a stray '&'), but the parser recovers what it can.
    EXPECT_TRUE(Load("<SleEnv><Class interface=\"A\"><Class interface=\"B\">x & y</SleEnv>"));
    // Loading still succeeds after recovery, so IsWellFormed is the only way a caller can tell the
    // document was repaired.
    EXPECT_FALSE(xml.IsWellFormed());  // recovered: the reader can tell
    ASSERT_TRUE(xml.GetNodeSetByPath("//Class"));
    // The unclosed Class elements are recovered as two nodes, the second nested in the first;
    // "//Class" finds both.
    EXPECT_EQ(xml.GetBrotherNoteNum(), 2);
    xml.FreeXmlPathContext();
    EXPECT_TRUE(Load(kThreeClasses));
    EXPECT_TRUE(xml.IsWellFormed());
    // A truncated file is also accepted with recovery, and the well-formed flag drops back to
    // false after the clean load before it.
    EXPECT_TRUE(Load("<a><b>cut sh", "cut.xml"));  // a file cut short
    EXPECT_FALSE(xml.IsWellFormed());

    EXPECT_FALSE(xml.LoadXmlFile(Path("absent.xml").c_str(), "UTF-8"));
    // A failed load leaves the flag false rather than keeping the value from the previous
    // document.
    EXPECT_FALSE(xml.IsWellFormed());
    // An empty file gives the parser nothing to recover, so the load is refused.
    EXPECT_FALSE(Load("", "empty.xml"));
    EXPECT_FALSE(Load("\x01\x02 not xml at all", "binary.xml"));
    // A path that would not fit the remembered name is refused rather than cut.
    EXPECT_FALSE(xml.LoadXmlFile(("/tmp/" + std::string(300, 'p') + ".xml").c_str(), "UTF-8"));
}

// Every spelling of UTF-8 must override the ISO-8859-1 declaration. Otherwise each high byte would
// be transcoded separately and the value would not come back byte for byte.
TEST_F(XmlFixture, GivenEncodingTakesThePlaceOfTheDeclaredOne) {
    // The bytes are UTF-8 although the declaration says otherwise.
    for (const char* encoding : {"UTF-8", "utf-8", "utf8"}) {
        SCOPED_TRACE(encoding);
        ASSERT_TRUE(Load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE4\xB8\xAD</a>", "t.xml", encoding));
        ASSERT_TRUE(xml.GetNodeSetByPath("/a"));
        char szValue[16] = {0};
        ASSERT_TRUE(xml.GetValue(szValue));
        EXPECT_STREQ(szValue, "\xE4\xB8\xAD");
        xml.FreeXmlPathContext();
    }
}

// ---- node sets ---------------------------------------------------------------------------------

TEST_F(XmlFixture, NodeSetCountAndIndexBounds) {
    ASSERT_TRUE(Load(kThreeClasses));
    ASSERT_TRUE(xml.GetNodeSetByPath("/SleEnv/Class"));
    EXPECT_EQ(xml.GetBrotherNoteNum(), 3);
    char szValue[32] = {0};
    EXPECT_TRUE(xml.GetAttrbute(2, "implement", szValue));
    EXPECT_STREQ(szValue, "ImplC");
    memset(szValue, 0, sizeof(szValue));
    // Index 3 is one past the three nodes and -1 is below zero; both must fail without writing,
    // which the empty-string check after memset confirms.
    EXPECT_FALSE(xml.GetAttrbute(3, "implement", szValue));
    EXPECT_FALSE(xml.GetAttrbute(-1, "implement", szValue));
    EXPECT_STREQ(szValue, "");

    // A later evaluation replaces the set; one that finds nothing leaves none.
    EXPECT_TRUE(xml.GetNodeSetByPath("/SleEnv/Class[@interface='B']"));
    // The predicate keeps only the B class, and the new set replaces the three-node one as the
    // current set.
    EXPECT_EQ(xml.GetBrotherNoteNum(), 1);
    // An empty result and a malformed expression both return false and leave no current set.
    EXPECT_FALSE(xml.GetNodeSetByPath("/SleEnv/Nothing"));
    EXPECT_FALSE(xml.GetNodeSetByPath("/SleEnv/["));  // not an expression
    xml.FreeXmlPathContext();
    xml.FreeXmlPathContext();  // twice is harmless
}

TEST_F(XmlFixture, GetNodeSetReturnsTheCurrentSetOrPrintsWhyNot) {
    ASSERT_TRUE(Load(kThreeClasses));
    struct Case {
        const char* xpath;
        const char* printed;
    };
    // The printed texts are compared exactly, so GetNodeSet writes them to stdout with no trailing
    // newline.
    const Case failing[] = {
        {"/SleEnv/Nothing", "xmlNodeSet is Empty"},
        {"/SleEnv/[", "xpathPtr is NULL"},
    };
    for (const Case& c : failing) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(xml.GetNodeSet(c.xpath), nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    }

    xmlXPathObjectPtr set = xml.GetNodeSet("/SleEnv/Class");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->nodesetval->nodeNr, 3);
    // The returned object also becomes the current set, so index-based reads and the count see the
    // same three nodes.
    EXPECT_EQ(xml.GetBrotherNoteNum(), 3);  // it is the current set
    char szValue[32] = {0};
    // This overload takes a node pointer rather than an index into the current set; nodeTab[1] is
    // the second Class in document order.
    EXPECT_TRUE(xml.GetAttribute(set->nodesetval->nodeTab[1], "interface", szValue));
    EXPECT_STREQ(szValue, "B");
    xml.FreeXmlPathContext();
}

// ---- values and attributes ---------------------------------------------------------------------

TEST_F(XmlFixture, ValuesAreDecodedAndCutToTheBuffer) {
    ASSERT_TRUE(Load("<r><amp>a&amp;b</amp><empty/><long>abcdef</long><cn>\xE4\xB8\xAD\xE6\x96\x87</cn></r>"));
    struct Case {
        const char* xpath;
        bool found;
        const char* value;  // as read into a 16-byte buffer
    };
    // Entities are decoded, an element without text reports false and leaves the buffer untouched,
    // and six characters fit easily in 16 bytes.
    const Case cases[] = {
        {"/r/amp", true, "a&b"},
        {"/r/empty", false, "untouched"},
        {"/r/long", true, "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xpath);
        ASSERT_TRUE(xml.GetNodeSetByPath(c.xpath));
        char szValue[16] = "untouched";
        EXPECT_EQ(xml.GetValue(szValue), c.found);
        EXPECT_STREQ(szValue, c.value);
    }

    // The two char arrays sit next to each other with no padding. Any write past text[5] would
    // change the canary's Z bytes.
    struct Guarded {
        char text[5];
        char canary[4];
    };
    Guarded g;
    memset(&g, 'Z', sizeof(g));
    ASSERT_TRUE(xml.GetNodeSetByPath("/r/long"));
    ASSERT_TRUE(xml.GetValue(g.text));
    // The array overload takes its size from the array: 5 bytes hold four characters plus the
    // terminator.
    EXPECT_STREQ(g.text, "abcd");
    EXPECT_EQ(std::string(g.canary, 4), "ZZZZ");

    // Two 3-byte characters into 5 bytes: only whole characters are kept.
    memset(&g, 'Z', sizeof(g));
    ASSERT_TRUE(xml.GetNodeSetByPath("/r/cn"));
    // The two characters take 6 bytes, but only 4 fit before the terminator. Keeping 4 bytes would
    // split the second character, so only the first 3 bytes are copied.
    ASSERT_TRUE(xml.GetValue(g.text, sizeof(g.text)));
    EXPECT_STREQ(g.text, "\xE4\xB8\xAD");
    EXPECT_EQ(std::string(g.canary, 4), "ZZZZ");
    xml.FreeXmlPathContext();
}

TEST_F(XmlFixture, IntegerAttributesReadLeadingDigits) {
    ASSERT_TRUE(Load("<r><e a=\"12abc\" b=\"abc\" c=\"-7\" d=\"99999999999\" e=\" 5\" f=\"\"/></r>"));
    ASSERT_TRUE(xml.GetNodeSetByPath("/r/e"));
    struct Case {
        const char* name;
        int value;
    };
    // The integer read uses leading digits: "12abc" gives 12, text with no digits or an empty
    // value gives 0, a leading space is skipped, and overflow clamps to INT_MAX. Each attribute is
    // present, so every read reports true.
    const Case cases[] = {{"a", 12}, {"b", 0}, {"c", -7}, {"d", INT_MAX}, {"e", 5}, {"f", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int value = 4321;
        EXPECT_TRUE(xml.GetAttrbute(c.name, &value));
        EXPECT_EQ(value, c.value);
    }
    int value = 4321;
    EXPECT_FALSE(xml.GetAttrbute("missing", &value));
    // A missing attribute returns false and leaves the caller's int untouched.
    EXPECT_EQ(value, 4321);
    xml.FreeXmlPathContext();
}

TEST_F(XmlFixture, AttributeTextIsCutToTheBuffer) {
    ASSERT_TRUE(Load("<r><e name=\"" + std::string(300, 'n') + "\"/></r>"));
    ASSERT_TRUE(xml.GetNodeSetByPath("/r/e"));
    char szValue[128];
    memset(szValue, 'Z', sizeof(szValue));
    ASSERT_TRUE(xml.GetAttrbute("name", szValue));
    // The buffer was filled with Z, so building a string from it relies on the terminator written
    // after the first 127 characters.
    EXPECT_EQ(std::string(szValue), std::string(127, 'n'));
    xml.FreeXmlPathContext();
}

// ---- editing and saving ------------------------------------------------------------------------

TEST_F(XmlFixture, SetAttrbuteReplacesOrAdds) {
    ASSERT_TRUE(Load("<r><e a=\"1\" b=\"2\"/></r>"));
    ASSERT_TRUE(xml.GetNodeSetByPath("/r/e"));
    // A second evaluation of the same path replaces the current set; the node pointer comes from
    // that new object.
    xmlNodePtr node = xml.GetNodeSet("/r/e")->nodesetval->nodeTab[0];
    EXPECT_TRUE(xml.SetAttrbute(node, "a", "9"));
    EXPECT_TRUE(xml.SetAttrbute(node, "c", "3"));
    // Attribute names are matched case-sensitively, so "A" is added as a new attribute and does
    // not replace "a".
    EXPECT_TRUE(xml.SetAttrbute(node, "A", "case matters"));

    std::string attrs;
    for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
        char szValue[32] = {0};
        ASSERT_TRUE(xml.GetAttribute(node, reinterpret_cast<const char*>(attr->name), szValue));
        attrs += std::string(reinterpret_cast<const char*>(attr->name)) + "=" + szValue + ";";
    }
    // Replacing a value keeps the attribute in its place; new attributes are appended after the
    // existing ones.
    EXPECT_EQ(attrs, "a=9;b=2;c=3;A=case matters;");
    xml.FreeXmlPathContext();
}

TEST_F(XmlFixture, RemovingChildrenCountsTextNodesToo) {
    ASSERT_TRUE(Load("<r>\n  <p>\n    <c1/>\n    <c2><x/></c2>\n  </p>\n  <q/>\n</r>\n"));
    xmlXPathObjectPtr set = xml.GetNodeSet("/r/p");
    ASSERT_NE(set, nullptr);
    xmlNodePtr parent = set->nodesetval->nodeTab[0];
    // Inside p there are three whitespace text nodes (before c1, between c1 and c2, after c2) plus
    // the two elements, so 5. The x element goes with c2 and is not counted on its own.
    EXPECT_EQ(xml.RemoveAllChildren(parent), 5);  // three whitespace texts and two elements
    EXPECT_EQ(parent->children, nullptr);
    // A parent with no children returns 0.
    EXPECT_EQ(xml.RemoveAllChildren(parent), 0);

    set = xml.GetNodeSet("/r/q");
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(xml.RemoveNode(set->nodesetval->nodeTab[0]));
    xml.FreeXmlPathContext();
    // After RemoveNode the path finds nothing, while the sibling p is still there.
    EXPECT_FALSE(xml.GetNodeSetByPath("/r/q"));
    EXPECT_TRUE(xml.GetNodeSetByPath("/r/p"));
    xml.FreeXmlPathContext();
}

TEST_F(XmlFixture, SaveWritesNewNodesInUtf8AndReloads) {
    // The file declares GB2312 but is loaded as UTF-8; the save that follows must then declare
    // UTF-8.
    ASSERT_TRUE(Load("<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<Light><Item id=\"1\"/></Light>\n", "light.xml",
                     "UTF-8"));
    xmlXPathObjectPtr set = xml.GetNodeSet("/Light");
    ASSERT_NE(set, nullptr);
    xmlNodePtr node = xml.CreateNodeAppend("Item", set->nodesetval->nodeTab[0]);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(xml.SetAttrbute(node, "id", "2"));
    // The ampersand and angle brackets must be escaped when saved and come back unchanged on
    // reload.
    EXPECT_TRUE(xml.SetAttrbute(node, "text", "\xE7\xBA\xA2\xE7\x81\xAF & <x>"));  // red lamp, and markup
    xml.FreeXmlPathContext();
    ASSERT_TRUE(xml.SaveXmlFile());

    std::string saved = root.ReadFile("/data/Afc/Config/light.xml");
    EXPECT_NE(saved.find("encoding=\"UTF-8\""), std::string::npos) << saved;
    // After saving, no file in the folder may have a name starting with "light.xml." next to the
    // saved file.
    for (const auto& e : std::filesystem::directory_iterator(platform::DataPath("/data/Afc/Config")))
        EXPECT_EQ(e.path().filename().string().rfind("light.xml.", 0), std::string::npos) << e.path();
    EXPECT_NE(saved.find("\xE7\xBA\xA2\xE7\x81\xAF"), std::string::npos) << saved;

    CPubXml again;
    ASSERT_TRUE(again.LoadXmlFile(Path("light.xml").c_str(), "UTF-8"));
    ASSERT_TRUE(again.GetNodeSetByPath("/Light/Item"));
    // A separate instance reloads the file and sees the original Item plus the appended one.
    EXPECT_EQ(again.GetBrotherNoteNum(), 2);
    char szValue[64] = {0};
    ASSERT_TRUE(again.GetAttrbute(1, "text", szValue));
    EXPECT_STREQ(szValue, "\xE7\xBA\xA2\xE7\x81\xAF & <x>");
    again.FreeXmlPathContext();
}

TEST_F(XmlFixture, SaveFailsWhenTheFolderIsGone) {
    root.WriteFile("/data/Afc/Config/Gone/t.xml", "<r/>");
    ASSERT_TRUE(xml.LoadXmlFile(platform::DataPath("/data/Afc/Config/Gone/t.xml").c_str(), "UTF-8"));
    // The file's folder is removed after the load, so saving back to the remembered path must
    // fail.
    std::filesystem::remove_all(platform::DataPath("/data/Afc/Config/Gone"));
    EXPECT_FALSE(xml.SaveXmlFile());
}

TEST_F(XmlFixture, LoadingAgainReleasesTheEarlierDocument) {
    ASSERT_TRUE(Load(kThreeClasses));
    ASSERT_TRUE(xml.GetNodeSetByPath("/SleEnv/Class"));  // left current on purpose
    // The second load replaces the first document while a set from the first is still current. The
    // new set then counts only the new file's nodes.
    ASSERT_TRUE(Load("<Other><Class/></Other>", "other.xml"));
    ASSERT_TRUE(xml.GetNodeSetByPath("/Other/Class"));
    EXPECT_EQ(xml.GetBrotherNoteNum(), 1);
    EXPECT_FALSE(Load("", "empty.xml"));  // a failed load leaves no document
}

// ---- preconditions -----------------------------------------------------------------------------

// Each death runs in a child process that builds its own temporary root and never reaches the
// fixture's destructor: the child removes its root itself just before the call that ends it.
struct XmlDeathTest : XmlFixture {
    // Errors are collected in ec so a missing root does not throw inside the child.
    void DropRoot() {
        std::error_code ec;
        std::filesystem::remove_all(root.Path(), ec);
    }
};

TEST_F(XmlDeathTest, BrokenPreconditionsStopWithTheArgumentsName) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    char szValue[8] = {0};
    // With no document loaded, the check names m_xmlDocPtr. Once a document is loaded but no set
    // is current, the reads that follow name m_xpathPtr instead.
    EXPECT_DEATH((DropRoot(), xml.GetNodeSetByPath("/a")), "m_xmlDocPtr");
    EXPECT_DEATH((DropRoot(), xml.SaveXmlFile()), "m_xmlDocPtr");
    ASSERT_TRUE(Load("<a/>"));
    EXPECT_DEATH((DropRoot(), xml.GetValue(szValue)), "m_xpathPtr");
    EXPECT_DEATH((DropRoot(), xml.GetAttrbute("x", szValue)), "m_xpathPtr");
    EXPECT_DEATH((DropRoot(), xml.GetBrotherNoteNum()), "m_xpathPtr");
    // A null expression or node names the argument itself.
    EXPECT_DEATH((DropRoot(), xml.GetNodeSetByPath(nullptr)), "pszXPath");
    EXPECT_DEATH((DropRoot(), xml.RemoveNode(nullptr)), "pNode");
}

}  // namespace
