/*
 * Checks both lookups against a table of generated files. Each case writes its file under a fresh
 * TempRoot, or no file when the text is empty. It then calls GetCommPath into a 160-byte buffer of
 * 'x' bytes to show that only 128 bytes are cleared. Next it calls GetComApiInfo with the settings
 * preset to kUntouched, so a failed call can be shown to leave them as they were. A second test
 * reads the sample file from the source tree.
 */
#include "ComXml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PlatformTesting.h"

using platform::testing::TempRoot;

namespace {

// Each device element is indented and placed on its own line inside the root.
std::string Device(const std::string& name, const std::string& children) {
    return "  <" + name + ">" + children + "</" + name + ">\n";
}
std::string Child(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}
// The compath child "<compath>/dev/ttyS3</compath>" is 9 + 10 + 10 = 29 characters, so
// kDoorChildren.substr(29) keeps only the four settings.
const std::string kDoorChildren = Child("compath", "/dev/ttyS3") + Child("comSpeed", "9600") + Child("comBits", "8") +
                                  Child("comEvent", "N") + Child("comStop", "1");
// Passing an empty title drops the Comtitle element, and "<Comtitle/>" keeps the element without
// its attribute.
std::string File(const std::string& body, const std::string& title = "<Comtitle title=\"ComXml\"/>\n") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ComEnv>\n" + title + body + "</ComEnv>\n";
}

// None of the cases reads these values from a file, so finding them after a call shows the struct
// was not written.
const _ST_SET_PORT_INFO kUntouched = {1, 2, {'a', 'b', 'c', 'd'}, 3};

struct ComCase {
    const char* pszName;
    std::string file;  // empty: no file
    const char* pszDevice;
    int iPathResult;   // GetCommPath
    int iInfoResult;   // GetComApiInfo
    // A null pointer skips the comparison, as in the 127-character path case.
    const char* pszPath;  // the buffer after GetComApiInfo
    _ST_SET_PORT_INFO settings;
};

TEST(ComXml, Lookups) {
    const std::string door = Device("Door", kDoorChildren);
    // The "not well-formed" case cuts the file at 120 characters, inside the Door element, so the
    // root is never closed. In the cases with a result of 0 and then -1, the path stays in the
    // buffer while the settings stay untouched.
    const ComCase cases[] = {
        {"a complete device", File(door), "Door", 0, 0, "/dev/ttyS3", {9600, 8, {'N', 0, 0, 0}, 1}},
        {"no Comtitle", File(door, ""), "Door", -1, -1, "", kUntouched},
        {"Comtitle without its title", File(door, "<Comtitle/>"), "Door", -1, -1, "", kUntouched},
        {"unknown device", File(door), "QRCode1", -1, -1, "", kUntouched},
        {"no file", "", "Door", -1, -1, "", kUntouched},
        {"not well-formed", File(door).substr(0, 120), "Door", -1, -1, "", kUntouched},
        {"a path without its stop bits",
         File(Device("Door", Child("compath", "/dev/ttyS3") + Child("comSpeed", "9600") + Child("comBits", "8") +
                                 Child("comEvent", "N"))),
         "Door", 0, -1, "/dev/ttyS3", kUntouched},
        {"a device without a path", File(Device("Door", Child("comSpeed", "9600"))), "Door", -1, -1, "", kUntouched},
        {"a parity of four characters is not terminated",
         File(Device("TpuUnit1", Child("compath", "127.0.0.1") + Child("comSpeed", "115200") + Child("comBits", "7") +
                                     Child("comEvent", "EVENODD") + Child("comStop", "2"))),
         "TpuUnit1", 0, 0, "127.0.0.1", {115200, 7, {'E', 'V', 'E', 'N'}, 2}},
        {"a path of 127 characters", File(Device("Door", Child("compath", std::string(127, 'p')) + kDoorChildren.substr(29))),
         "Door", 0, 0, nullptr, {9600, 8, {'N', 0, 0, 0}, 1}},
        {"a path of 128 characters is refused",
         File(Device("Door", Child("compath", std::string(128, 'p')) + kDoorChildren.substr(29))), "Door", -1, -1, "",
         kUntouched},
        {"a setting over 63 characters is refused",
         File(Device("Door", Child("compath", "/dev/ttyS3") + Child("comSpeed", std::string(64, '9')) +
                                 Child("comBits", "8") + Child("comEvent", "N") + Child("comStop", "1"))),
         "Door", 0, -1, "/dev/ttyS3", kUntouched},
        {"a name that is not a plain element name", File(door), "Door/..", -1, -1, "", kUntouched},
    };
    for (const ComCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        TempRoot root;
        if (!c.file.empty()) root.WriteFile("/data/Afc/Config/ComXml.xml", c.file);
        char szPath[160];
        // The whole buffer is filled so the bytes past 128 show whether GetCommPath wrote beyond
        // its limit.
        memset(szPath, 'x', sizeof szPath);
        EXPECT_EQ(g_Com.GetCommPath(c.pszDevice, szPath), c.iPathResult);
        EXPECT_EQ(std::string(szPath + 128, 32), std::string(32, 'x'));  // only 128 bytes are cleared
        _ST_SET_PORT_INFO st = kUntouched;
        // Only the first 128 bytes are refilled; the result is compared after GetComApiInfo.
        memset(szPath, 'x', 128);
        EXPECT_EQ(g_Com.GetComApiInfo(c.pszDevice, szPath, &st), c.iInfoResult);
        if (c.pszPath) {
            EXPECT_STREQ(szPath, c.pszPath);
        }
        EXPECT_EQ(st.iSpeed, c.settings.iSpeed);
        EXPECT_EQ(st.iBits, c.settings.iBits);
        // cEvent is compared as four raw bytes because a four-character parity has no terminator.
        EXPECT_EQ(std::string(st.cEvent, 4), std::string(c.settings.cEvent, 4));
        EXPECT_EQ(st.iStop, c.settings.iStop);
    }
    char szPath[128];
    // A null argument returns -1 before anything is read.
    EXPECT_EQ(g_Com.GetCommPath(nullptr, szPath), -1);
    EXPECT_EQ(g_Com.GetCommPath("Door", nullptr), -1);
    EXPECT_EQ(g_Com.GetComApiInfo("Door", szPath, nullptr), -1);
}

TEST(ComXml, TheSampleFileNamesEveryDevice) {
    TempRoot root;
    root.WriteFile("/data/Afc/Config/ComXml.xml",
                   platform::testing::ReadWholeFile(platform::testing::SourceDir() + "/config/sample/Config/ComXml.xml"));
    char szPath[128];
    _ST_SET_PORT_INFO st;
    ASSERT_EQ(g_Com.GetComApiInfo("Door", szPath, &st), 0);
    EXPECT_EQ(st.iSpeed, 9600);
    EXPECT_EQ(st.iBits, 8);
    EXPECT_EQ(st.cEvent[0], 'N');
    EXPECT_EQ(st.iStop, 1);
    for (const char* pszName : {"TpuUnit1", "TpuUnit2", "QRCode1", "QRCode2"})
        EXPECT_EQ(g_Com.GetCommPath(pszName, szPath), 0) << pszName;
}

}  // namespace
