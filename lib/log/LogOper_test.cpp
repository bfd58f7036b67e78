/*
 * Exercises CLogOper against real files under a temporary root. Each test gets a fresh fixture
 * with its own category and log path. It binds either through SetConfigureFile's fallback (no ini
 * exists, so a rolling file is made) or through an ini the test writes, then reads the file back
 * line by line.
 */
#include "LogOper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "PlatformTesting.h"

#include <log4cpp/Category.hh>

// Category::exists looks a name up without creating it, so a test can show that a failed
// InitLogInstance left no category behind.
static bool log4cpp_exists_for_test(const char* name) { return log4cpp::Category::exists(name) != nullptr; }

namespace fs = std::filesystem;
using platform::testing::ReadWholeFile;
using platform::testing::TempRoot;

namespace {

// A trailing newline yields no empty last element, so six written lines give size 6.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Each test uses its own category name: log4cpp categories live for the whole process.
std::string Unique(const char* base) {
    // The counter runs across all tests of the process ("cat1", "cat2", ...), so no test meets a
    // category bound by an earlier one.
    static int n = 0;
    return std::string(base) + std::to_string(++n);
}

struct LogFixture : ::testing::Test {
    TempRoot root;
    std::string ini = root.Afc("Config/SLELog.ini");  // absent unless a test writes it
    std::string category = Unique("cat");
    std::string file = root.Afc("Log/" + category + ".log");
    CLogOper log;
    void Bind() { ASSERT_TRUE(log.SetConfigureFile(ini.c_str(), category.c_str(), file.c_str(), 10485760, 10, "DEBUG")); }
};

}  // namespace

TEST_F(LogFixture, LineLayoutAndTheThreeForms) {
    ::testing::internal::CaptureStdout();
    Bind();
    std::string out = ::testing::internal::GetCapturedStdout();
    // With no ini the binding falls back to a rolling file and says so on stdout; rfind(..., 0) ==
    // 0 checks that the output starts with the text.
    EXPECT_EQ(out.rfind("Configure Problem ", 0), 0u) << out;

    log.LogDebug(0, 0, "[%s][%d]x", "a.cpp", 5);
    log.LogInfo(12345, 7, "n");
    log.LogWarn(-5, 0, "neg");
    log.LogError("E1", "S2", "t");
    log.LogFatal("plain %d", 3);
    log.LogDebug(0, 0, "%s", "100%s and %d stay");

    auto lines = Lines(ReadWholeFile(file));
    ASSERT_EQ(lines.size(), 6u);
    // A line is "$", the level right-aligned in five characters, a millisecond timestamp, "@",
    // then the message; group 2 holds the message with the logger's own prefix.
    const std::regex layout(R"(^\$(DEBUG| INFO| WARN|ERROR|FATAL) \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}@(.*)$)");
    // Numeric codes are zero-padded to eight and four digits, the sign counting inside the eight
    // (-5 gives "-0000005"). Text codes are joined with '@' as given, and the plain form adds no
    // prefix.
    const char* expected[] = {"00000000@0000@[a.cpp][5]x", "00012345@0007@n", "-0000005@0000@neg",
                              "E1@S2@t",                   "plain 3",         "00000000@0000@100%s and %d stay"};
    const char* levels[] = {"DEBUG", " INFO", " WARN", "ERROR", "FATAL", "DEBUG"};
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, layout)) << lines[i];
        EXPECT_EQ(m[1], levels[i]);
        EXPECT_EQ(m[2], expected[i]);
    }
}

// Only IsBound is asserted; the calls before it show that every form, on both classes, returns
// quietly without a category.
TEST_F(LogFixture, UnboundLoggerWritesNothing) {
    CLogOper unbound;
    unbound.LogDebug(0, 0, "nothing");
    unbound.LogError("a", "b", "c");
    CLogOper2 unbound2;
    unbound2.LogDebug("x");
    EXPECT_FALSE(unbound.IsBound());
}

TEST_F(LogFixture, SecondStartAppendsToTheSameFile) {
    Bind();
    log.LogInfo(0, 0, "first");
    CLogOper again;
    ::testing::internal::CaptureStdout();
    // A second logger on the same category and file appends rather than truncating.
    again.SetConfigureFile(ini.c_str(), category.c_str(), file.c_str(), 10485760, 10, "DEBUG");
    ::testing::internal::GetCapturedStdout();
    again.LogInfo(0, 0, "second");
    std::string text = ReadWholeFile(file);
    EXPECT_NE(text.find("first"), std::string::npos);
    EXPECT_NE(text.find("second"), std::string::npos);
}

TEST_F(LogFixture, LongMessageIsWrittenWhole) {
    Bind();
    std::string big(200000, 'q');
    big[100] = '%';  // inside an argument: stays literal
    log.LogDebug(0, 0, "%s", big.c_str());
    auto lines = Lines(ReadWholeFile(file));
    ASSERT_EQ(lines.size(), 1u);
    // The 14-character prefix plus 200000 characters is under MAX_MESSAGE, so nothing is cut.
    EXPECT_NE(lines[0].find("00000000@0000@" + big), std::string::npos);

    // The longest message kept is 204799 characters: prefix and text.
    std::string huge(CLogOper::MAX_MESSAGE + 50, 'z');
    log.LogDebug("%s", huge.c_str());
    lines = Lines(ReadWholeFile(file));
    ASSERT_EQ(lines.size(), 2u);
    auto at = lines[1].find('@');
    // The plain form has no prefix and the text has no '@', so everything after the first '@' is
    // the message: 204849 characters in, 204799 kept.
    EXPECT_EQ(lines[1].size() - at - 1, static_cast<size_t>(CLogOper::MAX_MESSAGE));
}

TEST_F(LogFixture, RollsOverAtTheGivenSizeKeepingTheBackups) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(log.SetConfigureFile(ini.c_str(), category.c_str(), file.c_str(), 1000, 2, "DEBUG"));
    ::testing::internal::GetCapturedStdout();
    // A line is about 86 bytes (31 of layout, 54 of message, a newline), so 100 lines overflow
    // 1000 bytes many times; only two backups may remain, and the live file stays within one line
    // of the limit.
    for (int i = 0; i < 100; ++i) log.LogDebug(0, 0, "line %03d of some length to fill the file", i);
    EXPECT_TRUE(fs::exists(file + ".1"));
    EXPECT_TRUE(fs::exists(file + ".2"));
    EXPECT_FALSE(fs::exists(file + ".3"));
    EXPECT_LE(fs::file_size(file), 1100u);
}

TEST_F(LogFixture, ConfiguredCategoryIsBoundAndInitLogInstance) {
    std::string confFile = root.Afc("Log/configured.log");
    std::string name = Unique("Glb");
    // The category is set to INFO with a bare "%m%n" pattern, so the file holds exactly the
    // logger's messages and nothing below INFO.
    root.WriteFile("/data/Afc/Config/SLELog.ini",
                   "log4cpp.rootCategory=ERROR\n"
                   "log4cpp.category." + name + "=INFO, A\n"
                   "log4cpp.appender.A=org.apache.log4cpp.FileAppender\n"
                   "log4cpp.appender.A.fileName=" + confFile + "\n"
                   "log4cpp.appender.A.layout=org.apache.log4cpp.PatternLayout\n"
                   "log4cpp.appender.A.layout.ConversionPattern=%m%n\n");

    CLogOper init;
    EXPECT_EQ(init.InitLogInstance(ini.c_str(), name.c_str()), 1);
    init.LogDebug(0, 0, "below priority");
    init.LogInfo(0, 0, "kept");
    EXPECT_EQ(ReadWholeFile(confFile), "00000000@0000@kept\n");

    // Bound already: 1 without reading anything (even from a missing file).
    EXPECT_EQ(init.InitLogInstance("/nonexistent.ini", "other"), 1);

    // A category the file does not define: 0, unbound, no category created.
    CLogOper absent;
    std::string missing = Unique("NotThere");
    EXPECT_EQ(absent.InitLogInstance(ini.c_str(), missing.c_str()), 0);
    EXPECT_FALSE(absent.IsBound());
    EXPECT_EQ(log4cpp_exists_for_test(missing.c_str()), false);

    // SetConfigureFile with the configured name binds it and ignores size, backups and priority.
    CLogOper set;
    // Size 10 and one backup would roll at once if used. The configured appender is bound instead,
    // DEBUG is still dropped, and the fallback file is never made.
    EXPECT_TRUE(set.SetConfigureFile(ini.c_str(), name.c_str(), file.c_str(), 10, 1, "DEBUG"));
    set.LogDebug(0, 0, "still below");
    set.LogWarn(0, 0, "w");
    EXPECT_EQ(ReadWholeFile(confFile), "00000000@0000@kept\n00000000@0000@w\n");
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(LogFixture, MissingIniGivesConfigureProblemAndInitLogInstanceZero) {
    CLogOper l;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(l.InitLogInstance(ini.c_str(), category.c_str()), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Configure Problem ", 0), 0u);
    EXPECT_FALSE(l.IsBound());
}

TEST_F(LogFixture, UnknownPriorityStillBinds) {
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(log.SetConfigureFile(ini.c_str(), category.c_str(), file.c_str(), 10485760, 10, "LOUD"));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Unknown Priority \" LOUD\"\n"), std::string::npos) << out;
    EXPECT_TRUE(log.IsBound());
}
