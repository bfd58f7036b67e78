// Reader parameter files for tests, in the parameter folder of a scratch data root.
//
//   CParamFolder folder;                              // fresh data root with Afc/tpu/parameter
//   folder.AddFixtures({"0201", "0203"});             // testdata/PRM.0201.00000001.01, ...
//   folder.WriteLines("0204", {"0204:03120415"});     // lines with CR LF, then the check line
//   folder.Write("PRM.0204.00000002.01", bytes);      // any content under any name
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Platform.h"
#include "PlatformTesting.h"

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
