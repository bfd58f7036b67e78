// The two built-in fault-code tables: sizes, group order and ranges, the irregular rows, texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ErrorCode.h"

namespace {

// Code of a terminating row, held in both uiErrorCode and uiMaintainCode; every loop in this file
// stops at the first row whose fault code equals it.
const unsigned kEnd = 0xFFFFFFFF;

// Rows before the terminator (the index of the first terminating row).
int RowsOf(const ST_ERROR_CODE* pTable) {
    int i = 0;
    while (pTable[i].uiErrorCode != kEnd) ++i;
    return i;
}

// A run of rows of one part type.
struct Group {
    // The part type shared by the run, its first and last fault code in table order (not the
    // smallest and largest), and the number of rows in the run.
    int iPartType;
    unsigned uiFirst;
    unsigned uiLast;
    int iRows;
    // Compares all four fields, so EXPECT_EQ can compare whole vectors of groups.
    bool operator==(const Group& o) const {
        return iPartType == o.iPartType && uiFirst == o.uiFirst && uiLast == o.uiLast && iRows == o.iRows;
    }
};

// Lets gtest print a group that does not match: part type and row count in decimal, the two codes
// in lowercase hex, e.g. {part 101, 0xc650001-0xc6500010, 18 rows}.
std::ostream& operator<<(std::ostream& os, const Group& g) {
    return os << std::hex << "{part " << std::dec << g.iPartType << std::hex << ", 0x" << g.uiFirst << "-0x"
              << g.uiLast << std::dec << ", " << g.iRows << " rows}";
}

// Splits a table into runs of consecutive rows with one part type. A part type that comes back
// after another one starts a second group, so the expected lists below also pin the order of the
// groups.
std::vector<Group> GroupsOf(const ST_ERROR_CODE* pTable) {
    std::vector<Group> out;
    for (int i = 0; pTable[i].uiErrorCode != kEnd; ++i) {
        const ST_ERROR_CODE& r = pTable[i];
        // A new group opens on the first row and whenever the part type changes; it starts with
        // zero rows and is counted on the next two lines like every other row.
        if (out.empty() || out.back().iPartType != r.iPartType)
            out.push_back({r.iPartType, r.uiErrorCode, r.uiErrorCode, 0});
        out.back().uiLast = r.uiErrorCode;
        ++out.back().iRows;
    }
    return out;
}

// Searches the TVM table before the gate table and returns the first row with the code, the order
// the recorder's GetErrorInfo is documented to use; nullptr when neither table holds the code.
const ST_ERROR_CODE* Find(unsigned uiCode) {
    for (const ST_ERROR_CODE* pTable : {stErrorCodeTable_TVM, stErrorCodeTable_AG})
        for (const ST_ERROR_CODE* p = pTable; p->uiErrorCode != kEnd; ++p)
            if (p->uiErrorCode == uiCode) return p;
    return nullptr;
}

}  // namespace

// 952 and 320 are the row counts before the terminators and equal the sums of the group sizes
// below (52 + 24 + ... + 159 = 952). The terminator sits at exactly that index, and every other
// field of it is zero or empty.
TEST(ErrorCodeTable, SizesAndTerminators) {
    EXPECT_EQ(RowsOf(stErrorCodeTable_TVM), 952);
    EXPECT_EQ(RowsOf(stErrorCodeTable_AG), 320);
    for (const ST_ERROR_CODE* pEnd : {&stErrorCodeTable_TVM[952], &stErrorCodeTable_AG[320]}) {
        EXPECT_EQ(pEnd->uiErrorCode, kEnd);
        EXPECT_EQ(pEnd->uiMaintainCode, kEnd);
        EXPECT_EQ(pEnd->iPartType, 0);
        EXPECT_EQ(pEnd->iErrorType, 0);
        EXPECT_STREQ(pEnd->szErrorCodeTxt, "");
        EXPECT_STREQ(pEnd->szMaintainCodeTxt, "");
    }
}

// Pins each group's part type, first and last code and size, in table order. The TVM table runs
// 116, 3, 1, 4, 99 in family 0x06 and then moves to family 0x0C. The DIO group (part 101) ends on
// 0xC6500010, the last row of its irregular tail.
TEST(ErrorCodeTable, GroupsInOrderWithTheirFirstAndLastCodes) {
    EXPECT_EQ(GroupsOf(stErrorCodeTable_TVM), (std::vector<Group>{
                                                  {116, 0x06740001, 0x06740035, 52},
                                                  {3, 0x06030001, 0x0603001A, 24},
                                                  {1, 0x06010001, 0x06010024, 34},
                                                  {4, 0x06040001, 0x0604000D, 13},
                                                  {99, 0x06630001, 0x0663001F, 31},
                                                  {128, 0x0C800001, 0x0C8000A9, 169},
                                                  {101, 0x0C650001, 0xC6500010, 18},
                                                  {129, 0x0C810001, 0x0C810059, 89},
                                                  {96, 0x0C600001, 0x0C600015, 21},
                                                  {131, 0x0C830001, 0x0C83009D, 155},
                                                  {133, 0x0C850001, 0x0C8500BB, 187},
                                                  {110, 0x0C6E0001, 0x0C6E009F, 159},
                                              }));
    EXPECT_EQ(GroupsOf(stErrorCodeTable_AG), (std::vector<Group>{
                                                 {138, 0x098A0001, 0x098A0018, 24},
                                                 {142, 0x098E0001, 0x098E0048, 72},
                                                 {139, 0x098B0001, 0x098B0079, 121},
                                                 {144, 0x09900001, 0x0990001E, 30},
                                                 {140, 0x098C0001, 0x098C0006, 6},
                                                 {141, 0x098D0001, 0x098D0005, 5},
                                                 {145, 0x09910001, 0x0991001F, 31},
                                                 {146, 0x09920001, 0x0992001F, 31},
                                             }));
}

// Every row but the digital I/O tail follows the code layout, ascends within its group, has the level
// ERROR, and keeps its fault code as maintenance code except the bill-unit maintenance rows.
TEST(ErrorCodeTable, RowsFollowTheCodeLayout) {
    // Walks both tables; SCOPED_TRACE adds the failing row's code in hex to each failure message.
    for (const ST_ERROR_CODE* pTable : {stErrorCodeTable_TVM, stErrorCodeTable_AG}) {
        for (int i = 0; pTable[i].uiErrorCode != kEnd; ++i) {
            const ST_ERROR_CODE& r = pTable[i];
            SCOPED_TRACE(testing::Message() << std::hex << "0x" << r.uiErrorCode);
            EXPECT_EQ(r.iErrorType, ERROR_LEVEL_ERROR);
            // Rows 0x0C8500B0 through 0x0C8500BB carry maintenance codes from 0x5CD upward, e.g.
            // 0x0C8500B5 gives 0x5CD + 5 = 0x5D2; every other row repeats its fault code.
            const bool bBillMaintenance = r.uiErrorCode >= 0x0C8500B0 && r.uiErrorCode <= 0x0C8500BB;
            EXPECT_EQ(r.uiMaintainCode,
                      bBillMaintenance ? 0x000005CD + (r.uiErrorCode - 0x0C8500B0) : r.uiErrorCode);
            EXPECT_NE(r.szErrorCodeTxt[0], '\0');
            EXPECT_NE(r.szMaintainCodeTxt[0], '\0');
            // Indices 338-340 are the last three DIO rows. They skip the layout and order checks
            // because 0xC6500010 has 0x50 in bits 23-16 instead of 101, and 0x0C650002 repeats an
            // earlier, smaller code.
            if (pTable == stErrorCodeTable_TVM && i >= 338 && i <= 340) continue;  // the digital I/O tail
            EXPECT_EQ(static_cast<int>((r.uiErrorCode >> 16) & 0xFF), r.iPartType);
            // Ascending order is checked only inside a group, against the previous row; the first
            // row of a group is not compared with the last row of the group before it.
            if (i > 0 && pTable[i - 1].iPartType == r.iPartType) {
                EXPECT_GT(r.uiErrorCode, pTable[i - 1].uiErrorCode);
            }
        }
    }
}

// The DIO group spans indices 323 to 340: index 337 is its fifteenth row, 0x0C65000F, and the tail
// starts at 338.
TEST(ErrorCodeTable, IrregularRows) {
    // The digital I/O group ends with 0xC6500010 twice and 0x0C650002 again; a search finds the first.
    const ST_ERROR_CODE* pTail = &stErrorCodeTable_TVM[338];
    EXPECT_EQ(stErrorCodeTable_TVM[337].uiErrorCode, 0x0C65000Fu);
    EXPECT_EQ(pTail[0].uiErrorCode, 0xC6500010u);
    EXPECT_STREQ(pTail[0].szErrorCodeTxt, "主备电源未到位");
    EXPECT_EQ(pTail[1].uiErrorCode, 0x0C650002u);
    EXPECT_EQ(pTail[2].uiErrorCode, 0xC6500010u);
    EXPECT_STREQ(pTail[2].szErrorCodeTxt, "发行单元未到位");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pTail[i].iPartType, EC_PART_TYPE_SLE_DIO);
    // Find stops at the first match, so both lookups land on the earlier rows: 0xC6500010 on index
    // 338 rather than 340, and 0x0C650002 on index 324, the group's second row, rather than 339.
    EXPECT_EQ(Find(0xC6500010), &pTail[0]);
    EXPECT_EQ(Find(0x0C650002), &stErrorCodeTable_TVM[324]);
    // Two enumerators share the value 0xC6500010, so recording either of them looks up the same
    // first tail row.
    EXPECT_EQ(EC_DIO_MAINPOWER_NOT_POST, 0xC6500010u);
    EXPECT_EQ(EC_DIO_ISSUE_NOT_POST, 0xC6500010u);

    // Gaps in the ranges.
    for (unsigned code : {0x06740013u, 0x06030013u, 0x06030014u, 0x06010012u, 0x0601001Fu, 0x0C83008Cu,
                          0x0C83008Du, 0x098A0019u, 0x0C8000AAu, 0x0u})
        EXPECT_EQ(Find(code), nullptr) << std::hex << code;

    // Checks the bill-maintenance mapping on a looked-up row, and that 0x0C8500AF, the row just
    // below that range, keeps its own code.
    ASSERT_NE(Find(0x0C8500B5), nullptr);
    EXPECT_EQ(Find(0x0C8500B5)->uiMaintainCode, 0x000005D2u);
    EXPECT_EQ(Find(0x0C8500AF)->uiMaintainCode, 0x0C8500AFu);
}

TEST(ErrorCodeTable, Texts) {
    struct Case {
        unsigned uiCode;
        const char* pszFault;
        const char* pszMaintain;
    };
    // STREQ compares the texts exactly, so trailing spaces and commas are checked too; e.g.
    // 0x098A0001 ends its fault text with a space and its maintenance text with a comma.
    const Case cases[] = {
        // given code by code, spaces and commas included
        {0x0C800005, "时钟同步错误 ", "时钟同步错误 "},
        {0x0C80000F, "设备配置参数解析错误 ", "设备配置参数解析错误,"},
        {0x0C800019, "进程间通讯失败  ", "进程间通讯失败"},
        {0x098A0001, "系统时区判断错误 ", "系统时区判断错误,"},
        {0x098A0002, "数据库更新错误 ", "数据库更新错误,"},
        {0x098A0003, "时钟同步偏差(通过参数获取时间配置) ", "时钟同步偏差"},
        {0x098A0005, "时钟同步错误(通过参数获取时间配置) ", "时钟同步错误"},
        {0x098A000A, "DIO模块通信失败 ", "DIO模块通信失败,"},
        {0x098A0015, "进程间通讯失败 ", "进程间通讯失败,"},
        {0x098D0001, "闸门动作异常（主机）", "闸门动作异常（主机）"},
        {0x098D0005, "门被强行打开", "门被强行打开"},
        // the gate core group's pattern on a row without a text of its own
        {0x098A0004, "EC_AG_CORE_SC_SIGN_IN ", "EC_AG_CORE_SC_SIGN_IN,"},
        {0x098A0018, "EC_AG_CORE_FTP_DOWNLOAD_FAIL ", "EC_AG_CORE_FTP_DOWNLOAD_FAIL,"},
        // passenger detection
        {0x098E0001, "人体检测传感器I1异常", "人体检测传感器I1异常"},
        {0x098E001B, "人体检测传感器T1异常", "人体检测传感器T1异常"},
        {0x098E0021, "人体检测传感器CDL异常", "人体检测传感器CDL异常"},
        {0x098E0022, "人体检测器IDR(未被启动)", "人体检测器IDR(未被启动)"},
        {0x098E0027, "人体检测器CDL(未被启动)", "人体检测器CDL(未被启动)"},
        {0x098E0028, "人体检测传感器I1异常预告", "人体检测传感器I1异常预告"},
        {0x098E0048, "人体检测传感器CDL异常预告", "人体检测传感器CDL异常预告"},
        // other gate groups carry the enumerator name
        {0x098B002C, "EC_WD_PH1_SENSER", "EC_WD_PH1_SENSER"},
        {0x098B004E, "EC_WD_PH58_SENSER", "EC_WD_PH58_SENSER"},
        {0x098B0079, "EC_WD_BOX_2_NOT_EXIST", "EC_WD_BOX_2_NOT_EXIST"},
        {0x0990001E, "EC_QUOR_VANE_OPEN_DOOR_FAIL", "EC_QUOR_VANE_OPEN_DOOR_FAIL"},
        {0x098D0002, "EC_AG_GATE_SUB_ACTION_ERR", "EC_AG_GATE_SUB_ACTION_ERR"},
        {0x0992001F, "EC_EXIT_TPU_GET_PRICE", "EC_EXIT_TPU_GET_PRICE"},
        // other groups carry the enumeration and the running number
        {0x0C830012, "TVM_COIN_ERROR_CODE 0x0012", "TVM_COIN_ERROR_CODE 0x0012"},
        {0x06740014, "PUBLIC_ERROR_CODE 0x0014", "PUBLIC_ERROR_CODE 0x0014"},
        {0x0C8500B5, "TVM_BILL_ERROR_CODE 0x00B5", "TVM_BILL_ERROR_CODE 0x00B5"},
        {0x0C650002, "TVM_DIO_ERROR_CODE 0x0002", "TVM_DIO_ERROR_CODE 0x0002"},
    };
    // ASSERT_NE ends the whole test at the first code that neither table holds, before the two
    // text checks would dereference p.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.uiCode);
        const ST_ERROR_CODE* p = Find(c.uiCode);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->szErrorCodeTxt, c.pszFault);
        EXPECT_STREQ(p->szMaintainCodeTxt, c.pszMaintain);
    }
}

// Ties enumerators from ErrorCodeEnum.h to the codes whose rows the other tests examine, so a
// renumbered enumerator fails here rather than showing up as a missing row.
TEST(ErrorCodeTable, EnumeratorsNameTheirCodes) {
    EXPECT_EQ(EC_CORE_SC_TIME_SYNC, 0x0C800005u);
    EXPECT_EQ(EC_CORE_DEV_CON_ANA_ERR, 0x0C80000Fu);
    EXPECT_EQ(EC_CORE_PROCESS_COMM_FAIL, 0x0C800019u);
    EXPECT_EQ(EC_AG_CORE_PROCESS_COMM_FAIL, 0x098A0015u);
    EXPECT_EQ(EC_AG_BODY_CHECK_SENSOR_E13, 0x098E001Au);
    EXPECT_EQ(EC_AG_BODY_CHECK_CDL_NO_RUN, 0x098E0027u);
    EXPECT_EQ(EC_AG_BODY_CHECK_SENSOR_I1_WARN, 0x098E0028u);
    EXPECT_EQ(EC_WD_RUBBOX_UNLOCK_ABNORM, 0x098B002Bu);
    EXPECT_EQ(EC_WD_SW_ABNORM, 0x098B004Fu);
    EXPECT_EQ(EC_AG_OPER_PARSE_AG_RIGHT_PARAM_FAIL, 0x098C0006u);
    EXPECT_EQ(EC_AG_GATE_FORCE_OPEN, 0x098D0005u);
    EXPECT_EQ(EC_ENTRY_TPU_SUM, 0x09910001u);
    EXPECT_EQ(EC_EXIT_TPU_GET_PRICE, 0x0992001Fu);
}
