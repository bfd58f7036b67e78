/*
 * Drives CThreadLog against a real CLogOper that writes to a temporary file. It checks the level
 * each PrintLog level maps to, the standard output line, and truncation.
 */
#include "ThreadLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PlatformTesting.h"

namespace {

// Splits text at newline characters; a final line without a newline is still kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(ThreadLog, WritesAtTheLevelThenTheStandardOutputLine) {
    platform::testing::TempRoot root;
    CLogOper log;
    const std::string file = root.Afc("Log/rwparam_threadlog.log");
    ::testing::internal::CaptureStdout();
    // Anything SetConfigureFile prints is captured and thrown away, so the second capture holds
    // only PrintLog's lines.
    ASSERT_TRUE(log.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "rwparam_threadlog", file.c_str(),
                                     10485760, 10, "DEBUG"));
    ::testing::internal::GetCapturedStdout();

    CThreadLog adapter;
    EXPECT_EQ(adapter.Init(&log), TRUE);
    ::testing::internal::CaptureStdout();
    adapter.PrintLog(1, "[%s][%d] one %s", "f", 7, "100%");
    adapter.PrintLog(2, "two");
    adapter.PrintLog(3, "three");
    adapter.PrintLog(4, "four");
    adapter.PrintLog(0, "zero");
    adapter.PrintLog(9, "nine");
    const std::string out = ::testing::internal::GetCapturedStdout();

    // Every call prints the same line because the bound logger pointer never changes, so six
    // copies are expected.
    char szLine[64];
    snprintf(szLine, sizeof(szLine), "[PrintLog][84] PrintLog End m_pLog = [%p].\n",
             static_cast<void*>(&log));
    std::string expectedOut;
    for (int i = 0; i < 6; ++i) expectedOut += szLine;
    EXPECT_EQ(out, expectedOut);

    const std::vector<std::string> lines = Lines(platform::testing::ReadWholeFile(file));
    // Levels 0 and 9 both fall to the default branch and log as DEBUG. Each file line starts with
    // '$' and a five-character level.
    const char* levels[] = {" INFO", " WARN", "ERROR", "FATAL", "DEBUG", "DEBUG"};
    const char* texts[] = {"[f][7] one 100%", "two", "three", "four", "zero", "nine"};
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].substr(0, 6), std::string("$") + levels[i]) << lines[i];
        const std::string tail = std::string("@00000000@0000@[GzBizParameter] ") + texts[i];
        EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail) << lines[i];
    }
}

TEST(ThreadLog, LongMessagesAreCutAndAnUnboundAdapterOnlyPrints) {
    platform::testing::TempRoot root;
    CLogOper log;
    const std::string file = root.Afc("Log/rwparam_threadlog_long.log");
    ::testing::internal::CaptureStdout();
    // This capture spans SetConfigureFile too, so the check below searches the output instead of
    // comparing it whole.
    ASSERT_TRUE(log.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "rwparam_threadlog_long",
                                     file.c_str(), 10485760, 10, "DEBUG"));
    auto adapter = std::make_unique<CThreadLog>();
    // While unbound, only the standard output line with a null pointer appears, and nothing
    // reaches the log file, which ends up holding one line.
    adapter->PrintLog(1, "before binding");
    adapter->Init(&log);
    const std::string longText(20000, 'x');
    adapter->PrintLog(1, "%s", longText.c_str());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[PrintLog][84] PrintLog End m_pLog = [(nil)].\n"), std::string::npos) << out;

    const std::vector<std::string> lines = Lines(platform::testing::ReadWholeFile(file));
    ASSERT_EQ(lines.size(), 1u);
    // The 20000 characters are cut to 14999: the buffer size less its terminating NUL.
    const std::string kept(CThreadLog::LOG_BUFFER_SIZE - 1, 'x');
    EXPECT_EQ(lines[0].substr(lines[0].find("[GzBizParameter] ")), "[GzBizParameter] " + kept);
}

}  // namespace
