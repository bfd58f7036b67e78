// The station and product tables of the parameter analysis, their XML files, the light items it
// writes, the 001A synchronisation and the ticket-type tests, on parameter files encoded here.
#include <gtest/gtest.h>
#include <iconv.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AdpRecords.h"
#include "ParamAnalysisVev.h"
#include "ParamTableTesting.h"
#include "SleLightSoundParamAnalysis.h"
#include "StanderParamAnalysis.h"

namespace fs = std::filesystem;

namespace {

// Results the tests expect: kFileFailed when a line or station step or an XML export fails,
// kFailed when a ticket or 001A file cannot be decoded or a name lookup misses.
const int kFileFailed = static_cast<int>(0x80020301u);
const int kFailed = static_cast<int>(0x80000000u);
// Registration folder Install writes into every parameter's row.
const char* const kParamDir = "/data/Afc/SoftUpdate/currentversion/";
// Light item file relative to the Afc root. SetUp copies the sample version in before each test,
// so rewrites can be compared with it.
const char* const kLightFile = "Config/SoundLightParam/AfcLightParam.xml";

using Rows = std::vector<std::vector<std::string>>;

// A UTF-8 text in GBK.
std::string Gbk(const std::string& strUtf8) {
    // Converts UTF-8 test texts into the GBK bytes the parameter files carry, so loaders see names
    // as real files hold them.
    iconv_t cd = iconv_open("GBK", "UTF-8");
    // Twice the input plus one is enough for any GBK-representable text: an ASCII byte stays one
    // byte and a three-byte UTF-8 Chinese character becomes two. One iconv call therefore converts
    // everything.
    std::string out(strUtf8.size() * 2 + 1, '\0');
    char* pIn = const_cast<char*>(strUtf8.data());
    char* pOut = &out[0];
    size_t nIn = strUtf8.size(), nOut = out.size();
    // A failed conversion is reported with the input text, but the bytes converted so far are
    // still returned.
    EXPECT_NE(iconv(cd, &pIn, &nIn, &pOut, &nOut), static_cast<size_t>(-1)) << strUtf8;
    iconv_close(cd);
    // nOut is the space left unused, so this keeps just the converted bytes.
    out.resize(out.size() - nOut);
    return out;
}

// Pads with spaces to n bytes. n must be at least s.size(), or the size_t subtraction wraps.
std::string Padded(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// The analysis with its tables within reach.
class CTablesUnderTest : public CParamAnalysisVev {
  public:
    using CParamAnalysisVev::CParamAnalysisVev;
    const std::map<int, ProductInfoVur_t>& Products() const { return mapProductInfoVur; }
    const std::map<int, StationInfoVur_t>& Stations() const { return mapStationInfoVur; }
    const std::map<int, TicketInfo_t>& Tickets() const { return mapTicketInfoProj; }
    // The light-item rewrite checks this process id; in the tests only PROCESS_ID_QUORVANE
    // rewrites.
    void SetProcess(PROCESS_ID em) { m_em_ProcessId = em; }
};

class ParamTablesTest : public ParamTableTest {
  protected:
    void SetUp() override {
        ParamTableTest::SetUp();
        Exec("delete from PARAM_VERSION_CURRENT;");  // the sample's files are not in this root
        // The light file must exist before any gate product load, because several tests read it
        // back and compare.
        ASSERT_EQ(platform::MakeDirs(m_root.Afc("Config/SoundLightParam")), 0);
        // Overwriting makes each test start from the sample's items.
        fs::copy_file(platform::testing::SourceDir() + "/config/sample/" + kLightFile, m_root.Afc(kLightFile),
                      fs::copy_options::overwrite_existing);
    }

    // Texts the encoded records point at, alive for the test.
    char* Keep(const std::string& s) {
        // Records hold char pointers into these texts. A deque keeps earlier elements in place on
        // push_back, so earlier pointers stay valid as more names are kept, unlike a vector that
        // may reallocate and move short strings.
        m_texts.push_back(s);
        return &m_texts.back()[0];
    }
    static std::string Encode(DLPacket_t* packet) {
        // The encoded size is computed first so the buffer holds exactly one packet; the encoder
        // returning 1 means it succeeded.
        const uint32_t n = adp_sizeof(adp_DLPacket_t, packet);
        std::string bytes(n, '\0');
        ADP adp;
        adpmem_create(&adp, &bytes[0], n, ADP_ENCODE);
        EXPECT_EQ(adp_DLPacket_t(&adp, packet), 1);
        return bytes;
    }
    static DLPacket_t Packet(uint16_t usType) {
        // The zeroed body makes every field a test does not set encode as zero.
        DLPacket_t packet = {};
        packet.PacketHeader.MessageType = usType;
        memcpy(packet.PacketHeader.DateTime, "20240501080000", 14);
        return packet;
    }

    // pszMoments holds four six-digit times in the order up begin, up end, down begin, down end;
    // "063000" appears as 06:30:00 in the line file.
    LineInfo_t Line(uint8_t ucId, const std::string& strName = "Line",
                    const char* pszMoments = "060000233000061500234500", const std::string& strEn = "Line",
                    const std::string& strShort = "L") {
        LineInfo_t st = {};
        // Operator code 2 and line centre 7 show up unchanged in every Line element of the line
        // file.
        st.CarrieroperatorCode = 2;
        st.LineCenterID = 7;
        st.LineID = ucId;
        st.LineName = Keep(strName);
        st.LineEnName = Keep(strEn);
        st.LineShortEnName = Keep(strShort);
        memcpy(st.UpBeginMoment, pszMoments, 6);
        memcpy(st.UpEndMoment, pszMoments + 6, 6);
        memcpy(st.DownBeginMoment, pszMoments + 12, 6);
        memcpy(st.DownEndMoment, pszMoments + 18, 6);
        return st;
    }
    StationInfo_t Station(uint8_t ucLine, uint8_t ucStation, const std::string& strName,
                          const std::string& strEn = "") {
        StationInfo_t st = {};
        // The first ID byte is the line and the second the station; together they form the station
        // key.
        st.StationID[0] = ucLine;
        st.StationID[1] = ucStation;
        st.StationName = Keep(strName);
        st.StationEnName = Keep(strEn);
        return st;
    }
    // LightColor selects the light value written for the type; the tests map colour 4 to value 5.
    TicketInfo_t Ticket(uint16_t usType, const std::string& strName, uint8_t ucLight = 1) {
        TicketInfo_t st = {};
        st.TicketType = usType;
        st.TicketName = Keep(strName);
        st.TicketClass = 1;
        st.LightColor = ucLight;
        return st;
    }

    std::string LinesFile(std::vector<LineInfo_t> lines) {
        DLPacket_t packet = Packet(0x0001);
        // Each file builder points the body's array at the vector's storage, which lives until
        // Encode returns because the vector is the parameter. The count is narrowed to 16 bits.
        packet.PacketBody.body_u.F0001.LineInfo_len = static_cast<uint16_t>(lines.size());
        packet.PacketBody.body_u.F0001.LineInfo_val = lines.data();
        return Encode(&packet);
    }
    std::string StationsFile(std::vector<StationInfo_t> stations) {
        DLPacket_t packet = Packet(0x0002);
        packet.PacketBody.body_u.F0002.StationInfo_len = static_cast<uint16_t>(stations.size());
        packet.PacketBody.body_u.F0002.StationInfo_val = stations.data();
        return Encode(&packet);
    }
    std::string TicketsFile(std::vector<TicketInfo_t> tickets) {
        DLPacket_t packet = Packet(0x0005);
        packet.PacketBody.body_u.F0005.TicketInfo_len = static_cast<uint16_t>(tickets.size());
        packet.PacketBody.body_u.F0005.TicketInfo_val = tickets.data();
        return Encode(&packet);
    }
    static std::string CommuFile(uint32_t uiDeviceIp) {
        // Distinct values let each Param_Standard row be matched to its field: 500 goes to 191, 15
        // to 192, 60 to 193, 300 to 194, 8080 to 196, 3 to 197, 200 to 198, 300 to 199, and the
        // address to 171 and 161.
        DLPacket_t packet = Packet(0x001A);
        F001A_t& st = packet.PacketBody.body_u.F001A;
        st.MaxFileNum = 500;
        st.SubmitInterval = 15;
        st.AuditDataReportInterval = 60;
        st.DeviceStatusReportInterval = 300;
        st.DeviceIP = uiDeviceIp;
        st.DevicePort = 8080;
        st.MaxSendTimes = 3;
        st.ClearDateSwitchTime = 200;
        st.RunDateSwitchTime = 300;
        return Encode(&packet);
    }

    void Install(const std::string& strId, const std::string& strBytes) {
        // Writes PRM.<id> and replaces the id's registration row, so the latest installed bytes
        // win.
        m_root.WriteFile(kParamDir + ("PRM." + strId), strBytes);
        Exec("delete from PARAM_VERSION_CURRENT where ParamId = '" + strId + "';");
        Exec("insert into PARAM_VERSION_CURRENT (ParamId, savefilepath, savefilename) values ('" + strId +
             "', '" + kParamDir + "', 'PRM." + strId + "');");
    }
    // Two lines (1 and 2) and their stations, in GBK as the files carry them.
    void InstallStations() {
        Install("0001", LinesFile({Line(1, Gbk("一号线")), Line(2, Gbk("二号线"))}));
        Install("0002",
                StationsFile({Station(1, 5, Padded(Gbk("南湖公园"), 40), Padded("Nanhu Park", 40)),
                              Station(2, 1, Gbk("新城"), "New Town"), Station(1, 5, Gbk("重复"), "Again"),
                              Station(9, 1, Gbk("无线路"), "No Line")}));
    }

    // Log added since a mark taken with LogText().size().
    std::string LogSince(size_t nMark) const { return LogText().substr(nMark); }
    Rows Query(const std::string& strSql) { return db::testing::QueryRows(m_db, strSql); }
    std::string File(const std::string& strPath) const { return platform::testing::ReadWholeFile(strPath); }
    // Path of a file at the top of the test root, used as an explicit output path.
    std::string Out(const char* pszName) const { return m_root.Path() + "/" + pszName; }

    std::deque<std::string> m_texts;
    CTablesUnderTest m_analysis{&m_log, &m_db};
};

// The element texts of a well-formed file (empty when libxml2 refuses it), in document order.
std::vector<std::string> ElementTexts(const std::string& strPath, const char* pszElement) {
    // Returns "<not well-formed>" as its only entry when libxml2 refuses the file, so a comparison
    // fails visibly.
    std::vector<std::string> texts;
    xmlDocPtr doc =
        xmlReadFile(strPath.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) return {"<not well-formed>"};
    std::vector<xmlNodePtr> stack{xmlDocGetRootElement(doc)};
    while (!stack.empty()) {
        xmlNodePtr node = stack.back();
        stack.pop_back();
        // Children are pushed last to first, so the first child pops first and the walk visits
        // elements in document order.
        for (xmlNodePtr child = node->last; child != nullptr; child = child->prev)
            if (child->type == XML_ELEMENT_NODE) stack.push_back(child);
        if (xmlStrcmp(node->name, BAD_CAST pszElement) == 0) {
            // Gives the concatenated text of the element and its descendants, with entities
            // resolved.
            xmlChar* text = xmlNodeGetContent(node);
            texts.emplace_back(reinterpret_cast<const char*>(text));
            xmlFree(text);
        }
    }
    xmlFreeDoc(doc);
    return texts;
}

int Count(const std::string& strText, const std::string& strPart) {
    int n = 0;
    // The search resumes one byte after each match, so overlapping occurrences are counted too.
    for (size_t at = strText.find(strPart); at != std::string::npos; at = strText.find(strPart, at + 1)) ++n;
    return n;
}

// ---- names -------------------------------------------------------------------------------------

TEST_F(ParamTablesTest, TrimCutsNamesIntoFortyTerminatedBytes) {
    // 25 two-byte GBK characters.
    const std::string strLong = Gbk("储值票储值票储值票储值票储值票储值票储值票储值票卡");  // 50 bytes
    ASSERT_EQ(strLong.size(), 50u);
    const struct {
        const char* pszWhat;
        bool bSimplify;
        std::string strIn;
        std::string strOut;
    } cases[] = {
        {"two words padded", false, "Park East     ", "Park East"},
        {"two words unpadded", false, "Park East", "Park"},
        {"one word padded", false, "Park     ", "Park"},
        {"no space", false, "ParkEast", "ParkEast"},
        {"two spaces inside", false, "Park  East", "Park"},
        {"a GBK name padded", false, Padded(Gbk("单程票"), 50), "单程票"},
        {"a 50-byte GBK name", false, strLong, "储值票储值票储值票储值票储"},  // 13 characters, 39 bytes
        {"bytes outside GBK", false,
         "AB\xFF\xFF"
         "CD",
         "AB"},
        {"a lone lead byte at the end", false, "AB\xB5", "AB"},
        {"simplified, two words padded", true, "Park East     ", "Park"},
        {"simplified, no space", true, "ParkEast", "ParkEast"},
        {"simplified, a long UTF-8 name", true, "东湖东湖东湖东湖东湖东湖东湖东湖东湖东湖",
         "东湖东湖东湖东湖东湖东湖东"},
        {"simplified, an empty name", true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // The 48-byte buffer is filled with 'X' so any write past byte 40 shows. Trim converts to
        // UTF-8 within 40 bytes including the terminator: 13 Chinese characters take 39 bytes, and
        // a fourteenth would need 42.
        char szOut[48];
        memset(szOut, 'X', sizeof szOut);
        std::string strIn = c.strIn;
        EXPECT_EQ(
            c.bSimplify ? m_analysis.Trim_Simplify(&strIn[0], szOut) : m_analysis.Trim(&strIn[0], szOut), 0);
        EXPECT_EQ(std::string(szOut), c.strOut);
        // Bytes 40 to 47 must still be 'X'.
        EXPECT_EQ(std::string(szOut + 40, 8), std::string(8, 'X'));  // 40 bytes written, no more
    }
    // The two cases carrying non-GBK bytes after "AB" each log once.
    EXPECT_EQ(LogCount("名称含有非GBK字符, 只保留其前面的部分[AB]"), 2);
}

// ---- station table -----------------------------------------------------------------------------

TEST_F(ParamTablesTest, StationsEnterTheTableUnderTheirOwnLine) {
    InstallStations();
    // Lines load before stations; each station is taken under the line in its first ID byte.
    EXPECT_EQ(m_analysis.ParseParam_LineStationToMemory(), 0);
    ASSERT_EQ(m_analysis.Stations().size(), 2u);
    const StationInfoVur_t& st = m_analysis.Stations().at(0x0105);
    EXPECT_EQ(st.StationId, 0x0105u);
    EXPECT_EQ(st.LineId, 1u);
    // The 40-byte padded field is converted whole: 8 GBK name bytes become 12 UTF-8 bytes and the
    // 32 spaces stay, 44 bytes in all.
    EXPECT_EQ(std::string(st.StationNameCN), "南湖公园" + std::string(32, ' '));  // converted whole
    EXPECT_EQ(std::string(st.StationNameEN), Padded("Nanhu Park", 40));
    EXPECT_EQ(m_analysis.Stations().at(0x0201).LineId, 2u);
    // Line 1 skips 0x0201 and 0x0901, line 2 both 0x0105 and 0x0901: three warnings each.
    EXPECT_EQ(LogCount("(stDl0002Station.StationInfo_val + j)->StationID [0] != lineId), Continue Next"), 5);
    EXPECT_EQ(LogCount("StationID = [01 05]"), 2);
    EXPECT_EQ(LogCount("lineId = [02]"), 3);
    // The duplicate 0x0105 is logged once and skipped; the lookup below still returns the first
    // record's name.
    EXPECT_EQ(LogCount("mapStationInfoVur has contains the Key= [0x0105])"), 1);

    const struct {
        int iKey;
        bool bChinese;
        int iResult;
        std::string strName;
    } lookups[] = {
        {0x0105, true, 0, "南湖公园"},  // the padding goes
        {0x0105, false, 0, "Nanhu Park"}, {0x0201, true, 0, "新城"},
        {0x0901, true, kFailed, "keep"},  {0x0901, false, kFailed, "keep"},
    };
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.iKey);
        // Presetting "keep" shows that a miss returns kFailed and leaves the buffer untouched,
        // while a hit drops the padding.
        char szName[40] = "keep";
        EXPECT_EQ(l.bChinese ? m_analysis.GetStationNameCN(l.iKey, szName)
                             : m_analysis.GetStationNameEN(l.iKey, szName),
                  l.iResult);
        EXPECT_EQ(std::string(szName), l.strName);
    }
    EXPECT_EQ(LogCount("mapStationInfoVur字典中，未包含Key=[00000901])值"), 2);
}

TEST_F(ParamTablesTest, ABrokenOrForeignLineOrStationFileLeavesTheTableAsItWas) {
    InstallStations();
    ASSERT_EQ(m_analysis.ParseParam_LineStationToMemory(), 0);
    // Short valid files; the cuts below end inside a name.
    const std::string strLines = LinesFile({Line(1)});
    const std::string strStations = StationsFile({Station(1, 1, "x")});
    const struct {
        const char* pszWhat;
        std::string strId;
        std::string strBytes;
        std::string strLine;
    } cases[] = {
        {"lines ending in a line name", "0001", strLines.substr(0, 45 + 9 + 3 + 10), "adp.iErrNo = 00002B04"},
        {"stations ending in a station name", "0002", strStations.substr(0, 45 + 9 + 2 + 10),
         "adp.iErrNo = 00002B22"},
        {"a station file registered as the lines", "0001", StationsFile({Station(1, 1, "x")}),
         "adp.iErrNo = 00002AC4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Good files are reinstalled for each case, so only one file is broken at a time.
        InstallStations();
        Install(c.strId, c.strBytes);
        const size_t nMark = LogText().size();
        // A failed reload returns kFileFailed and leaves the table built before: two stations,
        // names still readable.
        EXPECT_EQ(m_analysis.ParseParam_LineStationToMemory(), kFileFailed);
        const std::string log = LogSince(nMark);
        EXPECT_NE(log.find(c.strLine), std::string::npos) << log;
        // The log names the parameter id being parsed.
        EXPECT_NE(log.find("解析" + c.strId + "（"), std::string::npos) << log;
        EXPECT_EQ(m_analysis.Stations().size(), 2u);
        char szName[40] = {0};
        EXPECT_EQ(m_analysis.GetStationNameCN(0x0105, szName), 0);
        EXPECT_STREQ(szName, "南湖公园");
        const std::string strFile = Out("LineStation.xml");
        // A file written first must survive the failed XML export untouched.
        m_root.WriteFile("/LineStation.xml", "old");
        EXPECT_EQ(m_analysis.ParseParam_LineStationToXmlFile(&std::string(strFile)[0]), kFileFailed);
        EXPECT_EQ(File(strFile), "old");
    }
}

// ---- product tables and the light items --------------------------------------------------------

TEST_F(ParamTablesTest, TheFirstRecordOfATicketTypeMakesItsRowsAndItsLightItem) {
    // Two records of type 0x0101 with different colours and Check2 bits; only the first counts.
    TicketInfo_t first = Ticket(0x0101, Gbk("单程票"), 4);
    first.Check2 = 0x80;
    TicketInfo_t second = Ticket(0x0101, Gbk("另一个"), 1);
    Install("0005", TicketsFile({first, second, Ticket(624, Gbk("学生储值票"), 2)}));
    m_analysis.SetProcess(PROCESS_ID_QUORVANE);
    EXPECT_EQ(m_analysis.ParseParam_ProductConfigToMemory(), 0);

    ASSERT_EQ(m_analysis.Products().size(), 2u);
    EXPECT_EQ(m_analysis.Products().at(0x0101).ProductType, 0x0101u);
    // Product names stay in GBK in the table; lookups convert them, as the cases below show.
    EXPECT_EQ(std::string(m_analysis.Products().at(0x0101).ProductNameCN), Gbk("单程票"));  // kept in GBK
    EXPECT_STREQ(m_analysis.Products().at(0x0101).ProductNameEN, "");
    ASSERT_EQ(m_analysis.Tickets().size(), 2u);
    EXPECT_EQ(m_analysis.Tickets().at(0x0101).Check2, 0x80);
    EXPECT_EQ(LogCount("mapProductInfoVur has contains the Key= [0x0101])"), 1);
    EXPECT_EQ(LogCount("插入stProductInfo.ProductType = 【257】"), 1);

    // One light item per type, from the first record; the store reads them at its next load.
    const std::string strLight = m_root.ReadFile(std::string("/data/Afc/") + kLightFile);
    // Two light items, one per type.
    EXPECT_EQ(Count(strLight, "<LightItem "), 2) << strLight;
    CSleLightSoundParamAnalysis light(&m_log);
    std::string strPath = m_root.Afc(kLightFile);
    ASSERT_TRUE(light.ParseLightParam(&strPath[0]));
    unsigned int uiTimes = 0, uiValue = 0;
    // The first record's colour 4 gives value 5, with times 1.
    ASSERT_TRUE(light.GetLightParam(1, 0x0101, 0, &uiTimes, &uiValue));
    EXPECT_EQ(uiValue, 5u);
    EXPECT_EQ(uiTimes, 1u);
    // The file's default value, 1, is left as it was.
    ASSERT_TRUE(light.GetLightDefaultValue(&uiTimes, &uiValue));  // the default stays
    EXPECT_EQ(uiValue, 1u);

    // Lookups: the Chinese name converted, the English one empty; a miss warns.
    const struct {
        int iKey;
        bool bChinese;
        int iResult;
        std::string strName;
    } lookups[] = {
        {0x0101, true, 0, "单程票"},     {624, true, 0, "学生储值票"},     {0x0101, false, 0, ""},
        {0x1234, true, kFailed, "keep"}, {0x1234, false, kFailed, "keep"},
    };
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.iKey);
        char szName[40] = "keep";
        EXPECT_EQ(l.bChinese ? m_analysis.GetProductNameCN(l.iKey, szName)
                             : m_analysis.GetProductNameEN(l.iKey, szName),
                  l.iResult);
        EXPECT_EQ(std::string(szName), l.strName);
    }
    EXPECT_EQ(LogCount("mapProductInfoVur 字典中，未包含Key=[00001234])值"), 2);
}

TEST_F(ParamTablesTest, OnlyTheGateRewritesTheLightItemsAndEveryColourMapsToAValue) {
    const std::string strBefore = m_root.ReadFile(std::string("/data/Afc/") + kLightFile);
    // Six types covering colours 0 to 5.
    Install("0005", TicketsFile({Ticket(0x0101, "a", 1), Ticket(0x0102, "b", 2), Ticket(0x0103, "c", 4),
                                 Ticket(0x0104, "d", 3), Ticket(0x0105, "e", 0), Ticket(0x0106, "f", 5)}));
    const struct {
        PROCESS_ID em;
        bool bRewritten;
    } cases[] = {{PROCESS_ID_BOMTICKET, false},
                 {PROCESS_ID_EQM, false},
                 {PROCESS_ID_UNKNOWN, false},
                 {PROCESS_ID_QUORVANE, true}};
    // A fresh analysis per process. Only the gate rewrites the file, and its case runs last, so
    // the file checked afterwards is the gate's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.em);
        CTablesUnderTest analysis(&m_log, &m_db);
        analysis.SetProcess(c.em);
        EXPECT_EQ(analysis.ParseParam_ProductConfigToMemory(), 0);
        EXPECT_EQ(analysis.Products().size(), 6u);
        EXPECT_EQ(m_root.ReadFile(std::string("/data/Afc/") + kLightFile) != strBefore, c.bRewritten);
    }
    CSleLightSoundParamAnalysis light(&m_log);
    std::string strPath = m_root.Afc(kLightFile);
    ASSERT_TRUE(light.ParseLightParam(&strPath[0]));
    // Colour to value, as loaded: 1 gives 1, 2 gives 3, 4 gives 5, and 3, 0 and 5 each give 2.
    const unsigned int values[][2] = {{0x0101, 1}, {0x0102, 3}, {0x0103, 5},
                                      {0x0104, 2}, {0x0105, 2}, {0x0106, 2}};
    for (const auto& v : values) {
        unsigned int uiTimes = 0, uiValue = 0;
        ASSERT_TRUE(light.GetLightParam(1, v[0], 0, &uiTimes, &uiValue)) << v[0];
        EXPECT_EQ(uiValue, v[1]) << v[0];
        EXPECT_EQ(uiTimes, 1u);
    }
    // The sample's own items are gone.
    unsigned int uiTimes = 0, uiValue = 0;
    // The rewrite replaces the sample's items instead of adding to them.
    EXPECT_FALSE(light.GetLightParam(2, 1, 1, &uiTimes, &uiValue));
}

// ---- product file ------------------------------------------------------------------------------

TEST_F(ParamTablesTest, TheProductFileListsEveryRecordWithItsFixedValues) {
    TicketInfo_t single = Ticket(0x0101, Padded(Gbk("单程票"), 50), 4);
    single.CalFeeMethod = 1;
    single.MaxStepNum = 5000;
    single.MinStepNum = 50;
    single.MaxLeftNum = 200;
    single.GuarantyMoney = 0xFFFFFFFFu;  // printed as signed
    single.RefundHandlingCharge = 3;
    single.TimeoutPunishCharge = 4;
    single.WrongInStationCharge = 5;
    Install("0005", TicketsFile({single}));
    const std::string strFile = Out("ProductInfoConfig.xml");
    // One record gives fixed values of Producty 0, issuer 01 and category 1, and the type as 0x
    // with four hex digits. The 50-byte padded GBK name becomes UTF-8 without padding, and the
    // deposit 0xFFFFFFFF prints as -1.
    EXPECT_EQ(m_analysis.ParseParam_ProductConfigToXmlFile(&std::string(strFile)[0]), 0);
    EXPECT_EQ(File(strFile),
              "<?xml version=\"1.0\" encoding=\"UTF8\"?>\n<Root>\n<Product>\n<Producty>0</Producty>\n"
              "<ProductIssuerId>01</ProductIssuerId>\n<ProductCategory>1</ProductCategory>\n"
              "<ProductType>0x0101</ProductType>\n<Name_CN>单程票</Name_CN>\n<ChargeMaxValue>5000</"
              "ChargeMaxValue>\n"
              "<ChargeStepValue>50</ChargeStepValue>\n<MaxRemainingValue>200</MaxRemainingValue>\n"
              "<DepositValue>-1</DepositValue>\n<RefundFee>3</RefundFee>\n<OverTimeFee>4</OverTimeFee>\n"
              "<EnterAddValue>5</EnterAddValue>\n<LightCode>4</LightCode>\n</Product>\n</Root>\n");

    TicketInfo_t student = Ticket(624, "student");
    student.MaxStepNum = 5000;
    student.MinStepNum = 7;
    student.MaxLeftNum = 9;
    TicketInfo_t staff = Ticket(0x0801, "staff");
    staff.TicketClass = 8;
    // All four records are listed, the duplicate type included, and Producty counts 0 to 3. 624
    // prints as 0x0270. The staff record (type 0x0801, class 8) gets issuer 99. Type 624's charge
    // columns read 400/100/1000 whatever the record holds, the staff's read 0, and the single
    // ticket keeps its own.
    Install("0005", TicketsFile({single, single, student, staff}));
    EXPECT_EQ(m_analysis.ParseParam_ProductConfigToXmlFile(&std::string(strFile)[0]), 0);
    const struct {
        const char* pszElement;
        std::vector<std::string> texts;
    } columns[] = {
        {"Producty", {"0", "1", "2", "3"}},
        {"ProductType", {"0x0101", "0x0101", "0x0270", "0x0801"}},
        {"ProductIssuerId", {"01", "01", "01", "99"}},
        {"ChargeMaxValue", {"5000", "5000", "400", "0"}},
        {"ChargeStepValue", {"50", "50", "100", "0"}},
        {"MaxRemainingValue", {"200", "200", "1000", "0"}},
    };
    for (const auto& c : columns) EXPECT_EQ(ElementTexts(strFile, c.pszElement), c.texts) << c.pszElement;
}

TEST_F(ParamTablesTest, AnEmptyTicketTableOnTheGateLeavesTheLightFileAndWritesAnEmptyRoot) {
    const std::string strBefore = m_root.ReadFile(std::string("/data/Afc/") + kLightFile);
    Install("0005", TicketsFile({}));
    // The gate's full load with an empty ticket table leaves both maps empty and does not touch
    // the light file.
    EXPECT_EQ(m_analysis.ParseParam(PROCESS_ID_QUORVANE), 0);
    EXPECT_TRUE(m_analysis.Products().empty());
    EXPECT_TRUE(m_analysis.Tickets().empty());
    EXPECT_EQ(m_root.ReadFile(std::string("/data/Afc/") + kLightFile), strBefore);
    const std::string strFile = Out("ProductInfoConfig.xml");
    EXPECT_EQ(m_analysis.ParseParam_ProductConfigToXmlFile(&std::string(strFile)[0]), 0);
    // An empty table still yields a well-formed file with an empty Root.
    EXPECT_EQ(File(strFile), "<?xml version=\"1.0\" encoding=\"UTF8\"?>\n<Root>\n</Root>\n");
}

TEST_F(ParamTablesTest, ABrokenTicketFileLeavesTablesAndFilesAsTheyWere) {
    Install("0005", TicketsFile({Ticket(0x0101, Gbk("单程票"), 2)}));
    m_analysis.SetProcess(PROCESS_ID_QUORVANE);
    // A good state to compare against: tables, the product file and the light file.
    ASSERT_EQ(m_analysis.ParseParam_ProductConfigToMemory(), 0);
    const std::string strFile = Out("ProductInfoConfig.xml");
    ASSERT_EQ(m_analysis.ParseParam_ProductConfigToXmlFile(&std::string(strFile)[0]), 0);
    const std::string strProducts = File(strFile);
    const std::string strLight = m_root.ReadFile(std::string("/data/Afc/") + kLightFile);

    const std::string strGood = TicketsFile({Ticket(0x0202, "other", 4)});
    const struct {
        const char* pszWhat;
        std::string strBytes;
        std::string strLine;
    } cases[] = {
        {"ending in a ticket name", strGood.substr(0, 45 + 9 + 2 + 20), "adp.iErrNo = 00002B52"},
        {"ending in the header", strGood.substr(0, 20), "adp.iErrNo = 0002AC18"},
        {"a line file", LinesFile({Line(1)}), "adp.iErrNo = 00002AC4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        Install("0005", c.strBytes);
        const size_t nMark = LogText().size();
        // Each of the three calls decodes the file again and logs the decoder error once, hence
        // three occurrences.
        EXPECT_EQ(m_analysis.ParseParam_ProductConfigToMemory(), kFailed);
        EXPECT_EQ(m_analysis.ParseParam_ProductConfigToXmlFile(&std::string(strFile)[0]), kFileFailed);
        EXPECT_EQ(m_analysis.ParseParam_RechargeConfigToXmlFile(nullptr), kFileFailed);
        EXPECT_EQ(Count(LogSince(nMark), c.strLine), 3) << LogSince(nMark);
        // Tables and files from the earlier load stay; the kept record's name still reads back, so
        // its text is still valid.
        EXPECT_EQ(m_analysis.Products().size(), 1u);
        EXPECT_EQ(m_analysis.Tickets().count(0x0101), 1u);
        EXPECT_EQ(m_analysis.Tickets().at(0x0101).LightColor, 2);  // still readable, its name too
        EXPECT_EQ(std::string(m_analysis.Tickets().at(0x0101).TicketName), Gbk("单程票"));
        EXPECT_EQ(File(strFile), strProducts);
        EXPECT_EQ(m_root.ReadFile(std::string("/data/Afc/") + kLightFile), strLight);
    }
}

TEST_F(ParamTablesTest, FilesGoToTheGivenPathOrTheDefaultUnderTheRoot) {
    Install("0005", TicketsFile({Ticket(0x0101, "a")}));
    InstallStations();
    // The default folders do not exist: the error number, nothing written.
    EXPECT_EQ(m_analysis.ParseParam_ProductConfigToXmlFile(nullptr), ENOENT);
    EXPECT_EQ(m_analysis.ParseParam_LineStationToXmlFile(nullptr), ENOENT);
    char szMissing[] = "/nonexistent-folder/ProductInfoConfig.xml";
    EXPECT_EQ(m_analysis.ParseParam_ProductConfigToXmlFile(szMissing), ENOENT);
    ASSERT_EQ(platform::MakeDirs(m_root.Afc("Run/bom_ui/xmlFile")), 0);
    EXPECT_EQ(m_analysis.ParseParam_ProductConfigToXmlFile(nullptr), 0);
    EXPECT_EQ(m_analysis.ParseParam_LineStationToXmlFile(nullptr), 0);
    EXPECT_EQ(ElementTexts(m_root.Afc("Run/bom_ui/xmlFile/ProductConfig.xml"), "ProductType"),
              std::vector<std::string>{"0x0101"});
    EXPECT_EQ(ElementTexts(m_root.Afc("Run/bom_ui/xmlFile/LineStation.xml"), "LineID"),
              (std::vector<std::string>{"1", "2"}));
    // The recharge relations are never written.
    EXPECT_EQ(m_analysis.ParseParam_RechargeConfigToXmlFile(nullptr), 0);
    EXPECT_FALSE(fs::exists(m_root.Afc("Run/bom_ui/xmlFile/ProductRechargeRelation.xml")));
}

TEST_F(ParamTablesTest, TheRechargeRelationsNameOnlyTheTypesWithoutOne) {
    Install("0005", TicketsFile({Ticket(257, "a"), Ticket(300, "b"), Ticket(658, "c"), Ticket(659, "d")}));
    // One call logs the message twice.
    EXPECT_EQ(m_analysis.ParseParam_RechargeConfigToXmlFile(nullptr), 0);
    EXPECT_EQ(LogCount("暂时不许要生成充值信息文件"), 2);
}

// ---- line and station file ---------------------------------------------------------------------

TEST_F(ParamTablesTest, TheLineFileListsEachLinesStationsBySecondByteFirst) {
    Install("0001",
            LinesFile({Line(1, Padded("Line One", 40), "063000233000061500234510", "Line One    ", "L1 "),
                       Line(0x12, "Two")}));
    Install("0002", StationsFile({Station(1, 0x01, "S01", "s01"), Station(0x12, 0x01, "T01"),
                                  Station(1, 0x90, "S90"), Station(1, 0x05, "S05")}));
    const std::string strFile = Out("LineStation.xml");
    EXPECT_EQ(m_analysis.ParseParam_LineStationToXmlFile(&std::string(strFile)[0]), 0);
    // The expected order puts 0190 before 0101 and 0105, and each time is printed as HH:MM:SS
    // (234510 becomes 23:45:10).
    EXPECT_EQ(
        File(strFile),
        "<?xml version=\"1.0\" encoding=\"UTF8\"?>\n<Root>\n<LineCount>2</LineCount>\n<LineList>\n"
        "<Line>\n<id>01</id>\n<LocationNumber></LocationNumber>\n<CarrieroperatorCode>2</"
        "CarrieroperatorCode>\n"
        "<LineCenterID>7</LineCenterID>\n<LineID>1</LineID>\n<Name_CN>Line One</Name_CN>\n"
        "<Name_EN>Line "
        "One</Name_EN>\n<ShortEnName>L1</ShortEnName>\n<UpBeginMoment>06:30:00</UpBeginMoment>\n"
        "<UpEndMoment>23:30:00</UpEndMoment>\n<DownBeginMoment>06:15:00</DownBeginMoment>\n"
        "<DownEndMoment>23:45:10</DownEndMoment>\n<StationCount>0</StationCount>\n<StationList>\n"
        "<Station>\n<id>0190</id>\n<LocationNumber></LocationNumber>\n<Name_CN>S90</Name_CN>\n<Name_EN></"
        "Name_EN>\n"
        "</Station>\n"
        "<Station>\n<id>0101</id>\n<LocationNumber></LocationNumber>\n<Name_CN>S01</Name_CN>\n<Name_EN>s01</"
        "Name_EN>\n"
        "</Station>\n"
        "<Station>\n<id>0105</id>\n<LocationNumber></LocationNumber>\n<Name_CN>S05</Name_CN>\n<Name_EN></"
        "Name_EN>\n"
        "</Station>\n"
        "</StationList>\n</Line>\n"
        "<Line>\n<id>18</id>\n<LocationNumber></LocationNumber>\n<CarrieroperatorCode>2</"
        "CarrieroperatorCode>\n"
        "<LineCenterID>7</LineCenterID>\n<LineID>18</LineID>\n<Name_CN>Two</Name_CN>\n"
        "<Name_EN>Line</Name_EN>\n<ShortEnName>L</ShortEnName>\n<UpBeginMoment>06:00:00</UpBeginMoment>\n"
        "<UpEndMoment>23:30:00</UpEndMoment>\n<DownBeginMoment>06:15:00</DownBeginMoment>\n"
        "<DownEndMoment>23:45:00</DownEndMoment>\n<StationCount>0</StationCount>\n<StationList>\n"
        "<Station>\n<id>1201</id>\n<LocationNumber></LocationNumber>\n<Name_CN>T01</Name_CN>\n<Name_EN></"
        "Name_EN>\n"
        "</Station>\n"
        "</StationList>\n</Line>\n</LineList>\n</Root>\n");
    // The log keeps the English name as read, padding included.
    EXPECT_EQ(LogCount("CarrieroperatorCode = [2], LineEnName = [Line One    ]"), 1);
}

TEST_F(ParamTablesTest, NamesWithMarkupOrFiftyGbkBytesParseBack) {
    const std::string strLong = Gbk("储值票储值票储值票储值票储值票储值票储值票储值票卡");
    // Product names with & and angle brackets, and a 50-byte GBK name.
    Install("0005", TicketsFile({Ticket(0x0101, "A&B<C>D"), Ticket(0x0102, strLong)}));
    Install("0001", LinesFile({Line(1, "R&D <Line>")}));
    Install("0002",
            StationsFile({Station(1, 1, "Tom & Jerry", "<East>"), Station(1, 2, strLong.substr(0, 40))}));
    const std::string strProducts = Out("ProductInfoConfig.xml"), strLines = Out("LineStation.xml");
    ASSERT_EQ(m_analysis.ParseParam_ProductConfigToXmlFile(&std::string(strProducts)[0]), 0);
    ASSERT_EQ(m_analysis.ParseParam_LineStationToXmlFile(&std::string(strLines)[0]), 0);
    // Product names parse back whole; the 50-byte name and the 40-byte station name both come out
    // as the same 13 characters.
    EXPECT_EQ(ElementTexts(strProducts, "Name_CN"),
              (std::vector<std::string>{"A&B<C>D", "储值票储值票储值票储值票储"}));
    // Line and station names are cut as Trim cuts "Park East" to "Park": "R&D <Line>" gives "R&D",
    // "Tom & Jerry" gives "Tom &".
    EXPECT_EQ(ElementTexts(strLines, "Name_CN"),
              (std::vector<std::string>{"R&D", "Tom &", "储值票储值票储值票储值票储"}));
    EXPECT_EQ(ElementTexts(strLines, "Name_EN"), (std::vector<std::string>{"Line", "<East>", ""}));
}

// ---- 001A and the ticket-type tests ------------------------------------------------------------

TEST_F(ParamTablesTest, The001AFileSetsItsRowsAndTheAddressAsText) {
    const struct {
        const char* pszWhat;
        uint32_t uiIp;
        bool bRow161;
        std::string strIp;
    } cases[] = {
        {"both address rows present", 0x0A010203, true, "10.1.2.3"},
        {"row 161 missing", 0x0A010203, false, "10.1.2.3"},
        {"bytes from 128", 0xC0A8FEFF, true, "192.168.254.255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Rows are reset for each case; only existing rows are updated.
        Exec(
            "delete from Param_Standard where ParamId in (161, 171, 191, 192, 193, 194, 195, 196, 197, 198, "
            "199);");
        Exec("insert into Param_Standard (ParamId, RunValue, UpdateFlag) values (171, '0.0.0.0', 0);");
        if (c.bRow161)
            Exec("insert into Param_Standard (ParamId, RunValue, UpdateFlag) values (161, '0.0.0.0', 0);");
        Install("001A", CommuFile(c.uiIp));
        EXPECT_EQ(m_analysis.ParseParam_SynAfcParamToStandardDb(0x1A), 0);
        Rows want = {{"171", c.strIp}, {"191", "500"}, {"192", "15"},  {"193", "60"}, {"194", "300"},
                     {"196", "8080"},  {"197", "3"},   {"198", "200"}, {"199", "300"}};
        if (c.bRow161) want.insert(want.begin(), {"161", c.strIp});
        EXPECT_EQ(Query("select ParamId, RunValue from Param_Standard where ParamId between 161 and 199 and "
                        "UpdateFlag = 1 order by ParamId;"),
                  want);
        // A missing row 161 is not created, and 195 is never written.
        EXPECT_EQ(Query("select count(*) from Param_Standard where ParamId in (161, 195);"),
                  (Rows{{c.bRow161 ? "1" : "0"}}));
    }

    // A broken file writes nothing.
    const Rows before = Query("select * from Param_Standard order by ParamId;");
    // A cut file returns kFailed, logs the decoder error and leaves every row as before.
    Install("001A", CommuFile(0x01020304).substr(0, 45 + 10));
    EXPECT_EQ(m_analysis.ParseParam_001A_PointCommuInfo(), kFailed);
    EXPECT_EQ(LogCount("adp.iErrNo = 00002DC5"), 1);
    EXPECT_EQ(Query("select * from Param_Standard order by ParamId;"), before);
}

TEST_F(ParamTablesTest, TheTicketTestsReadOneBitOfTheFirstRecordOfAType) {
    // Prepay reads bit 0x80 of Check2: 0x0101 has it, and 0x0102's 0x7F lacks it. Recharge reads
    // bit 0x20 of Check3: 0x0102 has it, and 0x0101's 0xDF lacks it. The later 0x0101 record would
    // flip both answers but is ignored.
    TicketInfo_t prepaid = Ticket(0x0101, "a");
    prepaid.Check2 = 0x80;
    prepaid.Check3 = 0xDF;
    TicketInfo_t other = Ticket(0x0102, "b");
    other.Check2 = 0x7F;
    other.Check3 = 0x20;
    TicketInfo_t later = Ticket(0x0101, "c");  // a second record of a type changes nothing
    later.Check2 = 0;
    later.Check3 = 0x20;
    Install("0005", TicketsFile({prepaid, other, later}));
    ASSERT_EQ(m_analysis.ParseParam_ProductConfigToMemory(), 0);
    const struct {
        int iType;
        bool bPrePay;
        bool bRecharge;
    } cases[] = {{0x0101, true, false}, {0x0102, false, true}, {4660, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iType);
        EXPECT_EQ(m_analysis.IsSupportPrePayCardBuySJTTicket(c.iType), c.bPrePay);
        EXPECT_EQ(m_analysis.IsSupportRechargingTvm(static_cast<unsigned int>(c.iType)), c.bRecharge);
    }
    // 4660 is 0x1234; both tests log the miss in decimal, and one also logs it in hex.
    EXPECT_EQ(LogCount("not find product type[ 4660 ]"), 2);
    EXPECT_EQ(LogCount("product type[ 00001234 ]"), 1);
}

// ---- the gate's loading plan -------------------------------------------------------------------

TEST_F(ParamTablesTest, TheGatePlanWithNothingRegisteredChangesNothing) {
    const Rows before = Query("select * from Param_Standard order by ParamId;");
    const std::string strLight = m_root.ReadFile(std::string("/data/Afc/") + kLightFile);
    // With nothing registered the load still returns 0. Queries for 0001, 0005, 0303 and 0306 each
    // fail once; 0002 is not queried after 0001 fails. No table, row or light item changes.
    EXPECT_EQ(m_analysis.ParseParam(PROCESS_ID_QUORVANE), 0);
    EXPECT_EQ(LogCount("Dd query failed, 0 >=iRow || ppDbResult[iColumn]== NULL "), 4);
    for (const char* pszId : {"0001", "0005", "0303", "0306"})
        EXPECT_EQ(LogCount(std::string("iParamID = ") + pszId), 1);
    EXPECT_EQ(LogCount("iParamID = 0002"), 0);
    EXPECT_EQ(LogCount("解析0001（线路参数）失败"), 1);
    EXPECT_TRUE(m_analysis.Stations().empty());
    EXPECT_TRUE(m_analysis.Products().empty());
    EXPECT_EQ(Query("select * from Param_Standard order by ParamId;"), before);
    EXPECT_EQ(m_root.ReadFile(std::string("/data/Afc/") + kLightFile), strLight);
}

TEST_F(ParamTablesTest, TheLogListingsRebuildTheirTable) {
    InstallStations();
    Install("0005", TicketsFile({Ticket(624, Gbk("学生储值票"))}));
    // Each listing reloads its table from the registered files before logging it.
    EXPECT_EQ(m_analysis.PrintLogofStationName(), 0);
    EXPECT_EQ(m_analysis.PrintLogofProductName(), 0);
    EXPECT_EQ(LogCount("[0x0105] [南湖公园] [Nanhu Park]"), 1);
    EXPECT_EQ(LogCount("mapStationInfoVur字典中，未包含Key="), 2 * 20);  // 0x0101 to 0x0115 but 0x0105
    EXPECT_EQ(LogCount("[624] [学生储值票]"), 1);
    Exec("delete from PARAM_VERSION_CURRENT;");
    // Once unregistered, the station listing gives kFileFailed and the product listing kFailed.
    EXPECT_EQ(m_analysis.PrintLogofStationName(), kFileFailed);
    EXPECT_EQ(m_analysis.PrintLogofProductName(), kFailed);
    EXPECT_EQ(m_analysis.Stations().size(), 2u);  // the failed rebuild keeps the table
}

// ---- the sample data root ----------------------------------------------------------------------

// The sample files, written without the codec, build the tables and the product file the sample
// gate writes at start-up.
TEST_F(ParamTableTest, TheSampleStationAndTicketFilesBuildTheTablesAndFiles) {
    ASSERT_EQ(platform::MakeDirs(m_root.Afc("SoftUpdate/currentversion")), 0);
    // The six sample parameter files and the light file, copied byte for byte into the test root.
    for (const char* pszId : {"0001", "0002", "0005", "001A", "0303", "0306"}) {
        const std::string strName = std::string("PRM.") + pszId + ".20240501.01";
        fs::copy_file(platform::testing::SourceDir() + "/config/sample/SoftUpdate/currentversion/" + strName,
                      m_root.Afc("SoftUpdate/currentversion/" + strName));
    }
    ASSERT_EQ(platform::MakeDirs(m_root.Afc("Config/SoundLightParam")), 0);
    fs::copy_file(platform::testing::SourceDir() + "/config/sample/" + kLightFile, m_root.Afc(kLightFile));
    CTablesUnderTest analysis(&m_log, &m_db);
    // The gate's full load, then the product file written under Config.
    EXPECT_EQ(analysis.ParseParam(PROCESS_ID_QUORVANE), 0);
    std::string strProducts = m_root.Afc("Config/ProductInfoConfig.xml");
    EXPECT_EQ(analysis.ParseParam_ProductConfigToXmlFile(&strProducts[0]), 0);

    // Five stations the sample files define, each looked up by key.
    const std::map<int, std::string> stations = {
        {0x0101, "东站"}, {0x0102, "体育中心"}, {0x0105, "南湖公园"}, {0x0301, "新城"}, {0x0302, "大学城"}};
    ASSERT_EQ(analysis.Stations().size(), stations.size());
    for (const auto& s : stations) {
        char szName[40] = {0};
        EXPECT_EQ(analysis.GetStationNameCN(s.first, szName), 0);
        EXPECT_EQ(szName, s.second);
    }
    EXPECT_EQ(ElementTexts(strProducts, "Name_CN"),
              (std::vector<std::string>{"单程票", "普通储值票", "学生储值票", "员工票"}));
    EXPECT_EQ(ElementTexts(strProducts, "ProductIssuerId"),
              (std::vector<std::string>{"01", "01", "01", "99"}));
    // Four products with issuers 01, 01, 01, 99 and charge maxima of 0, 50000, 400 and 0.
    EXPECT_EQ(ElementTexts(strProducts, "ChargeMaxValue"),
              (std::vector<std::string>{"0", "50000", "400", "0"}));
    EXPECT_TRUE(analysis.IsSupportPrePayCardBuySJTTicket(0x0101));
    EXPECT_TRUE(analysis.IsSupportRechargingTvm(624));
    const std::string strLight = m_root.ReadFile(std::string("/data/Afc/") + kLightFile);
    // Four light items, one per product type.
    EXPECT_EQ(Count(strLight, "<LightItem "), 4) << strLight;

    // Row 161 is inserted so the 001A load updates it as well as 191.
    Exec("insert into Param_Standard (ParamId, RunValue, UpdateFlag) values (161, '0.0.0.0', 0);");
    EXPECT_EQ(analysis.ParseParam_001A_PointCommuInfo(), 0);
    EXPECT_EQ(db::testing::QueryRows(
                  m_db, "select RunValue from Param_Standard where ParamId in (161, 191) order by ParamId;"),
              (Rows{{"10.1.2.3"}, {"500"}}));
}

}  // namespace
