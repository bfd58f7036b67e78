/*
 * Tests cSpecParamAnalysis and ParseRuntimeCfgLine by writing SleSpec.xml and SysRuntime.cfg under
 * a temporary root, loading them and checking return codes, error counts, read-back values and log
 * text. SpecXml builds the XML from an editable list of elements, and the fixture's Load writes
 * whichever texts it is given before calling ParseSpecParam on the data path. The table test
 * builds a fresh root, log and parser for each case, so files and values from one case never reach
 * the next. Text reads use a zeroed 300-byte buffer, since that overload writes no terminator.
 */
#include "SpecParamAnalysis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LogOper.h"
#include "Platform.h"
#include "PlatformTesting.h"

using platform::testing::TempRoot;

namespace {

// SleSpec.xml with every element; Without() drops one, With() replaces one element's text.
struct SpecXml {
    // Twenty-seven elements, one per id loaded from XML, which is why a full load logs
    // "mapSpecParamList items [27]".
    std::vector<std::pair<std::string, std::string>> elements = {
        {"DeviceCode", "0301A001"},   {"StationCode", "0301"},
        {"LineCode", "03"},           {"ScIp", "10.0.0.1"},
        {"SleIp", "10.0.0.2"},        {"CommPort", "8001"},
        {"IsTestMode", "0"},          {"DeviceGroupCode", "01"},
        {"FtpIp", "10.0.0.9"},        {"FtpUser", "afc"},
        {"FtpPwd", "xmlsecret"},      {"TimeSourceIp", "10.0.0.3"},
        {"TimeSourcePort", "123"},    {"AgPhysicalType", "3"},
        {"AgTypeSetup", "2"},         {"AgBodyCheck", "1"},
        {"AgGateMode", "0"},          {"SleDeviceType", "6"},
        {"DeviceSubType", "3"},       {"ScDeviceCode", "03010001"},
        {"LocalDeviceType", "11"},    {"CityCode", "4401"},
        {"WebServiceServer", "ws:1"}, {"ServiceConnectTimeOut", "5"},
        {"ServiceSendTimeOut", "6"},  {"ServiceReceiveTimeOut", "7"},
        {"WebServiceServerGz", "gz:1"},
    };
    // Only the first element with the name is removed; the loop stops at once because erase
    // invalidates the iterator.
    SpecXml& Without(const std::string& name) {
        for (auto it = elements.begin(); it != elements.end(); ++it)
            if (it->first == name) {
                elements.erase(it);
                break;
            }
        return *this;
    }
    // Unlike Without, every element with the name is changed, and an unknown name changes nothing.
    SpecXml& With(const std::string& name, const std::string& value) {
        for (auto& e : elements)
            if (e.first == name) e.second = value;
        return *this;
    }
    // Elements go under a SleCdSpec root in list order, one per line, with the text inserted as
    // given.
    std::string Text() const {
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SleCdSpec>\n";
        for (const auto& e : elements) s += "  <" + e.first + ">" + e.second + "</" + e.first + ">\n";
        return s + "</SleCdSpec>\n";
    }
};

class SpecParamTest : public ::testing::Test {
protected:
    // The log goes to a file under the temporary root so that LogText can search what the parser
    // wrote.
    void SetUp() override {
        ASSERT_TRUE(m_log.SetConfigureFile(m_root.Afc("Config/SLELog.ini").c_str(), "spec_param_test",
                                           m_root.Afc("Log/spec_param_test.log").c_str(), 1 << 20, 1, "DEBUG"));
    }
    // Writes the files (a null text leaves the file out) and loads them.
    int Load(const char* pszXml, const char* pszRuntime) {
        // An empty string still writes the file, so passing "" gives an empty SysRuntime.cfg,
        // which differs from passing null.
        if (pszXml) m_root.WriteFile("/data/Afc/Config/SleSpec.xml", pszXml);
        if (pszRuntime) m_root.WriteFile("/data/Afc/Run/SysRuntime.cfg", pszRuntime);
        return m_spec.ParseSpecParam(platform::DataPath("/data/Afc/Config/SleSpec.xml").c_str());
    }
    // A zeroed 300-byte buffer holds any stored value (at most 255 characters) followed by zeros.
    // A failed read yields "<absent>" rather than the empty text.
    std::string Text(unsigned int uiId) {
        char sz[300];
        memset(sz, 0, sizeof sz);
        return m_spec.GetSpecParamValue(uiId, sz) == 0 ? std::string(sz) : std::string("<absent>");
    }
    std::string LogText() { return platform::testing::ReadWholeFile(m_root.Afc("Log/spec_param_test.log")); }

    TempRoot m_root;
    CLogOper m_log;
    cSpecParamAnalysis m_spec{&m_log, nullptr};
};

// Marks "no run-time file" so that an empty runtime string can still mean an empty file that
// exists.
const char* const kNoFile = "<no file>";

struct LoadCase {
    const char* pszName;
    std::string xml;          // empty: no SleSpec.xml
    std::string runtime;      // kNoFile: no SysRuntime.cfg
    int iResult;
    // Expected GetErrorCount after the load. Each XML element that fails and each run-time id that
    // had to be added rather than replace a loaded value appears to add one.
    int iErrors;
    std::vector<std::pair<unsigned int, std::string>> values;  // "<absent>" for an absent id
    std::vector<std::string> inLog;
};

// Each case loads once and checks the result, the error count, every listed value and every listed
// log fragment. All cases also check that the word "secret" is nowhere in the log.
TEST_F(SpecParamTest, LoadCases) {
    const std::string full = SpecXml().Text();
    const LoadCase cases[] = {
        {"password only in the run-time file", SpecXml().Without("FtpPwd").Text(), "FtpPwd=runsecret\n", 0, 2,
         {{FTP_PWD, "runsecret"}, {FTP_USER, "afc"}},
         {"the Node [/SleCdSpec/FtpPwd] Get value from Xml failed", "错误 个数 1", "Will auto add to db"}},
        {"run-time name with a lower-case z is unknown", full, "WebServiceServerGz=other\n", 0, 0,
         {{EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_GZ, "gz:1"}},
         {"/Afc/Run/SysRuntime.cfg File: Unknown param Name [WebServiceServerGz]."}},
        {"the upper-case run-time name replaces the XML value", full, "WebServiceServerGZ=other\n", 0, 0,
         {{EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_GZ, "other"}}, {}},
        {"blanks around the equals sign make an unknown name", full, "FtpIp = 1.2.3.4\n", 0, 0,
         {{FTP_IP, "10.0.0.9"}}, {"Unknown param Name [FtpIp ]."}},
        {"a value ends at the first blank", full, "FtpIp=1.2.3.4 x\r\n", 0, 0, {{FTP_IP, "1.2.3.4"}}, {}},
        {"a name given twice takes its last value", full, "CityCode=1111\nCityCode=2222\n", 0, 0,
         {{EM_SPEC_PARAM_KEY_CITY_CODE, "2222"}}, {}},
        {"run-time only ids are added", full, "WebServiceServerDM=dm:1\nHttpsFlagDM=1\n", 0, 2,
         {{EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_DM, "dm:1"}, {EM_SPEC_PARAM_KEY_HTTPS_FLAG_DM, "1"}},
         {"Node [Auto Add to DB] Value [dm:1]", "mapSpecParamList not contains the key [231], Will auto add to db . "}},
        {"comments, short lines and lines without a name are skipped", full, "#FtpIp=9.9.9.9\n\n=x\nab\nnoequals\n",
         0, 0, {{FTP_IP, "10.0.0.9"}}, {}},
        {"an empty element leaves its id absent", SpecXml().With("CityCode", "").Text(), kNoFile, 0, 1,
         {{EM_SPEC_PARAM_KEY_CITY_CODE, "<absent>"}},
         {"the Node [CityCode] Get value from Xml failed", "Open /data/Afc/Run/SysRuntime.cfg File Error [2]"}},
        {"no SleSpec.xml: run-time values still loaded and logged", "", "FtpIp=5.5.5.5\n", -2, 1,
         {{FTP_IP, "5.5.5.5"}, {DEVICE_CODE, "<absent>"}},
         {"failed,get Default param！", "mapSpecParamList items [1]", "ParamId [13] Node [Auto Add to DB] Value [5.5.5.5]"}},
        {"a truncated SleSpec.xml is not loaded", full.substr(0, full.size() / 2), "", -2, 0,
         {{DEVICE_CODE, "<absent>"}}, {"failed,get Default param！"}},
        {"an element over 255 characters is refused, never cut", SpecXml().With("WebServiceServer", std::string(256, 'w')).Text(),
         kNoFile, 0, 1, {{EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER, "<absent>"}, {FTP_IP, "10.0.0.9"}},
         {"the Node [WebServiceServer] value is longer than 255 characters, refused"}},
        {"run-time lines over the limits are refused whole",
         full, ("FtpIp=" + std::string(1100, 'a') + "FtpUser=evil\n" + std::string(100, 'n') + "=x\nFtpIp=" +
                std::string(256, 'v') + "\nFtpUser=" + std::string(255, 'u') + "\n"),
         0, 0, {{FTP_IP, "10.0.0.9"}, {FTP_USER, std::string(255, 'u')}},
         {"line 1 refused (line longer than 1023 characters)", "line 2 refused (name longer than 99 characters)",
          "line 3 refused (value longer than 255 characters)"}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A new root and log per case, so the log file holds only this case's lines and no
        // SleSpec.xml remains from the case before.
        TempRoot root;
        CLogOper log;
        ASSERT_TRUE(log.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "spec_param_case",
                                         root.Afc("Log/case.log").c_str(), 1 << 20, 1, "DEBUG"));
        if (!c.xml.empty()) root.WriteFile("/data/Afc/Config/SleSpec.xml", c.xml);
        if (c.runtime != kNoFile) root.WriteFile("/data/Afc/Run/SysRuntime.cfg", c.runtime);
        cSpecParamAnalysis spec(&log, nullptr);
        EXPECT_EQ(spec.ParseSpecParam(platform::DataPath("/data/Afc/Config/SleSpec.xml").c_str()), c.iResult);
        EXPECT_EQ(spec.GetErrorCount(), c.iErrors);
        for (const auto& v : c.values) {
            char sz[300];
            memset(sz, 0, sizeof sz);
            const std::string got = spec.GetSpecParamValue(v.first, sz) == 0 ? std::string(sz) : "<absent>";
            EXPECT_EQ(got, v.second) << "id " << v.first;
        }
        const std::string text = platform::testing::ReadWholeFile(root.Afc("Log/case.log"));
        for (const std::string& s : c.inLog) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
        // The password is never in the log, whichever file gave it.
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    }
}

// The trailing "] " in the searched text keeps id 1 from matching "ParamId [13]". A second find
// starting past the first hit must fail, which proves each id is logged exactly once.
TEST_F(SpecParamTest, EveryIdIsLoggedOnceWithThePasswordMasked) {
    ASSERT_EQ(Load(SpecXml().Text().c_str(), "FtpPwd=runsecret\n"), 0);
    const std::string text = LogText();
    EXPECT_NE(text.find("mapSpecParamList items [27]"), std::string::npos);
    for (unsigned int uiId : {1u, 2u, 13u, 15u, 30u, 206u, 301u}) {
        const std::string line = "ParamId [" + std::to_string(uiId) + "] ";
        const size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_EQ(text.find(line, at + 1), std::string::npos) << line;
    }
    EXPECT_NE(text.find("ParamId [15] Node [FtpPwd] Value [******]"), std::string::npos) << text;
    // Both the load listing and the run-time line that set FtpPwd show the mask, yet the stored
    // value is the run-time one.
    EXPECT_NE(text.find("Name [FtpPwd] Value [******] Id [15]"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_EQ(Text(FTP_PWD), "runsecret");
}

TEST_F(SpecParamTest, IntegerReadsTakeLeadingDigitsAndAbsentIdsLeaveTheOutputAlone) {
    // "A301B002" starts with a letter, so it reads as 0. "123abc" reads as 123 because only the
    // leading digits count.
    ASSERT_EQ(Load(SpecXml().With("DeviceCode", "A301B002").With("TimeSourcePort", "123abc").Text().c_str(), ""), 0);
    unsigned int v = 77;
    EXPECT_EQ(m_spec.GetSpecParamValue(DEVICE_CODE, &v), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(m_spec.GetSpecParamValue(TIME_SOURCE_PORT, &v), 0);
    EXPECT_EQ(v, 123u);
    v = 77;
    // Id 231 is absent because only the run-time file could supply it and that file is empty. The
    // output is reset to 77 first to show a failed read leaves it alone.
    EXPECT_EQ(m_spec.GetSpecParamValue(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_DM, &v), -1);
    EXPECT_EQ(v, 77u);
    // All three read forms fail on an absent id, and neither text form touches the buffer.
    char sz[8] = "keep";
    EXPECT_EQ(m_spec.GetSpecParamValue(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_DM, sz), -1);
    EXPECT_EQ(m_spec.GetSpecParamValue(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_DM, sz, sizeof sz), -1);
    EXPECT_STREQ(sz, "keep");
    EXPECT_NE(LogText().find("mapSpecParamList not contains the key [231]"), std::string::npos);
}

// Values are set directly with no file load. Because of that, only the fixture's log exists.
TEST_F(SpecParamTest, TextReads) {
    m_spec.SetSpecParamValue(EM_SPEC_PARAM_KEY_CITY_CODE, "4401");
    char szZeroed[10];
    memset(szZeroed, 0, sizeof szZeroed);
    ASSERT_EQ(m_spec.GetSpecParamValue(EM_SPEC_PARAM_KEY_CITY_CODE, szZeroed), 0);
    EXPECT_EQ(std::string(szZeroed, sizeof szZeroed), std::string("4401\0\0\0\0\0\0", 10));

    // The ten bytes are "ABCDEFGHI" plus its zero. Copying "4401" over the first four bytes leaves
    // "4401EFGHI", still terminated by the old zero.
    char szDirty[10];
    memcpy(szDirty, "ABCDEFGHI", 10);
    ASSERT_EQ(m_spec.GetSpecParamValue(EM_SPEC_PARAM_KEY_CITY_CODE, szDirty), 0);
    EXPECT_STREQ(szDirty, "4401EFGHI");  // no terminator: the rest of the old text stays

    m_spec.SetSpecParamValue(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER, std::string(255, 'w'));
    char szBounded[24];
    memset(szBounded, 'x', sizeof szBounded);
    // With size 20, the parser writes 19 'w' and a zero at index 19. Bytes 20 to 23 keep their
    // 'x'.
    ASSERT_EQ(m_spec.GetSpecParamValue(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER, szBounded, 20), 0);
    EXPECT_EQ(std::string(szBounded), std::string(19, 'w'));
    EXPECT_EQ(std::string(szBounded + 20, 4), "xxxx");  // nothing written past the given size
    EXPECT_EQ(m_spec.GetSpecParamValue(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER, szBounded, 0), -1);
}

TEST_F(SpecParamTest, UpdatesReplaceOrAddAndRefuseLongValues) {
    ASSERT_EQ(Load(SpecXml().Text().c_str(), ""), 0);
    EXPECT_EQ(m_spec.UpdateParamValueToMapList(FTP_IP, "1.1.1.1"), 0);
    EXPECT_EQ(Text(FTP_IP), "1.1.1.1");
    // A return of -1 here means "added", not "refused": the value is stored anyway.
    EXPECT_EQ(m_spec.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_HTTPS_FLAG_DM, "1"), -1);  // added all the same
    EXPECT_EQ(Text(EM_SPEC_PARAM_KEY_HTTPS_FLAG_DM), "1");
    EXPECT_EQ(m_spec.UpdateParamValueToMapList(FTP_IP, std::string(256, 'z').c_str()), -1);
    EXPECT_EQ(Text(FTP_IP), "1.1.1.1");
    const int iErrors = m_spec.GetErrorCount();
    // Of the two calls, only the second adds an unloaded id, so the count rises by exactly one.
    EXPECT_EQ(m_spec.SynSpecParamToDbAndMap(FTP_IP, "2.2.2.2"), 0);
    EXPECT_EQ(m_spec.SynSpecParamToDbAndMap(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_DM, "dm"), -1);
    EXPECT_EQ(m_spec.GetErrorCount(), iErrors + 1);
    EXPECT_NE(LogText().find("UpdateParamValueToMapList() failed, use default param"), std::string::npos);
    // The name lookup is case-sensitive, and a null name yields 0.
    EXPECT_EQ(m_spec.GetRuntimeParamIdByName("HttpsFlagDM"), 232u);
    EXPECT_EQ(m_spec.GetRuntimeParamIdByName("httpsflagdm"), 0u);
    EXPECT_EQ(m_spec.GetRuntimeParamIdByName(nullptr), 0u);
}

// Each case starts name and value at "-". A null expectation skips its check, so the long-name and
// long-value entries are checked on one field only.
TEST(RuntimeCfgLine, Decoding) {
    struct Case {
        std::string line;
        RUNTIME_LINE_RESULT result;
        const char* pszName;
        const char* pszValue;
    } cases[] = {
        {"FtpIp=1.2.3.4\n", RUNTIME_LINE_ENTRY, "FtpIp", "1.2.3.4"},
        {"FtpIp=1.2.3.4", RUNTIME_LINE_ENTRY, "FtpIp", "1.2.3.4"},
        {"FtpIp=1.2\t3\r\n", RUNTIME_LINE_ENTRY, "FtpIp", "1.2"},
        {"a=b=c\n", RUNTIME_LINE_ENTRY, "a", "b=c"},
        {"Key=\n", RUNTIME_LINE_ENTRY, "Key", ""},
        {std::string("Fo\0o=1\n", 7), RUNTIME_LINE_SKIPPED, nullptr, nullptr},  // text ends at the zero
        {std::string("Foo=1\0x\n", 8), RUNTIME_LINE_ENTRY, "Foo", "1"},
        {"#FtpIp=1\n", RUNTIME_LINE_SKIPPED, nullptr, nullptr},
        {"a=\n", RUNTIME_LINE_ENTRY, "a", ""},
        {"a=", RUNTIME_LINE_SKIPPED, nullptr, nullptr},
        {"\r\n", RUNTIME_LINE_SKIPPED, nullptr, nullptr},
        {"=value\n", RUNTIME_LINE_SKIPPED, nullptr, nullptr},
        {"novalue\n", RUNTIME_LINE_SKIPPED, nullptr, nullptr},
        {std::string(99, 'n') + "=v\n", RUNTIME_LINE_ENTRY, nullptr, "v"},
        {std::string(100, 'n') + "=v\n", RUNTIME_LINE_NAME_TOO_LONG, nullptr, nullptr},
        {"n=" + std::string(255, 'v') + "\n", RUNTIME_LINE_ENTRY, "n", nullptr},
        {"n=" + std::string(256, 'v') + "\n", RUNTIME_LINE_VALUE_TOO_LONG, nullptr, nullptr},
        {"#" + std::string(1022, 'c') + "\r\n", RUNTIME_LINE_SKIPPED, nullptr, nullptr},
        {"#" + std::string(1023, 'c') + "\n", RUNTIME_LINE_TOO_LONG, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        std::string name = "-", value = "-";
        EXPECT_EQ(ParseRuntimeCfgLine(c.line.data(), c.line.size(), name, value), c.result);
        if (c.pszName) {
            EXPECT_EQ(name, c.pszName);
        }
        if (c.pszValue) {
            EXPECT_EQ(value, c.pszValue);
        }
    }
    std::string name, value;
    EXPECT_EQ(ParseRuntimeCfgLine(nullptr, 5, name, value), RUNTIME_LINE_SKIPPED);
}

}  // namespace
