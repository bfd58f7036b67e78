// Test fixture of the fault-recorder and operation-log tests: the sample database as g_cPubSleDb and
// the wall clock at 2024-01-01 23:30:00 local time (DataDbTest), a log category of its own, and device
// sequence 3 (fault and operation-log numbers) standing at 41.
#pragma once

#include <string>
#include <vector>

#include "DataTestFixture.h"
#include "LogOper.h"
#include "PlatformTesting.h"

typedef std::vector<std::vector<std::string>> Table;

struct FaultDbTest : DataDbTest {
    CLogOper log;

    void SetUp() override {
        DataDbTest::SetUp();
        ASSERT_TRUE(log.SetConfigureFile(m_root.Afc("Config/SLELog.ini").c_str(), "fault_test",
                                         m_root.Afc("Log/fault_test.log").c_str(), 1048576, 1, "DEBUG"));
        Exec("insert into DeviceSeq (SeqType, SeqValue) values (3, 41);");
    }
    std::string Log() { return platform::testing::ReadWholeFile(m_root.Afc("Log/fault_test.log")); }
    Table OperRows() {
        return Rows(
            "select StationId, DeviceCode, OperDate, OperTime, OperCode, OperSn, OperId, OperResult, "
            "KeyContent1, KeyContent2, bPackFlag, OperLevel from Operlog order by rowid;");
    }
};
