/*
 * Checks the dictionary built at construction: its size, which codes sit at the edges of each
 * range and just outside them, which codes have their own text, and that the others have an empty
 * one. It also checks that a duplicate code is refused, that a long text is cut on a character
 * boundary, that a null text is stored, and that the banner and the duplicate warning reach the
 * owner's log file.
 */
#include "TpuErrorInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "LogOper.h"
#include "PlatformTesting.h"

namespace {

TEST(TpuErrorInfo, HoldsTheSeventySixCodes) {
    CTpuErrorInfo dic(nullptr);
    EXPECT_EQ(dic.mapTpuErrorInfo.size(), 76u);
    // The first and last code of every range must be present, with the code echoed in iKeyCode.
    for (int iCode : {0,   15,  32,   48,   64,   70,   256,  264,  273,  276,  545,    548,
                      817, 821, 1088, 1093, 1360, 1361, 1632, 1633, 1904, 1905, 0x6FFF, 0x7FFF}) {
        auto it = dic.mapTpuErrorInfo.find(iCode);
        ASSERT_NE(it, dic.mapTpuErrorInfo.end()) << iCode;
        EXPECT_EQ(it->second.iKeyCode, iCode);
    }
    // The neighbours of the range edges, such as 16 and 31 around {0, 15} and {32, 48}, must be
    // absent.
    for (int iCode : {16, 31, 49, 63, 71, 255, 265, 272, 277, 1094, 1362, 0x7FFE, 0x9001}) {
        EXPECT_EQ(dic.mapTpuErrorInfo.count(iCode), 0u) << iCode;
    }
}

TEST(TpuErrorInfo, TextsOfTheirOwnAndEmptyOtherwise) {
    CTpuErrorInfo dic(nullptr);
    const struct {
        int iCode;
        const char* pszText;
    } kTexts[] = {
        {0, "操作成功处理完成"},
        {2, "天线感应区无卡,调用相关接口时，读卡器没有发现卡"},
        {9, "黑名单卡，执行锁卡,锁卡输出结构有效"},
        {70, "不存在的命令地址,命令码或者命令类码不合格"},
        {261, "通讯发送数据失败,GUI需要关闭读写器连接，然后重新打开"},
        {275, "未知错误"},
        {0x6FFF, "未知异常情况"},
        {0x7FFF, "读写器异常"},
        {1, ""},
        {1092, ""},
    };
    for (const auto& t : kTexts) {
        EXPECT_STREQ(dic.mapTpuErrorInfo.at(t.iCode).szKeyContent, t.pszText) << t.iCode;
    }
}

TEST(TpuErrorInfo, DuplicateRefusedAndLongTextCutAtACharacter) {
    CLogOper log;  // unbound: the warning goes nowhere
    CTpuErrorInfo dic(&log);
    EXPECT_EQ(dic.AddErrorInfoDetailToDic(0x7FFF, "other"), 0);
    EXPECT_STREQ(dic.mapTpuErrorInfo.at(0x7FFF).szKeyContent, "读写器异常");

    std::string strLong;
    // In UTF-8, "码" takes 3 bytes, so 60 of them make 180 bytes.
    for (int i = 0; i < 60; ++i) strLong += "码";  // 180 bytes
    EXPECT_EQ(dic.AddErrorInfoDetailToDic(5000, strLong.c_str()), 1);
    const char* pszStored = dic.mapTpuErrorInfo.at(5000).szKeyContent;
    // The 128-byte field leaves 127 bytes for text. 127 / 3 gives 42 whole characters (126 bytes),
    // and a 43rd would need 129 bytes.
    EXPECT_EQ(strlen(pszStored), 126u);  // 42 whole characters within 127 bytes
    EXPECT_EQ(strLong.compare(0, 126, pszStored), 0);

    EXPECT_EQ(dic.AddErrorInfoDetailToDic(5001, nullptr), 1);
    EXPECT_STREQ(dic.mapTpuErrorInfo.at(5001).szKeyContent, "");
}

TEST(TpuErrorInfo, BannerAndDuplicateWarningGoToTheOwnersLog) {
    platform::testing::TempRoot root;
    const std::string strFile = root.Afc("Log/TpuErrorInfoTest.log");
    CLogOper log;
    // The level is DEBUG so the constructor's banner, which is logged at debug level, reaches the
    // file.
    ASSERT_TRUE(log.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "TpuErrorInfoTest",
                                     strFile.c_str(), 10485760, 10, "DEBUG"));
    CTpuErrorInfo dic(&log);
    dic.AddErrorInfoDetailToDic(0x7FFF, "again");

    std::ifstream in(strFile);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string strLog = ss.str();
    EXPECT_NE(strLog.find("Version(Compile Date) = ["), std::string::npos) << strLog;
    // The %08X format prints 0x7FFF as 00007FFF.
    EXPECT_NE(strLog.find("mapTpuErrorInfo has contains the key [0x00007FFF]"), std::string::npos) << strLog;
    // No warning for key 0 shows that building the dictionary added no code twice.
    EXPECT_EQ(strLog.find("has contains the key [0x00000000]"), std::string::npos)
        << "the dictionary's own codes are distinct";
}

}  // namespace
