// The fault recorder against the sample database: what reaches DeviceFault and Operlog.
#include "ErrorCode.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "FaultDbTest.h"
#include "FaultTesting.h"
#include "PubOperLog.h"

namespace {

// A recorder configured for station "0301" and device "0301A001" (specparam holds the same codes).
struct ErrorCodeTest : FaultDbTest {
    // Built on the fixture's log and the process-wide database. SetUp configures it, while the
    // recorders made inside single tests stay unconfigured.
    cErrorCode ec{&log, &g_cPubSleDb};

    void SetUp() override {
        FaultDbTest::SetUp();
        char szDevice[] = "0301A001", szStation[] = "0301";
        // Device type 6. The station and device codes go into every row written afterwards, as the
        // expected tables show.
        ASSERT_EQ(ec.SleErrorCodeConfig(6, szDevice, szStation), 0);
    }
    // Columns follow the order of ST_DEVICE_FAULT; rowid order is the order in which the rows were
    // inserted.
    Table FaultRows() {
        return Rows(
            "select StationId, DeviceCode, ErrorDate, ErrorTime, MaintainCode, ErrorType, ErrorCode, "
            "ErrorRemark, OperRemark, KeyContent1, KeyContent2, bPackFlag, FaultUdsn, PartType "
            "from DeviceFault order by rowid;");
    }
};

}  // namespace

// Sequence 3 starts at 41, so the new fault takes 42 as FaultUdsn and its operation-log row takes
// 43 as OperSn. ErrorCode and MaintainCode are written as eight lowercase hex digits. Level 3 and
// part type 138 come from the table row, and the missing second key word becomes NULL.
TEST_F(ErrorCodeTest, NewFaultWritesOneRowOfEachTableARepeatOnlyMovesTheTime) {
    EXPECT_EQ(ec.InsertIntoDeviceFault(EC_AG_CORE_PROCESS_COMM_FAIL, "000000", "打开进程间消息失败", nullptr),
              0);
    const Table fault = {{"0301", "0301A001", "20240101", "233000", "098a0015", "3", "098a0015",
                          "进程间通讯失败 ", "进程间通讯失败,", "打开进程间消息失败", "NULL", "0", "42",
                          "138"}};
    EXPECT_EQ(FaultRows(), fault);
    // The operation-log row has code 1802, the given operator, result 0, the first key word and
    // level 1.
    const Table oper = {{"0301", "0301A001", "20240101", "233000", "1802", "43", "000000", "0",
                         "打开进程间消息失败", "NULL", "0", "1"}};
    EXPECT_EQ(OperRows(), oper);

    // 90 s later the clock reads 23:31:30. The repeat with a new operator and new key words only
    // rewrites ErrorTime. It adds no operation-log row and draws no number, so the sequence stays
    // at 43.
    m_clock.Advance(90 * 1000);
    EXPECT_EQ(ec.InsertIntoDeviceFault(EC_AG_CORE_PROCESS_COMM_FAIL, "123456", "another text", "key 2"), 0);
    Table moved = fault;
    moved[0][3] = "233130";
    EXPECT_EQ(FaultRows(), moved);
    EXPECT_EQ(OperRows(), oper);
    EXPECT_EQ(Scalar("select SeqValue from DeviceSeq where SeqType = 3;"), "43");
}

// Each refusal is checked by its log line and by both tables staying empty. The second key word is
// passed as nullptr, and the log line shows it as NULL.
TEST_F(ErrorCodeTest, RefusedCallsWriteNothing) {
    struct Case {
        const char* pszName;
        unsigned uiCode;
        const char* pszOperator;
        int iResult;
        const char* pszLogLine;
    };
    // 0x098A0019 is one past the last gate core code, 0x098A0018.
    const Case cases[] = {
        {"code 0", 0, "000000", -101, "InsertIntoDeviceFault() 失败,原因 ［参数(<=0)传入错误］！"},
        {"no operator", EC_CORE_SC_TIME_SYNC, nullptr, -101, "[PopError]入参 pszOperatorID 非法(NULL )."},
        {"code in neither table", 0x098A0019, "000000", -1,
         "InsertIntoDeviceFault() 失败,原因 [没有该ErrorCode信息］[0x098a0019][Key1:k1][Key2:NULL]！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(ec.InsertIntoDeviceFault(c.uiCode, c.pszOperator, "k1", nullptr), c.iResult);
        EXPECT_NE(Log().find(c.pszLogLine), std::string::npos);
        EXPECT_EQ(Scalar("select count(*) from DeviceFault;"), "0");
        EXPECT_EQ(Scalar("select count(*) from Operlog;"), "0");
    }
}

TEST_F(ErrorCodeTest, RowsTakeTheirCodeTablesRow) {
    struct Case {
        unsigned uiCode;
        const char* pszMaintainCode;
        const char* pszPartType;
        const char* pszFaultText;
        const char* pszMaintainText;
    };
    // Maintenance codes are also written in lowercase hex. The bill row writes 000005d2 instead of
    // its fault code, and 0xC6500010 takes the text of the first DIO tail row.
    const Case cases[] = {
        {0x06740001, "06740001", "116", "PUBLIC_ERROR_CODE 0x0001", "PUBLIC_ERROR_CODE 0x0001"},
        {0x098A0001, "098a0001", "138", "系统时区判断错误 ", "系统时区判断错误,"},
        {0xC6500010, "c6500010", "101", "主备电源未到位", "主备电源未到位"},
        {0x0C80000F, "0c80000f", "128", "设备配置参数解析错误 ", "设备配置参数解析错误,"},
        {0x0C8500B5, "000005d2", "133", "TVM_BILL_ERROR_CODE 0x00B5", "TVM_BILL_ERROR_CODE 0x00B5"},
        {0x098E0022, "098e0022", "142", "人体检测器IDR(未被启动)", "人体检测器IDR(未被启动)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.uiCode);
        // Emptying DeviceFault before each case keeps the select at one row and keeps a code from
        // counting as already present.
        Exec("delete from DeviceFault;");
        ASSERT_EQ(ec.InsertIntoDeviceFault(c.uiCode, "000000", nullptr, nullptr), 0);
        char szCode[9];
        // Builds the expected ErrorCode text the way the rows store it: eight lowercase hex
        // digits.
        snprintf(szCode, sizeof szCode, "%08x", c.uiCode);
        EXPECT_EQ(Rows("select ErrorCode, MaintainCode, PartType, ErrorRemark, OperRemark from DeviceFault;"),
                  (Table{{szCode, c.pszMaintainCode, c.pszPartType, c.pszFaultText, c.pszMaintainText}}));
    }
}

// In DeviceFault the 40-byte first key word is cut to 31 bytes. The quoted text is stored verbatim
// in both tables, and the second call's first key word is already 31 bytes long.
TEST_F(ErrorCodeTest, KeyWordsAndOperatorAreStoredAsGiven) {
    const std::string strLong(40, 'k');
    const std::string strQuoted = "it's; drop table DeviceFault; --";
    ASSERT_EQ(ec.InsertIntoDeviceFault(0x098A0001, "o'p;1234xyz", strLong.c_str(), strQuoted.c_str()), 0);
    ASSERT_EQ(ec.InsertIntoDeviceFault(0x098A0002, "000000", strQuoted.substr(0, 31).c_str(), nullptr), 0);
    EXPECT_EQ(
        gate::testing::Faults(g_cPubSleDb),
        (std::vector<gate::testing::CFaultSeen>{{"098a0001", strLong.substr(0, 31), strQuoted.substr(0, 31)},
                                                {"098a0002", strQuoted.substr(0, 31), "NULL"}}));
    // The operation-log row takes the key words as given and the operator's first 8 characters.
    EXPECT_EQ(Rows("select OperId, KeyContent1, KeyContent2 from Operlog order by rowid;"),
              (Table{{"o'p;1234", strLong, strQuoted}, {"000000", strQuoted.substr(0, 31), "NULL"}}));
}

// An unconfigured recorder still writes its rows, with empty station and device codes.
TEST_F(ErrorCodeTest, BeforeConfigurationStationAndDeviceAreEmpty) {
    cErrorCode fresh(&log, &g_cPubSleDb);
    ASSERT_EQ(fresh.InsertIntoDeviceFault(EC_CORE_DEV_CON_ANA_ERR, "000000", "获取spec参数错误", nullptr), 0);
    EXPECT_EQ(Rows("select StationId, DeviceCode, ErrorCode, MaintainCode from DeviceFault;"),
              (Table{{"", "", "0c80000f", "0c80000f"}}));

    // A missing text is refused and changes nothing; longer texts are kept to 8 characters.
    char szLong[] = "0301A001XYZ", szStation[] = "0301";
    // A missing device or station text returns -101. After that, the 11-character text is cut to
    // its first 8 characters, 0301A001, for both codes.
    EXPECT_EQ(fresh.SleErrorCodeConfig(6, nullptr, szStation), -101);
    EXPECT_EQ(fresh.SleErrorCodeConfig(6, szLong, nullptr), -101);
    EXPECT_EQ(fresh.SleErrorCodeConfig(6, szLong, szLong), 0);
    // A second code, so a new row is written with the configured codes rather than the first row
    // only getting a new time.
    ASSERT_EQ(fresh.InsertIntoDeviceFault(EC_CORE_PROCESS_COMM_FAIL, "000000", nullptr, nullptr), 0);
    EXPECT_EQ(Rows("select StationId, DeviceCode from DeviceFault where ErrorCode = '0c800019';"),
              (Table{{"0301A001", "0301A001"}}));
}

// The trigger aborts every insert into DeviceFault. The recording fails with -2, and the
// database's message refused reaches the log.
TEST_F(ErrorCodeTest, AFaultRowThatCannotBeWrittenIsReported) {
    Exec(
        "create trigger refuse_fault before insert on DeviceFault begin select raise(abort, 'refused'); "
        "end;");
    EXPECT_EQ(ec.InsertIntoDeviceFault(EC_CORE_SC_TIME_SYNC, "000000", "k", nullptr), -2);
    EXPECT_EQ(Scalar("select count(*) from DeviceFault;"), "0");
    EXPECT_NE(Log().find("插入数据表 DeviceFault 失败 SQL, 原因［refused]"), std::string::npos);

    // A failed operation-log row after a written fault row does not change the result.
    Exec("drop trigger refuse_fault;");
    Exec("create trigger refuse_oper before insert on Operlog begin select raise(abort, 'refused'); end;");
    EXPECT_EQ(ec.InsertIntoDeviceFault(EC_CORE_PROCESS_COMM_FAIL, "000000", "k", nullptr), 0);
    EXPECT_EQ(Scalar("select count(*) from DeviceFault where ErrorCode = '0c800019';"), "1");
    EXPECT_NE(Log().find("插入数据表OperLog失败"), std::string::npos);
}

TEST_F(ErrorCodeTest, AFailedExistenceQueryCountsAsNotPresent) {
    // SQLite's general error is code 1, the answer for "present": the recorder must not take it so.
    Exec("alter table DeviceFault rename to DeviceFaultOld;");
    EXPECT_NE(ec.ErrorCodeIsExist(EC_CORE_SC_TIME_SYNC), 1);
    EXPECT_EQ(ec.InsertIntoDeviceFault(EC_CORE_SC_TIME_SYNC, "000000", "k", nullptr), -2);
    EXPECT_NE(Log().find("[错误代码表]ErrorCodeIsExist 查询失败,错误代码＝ 1 "), std::string::npos);
}

// A recorder without a database logs that at construction and returns -2. A recorder without a log
// keeps nothing and also returns -2. Neither writes a row to the fixture database.
TEST_F(ErrorCodeTest, WithoutDatabaseNothingIsWrittenAndNothingBreaks) {
    cErrorCode noDb(&log, nullptr);
    EXPECT_NE(Log().find("SleErrorCodeConfig:[ 入参pcSleDb为空] "), std::string::npos);
    EXPECT_EQ(noDb.InsertIntoDeviceFault(EC_CORE_SC_TIME_SYNC, "000000", nullptr, nullptr), -2);
    cErrorCode nothing(nullptr, &g_cPubSleDb);
    EXPECT_EQ(nothing.InsertIntoDeviceFault(EC_CORE_SC_TIME_SYNC, "000000", nullptr, nullptr), -2);
    EXPECT_EQ(Scalar("select count(*) from DeviceFault;"), "0");
    EXPECT_EQ(Scalar("select count(*) from Operlog;"), "0");
}

// Eight threads record eight different codes at once. results starts at 99 so that a thread which
// never stored its result shows up. Each row must keep its own text and part type, and the eight
// faults need eight distinct numbers and eight operation-log rows; this holds only if no two
// recordings use the working row at the same time.
TEST_F(ErrorCodeTest, ConcurrentRecordingsKeepTheirRows) {
    struct Case {
        unsigned uiCode;
        const char* pszFaultText;
        const char* pszPartType;
    };
    const Case cases[] = {
        {0x0C800005, "时钟同步错误 ", "128"},    {0x0C80000F, "设备配置参数解析错误 ", "128"},
        {0x0C800019, "进程间通讯失败  ", "128"}, {0x098A0001, "系统时区判断错误 ", "138"},
        {0x098A0015, "进程间通讯失败 ", "138"},  {0x098D0001, "闸门动作异常（主机）", "141"},
        {0x098D0005, "门被强行打开", "141"},     {0xC6500010, "主备电源未到位", "101"},
    };
    std::vector<std::thread> threads;
    std::vector<int> results(8, 99);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(
            [&, i] { results[i] = ec.InsertIntoDeviceFault(cases[i].uiCode, "000000", "t", nullptr); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(results, std::vector<int>(8, 0));

    for (const Case& c : cases) {
        char szCode[9];
        snprintf(szCode, sizeof szCode, "%08x", c.uiCode);
        EXPECT_EQ(Rows(std::string("select ErrorRemark, PartType from DeviceFault where ErrorCode = '") +
                       szCode + "';"),
                  (Table{{c.pszFaultText, c.pszPartType}}))
            << szCode;
    }
    EXPECT_EQ(Scalar("select count(distinct FaultUdsn) from DeviceFault;"), "8");
    EXPECT_EQ(Scalar("select count(*) from Operlog where OperCode = '1802';"), "8");
}
