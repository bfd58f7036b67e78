/*
 * Tests of cParamEffective that log to a file in a scratch root. Flag sets are compared as
 * 15-element vectors built by Flags and Reload, and log output is read piece by piece through
 * NewLog. A recording subclass captures what JudgeAndSendUpdateCmd hands to the steps a subclass
 * may override. The cases cover the device-type table, empty and missing entry lists, the check
 * order of IsParaUpdateOver, hexadecimal id parsing and use without a log.
 */
#include "ParamEffective.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LogOper.h"
#include "PlatformTesting.h"

using platform::testing::TempRoot;

namespace {

// The 15 flags in their order, as one comparable value.
std::vector<bool> Flags(const _ST_PARAM_LOAD& st) {
    // The order follows the struct declaration, and Reload builds its vectors in the same order,
    // so both must change together if a flag is added or moved.
    return {st.bTicReload,  st.bCoreReload,   st.bOperReload,   st.bScReload,      st.bBillReload,
            st.bCoinReload, st.bIssueReload,  st.bTicReloadOK,  st.bCoreReloadOK,  st.bOperReloadOK,
            st.bScReloadOK, st.bBillReloadOK, st.bCoinReloadOK, st.bIssueReloadOK, st.bFault};
}

// Reload flags Tic, Core, Oper, Sc, Bill, Coin, Issue followed by eight false (done flags and bFault).
std::vector<bool> Reload(bool bTic, bool bCore, bool bOper, bool bSc, bool bBill) {
    // Coin and Issue are always false here because no device type in the table sets them.
    std::vector<bool> v = {bTic, bCore, bOper, bSc, bBill, false, false};
    // Pads with eight false entries for the seven done flags and bFault, giving 15 entries like
    // Flags.
    v.resize(15, false);
    return v;
}

_ST_PARM_TYPE_CODE Entry(int iType, const char* pszId, int iEffective) {
    _ST_PARM_TYPE_CODE st;
    // Zeroing first means any id shorter than 20 characters ends in a zero byte.
    memset(&st, 0, sizeof st);
    st.iParamType = iType;
    // With the full field size, strncpy writes no terminator for a 20-character id; one test
    // builds such a field itself.
    strncpy(st.szParamID, pszId, sizeof st.szParamID);
    st.iEffectiveType = iEffective;
    return st;
}

class ParamEffectiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::testing::internal::CaptureStdout();
        m_log.SetConfigureFile(m_root.Afc("Config/SLELog.ini").c_str(), "param_effective_test",
                               m_root.Afc("Log/param_effective_test.log").c_str(), 1 << 20, 1, "DEBUG");
        ::testing::internal::GetCapturedStdout();
    }
    std::string Log() const {
        // Rereads the whole file on every call, so NewLog can slice it by offset.
        return platform::testing::ReadWholeFile(m_root.Afc("Log/param_effective_test.log"));
    }
    // The log written since the last call.
    std::string NewLog() {
        const std::string log = Log();
        // m_uiSeen is the length already returned, so the first call returns everything logged
        // since SetUp, including what InitDeviceType wrote.
        const std::string fresh = log.substr(m_uiSeen);
        m_uiSeen = log.size();
        return fresh;
    }
    // Every flag set, so that clearing is seen.
    static void SetAll(_ST_PARAM_LOAD& st) { memset(&st, 1, sizeof st); }

    // Declared before m_log, so the scratch root exists when SetUp points the log into it, and the
    // root outlives the log on teardown.
    TempRoot m_root;
    CLogOper m_log;
    size_t m_uiSeen = 0;
};

TEST_F(ParamEffectiveTest, ReloadFlagsFollowTheDeviceTypeOnlyAndClearEverythingElse) {
    struct Case {
        int iDeviceType;  // 0: not set, the type of a new object
        std::vector<bool> expected;
    };
    // Type 0 skips InitDeviceType and expects the type-1 result, which shows the default type.
    // Types 3, 5, 7 and -1 are outside the table and expect no reload flag.
    const Case cases[] = {
        {0, Reload(false, true, true, true, true)},  // a new object is of type 1
        {1, Reload(false, true, true, true, true)},     {2, Reload(true, false, false, true, false)},
        {4, Reload(true, false, true, true, false)},    {6, Reload(true, false, true, true, false)},
        {3, Reload(false, false, false, false, false)}, {5, Reload(false, false, false, false, false)},
        {7, Reload(false, false, false, false, false)}, {-1, Reload(false, false, false, false, false)},
    };
    // Known, unknown and malformed ids: the id never changes the choice.
    const std::vector<std::vector<_ST_PARM_TYPE_CODE>> entryLists = {
        {Entry(1, "3105", 1)},
        {Entry(1, "4006", 2), Entry(2, "0001", 0), Entry(3, "zz", 9)},
    };
    for (const Case& c : cases) {
        // Each device type runs with both entry lists. Identical results show that the ids,
        // including the malformed "zz", never change the flags.
        for (auto entries : entryLists) {
            cParamEffective eff(&m_log);
            // A fresh object starts with all 15 flags false.
            EXPECT_EQ(Flags(eff.m_stParamLoad), Reload(false, false, false, false, false));
            if (c.iDeviceType != 0) {
                EXPECT_EQ(eff.InitDeviceType(c.iDeviceType), 0);
            }
            // Every flag is set first, so the expected vectors also prove that done flags, bFault
            // and unwanted reload flags get cleared.
            SetAll(eff.m_stParamLoad);
            EXPECT_EQ(eff.JudgeAndSendUpdateCmd(entries.data(), entries.size()), 0);
            EXPECT_EQ(Flags(eff.m_stParamLoad), c.expected)
                << "type " << c.iDeviceType << ", " << entries.size();
            // The return is 1 even for an id cast from -1 that matches no enumerator.
            for (PARAM_ID id : {PARA_ACC_SYSTEM, PARA_ACC_TICKET_MENU, static_cast<PARAM_ID>(-1)})
                EXPECT_EQ(eff.CheckAndSetModuleEffectiveFlag(id), 1);
        }
    }
}

TEST_F(ParamEffectiveTest, NoEntriesClearAllFlagsAndTheUpdateIsOverAtOnce) {
    cParamEffective eff(&m_log);
    eff.InitDeviceType(6);
    SetAll(eff.m_stParamLoad);
    NewLog();
    // A null pointer is accepted when the count is 0. The round clears every flag, and with no
    // reload flag set, IsParaUpdateOver reports done at once.
    EXPECT_EQ(eff.JudgeAndSendUpdateCmd(nullptr, 0), 0);
    EXPECT_EQ(Flags(eff.m_stParamLoad), Reload(false, false, false, false, false));
    EXPECT_TRUE(eff.IsParaUpdateOver());

    const std::string log = NewLog();
    const std::string stars = "*************************************************************\n";
    const std::vector<std::string> inOrder = {
        "分析预言参数升级结果，本次需要升级的参数个数[0]个\n",
        "[通讯模块]All updates done!\n",
        "00000000@0000@" + stars,
        "]开始进入升级生效结束流程\n",
        "00000000@0000@" + stars,
        "00000000@0000@" + stars,
    };
    // Each line is searched from the end of the previous match, so the lines must appear in this
    // order, though other lines may sit between them.
    size_t at = 0;
    for (const std::string& line : inOrder) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after offset " << at << " in\n" << log;
        at = found + line.size();
    }
    // No module is reported as outstanding when nothing was asked to reload.
    EXPECT_EQ(log.find("update not ok"), std::string::npos);
}

TEST_F(ParamEffectiveTest, GateWaitsForTicketThenOperatorThenStationComputerModule) {
    cParamEffective eff(&m_log);
    eff.InitDeviceType(6);
    // InitDeviceType writes at least one INFO line, and this call also moves the mark past it.
    EXPECT_NE(NewLog().find("$ INFO "), std::string::npos);
    _ST_PARM_TYPE_CODE entry = Entry(3, "3105", 1);
    ASSERT_EQ(eff.JudgeAndSendUpdateCmd(&entry, 1), 0);
    // Drops the round's own log so each step below sees only the output of its check.
    NewLog();

    struct Step {
        // A pointer to member lets one table name the done flag each step sets.
        bool _ST_PARAM_LOAD::*pbDone;  // set before the check; null for the first check
        const char* pszExpected;
    };
    const Step steps[] = {
        {nullptr, "[通讯模块]Tic update not ok\n"},
        {nullptr, "[通讯模块]Tic update not ok\n"},  // asking again changes nothing
        {&_ST_PARAM_LOAD::bTicReloadOK, "[通讯模块]Oper update not ok\n"},
        {&_ST_PARAM_LOAD::bCoreReloadOK, "[通讯模块]Oper update not ok\n"},  // Core was not asked
        {&_ST_PARAM_LOAD::bOperReloadOK, "[通讯模块]Comm update not ok\n"},
    };
    for (const Step& s : steps) {
        if (s.pbDone) eff.m_stParamLoad.*s.pbDone = true;
        // Each check names the first module still outstanding, in the order Tic, Core, Oper, Sc
        // (logged as Comm), Bill, Coin, Issue.
        EXPECT_FALSE(eff.IsParaUpdateOver());
        const std::string log = NewLog();
        EXPECT_NE(log.find(s.pszExpected), std::string::npos) << log;
        // The finish step is logged only once the wait is over.
        EXPECT_EQ(log.find("开始进入升级生效结束流程"), std::string::npos);
    }
    eff.m_stParamLoad.bScReloadOK = true;
    EXPECT_TRUE(eff.IsParaUpdateOver());
    const std::string log = NewLog();
    EXPECT_NE(log.find("[通讯模块]All updates done!\n"), std::string::npos) << log;
    EXPECT_NE(log.find("开始进入升级生效结束流程"), std::string::npos) << log;
    // The done flags stay set, so the answer stays true until a new round clears them.
    EXPECT_TRUE(eff.IsParaUpdateOver());  // stays over until the next round
}

TEST_F(ParamEffectiveTest, EachOutstandingModuleIsNamedInCheckOrder) {
    struct Module {
        bool _ST_PARAM_LOAD::*pbReload;
        bool _ST_PARAM_LOAD::*pbDone;
        const char* pszText;
    };
    const Module modules[] = {
        {&_ST_PARAM_LOAD::bTicReload, &_ST_PARAM_LOAD::bTicReloadOK, "]Tic update not ok\n"},
        {&_ST_PARAM_LOAD::bCoreReload, &_ST_PARAM_LOAD::bCoreReloadOK, "]Core update not ok\n"},
        {&_ST_PARAM_LOAD::bOperReload, &_ST_PARAM_LOAD::bOperReloadOK, "]Oper update not ok\n"},
        {&_ST_PARAM_LOAD::bScReload, &_ST_PARAM_LOAD::bScReloadOK, "]Comm update not ok\n"},
        {&_ST_PARAM_LOAD::bBillReload, &_ST_PARAM_LOAD::bBillReloadOK, "]Bill update not ok\n"},
        {&_ST_PARAM_LOAD::bCoinReload, &_ST_PARAM_LOAD::bCoinReloadOK, "]Coin update not ok\n"},
        {&_ST_PARAM_LOAD::bIssueReload, &_ST_PARAM_LOAD::bIssueReloadOK, "]Issue update not ok\n"},
    };
    // All seven outstanding: they are named one at a time in this order as each is done.
    cParamEffective eff(&m_log);
    // The reload flags are set directly rather than through the device-type table, so Coin and
    // Issue, which no type sets, are covered too.
    for (const Module& m : modules) eff.m_stParamLoad.*m.pbReload = true;
    eff.m_stParamLoad.bFault = true;  // not looked at
    for (const Module& m : modules) {
        // Discards earlier output so the check below is judged on its own lines.
        NewLog();
        EXPECT_FALSE(eff.IsParaUpdateOver());
        const std::string log = NewLog();
        EXPECT_NE(log.find(m.pszText), std::string::npos) << log;
        // Marking this module done moves the next check on to the following module.
        eff.m_stParamLoad.*m.pbDone = true;
    }
    EXPECT_TRUE(eff.IsParaUpdateOver());

    // A done flag without its reload flag holds nothing up.
    cParamEffective other(&m_log);
    // Done flags alone, with no reload flag, still count as over.
    for (const Module& m : modules) other.m_stParamLoad.*m.pbDone = true;
    EXPECT_TRUE(other.IsParaUpdateOver());
}

TEST_F(ParamEffectiveTest, ParameterIdTextReadAsHexadecimal) {
    struct Case {
        const char* pszText;
        int iExpected;
    };
    // "30G1" stops at G, giving 0x30. "FFFFFFFF" is 0xFFFFFFFF read back as the int -1.
    // "123456789" has nine digits and keeps the low 32 bits, so 0x123456789 becomes 0x23456789.
    // Empty or non-hexadecimal text gives 0.
    const Case cases[] = {
        {"3105", 0x3105}, {"001A", 0x1A}, {"001a", 0x1A},   {"xyz", 0},
        {"", 0},          {"30G1", 0x30}, {"FFFFFFFF", -1}, {"123456789", 0x23456789},
    };
    cParamEffective eff(&m_log);
    for (const Case& c : cases) {
        // Copied into a writable buffer because the method takes a non-const char*.
        std::vector<char> text(c.pszText, c.pszText + strlen(c.pszText) + 1);
        EXPECT_EQ(eff.TransParamIDStrToCode(text.data()), c.iExpected) << c.pszText;
    }
    EXPECT_EQ(eff.TransParamIDStrToCode(nullptr), -1);
}

// Records what the take-effect step hands to the steps a subclass may fill in.
class CRecordingEffective : public cParamEffective {
public:
    using cParamEffective::cParamEffective;
    // Records each converted id, then calls the base so the flags are still set.
    int CheckAndSetModuleEffectiveFlag(PARAM_ID eParamId) override {
        ids.push_back(eParamId);
        return cParamEffective::CheckAndSetModuleEffectiveFlag(eParamId);
    }
    int SoftAndParamEffect(_ST_PARM_TYPE_CODE* pst, unsigned int n) override {
        pstSeen = pst;
        uiSeen = n;
        // A value the base never returns, so the test can see that JudgeAndSendUpdateCmd passes
        // this step's result through.
        return 7;
    }
    std::vector<int> ids;
    _ST_PARM_TYPE_CODE* pstSeen = nullptr;
    unsigned int uiSeen = 0;
};

TEST_F(ParamEffectiveTest, EntriesAreConvertedLoggedAndHandedToTheDeviceStep) {
    CRecordingEffective eff(&m_log);
    eff.InitDeviceType(6);
    EXPECT_NE(NewLog().find("00000000@0000@["), std::string::npos);
    // Searches the whole log, because NewLog above has already moved past the init line.
    EXPECT_NE(Log().find("]初始化[参数加载],设备类型为6\n"), std::string::npos) << Log();

    _ST_PARM_TYPE_CODE entries[3] = {Entry(3, "3105", 1), Entry(4, "xyz", 2), Entry(7, "", 0)};
    // Twenty 'A' characters fill the field. Read as hexadecimal, only the low 32 bits remain:
    // 0xAAAAAAAA.
    memset(entries[2].szParamID, 'A', sizeof entries[2].szParamID);  // fills the field, no terminator
    EXPECT_EQ(eff.JudgeAndSendUpdateCmd(entries, 3), 7);
    // Ids arrive in entry order, and "xyz" has no hexadecimal digit, so it converts to 0.
    EXPECT_EQ(eff.ids, (std::vector<int>{0x3105, 0, static_cast<int>(0xAAAAAAAA)}));
    // The same array pointer and count reach SoftAndParamEffect.
    EXPECT_EQ(eff.pstSeen, entries);
    EXPECT_EQ(eff.uiSeen, 3u);

    const std::string log = NewLog();
    EXPECT_NE(log.find("]分析预言参数升级结果，本次需要升级的参数个数[3]个\n"), std::string::npos) << log;
    EXPECT_NE(log.find("]需要更新的参数[3, 3105, 1]\n"), std::string::npos) << log;
    EXPECT_NE(log.find("]需要更新的参数[4, xyz, 2]\n"), std::string::npos) << log;
    // The unterminated id is logged as its 20 characters, followed by the effective type.
    EXPECT_NE(log.find("]需要更新的参数[7, AAAAAAAAAAAAAAAAAAAA, 0]\n"), std::string::npos) << log;
    // The base step does nothing with the entries and returns 0.
    EXPECT_EQ(cParamEffective(&m_log).SoftAndParamEffect(entries, 3), 0);
}

TEST_F(ParamEffectiveTest, MissingEntriesAreRefusedWithTheFlagsKept) {
    cParamEffective eff(&m_log);
    eff.InitDeviceType(6);
    _ST_PARM_TYPE_CODE entry = Entry(3, "3105", 1);
    ASSERT_EQ(eff.JudgeAndSendUpdateCmd(&entry, 1), 0);
    const std::vector<bool> before = Flags(eff.m_stParamLoad);
    NewLog();
    // A null pointer with a nonzero count is refused with -1 before any flag changes.
    EXPECT_EQ(eff.JudgeAndSendUpdateCmd(nullptr, 2), -1);
    EXPECT_EQ(Flags(eff.m_stParamLoad), before);
    // The earlier round's reload flags remain, so the device still waits instead of being reported
    // done.
    EXPECT_FALSE(eff.IsParaUpdateOver());  // still waiting, not reported done
    // The refusal is logged at ERROR level.
    EXPECT_NE(NewLog().find("$ERROR "), std::string::npos);
}

TEST(ParamEffectiveWithoutLog, WorksAndWritesNothing) {
    // Created with no log, so every method must work while writing nothing.
    cParamEffective* p = createParamEffective(nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->InitDeviceType(2), 0);
    _ST_PARM_TYPE_CODE entry = Entry(1, "4002", 1);
    EXPECT_EQ(p->JudgeAndSendUpdateCmd(&entry, 1), 0);
    // Type 2 asks the ticket and station-computer modules to reload.
    EXPECT_EQ(Flags(p->m_stParamLoad), Reload(true, false, false, true, false));
    EXPECT_FALSE(p->IsParaUpdateOver());
    EXPECT_EQ(p->JudgeAndSendUpdateCmd(nullptr, 1), -1);
    // Count 0 with a null pointer clears the flags left by the first round, so the update is over.
    EXPECT_EQ(p->JudgeAndSendUpdateCmd(nullptr, 0), 0);
    EXPECT_TRUE(p->IsParaUpdateOver());
    // The caller owns the object the creator returns.
    delete p;
}

}  // namespace
