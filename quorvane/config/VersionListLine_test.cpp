/*
 * Tests the version-list line parser with tables. One table holds lines that must parse as an
 * entry, with every field value expected. Another holds lines that must give a comment or one
 * particular refusal code. Further tests cover the length limit and the target-folder check on its
 * own. Failures print result codes as names through Name, and each entry row is labelled with
 * SCOPED_TRACE, so a failing row shows which line and which code went wrong.
 */
#include "VersionListLine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Turns a result code into its short name, so a failed comparison reads as "BAD_NAME" against
// "ENTRY" rather than two bare integers; a value outside the listed cases gives "?".
const char* Name(VERSION_LINE_RESULT r) {
    switch (r) {
        case VERSION_LINE_ENTRY:
            return "ENTRY";
        case VERSION_LINE_COMMENT:
            return "COMMENT";
        case VERSION_LINE_TOO_LONG:
            return "TOO_LONG";
        case VERSION_LINE_NO_TYPE:
            return "NO_TYPE";
        case VERSION_LINE_NO_VERSION:
            return "NO_VERSION";
        case VERSION_LINE_NO_NAME:
            return "NO_NAME";
        case VERSION_LINE_BAD_TYPE:
            return "BAD_TYPE";
        case VERSION_LINE_BAD_VERSION:
            return "BAD_VERSION";
        case VERSION_LINE_BAD_NAME:
            return "BAD_NAME";
    }
    return "?";
}

}  // namespace

// The rows show how the tail of a line decides the target state and both zip flags. A target
// followed by its comma is FOUND. An empty target, a one-character target or a target without its
// comma falls back to the default and is MISSING. A flag field counts as found only with its
// closing comma ("true" alone leaves both flags false), and only lower-case "true" sets zipped. A
// target outside the folder is REFUSED but keeps its text.
TEST(VersionListLine, EntriesWithDefaults) {
    const std::string kDefault = VERSION_DEFAULT_TARGET_DIR;
    const struct {
        const char* name;
        std::string line;
        std::string type, version, file;
        VERSION_TARGET_STATE target;
        std::string dir;
        bool zipFound, zipped;
    } cases[] = {
        {"whole line", "0301,20240501.01,PRM.0301,/data/Afc/tpu/parameter,true,\n", "0301", "20240501.01",
         "PRM.0301", VERSION_TARGET_FOUND, "/data/Afc/tpu/parameter", true, true},
        {"CR LF line end", "0301,20240501.01,PRM.0301,/data/Afc/tpu/,false,\r\n", "0301", "20240501.01",
         "PRM.0301", VERSION_TARGET_FOUND, "/data/Afc/tpu/", true, false},
        {"no line end", "0301,20240501.01,PRM.0301,/data/Afc/tpu/,true,", "0301", "20240501.01", "PRM.0301",
         VERSION_TARGET_FOUND, "/data/Afc/tpu/", true, true},
        {"empty target", "0302,20240501.02,PRM.0302,,false,\n", "0302", "20240501.02", "PRM.0302",
         VERSION_TARGET_MISSING, kDefault, true, false},
        {"one-character target", "0302,20240501.02,PRM.0302,/,false,\n", "0302", "20240501.02", "PRM.0302",
         VERSION_TARGET_MISSING, kDefault, true, false},
        {"true without the final comma", "0303,20240501.03,PRM.0303,/data/Afc/x,true\n", "0303",
         "20240501.03", "PRM.0303", VERSION_TARGET_FOUND, "/data/Afc/x", false, false},
        {"only three fields", "0303,20240501.03,PRM.0303,\n", "0303", "20240501.03", "PRM.0303",
         VERSION_TARGET_MISSING, kDefault, false, false},
        {"target without its comma", "0303,20240501.03,PRM.0303,/data/Afc/x\n", "0303", "20240501.03",
         "PRM.0303", VERSION_TARGET_MISSING, kDefault, false, false},
        {"TRUE is not true", "0303,20240501.03,PRM.0303,/data/Afc/x,TRUE,\n", "0303", "20240501.03",
         "PRM.0303", VERSION_TARGET_FOUND, "/data/Afc/x", true, false},
        {"version without a full stop passes", "0304,2024050101,PRM.0304,/data/Afc/x,false,", "0304",
         "2024050101", "PRM.0304", VERSION_TARGET_FOUND, "/data/Afc/x", true, false},
        {"two-letter type, short parts", "AB,1.2,f.bin,/data/Afc/x,no,", "AB", "1.2", "f.bin",
         VERSION_TARGET_FOUND, "/data/Afc/x", true, false},
        {"target above the folder", "0301,20240501.01,PRM.0301,/data/Afc/../../etc,false,", "0301",
         "20240501.01", "PRM.0301", VERSION_TARGET_REFUSED, "/data/Afc/../../etc", true, false},
        {"target outside", "0301,20240501.01,PRM.0301,/etc,false,", "0301", "20240501.01", "PRM.0301",
         VERSION_TARGET_REFUSED, "/etc", true, false},

    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ST_VERSION_LINE st;
        // ASSERT rather than EXPECT: the first row that is not an entry ends the whole test,
        // before the field checks below compare whatever st then holds.
        ASSERT_STREQ(Name(ParseVersionListLine(c.line.data(), c.line.size(), st)), Name(VERSION_LINE_ENTRY));
        EXPECT_EQ(st.strType, c.type);
        EXPECT_EQ(st.strVersion, c.version);
        EXPECT_EQ(st.strName, c.file);
        EXPECT_EQ(st.eTarget, c.target);
        EXPECT_EQ(st.strTargetDir, c.dir);
        EXPECT_EQ(st.bZipFound, c.zipFound);
        EXPECT_EQ(st.bZipped, c.zipped);
    }
}

// Only the result code is checked. A field that is empty, too short or lacks its closing comma
// gives a NO_ code; a field that is present but malformed gives a BAD_ code. The rows fix the
// limits: a type of five characters, a version date part of nine, a number part of three, a second
// full stop, and a name of 256 characters are all refused.
TEST(VersionListLine, CommentsMissingAndRefusedFields) {
    const struct {
        const char* name;
        std::string line;
        VERSION_LINE_RESULT result;
    } cases[] = {
        {"comment", "#fileType,fileVersion,fileName,targetDir,isZipped,\n", VERSION_LINE_COMMENT},
        {"empty line", "\n", VERSION_LINE_NO_TYPE},
        {"one-character type", "3,20240501.01,PRM.3,/data/Afc/x,false,\n", VERSION_LINE_NO_TYPE},
        {"no comma at all", "0301 20240501.01 PRM.0301\n", VERSION_LINE_NO_TYPE},
        {"version missing", "0301,,PRM.0301,/data/Afc/x,false,\n", VERSION_LINE_NO_VERSION},
        {"version without its comma", "0301,20240501.01\n", VERSION_LINE_NO_VERSION},
        {"name of one character", "0301,20240501.01,P,/data/Afc/x,false,\n", VERSION_LINE_NO_NAME},
        {"name without its comma", "0301,20240501.01,PRM.0301\n", VERSION_LINE_NO_NAME},
        {"type of five", "03011,20240501.01,PRM.0301,,,\n", VERSION_LINE_BAD_TYPE},
        {"type with a blank", "03 1,20240501.01,PRM.0301,,,\n", VERSION_LINE_BAD_TYPE},
        {"date part of nine", "0301,202405011.01,PRM.0301,,,\n", VERSION_LINE_BAD_VERSION},
        {"number part of three", "0301,20240501.001,PRM.0301,,,\n", VERSION_LINE_BAD_VERSION},
        {"second full stop", "0301,20240501.0.1,PRM.0301,,,\n", VERSION_LINE_BAD_VERSION},
        {"no full stop, not letters or digits", "0301,2024-0501,PRM.0301,,,\n", VERSION_LINE_BAD_VERSION},
        {"quote in the version", "0301,2024'.01,PRM.0301,,,\n", VERSION_LINE_BAD_VERSION},
        {"name climbing out", "0301,20240501.01,../../x,/data/Afc/x,false,\n", VERSION_LINE_BAD_NAME},
        {"name with a command", "0301,20240501.01,a;touch x,/data/Afc/x,false,\n", VERSION_LINE_BAD_NAME},
        {"name of two dots", "0301,20240501.01,..,/data/Afc/x,false,\n", VERSION_LINE_BAD_NAME},
        {"name with a slash", "0301,20240501.01,a/b,/data/Afc/x,false,\n", VERSION_LINE_BAD_NAME},
        {"name of 256", "0301,20240501.01," + std::string(256, 'n') + ",/data/Afc/x,false,\n",
         VERSION_LINE_BAD_NAME},
        {"name with a zero byte", std::string("0301,20240501.01,PRM") + '\0' + "x,/data/Afc/x,false,\n",
         VERSION_LINE_BAD_NAME},
    };
    for (const auto& c : cases) {
        ST_VERSION_LINE st;
        // The row name goes into the failure message instead of a trace, and each row parses into
        // a fresh st.
        EXPECT_STREQ(Name(ParseVersionListLine(c.line.data(), c.line.size(), st)), Name(c.result)) << c.name;
    }
}

TEST(VersionListLine, LinesOverTheLimitAreRefusedWhole) {
    // 1023 characters besides the line end are read; one more refuses the line, whatever it holds.
    const std::string head = "0301,20240501.01,PRM.0301,/data/Afc/";
    // With the 36-character head, the filler is VERSION_LINE_MAX - 37 'd's plus a closing comma,
    // so fits is exactly VERSION_LINE_MAX characters long. The line end added below is not counted
    // against the limit.
    const std::string fits = head + std::string(VERSION_LINE_MAX - head.size() - 1, 'd') + ",";
    ASSERT_EQ(fits.size(), VERSION_LINE_MAX);
    ST_VERSION_LINE st;
    // The target is too long for a folder but the line itself is read.
    EXPECT_EQ(ParseVersionListLine((fits + "\r\n").data(), fits.size() + 2, st), VERSION_LINE_ENTRY);
    EXPECT_EQ(st.eTarget, VERSION_TARGET_REFUSED);
    // One extra character at the front pushes the line one past the limit, so the whole line is
    // refused before any field is looked at.
    const std::string over = "x" + fits;
    EXPECT_EQ(ParseVersionListLine((over + "\n").data(), over.size() + 1, st), VERSION_LINE_TOO_LONG);
    // A null buffer with a nonzero size gives NO_TYPE rather than being read.
    EXPECT_EQ(ParseVersionListLine(nullptr, 5, st), VERSION_LINE_NO_TYPE);
}

// Accepted folders are absolute and lie strictly below /data/Afc/ once "//", "." and ".." are
// resolved, so "Config/../tpu" passes while "/data/Afc/.." and the folder itself do not. Blanks,
// ";" and "$" are refused anywhere in the path.
TEST(VersionListLine, TargetFolders) {
    const struct {
        const char* dir;
        bool accepted;
    } cases[] = {
        {"/data/Afc/Config/", true},
        {"/data/Afc/tpu/parameter", true},
        {"/data/Afc//SoftUpdate/./currentversion/", true},
        {"/data/Afc/Config/../tpu", true},
        {"/data/Afc/", false},  // the folder itself
        {"/data/Afc", false},
        {"/data/Afc/..", false},
        {"/data/Afc/../../etc", false},
        {"/../data/Afc/x", false},  // above the root
        {"/data/AfcX/x", false},
        {"/etc", false},
        {"data/Afc/x", false},     // relative
        {"/data/Afc/x y", false},  // a blank would split a command
        {"/data/Afc/x;rm", false},
        {"/data/Afc/$(id)", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsAcceptedTargetDir(c.dir), c.accepted) << c.dir;
    // "/data/Afc/" has 10 characters, so adding 245 gives 255 characters, which is accepted, and
    // adding 246 gives 256, which is refused.
    EXPECT_TRUE(IsAcceptedTargetDir("/data/Afc/" + std::string(245, 'd')));   // 255
    EXPECT_FALSE(IsAcceptedTargetDir("/data/Afc/" + std::string(246, 'd')));  // 256
}
