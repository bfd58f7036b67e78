// The line-map export of the parameter analysis on 0013, 0001 and 0002 files written byte by byte, with
// the sample database.
#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "LineMapTesting.h"
#include "ParamAnalysisVev.h"
#include "ParamTableTesting.h"

namespace fs = std::filesystem;
using namespace linemap_testing;

namespace {

// Result the export gives when the 0013 file has no registration row or cannot be opened, as the
// last tests expect. It is cast from the unsigned literal so it compares equal to the int the
// export returns.
const int kFileFailed = static_cast<int>(0x80020301u);
// Folder that Install writes into every registration row. The missing-file test shows the analysis
// also falls back to this folder when a row's path is empty.
const char* const kParamDir = "/data/Afc/SoftUpdate/currentversion/";
// Folders under the test root where an export with no arguments puts its pictures and pages. SetUp
// creates both, because the export does not create them: a picture prefix inside a missing folder
// fails with ENOENT.
const char* const kPicDir = "Run/tvm_ui/pic/left";
const char* const kPageDir = "Run/tvm_ui/xmlFile/line";

// GBK names as the station file carries them.
const std::string kNanhuGbk = "\xC4\xCF\xBA\xFE\xB9\xAB\xD4\xB0";  // 南湖公园
// The ampersand inside this name checks that the page escapes it as &amp; in text_chs and that
// libxml2 reads it back raw.
const std::string kNanBeiGbk = "\xC4\xCF&\xB1\xB1";                // 南&北

// Subclass exposing the decoded 0013 packet, so tests can see that after an export the map array
// is released while its record count stays.
class CLineMapUnderTest : public CParamAnalysisVev {
  public:
    using CParamAnalysisVev::CParamAnalysisVev;
    // Reads the map list from the packet body the export fills; meaningful only after an export
    // call.
    const F0013_t& Maps() const { return stDl0013TvmUI.PacketBody.body_u.F0013; }
};

// The descriptors this process holds open.
int OpenFiles() {
    // The count includes the dot entries and the descriptor opendir itself holds. Both counts in a
    // test include the same extras, so only a descriptor left open by the export makes them
    // differ.
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

// The file names in a folder, sorted.
std::vector<std::string> Names(const std::string& strDir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code form turns a missing folder into an empty list instead of an exception; tests
    // use an empty list to mean nothing was written there.
    for (const auto& e : fs::directory_iterator(strDir, ec)) names.push_back(e.path().filename().string());
    // Sorted so the comparison with the expected vectors does not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}

// The first child element of the name, or null.
xmlNodePtr Child(xmlNodePtr node, const char* pszName) {
    // A null node yields null, so the nested Child(Child(...)) call on a page without SmallMap
    // returns null instead of dereferencing.
    for (xmlNodePtr c = node != nullptr ? node->children : nullptr; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST pszName) == 0) return c;
    return nullptr;
}

// The attributes of each element of MapPage/SmallMap/PositionList as libxml2 reads them back;
// {{"<not well-formed>", ""}} when it refuses the page.
std::vector<std::map<std::string, std::string>> Positions(const std::string& strPath) {
    xmlDocPtr doc =
        xmlReadFile(strPath.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // NONET forbids network fetches and NOERROR/NOWARNING keep libxml2 quiet. The single sentinel
    // entry makes the size check fail visibly when the page is not well-formed.
    if (doc == nullptr) return {{{"<not well-formed>", ""}}};
    std::vector<std::map<std::string, std::string>> positions;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    // Only a MapPage root is searched; any other root, or a page without SmallMap/PositionList,
    // gives an empty list.
    xmlNodePtr list = xmlStrcmp(root->name, BAD_CAST "MapPage") == 0
                          ? Child(Child(root, "SmallMap"), "PositionList")
                          : nullptr;
    for (xmlNodePtr node = list != nullptr ? list->children : nullptr; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        // The element name is stored under a key that cannot be an XML attribute name, so it never
        // collides with a real attribute.
        std::map<std::string, std::string> attrs{{"<element>", reinterpret_cast<const char*>(node->name)}};
        for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
            // Passing 1 as the inline flag resolves entity references, so &amp;, &quot; and &lt;
            // come back as the raw characters the second test compares against.
            xmlChar* v = xmlNodeListGetString(doc, a->children, 1);
            attrs[reinterpret_cast<const char*>(a->name)] =
                v != nullptr ? reinterpret_cast<const char*>(v) : "";
            // Each returned copy is freed inside the loop, once per attribute.
            xmlFree(v);
        }
        positions.push_back(attrs);
    }
    // The document is freed only after every attribute string has been copied into std::string.
    xmlFreeDoc(doc);
    return positions;
}

// Fixture that builds a station table and the two default output folders before every test. Each
// test then installs its own 0013 file and calls Export.
class ParamLineMapTest : public ParamTableTest {
  protected:
    void SetUp() override {
        ParamTableTest::SetUp();
        Exec("delete from PARAM_VERSION_CURRENT;");  // the sample's files are not in this root
        // Lines and stations are loaded before any 0013 file because the pages take their station
        // names from this table. Keys 0x0105, 0x0102 and 0x0301 are known; a button pointing
        // anywhere else gets empty names.
        Install("0001", LinesFile({1, 3}));
        Install("0002", StationsFile({{1, 5, kNanhuGbk, "Nanhu Park"},
                                      {1, 2, kNanBeiGbk, "Q\"<x>"},
                                      {3, 1, "\xB6\xAB\xD5\xBE", "East"}}));  // 东站
        // ASSERT inside SetUp ends the test at once if the station table cannot be built.
        ASSERT_EQ(m_analysis.ParseParam_LineStationToMemory(), 0);
        for (const char* psz : {kPicDir, kPageDir}) ASSERT_EQ(platform::MakeDirs(m_root.Afc(psz)), 0);
    }

    // Writes the bytes as PRM.<id> and replaces any earlier registration row for the id, so a test
    // may install the same id repeatedly and the latest bytes win.
    void Install(const std::string& strId, const std::string& strBytes) {
        m_root.WriteFile(kParamDir + ("PRM." + strId), strBytes);
        Exec("delete from PARAM_VERSION_CURRENT where ParamId = '" + strId + "';");
        Exec("insert into PARAM_VERSION_CURRENT (ParamId, savefilepath, savefilename) values ('" + strId +
             "', '" + kParamDir + "', 'PRM." + strId + "');");
    }
    // The export takes non-const char pointers, so both arguments are copied first. An empty
    // argument is passed as null, which selects the default picture prefix or page folder.
    int Export(const std::string& strPic = "", const std::string& strPages = "") {
        std::string pic = strPic, pages = strPages;
        return m_analysis.ParseParam_TvmUIVersionToXmlFile(strPic.empty() ? nullptr : &pic[0],
                                                           strPages.empty() ? nullptr : &pages[0]);
    }
    // Path of a picture in the default picture folder, where map 3 in Chinese is Line3.png and in
    // English Line3_en.png.
    std::string Pic(const std::string& strName) const { return m_root.Afc(kPicDir) + "/" + strName; }
    // Default page path of a map number; for example, Page(7) ends in /MapPage_Line7.xml.
    std::string Page(int iMap) const {
        return m_root.Afc(kPageDir) + "/MapPage_Line" + std::to_string(iMap) + ".xml";
    }
    static std::string File(const std::string& strPath) { return platform::testing::ReadWholeFile(strPath); }

    // Shares the fixture's log and database, so LogCount and Exec see what this analysis logs and
    // reads.
    CLineMapUnderTest m_analysis{&m_log, &m_db};
};

}  // namespace

TEST_F(ParamLineMapTest, EachMapGivesItsPictureByNumberAndLanguageAndAPageUnlessItIsMapZero) {
    // Picture sizes of 10240 and 10241 bytes. The i/256 term shifts the byte pattern every 256
    // bytes, so a block dropped, repeated or copied to the wrong offset would not compare equal.
    std::string strPic10240(10240, '\0'), strPic10241(10241, '\0');
    for (size_t i = 0; i < strPic10241.size(); ++i) strPic10241[i] = static_cast<char>(i * 13 + i / 256);
    // Drops the first byte of the longer picture, leaving 10240 bytes.
    strPic10240 = strPic10241.substr(1);
    // Records are given as map number, language, picture bytes and buttons. Language 2 gives the
    // _en picture; languages 1 and 0 give the plain name. Map 6 appears twice in language 2, and
    // map 0 has a button but must get no page.
    Install("0013", LineMapFile({
                        {3, 2, "EN3", {{1, 0x0105, 1, 1, 1, 1}}},
                        {3, 1, "CN3", {{1, 0x0105, 2, 2, 2, 2}}},
                        {4, 0, strPic10240, {}},
                        {5, 1, strPic10241, {}},
                        {6, 2, "first", {{1, 0x0105, 3, 3, 3, 3}}},
                        {6, 2, "second", {{1, 0x0301, 4, 4, 4, 4}}},
                        {0, 1, "ZERO", {{1, 0x0105, 5, 5, 5, 5}}},
                    }));
    // A descriptor the export leaves open would raise this count.
    const int nOpen = OpenFiles();
    EXPECT_EQ(Export(), 0);
    EXPECT_EQ(OpenFiles(), nOpen);

    // Seven records give six pictures, because map 6's second record overwrites the first;
    // Line6_en.png therefore holds "second".
    EXPECT_EQ(Names(m_root.Afc(kPicDir)),
              (std::vector<std::string>{"Line0.png", "Line3.png", "Line3_en.png", "Line4.png", "Line5.png",
                                        "Line6_en.png"}));
    EXPECT_EQ(File(Pic("Line3_en.png")), "EN3");
    EXPECT_EQ(File(Pic("Line3.png")), "CN3");
    EXPECT_EQ(File(Pic("Line4.png")), strPic10240);
    EXPECT_EQ(File(Pic("Line5.png")), strPic10241);
    EXPECT_EQ(File(Pic("Line6_en.png")), "second");
    EXPECT_EQ(File(Pic("Line0.png")), "ZERO");
    // One page a map number, the last map of the number writing it; none for map 0.
    EXPECT_EQ(Names(m_root.Afc(kPageDir)),
              (std::vector<std::string>{"MapPage_Line3.xml", "MapPage_Line4.xml", "MapPage_Line5.xml",
                                        "MapPage_Line6.xml"}));
    // The rectangle 2,2,2,2 becomes 2,2,4,4: the last two numbers are the first two plus width and
    // height.
    EXPECT_NE(File(Page(3)).find("coords_chs=\"2,2,4,4\""), std::string::npos);
    // Map 6's page comes from its second record (button 0x0301 at 4,4,4,4), so a later record of
    // the same number replaces the earlier page.
    EXPECT_NE(
        File(Page(6)).find("stationId=\"0301\" text_chs=\"东站\" text_en=\"East\" coords_chs=\"4,4,8,8\""),
        std::string::npos);
    // Map 4 has no buttons, yet its page is still written, with no Position element.
    EXPECT_EQ(File(Page(4)).find("<Position "), std::string::npos);
    // Seven success lines, as many as the map records in the file.
    EXPECT_EQ(LogCount("write to file success "), 7);
    // After the export the map array is released and its pointer cleared, while the count 7 stays.
    EXPECT_EQ(m_analysis.Maps().MainCirculation_val, nullptr);
    EXPECT_EQ(m_analysis.Maps().MainCirculation_len, 7);
    // The version field keeps the fourteen bytes read from the file.
    EXPECT_EQ(std::string(m_analysis.Maps().ParaVer, 14), "20240501083abc");
}

TEST_F(ParamLineMapTest, APageListsTheStationButtonsWithTheirNamesAndRectangles) {
    // First fields of 1 mark station buttons; the button with 2 is read but has no Position.
    // Coordinates near the int limits check how the right and bottom edges are summed.
    Install("0013", LineMapFile({{7,
                                  1,
                                  "P",
                                  {
                                      {1, 0x0105, 10, 20, 30, 40},
                                      {2, 0x0105, 0, 0, 5, 5},    // not a station: counted, not listed
                                      {1, 0x0999, -5, -6, 7, 8},  // not in the station table
                                      {1, 0x0102, 1, 2, 3, 4},
                                      {1, 0x0301, 0x7FFFFFFF, -2147483647 - 1, 1, -1},
                                  }}}));
    EXPECT_EQ(Export(), 0);
    // Ids are each button's place in the file counted from 1, so the skipped second button leaves
    // a gap (1, 3, 4, 5). The rectangle 10,20,30,40 gives 10,20,40,60. The unknown 0x0999 is
    // listed with empty names. In the last button, 2147483647+1 = 2147483648 and -2147483648+(-1)
    // = -2147483649 print without wrapping, so the sums exceed 32 bits.
    EXPECT_EQ(File(Page(7)),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<MapPage>\n"
              "\t<SmallMap>\n"
              "\t\t<PositionList>\n"
              "\t\t\t<Position id=\"1\" lineId=\"07\" stationId=\"0105\" text_chs=\"南湖公园\" "
              "text_en=\"Nanhu Park\" "
              "coords_chs=\"10,20,40,60\" coords_en=\"10,20,40,60\" />\n"
              "\t\t\t<Position id=\"3\" lineId=\"07\" stationId=\"0999\" text_chs=\"\" text_en=\"\" "
              "coords_chs=\"-5,-6,2,2\" coords_en=\"-5,-6,2,2\" />\n"
              "\t\t\t<Position id=\"4\" lineId=\"07\" stationId=\"0102\" text_chs=\"南&amp;北\" "
              "text_en=\"Q&quot;&lt;x&gt;\" coords_chs=\"1,2,4,6\" coords_en=\"1,2,4,6\" />\n"
              "\t\t\t<Position id=\"5\" lineId=\"07\" stationId=\"0301\" text_chs=\"东站\" text_en=\"East\" "
              "coords_chs=\"2147483647,-2147483648,2147483648,-2147483649\" "
              "coords_en=\"2147483647,-2147483648,2147483648,-2147483649\" />\n"
              "\t\t</PositionList>\n"
              "\t</SmallMap>\n"
              "</MapPage>\n");
    // Reading the page back through libxml2 checks that the escaping round-trips: four Position
    // elements, the third carrying the raw ampersand, quote and angle brackets.
    const auto positions = Positions(Page(7));
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[2].at("<element>"), "Position");
    EXPECT_EQ(positions[2].at("text_chs"), "南&北");
    EXPECT_EQ(positions[2].at("text_en"), "Q\"<x>");
    EXPECT_EQ(File(Pic("Line7.png")), "P");
    // Five log lines for five buttons, including the one left off the page.
    EXPECT_EQ(LogCount("按钮["), 5);  // every button is logged
}

TEST_F(ParamLineMapTest, AFileThatCannotBeReadWholeWritesNothing) {
    // Two maps after a header of 53 bytes (the 50-byte case logs "50 小于 53"). Each map takes 33
    // bytes: 1 number byte, 1 language byte, a 4-byte length, 3 picture bytes, a 4-byte count and
    // one 20-byte button.
    const std::string strGood =
        LineMapFile({{1, 1, "ONE", {{1, 0x0105, 1, 1, 1, 1}}}, {2, 1, "TWO", {{1, 0x0105, 1, 1, 1, 1}}}});
    // A button count of 1 followed by twenty 0x01 bytes. The picture-length cases reuse it so that
    // only the length is wrong.
    const std::string strButtons = CBe().U32(1).Bytes(std::string(20, '\x01')).Str();
    // Each case pairs a cut or corrupted file with the log line showing which read failed. The cut
    // at 53+33+3 = 89 leaves 3 of the second map's 6 leading bytes, and the cut 5 bytes short of
    // the end leaves its button incomplete. Lengths of -1 and 0x7FFFFFFF, and a count of
    // 0xFFFFFFFF, ask for more bytes than the file holds.
    const struct {
        const char* pszWhat;
        std::string strFile;
        const char* pszLog;
    } cases[] = {
        {"empty", "", "] 参数下载失败,文件大小为0"},
        {"ends in the header", strGood.substr(0, 50), "文件头读取字节个数： 50 小于 53"},
        {"ends in the second map's first bytes", strGood.substr(0, 53 + 33 + 3),
         "一级循环体读取字节个数： 3 小于 6"},
        {"ends in the second map's button", strGood.substr(0, strGood.size() - 5), "读二级循环体失败"},
        {"picture length -1", LineMapHead(1, CBe().U8(1).U8(1).I32(-1).Bytes(strButtons).Str()),
         "read error： has read 0 BYTES"},
        {"picture length 0x7FFFFFFF",
         LineMapHead(1, CBe().U8(1).U8(1).I32(0x7FFFFFFF).Bytes(strButtons).Str()),
         "read error： has read 0 BYTES"},
        {"button count 0xFFFFFFFF", LineMapHead(1, CBe().U8(1).U8(1).I32(0).U32(0xFFFFFFFFu).Str()),
         "读二级循环体失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        Install("0013", c.strFile);
        // Log length before the call, so the search below only covers lines this case produced.
        const size_t nMark = LogText().size();
        const int nOpen = OpenFiles();
        // Every read failure gives -1000. No descriptor stays open, both folders stay empty and
        // the map array is not left allocated, checked once per case.
        EXPECT_EQ(Export(), -1000);
        EXPECT_EQ(OpenFiles(), nOpen);
        EXPECT_NE(LogText().find(c.pszLog, nMark), std::string::npos);
        EXPECT_TRUE(Names(m_root.Afc(kPicDir)).empty());
        EXPECT_TRUE(Names(m_root.Afc(kPageDir)).empty());
        EXPECT_EQ(m_analysis.Maps().MainCirculation_val, nullptr);
    }
}

TEST_F(ParamLineMapTest, AFileNotRegisteredOrMissingGives0x80020301) {
    // With no registration row at all, the query failure is logged once.
    EXPECT_EQ(Export(), kFileFailed);
    EXPECT_EQ(LogCount("Dd query failed, 0 >=iRow || ppDbResult[iColumn]== NULL "), 1);
    // This row names an empty path and a file that does not exist; the logged path below shows the
    // empty path is replaced by kParamDir.
    Exec(
        "insert into PARAM_VERSION_CURRENT (ParamId, savefilepath, savefilename) values ('0013', '', "
        "'PRM.0013.missing');");
    EXPECT_EQ(Export(), kFileFailed);
    EXPECT_EQ(LogCount("参数文件[/data/Afc/SoftUpdate/currentversion/PRM.0013.missing]打开失败"), 1);
}

TEST_F(ParamLineMapTest, APathOver255CharactersIsRefused) {
    Install("0013", LineMapFile({{3, 1, "CN3", {{1, 0x0105, 1, 1, 1, 1}}}}));
    // Exactly 255 characters: the picture folder with its slash, filled out with 'p'.
    const std::string strPicDir = m_root.Afc(kPicDir) + "/";
    const std::string strPic255 = strPicDir + std::string(255 - strPicDir.size(), 'p');
    // The picture's own file name is the 'p' run plus "3.png"; keeping that component under 255
    // means only the whole-path limit is tested.
    ASSERT_LT(255 - strPicDir.size() + 5, 255u);  // the picture's own name is still a valid name
    const std::string strPages = m_root.Afc(kPageDir);
    // A page folder of 256 characters: the folder, a slash and 255 minus the folder's length of
    // 'd'.
    const std::string strLongFolder = strPages + "/" + std::string(255 - strPages.size(), 'd');
    // A 256-character prefix or folder is refused with ENAMETOOLONG before any picture is written,
    // and each refusal logs the same line.
    EXPECT_EQ(Export(strPic255 + "p"), ENAMETOOLONG);
    EXPECT_EQ(Export("", strLongFolder), ENAMETOOLONG);
    EXPECT_TRUE(Names(m_root.Afc(kPicDir)).empty());
    EXPECT_EQ(LogCount("路径超过255个字符, 不导出"), 2);
    // 255 characters are taken.
    EXPECT_EQ(Export(strPic255), 0);
    EXPECT_EQ(File(strPic255 + "3.png"), "CN3");
}

TEST_F(ParamLineMapTest, AFileThatCannotBeWrittenStopsTheExportWithTheSystemErrorNumber) {
    // Three maps without buttons, so only the export order matters.
    Install("0013", LineMapFile({{1, 1, "ONE", {}}, {2, 1, "TWO", {}}, {3, 1, "THREE", {}}}));
    // The page of map 2 cannot replace what stands at its name; what came before stays.
    ASSERT_EQ(platform::MakeDirs(Page(2)), 0);
    // The export returns the system error number itself. Map 1's picture and page and map 2's
    // picture come first; map 3 is never reached, so each map's picture is written before its
    // page.
    EXPECT_EQ(Export(), EISDIR);
    EXPECT_EQ(Names(m_root.Afc(kPicDir)), (std::vector<std::string>{"Line1.png", "Line2.png"}));
    EXPECT_EQ(Names(m_root.Afc(kPageDir)),
              (std::vector<std::string>{"MapPage_Line1.xml", "MapPage_Line2.xml"}));
    EXPECT_TRUE(fs::is_directory(Page(2)));
    EXPECT_EQ(LogCount("open cfg file[" + Page(2) + "] fail, errno = " + std::to_string(EISDIR) + " "), 1);
    // The map array is released on this failure path too.
    EXPECT_EQ(m_analysis.Maps().MainCirculation_val, nullptr);

    // A picture folder that does not exist: the first picture fails, no page is written.
    fs::remove_all(m_root.Afc(kPageDir));
    ASSERT_EQ(platform::MakeDirs(m_root.Afc(kPageDir)), 0);
    // A prefix inside a folder that does not exist: the first picture open fails with ENOENT and
    // the export stops before writing any page.
    const std::string strMissing = m_root.Path() + "/missing/Line";
    EXPECT_EQ(Export(strMissing), ENOENT);
    EXPECT_EQ(LogCount("open file " + strMissing + "1.png fail, errno is " + std::to_string(ENOENT)), 1);
    EXPECT_TRUE(Names(m_root.Afc(kPageDir)).empty());
}

TEST_F(ParamLineMapTest, TheEnquiryPlanWritesUnderItsFoldersAndTheGatePlanNeverExports) {
    Install("0013", LineMapFile({{3, 1, "CN3", {{1, 0x0105, 10, 20, 30, 40}}}}));
    // Folders the enquiry plan writes into; the gate plan touches neither.
    for (const char* psz : {"Run/bom_ui/images", "Run/bom_ui/xmlFile/line"})
        ASSERT_EQ(platform::MakeDirs(m_root.Afc(psz)), 0);

    CLineMapUnderTest gate(&m_log, &m_db);
    // The gate's load returns 0 without running the line-map export; its log tag never appears and
    // no picture folder gets a file.
    EXPECT_EQ(gate.ParseParam(PROCESS_ID_QUORVANE), 0);
    EXPECT_EQ(LogCount("线路图导出"), 0);
    EXPECT_TRUE(Names(m_root.Afc(kPicDir)).empty());
    EXPECT_TRUE(Names(m_root.Afc("Run/bom_ui/images")).empty());

    CLineMapUnderTest enquiry(&m_log, &m_db);
    // The enquiry plan exports as part of its load, naming pictures "left" plus map number in
    // bom_ui/images and pages under bom_ui/xmlFile/line. The default folder stays empty.
    EXPECT_EQ(enquiry.ParseParam(PROCESS_ID_EQM), 0);
    EXPECT_EQ(File(m_root.Afc("Run/bom_ui/images/left3.png")), "CN3");
    EXPECT_NE(File(m_root.Afc("Run/bom_ui/xmlFile/line/MapPage_Line3.xml"))
                  .find("text_chs=\"南湖公园\" text_en=\"Nanhu Park\" coords_chs=\"10,20,40,60\""),
              std::string::npos);
    EXPECT_TRUE(Names(m_root.Afc(kPicDir)).empty());
}
