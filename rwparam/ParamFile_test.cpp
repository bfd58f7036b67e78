/*
 * Checks which file name GetParamFileName chooses, that it chooses none when the folder cannot be
 * listed whole, and what it prints and logs. It then checks the line rules of CParamRecordReader
 * through two tables with different thresholds, the 256 results for missing or unreadable files,
 * and the CParamLine field accessors on one short line. Each case builds its files in its own
 * CParamFolder.
 */
#include "ParamFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ParamTables.h"
#include "Platform.h"
#include "ParamTesting.h"
#include "ThreadLog.h"

namespace {

// Written in upper-case hex, this id gives the head "PRM.0204." that a name must start with to be
// chosen.
const unsigned char ID_0204[2] = {0x02, 0x04};

// ---- which file is taken ----------------------------------------------------------------------

struct FileChoiceCase {
    const char* what;
    std::vector<std::string> files;
    const char* chosen;  // nullptr: none
};

TEST(GetParamFileName, TakesTheGreatestVersionAndSuffixOfExactNames) {
    // Only 20-character names with the head "PRM.0204." count, and the greatest tail wins in any
    // listing order. "PRM.02040.0000010.01" is 20 characters, but its ninth character is '0'
    // instead of '.'. In the last case, the 21-character and lower-case names would win on version
    // but are skipped, which leaves version 2.
    const FileChoiceCase cases[] = {
        {"newer version", {"PRM.0204.00000009.01", "PRM.0204.00000010.01"}, "PRM.0204.00000010.01"},
        {"newer version listed first",
         {"PRM.0204.00000010.01", "PRM.0204.00000009.01"},
         "PRM.0204.00000010.01"},
        {"same version, greater suffix",
         {"PRM.0204.00000010.01", "PRM.0204.00000010.02"},
         "PRM.0204.00000010.02"},
        {"the all-zero version", {"PRM.0204.00000000.00"}, "PRM.0204.00000000.00"},
        {"lower case", {"prm.0204.00000010.01"}, nullptr},
        {"lower-case id digits", {"PRM.020a.00000010.01"}, nullptr},
        {"19 characters", {"PRM.0204.0000010.01"}, nullptr},
        {"21 characters", {"PRM.0204.00000010.012"}, nullptr},
        {"another id", {"PRM.0201.00000010.01", "PRM.02040.0000010.01"}, nullptr},
        {"empty folder", {}, nullptr},
        {"exact among inexact",
         {"PRM.0204.00000099.011", "PRM.0204.00000002.01", "prm.0204.00000050.01"},
         "PRM.0204.00000002.01"},
    };
    for (const FileChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        CParamFolder folder;
        for (const std::string& name : c.files) folder.Write(name, "x");
        char szName[21];
        // Because of the '?' filling, a match passes only if the copied name brought its own
        // terminator.
        memset(szName, '?', sizeof(szName));
        const char r = GetParamFileName(ID_0204, szName);
        if (c.chosen == nullptr) {
            EXPECT_EQ(r, 0);
        } else {
            EXPECT_EQ(r, 1);
            EXPECT_STREQ(szName, c.chosen);
        }
    }
}

// A folder that cannot be opened, or whose listing ends on an error (perhaps before the newest version
// was given), chooses no file: an older version is never taken for the newest.
TEST(GetParamFileName, AFolderNotListedWholeChoosesNone) {
    // The fault callback captures nothing, so the case it looks for is kept in static variables
    // that are set before each call.
    static const char* s_pszStep;
    static std::string s_strAt;  // the folder, or the name the listing ends before
    const struct {
        const char* step;
        const char* at;  // nullptr: the folder
        int err;
    } cases[] = {
        {"opendir", nullptr, EACCES},
        {"readdir", "PRM.0204.00000010.01", EIO},
        {"readdir", "PRM.0204.00000009.01", EIO},
    };
    // One case fails to open the folder. The other two end the listing with EIO, one before each
    // of the two names. In whichever order the folder lists them, one of the cases ends before
    // version 10 has been seen, and the other ends after it; both must still give 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + (c.at ? c.at : ""));
        CParamFolder folder;
        folder.Write("PRM.0204.00000009.01", "x");
        folder.Write("PRM.0204.00000010.01", "x");
        const std::string strDir = GetParamDirectory();
        s_pszStep = c.step;
        s_strAt = c.at ? strDir + "/" + c.at : strDir;
        static int s_iErr;
        s_iErr = c.err;
        // The hook returns the case's errno for the matching step and path, and 0 for everything
        // else.
        platform::SetFileStepFault([](const char* step, const std::string& p) {
            return strcmp(step, s_pszStep) == 0 && p == s_strAt ? s_iErr : 0;
        });
        char szName[21] = "unchanged";
        ::testing::internal::CaptureStdout();
        const char r = GetParamFileName(ID_0204, szName);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The hook is removed before the checks, so the call further down lists the folder
        // normally.
        platform::SetFileStepFault(nullptr);
        EXPECT_EQ(r, 0);
        EXPECT_STREQ(szName, "unchanged");
        // A listing that breaks off prints the same "open dir" message as a folder that will not
        // open.
        EXPECT_NE(out.find("\r\n open dir(" + strDir + ") failed!\r\n"), std::string::npos) << out;
        // Without the fault the same folder gives version 10, so the earlier 0 came from the fault
        // alone.
        EXPECT_EQ(GetParamFileName(ID_0204, szName), 1);  // listed whole again
        EXPECT_STREQ(szName, "PRM.0204.00000010.01");
    }
}

TEST(GetParamFileName, NoFolderGivesNoneAndSaysSo) {
    // A new data root with no parameter folder, so the listing fails.
    platform::testing::TempRoot root;
    char szName[21];
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(GetParamFileName(ID_0204, szName), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\r\n open dir(" + root.Afc("tpu/parameter") + ") failed!\r\n"), std::string::npos)
        << out;
}

// The choice is logged at level 1 and the failures at level 4, and the test expects both an INFO
// entry and a FATAL entry. The numbers 74, 82 and 40 in the expected text are the literals that
// GetParamFileName passes to the log.
TEST(GetParamFileName, LogsTheChoiceTheMissingFileAndTheMissingFolder) {
    platform::testing::TempRoot logRoot;
    CLogOper log;
    const std::string logFile = logRoot.Afc("Log/rwparam_file.log");
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(log.SetConfigureFile(logRoot.Afc("Config/SLELog.ini").c_str(), "rwparam_file",
                                     logFile.c_str(), 10485760, 10, "DEBUG"));
    g_ThreadLogTpu.Init(&log);
    char szName[21];
    {
        CParamFolder folder;
        folder.Write("PRM.0204.00000003.01", "x");
        EXPECT_EQ(GetParamFileName(ID_0204, szName), 1);
        // Id 0601 has no file in the folder, which produces the "not Found" entry.
        const unsigned char abMissing[2] = {0x06, 0x01};
        EXPECT_EQ(GetParamFileName(abMissing, szName), 0);
    }
    EXPECT_EQ(GetParamFileName(ID_0204, szName), 0);  // the log's root has no parameter folder
    ::testing::internal::GetCapturedStdout();
    // The log is detached before its file is read back.
    g_ThreadLogTpu.Init(nullptr);

    const std::string text = platform::testing::ReadWholeFile(logFile);
    EXPECT_NE(text.find(" INFO "), std::string::npos);
    EXPECT_NE(
        text.find("@00000000@0000@[GzBizParameter] [GetParamFileName][74] GZ TPU Parameter [0204] File - "
                  "[PRM.0204.00000003.01].\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("$FATAL "), std::string::npos);
    EXPECT_NE(text.find("[GzBizParameter] [GetParamFileName][82] GZ TPU Parameter [0601] File not Found.\n"),
              std::string::npos)
        << text;
    // errno 2 with its strerror text is what the missing folder reports.
    EXPECT_NE(text.find("[GzBizParameter] [GetParamFileName][40] open dir (" + logRoot.Afc("tpu/parameter") +
                        ") failed!, errno=[2][No such file or directory].\n"),
              std::string::npos)
        << text;
}

// ---- how lines are read -----------------------------------------------------------------------

struct LineCase {
    const char* what;
    const char* id;       // 0201 (threshold 31) or 0204 (threshold 12)
    std::string content;  // the whole file
    int result;
    DWORD rows;
};

// 32 characters, one more than the 0201 threshold of 31, so these are record lines.
const std::string R0201 = "0201:0312000000000000000000000000";  // 32 characters
const std::string R0201B = "0201:0415000000000000000000000000";

TEST(ParamLineRules, KindsOfLines) {
    // "CRC:12345678\r\n" is 14 characters, at most 31 for 0201 and so a check line there, but
    // above 12 for 0204 and so a record line without the prefix, giving 257. With a lone LF it is
    // 13, still above 12. An empty "\r\n" line is 2 characters with '\r' first, so it is illegal.
    // The row counts show that rows read before the bad line are kept.
    const LineCase cases[] = {
        {"records and the check line", "0201", R0201 + "\r\n" + R0201B + "\r\nCRC:12345678", 0, 2},
        {"no check line at all", "0201", R0201 + "\r\n", 0, 1},
        {"check line with a line end", "0201", R0201 + "\r\nCRC:12345678\r\n", 0, 1},
        {"check line with a line end in 0204 is a record line without the prefix", "0204",
         "0204:03120415\r\nCRC:12345678\r\n", 257, 1},
        {"check line without a line end in 0204", "0204", "0204:03120415\r\nCRC:12345678", 0, 1},
        {"check line with a lone LF in 0204 (13 characters)", "0204", "0204:03120415\r\nCRC:12345678\n", 257,
         1},
        {"record line of 13 characters in 0204", "0204", "0204:04150312\r\n0204:03120415", 0, 2},
        {"check line before records", "0201", "CRC:12345678\r\n" + R0201 + "\r\n", 0, 1},
        {"empty line", "0201", R0201 + "\r\n\r\n" + R0201B + "\r\n", 257, 1},
        {"empty line alone", "0201", "\r\n", 257, 0},
        {"short line starting with NUL", "0201",
         R0201 + "\r\n" + std::string("\0abc\r\n", 6) + R0201B + "\r\n", 0, 2},
        {"long line starting with NUL", "0201",
         R0201 + "\r\n" + std::string(1, '\0') + std::string(40, 'x') + "\r\n" + R0201B + "\r\n", 0, 2},
        {"short line of text", "0201", R0201 + "\r\nAB\r\n", 257, 1},
        {"middle-length line that is no check line", "0201", R0201 + "\r\nCRX:123456789012\r\n", 257, 1},
        {"record line without the prefix", "0201",
         R0201 + "\r\n0202:0415000000000000000000000000\r\n" + R0201B, 257, 1},
        {"prefix in lower case", "0201", R0201 + "\r\n0201;0415000000000000000000000000\r\n", 257, 1},
        // One read takes 1023 characters: the rest of a longer line is read as a line of its own.
        {"line of 1100 characters", "0201",
         R0201 + "\r\n" + R0201B + std::string(1100 - R0201B.size(), '0') + "\r\n", 257, 2},
        {"line of 1023 characters", "0201", R0201 + std::string(1021 - R0201.size(), '0') + "\r\n" + R0201B,
         0, 2},
    };
    // In the 1100-character case, the first read takes 1023 characters, which form a prefixed
    // record. The remaining 77 characters plus "\r\n" are 79, above 31 but without the prefix. In
    // the 1023-character case, 1021 characters plus "\r\n" fill exactly one read.
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        CParamFolder folder;
        folder.WriteFile(c.id, c.content);
        // Each table's Init loads the file written for its own id.
        if (std::string(c.id) == "0201") {
            auto table = std::make_unique<CStationTable0201>();
            EXPECT_EQ(table->Init(), c.result);
            EXPECT_EQ(table->m_StationTable0201Count, c.rows);
        } else {
            auto table = std::make_unique<CCrosslineStationTable0204>();
            EXPECT_EQ(table->Init(), c.result);
            EXPECT_EQ(table->m_CrosslineStationTable0204Count, c.rows);
        }
    }
}

TEST(ParamLineRules, MissingOrUnreadableFile) {
    auto table = std::make_unique<CStationTable0201>();
    {
        platform::testing::TempRoot noFolder;
        // Three ways to get 256: no folder, a folder with no file of the id, and a file that
        // cannot be read.
        EXPECT_EQ(table->Init(), 256);
    }
    {
        CParamFolder folder;
        EXPECT_EQ(table->Init(), 256);
    }
    {
        // A folder of the file's name opens but cannot be read: not a table without rows.
        CParamFolder folder;
        // The directory is chosen by its name like a file, but reading it fails. ferror is set, so
        // ParamReadEnd gives 256 instead of the result of an empty file.
        ASSERT_EQ(platform::MakeDirs(folder.Dir() + "/PRM.0201.00000001.01"), 0);
        EXPECT_EQ(table->Init(), 256);
    }
}

TEST(ParamLine, FieldsPastTheTextAreZero) {
    CParamFolder folder;
    // "0302:03A 12\r\n" is 13 characters, 11 of them text, so positions 11 and up lie past the
    // text.
    folder.Write("line", "0302:03A 12\r\n");
    FILE* fp = fopen((folder.Dir() + "/line").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    CParamLine line;
    ASSERT_TRUE(line.Read(fp, PARAM_LINE_MAX));
    fclose(fp);
    EXPECT_EQ(line.Length(), 13u);
    EXPECT_EQ(line.Decimal(5, 6), 312u);  // "03A 12": digits taken, others skipped
    EXPECT_EQ(line.BcdText(5, 6), 0x312u);
    EXPECT_EQ(line.LeadingDecimal(5, 4), 3u);  // up to the first other character
    EXPECT_EQ(line.DigitNibbles(5), 0x0400);   // 0, 3, 'A' - '0' = 17, ' ' - '0' = -16 as nibbles
    EXPECT_EQ(line.DigitNibbles(9), 0x1200);   // "12" and two characters past the text
    EXPECT_EQ(line.DigitNibbles(11), 0);       // the line end is not text
    // Position 10 holds '2', and position 11 is the '\r', which lies past the text and gives 0.
    EXPECT_EQ(line.Digit(10), 2);
    EXPECT_EQ(line.Digit(11), 0);
    EXPECT_EQ(line.Char(11), 0);
    EXPECT_EQ(line.Decimal(11, 4), 0u);
    char sz[6];
    memset(sz, '?', sizeof(sz));
    // Positions 8 to 10 are " 12". The other three of the six lie past the text and come out as
    // zero bytes, with no terminator added.
    line.Characters(8, 6, sz);
    EXPECT_EQ(std::string(sz, 6), std::string(" 12\0\0\0", 6));
}

}  // namespace
