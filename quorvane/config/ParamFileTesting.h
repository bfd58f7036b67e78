// Test fixture of the parameter analysis over encoded parameter files: the table-backed fixture with an
// empty version registry, files encoded by the codec and installed in the parameter folder, and the
// analysis with its decoded records within reach.
//
// Only tests include this header.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdpRecords.h"
#include "ParamAnalysisVev.h"
#include "ParamTableTesting.h"

namespace param_testing {

using Rows = std::vector<std::vector<std::string>>;

const int kFileFailed = static_cast<int>(0x80020301u);
const int kFailed = static_cast<int>(0x80000000u);
const char* const kParamDir = "/data/Afc/SoftUpdate/currentversion/";

// The record as the codec writes it.
template <typename T>
std::string Encode(int (*codec)(ADP*, T*), T* rec) {
    const uint32_t n = adp_sizeof(codec, rec);
    std::string bytes(n, '\0');
    ADP adp;
    adpmem_create(&adp, &bytes[0], n, ADP_ENCODE);
    EXPECT_EQ(codec(&adp, rec), 1);
    return bytes;
}

// The parameter analysis with its decoded records readable.
class CAnalysisRecords : public CParamAnalysisVev {
  public:
    using CParamAnalysisVev::CParamAnalysisVev;
    const Vev3101File_t& StationAllocation() const { return stVev3101StaPointAllocation; }
    const Vev3104File_t& Tvm() const { return stVev3104TvmRunParam; }
    const Vev3106File_t& Bom() const { return stVev3106BomRunParam; }
    const Vev3107File_t& Tcm() const { return stVev3107TcmRunParam; }
    const Vev4011File_t& Recharge() const { return stVev4011SleRechargeParam; }
    int StepIndex() const { return iStepIndex; }
};

class ParamFileTest : public ParamTableTest {
  protected:
    void SetUp() override {
        ParamTableTest::SetUp();
        Exec("delete from PARAM_VERSION_CURRENT;");  // the sample's files are not in this root
    }

    // Writes the bytes as the parameter folder's file and registers it for the id.
    void Install(const std::string& strId, const std::string& strBytes) {
        const std::string strName = "PRM." + strId;
        m_root.WriteFile(kParamDir + strName, strBytes);
        Exec("insert into PARAM_VERSION_CURRENT (ParamId, savefilepath, savefilename) values ('" + strId +
             "', '" + kParamDir + "', '" + strName + "');");
    }
    Rows Query(const std::string& strSql) { return db::testing::QueryRows(m_db, strSql); }
    std::string LogSince(size_t nMark) const { return LogText().substr(nMark); }

    CAnalysisRecords m_analysis{&m_log, &m_db};
};

}  // namespace param_testing
