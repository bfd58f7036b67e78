// Reader parameter files for tests, in the parameter folder of a scratch data root.
//
//   CParamFolder folder;                              // fresh data root with Afc/tpu/parameter
//   folder.AddFixtures({"0201", "0203"});             // testdata/PRM.0201.00000001.01, ...
//   folder.WriteLines("0204", {"0204:03120415"});     // lines with CR LF, then the check line
//   folder.Write("PRM.0204.00000002.01", bytes);      // any content under any name
//
//   CFixedTimeZone tz("CST-8");                       // TZ for the scope, the old one back after it
//   BcdDateTime("20180108090000");                    // 20 18 01 08 09 00 00
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Platform.h"
#include "PlatformTesting.h"

// Sets the time zone (a TZ text) for its scope and puts the previous one back.
class CFixedTimeZone {
  public:
    explicit CFixedTimeZone(const char* szTz) {
        const char* old = getenv("TZ");
        m_bHadTz = old != nullptr;
        if (old != nullptr) m_strOldTz = old;
        setenv("TZ", szTz, 1);
        tzset();
    }
    ~CFixedTimeZone() {
        if (m_bHadTz)
            setenv("TZ", m_strOldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    CFixedTimeZone(const CFixedTimeZone&) = delete;
    CFixedTimeZone& operator=(const CFixedTimeZone&) = delete;

  private:
    bool m_bHadTz = false;
    std::string m_strOldTz;
};

// 14 digits YYYYMMDDhhmmss as the seven BCD bytes of the library's date-times.
inline std::vector<unsigned char> BcdDateTime(const std::string& digits) {
    EXPECT_EQ(digits.size(), 14u) << digits;
    std::vector<unsigned char> bytes(7, 0);
    for (size_t i = 0; i < 7 && 2 * i + 1 < digits.size(); ++i)
        bytes[i] = static_cast<unsigned char>((digits[2 * i] - '0') << 4 | (digits[2 * i + 1] - '0'));
    return bytes;
}

// The lines, each with CR LF, then the check line without a line end.
inline std::string ParamText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text + "CRC:1A2B3C4D";
}

class CParamFolder {
  public:
    CParamFolder() { EXPECT_EQ(platform::MakeDirs(Dir()), 0); }

    std::string Dir() const { return m_root.Afc("tpu/parameter"); }
    const platform::testing::TempRoot& Root() const { return m_root; }

    void Write(const std::string& name, const std::string& content) const {
        m_root.WriteFile(Rel(name), content);
    }
    // The file of version 00000001.01 of an id.
    void WriteFile(const std::string& id, const std::string& content) const {
        Write("PRM." + id + ".00000001.01", content);
    }
    void WriteLines(const std::string& id, const std::vector<std::string>& lines) const {
        WriteFile(id, ParamText(lines));
    }
    void AddFixture(const std::string& id) const { WriteFile(id, Fixture(id)); }
    void AddFixtures(std::initializer_list<const char*> ids) const {
        for (const char* id : ids) AddFixture(id);
    }

    // The committed fixture file of an id.
    static std::string Fixture(const std::string& id) {
        const std::string text = platform::testing::ReadWholeFile(
            platform::testing::SourceDir() + "/rwparam/testdata/PRM." + id + ".00000001.01");
        EXPECT_FALSE(text.empty()) << "no fixture for " << id;
        return text;
    }

  private:
    static std::string Rel(const std::string& name) { return "/data/Afc/tpu/parameter/" + name; }
    platform::testing::TempRoot m_root;
};

// The twelve files of the gate.
#define QV_GATE_PARAM_IDS \
    { "0101", "0201", "0203", "0204", "0301", "0302", "0400", "0501", "0601", "0602", "0603", "0604" }
