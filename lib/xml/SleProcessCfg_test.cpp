/*
 * Tests SleProcessCfg::init against the sample configuration, then against a table of small files
 * each written into a fresh TempRoot. The tests also cover what a second init on the same object
 * keeps and what IsProcStart prints. init prints to stdout for each process, so the tests capture
 * and discard that output around each call.
 */
#include "SleProcessCfg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "PlatformTesting.h"

using platform::testing::TempRoot;

namespace {

const char* const kCfgFile = "/data/Afc/Config/SleProcessCfg.xml";

// The buffer starts zeroed, so an interface that copies nothing reads back as the empty string.
std::string Interface(SleProcessCfg& cfg, const char* name) {
    char szClass[128] = {0};
    EXPECT_EQ(cfg.getInterface(name, szClass), 0);
    return szClass;
}

std::string Doc(const std::string& body) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SleEnv>\n" + body + "</SleEnv>\n"; }

// Each Process gets its own ProcessCfg wrapper, and the XPath in init matches Process elements
// under all of them. innerMsgDealThread is always 2.
std::string Process(const std::string& appid, const std::string& name, const std::string& ismain = "false",
                    const std::string& isStartUp = "true") {
    return "<ProcessCfg><Process appid=\"" + appid + "\" name=\"" + name + "\" ismain=\"" + ismain +
           "\" isStartUp=\"" + isStartUp + "\" innerMsgDealThread=\"2\"/></ProcessCfg>\n";
}

TEST(SleProcessCfg, SampleConfigurationNamesTheGatesImplementations) {
    TempRoot root;
    std::ifstream in(platform::testing::SourceDir() + "/config/sample/Config/SleProcessCfg.xml");
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    root.WriteFile(kCfgFile, text.str());

    SleProcessCfg cfg;
    ::testing::internal::CaptureStdout();
    int rc = cfg.init();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0);
    for (unsigned id : {1u, 2u, 49u, 120u, 153u}) EXPECT_TRUE(cfg.IsProcStart(id)) << id;
    EXPECT_FALSE(cfg.IsProcStart(16));

    const std::pair<const char*, const char*> expected[] = {
        {"CRunControl", "CRunControlAgImpl"},
        {"CBizDataGen", "CBizDataGenVev"},
        {"CSyncClockBase", "CSyncClockApp"},
        {"CParamAnalysis", "CParamAnalysisVev"},
        {"CSleDataSaveProcessor", "CSleDataSaveProcessorVev"},
        {"CTpuBiz", "CTpuBizDcrProj"},
        {"CTpuUnit1", "CTpuUnitGzImpl"},
        {"CTpuUnit2", "CTpuUnitGzImpl"},
    };
    for (const auto& e : expected) EXPECT_EQ(Interface(cfg, e.first), e.second) << e.first;
    EXPECT_STREQ(cfg.szMainProcName, "quorvane");
}

// One file per case and what reading it must give.
struct Case {
    const char* name;
    // Doc("") is not empty, so the "nothing configured" case still writes a file.
    std::string xml;  // empty: no file at all
    int initResult;
    std::function<void(SleProcessCfg&)> check;
};

TEST(SleProcessCfg, ReadingCases) {
    const std::string name127(127, 'n');
    const std::string class128 = "C" + std::string(127, 'k');
    const Case cases[] = {
        {"missing file", "", -1,
         [](SleProcessCfg& cfg) {
             // After a failed init, lookups see nothing and getInterface leaves the zeroed buffer
             // empty.
             EXPECT_FALSE(cfg.IsProcStart(49));
             EXPECT_EQ(Interface(cfg, "CTpuUnit1"), "");
         }},
        {"unreadable file", "\x01\x02\x03", -1, [](SleProcessCfg& cfg) { EXPECT_TRUE(cfg.m_ProcessCfgMap.empty()); }},
        {"isStartUp must be exactly true",
         Doc(Process("2", "a", "false", "True") + Process("49", "b", "false", "1") + Process("120", "c", "false", "TRUE") +
             Process("153", "d", "false", "true")),
         0,
         [](SleProcessCfg& cfg) {
             EXPECT_FALSE(cfg.IsProcStart(2));
             EXPECT_FALSE(cfg.IsProcStart(49));
             EXPECT_FALSE(cfg.IsProcStart(120));
             EXPECT_TRUE(cfg.IsProcStart(153));
         }},
        {"first process of an appid wins", Doc(Process("49", "first") + Process("49", "second")), 0,
         [](SleProcessCfg& cfg) {
             // The map keeps the first entry, but both names were appended to szSubProcName, since
             // appending happens before the map insert.
             ASSERT_EQ(cfg.m_ProcessCfgMap.size(), 1u);
             const ST_SLE_PROCESS_INFO& info = cfg.m_ProcessCfgMap.at(49);
             EXPECT_STREQ(info.processName, "first");
             EXPECT_EQ(info.iModuleId, 49u);
             EXPECT_EQ(info.msgThreadNum, 2);
             EXPECT_FALSE(info.bIsActive);
             EXPECT_STREQ(cfg.szSubProcName, "first;second;");
         }},
        {"ismain must be exactly true", Doc(Process("1", "core", "true") + Process("2", "comm", "TRUE") + Process("49", "oper")),
         0,
         [](SleProcessCfg& cfg) {
             EXPECT_STREQ(cfg.szMainProcName, "core");
             // "TRUE" does not make comm main, so it joins the list of other processes.
             EXPECT_STREQ(cfg.szSubProcName, "comm;oper;");
             EXPECT_TRUE(cfg.m_ProcessCfgMap.at(1).bIsMain);
             EXPECT_FALSE(cfg.m_ProcessCfgMap.at(2).bIsMain);
         }},
        {"first class of an interface wins",
         Doc("<Class interface=\"CSyncClockBase\" implement=\"CSyncClockApp\"/>\n"
             "<Class interface=\"CSyncClockBase\" implement=\"CSyncClockBase\"/>\n"),
         0, [](SleProcessCfg& cfg) { EXPECT_EQ(Interface(cfg, "CSyncClockBase"), "CSyncClockApp"); }},
        {"unconfigured and incomplete classes",
         Doc("<Class interface=\"CTpuBiz\"/>\n<Class implement=\"Orphan\"/>\n"), 0,
         [](SleProcessCfg& cfg) {
             char szClass[128] = {0};
             EXPECT_EQ(cfg.getInterface("CRunControl", szClass), 0);
             EXPECT_STREQ(szClass, "");
             // The stored class name is empty, so getInterface copies nothing; the pre-filled
             // "Default" in the next check shows the buffer is left as it was.
             EXPECT_EQ(Interface(cfg, "CTpuBiz"), "");  // no implement: callers see an empty name
             // The Class without an interface attribute is stored under the empty key.
             EXPECT_EQ(Interface(cfg, ""), "Orphan");
             char szKept[128] = "Default";
             cfg.getInterface("CTpuBiz", szKept);
             EXPECT_STREQ(szKept, "Default");
         }},
        {"long names are kept whole up to 127 characters, then cut",
         Doc(Process("2", name127) + Process("49", name127 + "overflow") + "<Class interface=\"CTpuUnit1\" implement=\"" +
             class128 + "\"/>\n"),
         0,
         [&](SleProcessCfg& cfg) {
             EXPECT_EQ(std::string(cfg.m_ProcessCfgMap.at(2).processName), name127);
             // The 135-character name fits the 256-byte attribute buffer, and CopyCut then cuts it
             // to 127 characters for processName.
             EXPECT_EQ(std::string(cfg.m_ProcessCfgMap.at(49).processName), name127);
             char szClass[128];
             memset(szClass, 'Z', sizeof(szClass));  // even a buffer that was not cleared ends terminated
             cfg.getInterface("CTpuUnit1", szClass);
             // The class name is cut to 127 characters when read into the 128-byte implement
             // buffer in init.
             EXPECT_EQ(std::string(szClass), class128.substr(0, 127));
         }},
        {"numbers", Doc("<ProcessCfg><Process appid=\"abc\" name=\"x\" isStartUp=\"true\" innerMsgDealThread=\"many\"/>"
                        "<Process appid=\"16x\" name=\"y\" isStartUp=\"true\"/></ProcessCfg>\n"
                        "<WatchDogCfg StartWatchDog=\"1\" BackupCoreType=\"3\"/>\n"
                        "<WatchDogCfg StartWatchDog=\"7\" BackupCoreType=\"7\"/>\n"),
         0,
         [](SleProcessCfg& cfg) {
             // appid "abc" reads as 0 and "16x" as 16. innerMsgDealThread "many" and a missing
             // value both leave 0.
             EXPECT_TRUE(cfg.IsProcStart(0));
             EXPECT_EQ(cfg.m_ProcessCfgMap.at(0).msgThreadNum, 0);
             EXPECT_TRUE(cfg.IsProcStart(16));
             EXPECT_EQ(cfg.m_ProcessCfgMap.at(16).msgThreadNum, 0);
             // Only the first WatchDogCfg is read, giving 1 and 3; the second element's 7s are
             // ignored.
             EXPECT_EQ(cfg.m_iIsWatchdog, 1u);
             EXPECT_EQ(cfg.m_ibackupCoretype, 3u);
         }},
        {"nothing configured", Doc(""), 0,
         [](SleProcessCfg& cfg) {
             EXPECT_TRUE(cfg.m_ProcessCfgMap.empty());
             EXPECT_TRUE(cfg.m_InterfaceMap.empty());
             // With no WatchDogCfg element, the constructor's zeros remain.
             EXPECT_EQ(cfg.m_iIsWatchdog, 0u);
             EXPECT_EQ(cfg.m_ibackupCoretype, 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh root and a fresh SleProcessCfg, so no state carries over between
        // cases.
        TempRoot root;
        if (!c.xml.empty()) root.WriteFile(kCfgFile, c.xml);
        SleProcessCfg cfg;
        ::testing::internal::CaptureStdout();
        int rc = cfg.init();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, c.initResult);
        c.check(cfg);
    }
}

TEST(SleProcessCfg, SecondReadChangesNothing) {
    TempRoot root;
    root.WriteFile(kCfgFile, Doc(Process("1", "core", "true") + Process("2", "comm") + Process("49", "oper") +
                                 "<Class interface=\"CTpuUnit1\" implement=\"CTpuUnitGzImpl\"/>\n"));
    SleProcessCfg cfg;
    ::testing::internal::CaptureStdout();
    int first = cfg.init();
    // The file changes under it: keys already read stay as they were.
    root.WriteFile(kCfgFile, Doc(Process("2", "other") + "<Class interface=\"CTpuUnit1\" implement=\"CTpuUnitVur\"/>\n"));
    int second = cfg.init();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(first, 0);
    ASSERT_EQ(second, 0);
    // emplace keeps the entry from the first read, so appid 2 keeps the name comm even though the
    // new file calls it other.
    EXPECT_STREQ(cfg.m_ProcessCfgMap.at(2).processName, "comm");
    EXPECT_EQ(cfg.m_ProcessCfgMap.size(), 3u);
    EXPECT_EQ(Interface(cfg, "CTpuUnit1"), "CTpuUnitGzImpl");
    EXPECT_STREQ(cfg.szSubProcName, "other;");  // the list of names starts again on every read
    // The second file has no main process, and szMainProcName is not cleared, so the earlier name
    // stays.
    EXPECT_STREQ(cfg.szMainProcName, "core");
}

TEST(SleProcessCfg, IsProcStartSaysWhatItFound) {
    TempRoot root;
    root.WriteFile(kCfgFile, Doc(Process("49", "oper")));
    SleProcessCfg cfg;
    ::testing::internal::CaptureStdout();
    int rc = cfg.init();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(cfg.IsProcStart(49));
    EXPECT_FALSE(cfg.IsProcStart(50));
    std::string out = ::testing::internal::GetCapturedStdout();
    // The printed line includes the id in brackets followed by whether it was found.
    EXPECT_NE(out.find("[49] is found"), std::string::npos) << out;
    EXPECT_NE(out.find("[50] is not found"), std::string::npos) << out;
}

}  // namespace
