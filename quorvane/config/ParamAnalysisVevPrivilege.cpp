// Operator rights import: the operator and role parameter (0302) replaces the whole content of the
// eight rights tables in one transaction.
//
// Role names and passwords travel as bound values (a quote in them is stored as it is), and no
// password is ever written to the log. A role or operator row that cannot be inserted rolls the whole
// import back; a row of a role's or an operator's list that cannot be inserted is logged and left out.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "LogOper.h"
#include "ParamAnalysisVev.h"
#include "Platform.h"
#include "PubSleByteTrans.h"
#include "PubSleDb.h"
#include "SqlBoundValues.h"

namespace {

// The one failure code that every database-side failure in this file returns. That covers begin, a
// delete, a role or operator row, commit, a missing database and a list owner outside the file. A
// parameter that cannot be loaded is not one of these: it returns the loader's own code.
const int kPrivilegeDbFailed = static_cast<int>(0x80020302u);

// Emptied in this order at the start of every import; the last two are only emptied.
const char* const kPrivilegeTables[] = {
    "PRIV_ROLE_INFO",
    "PRIV_ROLE_FUNCTION_INFO",
    "PRIV_OPERATOR_INFO",
    "PRIV_OPERATOR_STATION_INFO",
    "PRIV_OPERATOR_ROLE_INFO",
    "PRIV_OPERATOR_DEVICE_TYPE_INFO",
    "PRIV_OPERATOR_DEVICE_INFO",
    "PRIV_OPERATOR_FUNCTION_INFO",
};

// The role name and the password are bound values (their %s takes the bound expression).
const char* const kRoleInfoSql =
    "insert into PRIV_ROLE_INFO(ROLE_ID, ROLE_STATUS, ROLE_NAME, UPDATE_DATE, UPDATE_TIME)               "
    "values(%d, %d, %s, '%s', '%s')";
// The operator id is quoted text of eight hex digits, and the password's %s takes the bound
// expression. The two %d take ActiveTime and EffectiveTime cast to int, so 0xFFFFFFFF is stored as
// -1. PWD_VALIDITY_DATE_END and OPERATOR_STATUS are always written as 0.
const char* const kOperatorInfoSql =
    "insert into PRIV_OPERATOR_INFO(OPERATOR_ID, PASSWORD, VALIDITY_DATE_START, VALIDITY_DATE_END,         "
    "                                PWD_VALIDITY_DATE_END, OPERATOR_STATUS, UPDATE_DATE, UPDATE_TIME)     "
    "                 values('%s', %s, %d, %d, 0, 0,  '%s', '%s')";
// List rows: the owner key, the item, the import date and time, all texts this class formats itself.
const char* const kRoleFunctionSql =
    "insert into PRIV_ROLE_FUNCTION_INFO(ROLE_ID, FUNCTION_ID, UPDATE_DATE, UPDATE_TIME) values            "
    "(%s, '%s', '%s', '%s')";
// ROLE_ID goes in unquoted, as the decimal text std::to_string gives for RoleNum, while
// OPERATOR_ID stays quoted.
const char* const kOperatorRoleSql =
    "insert into PRIV_OPERATOR_ROLE_INFO(OPERATOR_ID, ROLE_ID, UPDATE_DATE, UPDATE_TIME) values            "
    "('%s', %s, '%s', '%s')";
// Station ids come from HexId, so the bytes 01 02 00 1F are stored as '0102001F'.
const char* const kOperatorStationSql =
    "insert into PRIV_OPERATOR_STATION_INFO(OPERATOR_ID, STATION_ID, UPDATE_DATE, UPDATE_TIME) values      "
    "      ('%s', '%s', '%s', '%s')";
// Device types come from HexByte, so 0x0A is stored as '0A'.
const char* const kOperatorDeviceTypeSql =
    "insert into PRIV_OPERATOR_DEVICE_TYPE_INFO(OPERATOR_ID, DEVICE_TYPE, UPDATE_DATE, UPDATE_TIME) values  "
    "          ('%s', '%s', '%s', '%s')";

// Every statement here is formatted into a stack buffer of this size with snprintf, which cuts off
// anything longer.
const size_t kSqlSize = 1024;
// The pause in microseconds after each operator list row that was inserted. Role function rows are
// inserted without it.
const uint64_t kListPauseUs = 50;

// Four bytes as eight upper-case hexadecimal digits, in wire order.
std::string HexId(const block_t (&aucId)[4]) {
    // Nine bytes hold the eight digits and the terminator, e.g. {0x00, 0x00, 0x12, 0xAB} gives
    // "000012AB".
    char sz[9];
    snprintf(sz, sizeof sz, "%02X%02X%02X%02X", aucId[0], aucId[1], aucId[2], aucId[3]);
    return sz;
}

std::string HexByte(unsigned int uiByte) {
    char sz[3];
    // Masking to the low byte keeps the output at two digits, so it fits sz with its terminator:
    // 10 gives "0A" and 0xAB gives "AB".
    snprintf(sz, sizeof sz, "%02X", uiByte & 0xFFu);
    return sz;
}

// The password: the block's bytes up to the first zero byte, at most 16 characters.
void PasswordText(const block_t (&aucPwd)[16], char (&szPwd)[17]) {
    // Clearing first keeps the text terminated whatever the length. Sixteen non-zero bytes fill
    // szPwd[0..15] and leave szPwd[16] zero, and a block that starts with a zero byte gives the
    // empty string.
    memset(szPwd, 0, sizeof szPwd);
    for (size_t i = 0; i < sizeof aucPwd && aucPwd[i] != 0; ++i) szPwd[i] = static_cast<char>(aucPwd[i]);
}

// The list of the operator at the index, or null when the file does not hold it.
const VevOperator_t* OperatorAt(const Vev3102File_t* pst3102File, int iOperatorIndex) {
    // Refuses a null file, a null list and any index outside 0..Operator_len-1, so the list
    // helpers may be handed any index.
    if (pst3102File == nullptr || pst3102File->Operator_val == nullptr || iOperatorIndex < 0 ||
        static_cast<uint32_t>(iOperatorIndex) >= pst3102File->Operator_len)
        return nullptr;
    return &pst3102File->Operator_val[iOperatorIndex];
}

}  // namespace

// Runs the whole 0302 import in a fixed order: decode, stamp, begin, empty the tables, insert the
// roles with their function lists, insert the operators with their role, station and device type
// lists, then commit or roll back. The result is 0 even when some list rows were left out; those
// are only counted and logged.
int CParamAnalysisVev::ParseParam_Privilege() {
    Log().LogDebug(0, 0, "[%s][%d] Begin ... ", __FILE__, __LINE__);
    Vev3102File_t st3102File;
    memset(&st3102File, 0, sizeof st3102File);
    // When decoding fails, the decoded part is freed and the loader's code is returned. This
    // happens before iStepIndex moves or the database is touched.
    int iRet = ParseAfcParam(const_cast<char*>("0302"), &st3102File);
    if (iRet != 0) {
        adp_free(adp_Vev3102File_t, &st3102File);  // what a failed decode read so far
        return iRet;
    }
    memset(szCurDate, 0, sizeof szCurDate);
    memset(szCurTime, 0, sizeof szCurTime);
    // The date and time are read once per import, so every row inserted by this run carries the
    // same stamp.
    GetCurrentTimeStr(szCurDate, szCurTime);
    // Only InsertPrivilegeList raises this count, and it is reported only after a successful
    // commit.
    m_iPrivListFailed = 0;

    // Without a transaction the deletes would stand on their own and a failure could not restore
    // the tables: nothing is touched then.
    const int iBegin = m_Db != nullptr ? m_Db->Begin() : -1;
    if (iBegin != 0) {
        Log().LogError(0, 0, "[%s][%d] Begin transaction failed [%d], rights tables left as they are",
                       __FILE__, __LINE__, iBegin);
        adp_free(adp_Vev3102File_t, &st3102File);
        return kPrivilegeDbFailed;
    }
    // Each step runs only when the one before it returned 0. The first failure skips the rest and
    // leads to the rollback below.
    iRet = ParseParam_3102_Privilege_RemoveOriginInfo();
    if (iRet == 0) iRet = ParseParam_3102_Privilege_RoleInfo(&st3102File);
    if (iRet == 0) iRet = ParseParam_3102_Privilege_OperatorInfo(&st3102File);
    if (iRet == 0) {
        // m_Db cannot be null here, because Begin already succeeded through it.
        const int iCommit = m_Db->Commit();
        // When the commit fails, the result becomes kPrivilegeDbFailed and the count of missing
        // list rows is not reported.
        if (iCommit != 0) {
            Log().LogError(0, 0, "[%s][%d] Commit failed [%d], rights tables left as they were", __FILE__,
                           __LINE__, iCommit);
            iRet = kPrivilegeDbFailed;
        } else if (m_iPrivListFailed > 0) {
            Log().LogError(0, 0, "[%s][%d] Imported; [%d] list rows could not be inserted and are missing",
                           __FILE__, __LINE__, m_iPrivListFailed);
        }
    } else {
        // The rollback's own result is only logged. iRet keeps the failing step's code.
        const int iRollback = m_Db->Rollback();
        Log().LogError(0, 0, "[%s][%d] Import failed [%08X], rolled back [%d]", __FILE__, __LINE__,
                       static_cast<unsigned int>(iRet), iRollback);
    }
    // Reached on every path after a successful decode, so the decoded file is freed exactly once.
    adp_free(adp_Vev3102File_t, &st3102File);
    Log().LogDebug(0, 0, "[%s][%d] End, iRet = [%08X]", __FILE__, __LINE__, static_cast<unsigned int>(iRet));
    return iRet;
}

// Deletes the tables in kPrivilegeTables order and stops at the first one that fails. Deletes
// already run stay inside the open transaction, and the caller's rollback restores them.
// iStepIndex rises once, so on a fresh object this step logs as Step[1].
int CParamAnalysisVev::ParseParam_3102_Privilege_RemoveOriginInfo() {
    ++iStepIndex;
    char szSql[kSqlSize];
    char szErr[256] = {0};
    for (const char* pszTable : kPrivilegeTables) {
        snprintf(szSql, sizeof szSql, "delete from %s ;", pszTable);
        // A missing database counts as a failed delete.
        if (m_Db == nullptr || m_Db->Execute(szSql, szErr) != 0) {
            Log().LogError(0, 0, "[%s][%d] Step[%d]：Db Failed.", __FILE__, __LINE__, iStepIndex);
            Log().LogError(0, 0, "[%s][%d] szSql = [%s], szError = [%s]", __FILE__, __LINE__, szSql, szErr);
            return kPrivilegeDbFailed;
        }
    }
    return 0;
}

// Inserts one PRIV_ROLE_INFO row per role, in file order, each followed at once by its function
// list. On a fresh object the roles log as Step[2] and their lists as Step[3].
int CParamAnalysisVev::ParseParam_3102_Privilege_RoleInfo(Vev3102File_t* pst3102File) {
    ++iStepIndex;
    if (pst3102File == nullptr || m_Db == nullptr) {
        Log().LogError(0, 0, "[%s][%d] Step[%d]：no file or no database", __FILE__, __LINE__, iStepIndex);
        return kPrivilegeDbFailed;
    }
    // A null role list counts as zero roles: nothing is inserted and the step returns 0.
    const int iCount =
        pst3102File->OperatorRole_val != nullptr ? static_cast<int>(pst3102File->OperatorRole_len) : 0;
    char szSql[kSqlSize];
    for (int i = 0; i < iCount; ++i) {
        const VevOperatorRole_t& stRole = pst3102File->OperatorRole_val[i];
        CSqlBoundValues values;
        // The role name travels as a bound value, and the returned text is what fills the name's
        // %s. ROLE_STATUS is always 0.
        const std::string strName = values.Text(stRole.RoleDescribe, 32);
        snprintf(szSql, sizeof szSql, kRoleInfoSql, static_cast<int>(stRole.RoleNum), 0, strName.c_str(),
                 szCurDate, szCurTime);
        char szErr[256] = {0};
        // If a role row cannot be inserted, e.g. a second role with the same RoleNum, the step
        // fails and the whole import is rolled back.
        if (values.Run(m_Db, szSql, szErr, sizeof szErr) != 0) {
            Log().LogError(0, 0, "[%s][%d] Step[%d]：Role[%d/%d]: Db Failed, szError = [%s]", __FILE__,
                           __LINE__, iStepIndex, i + 1, iCount, szErr);
            return kPrivilegeDbFailed;
        }
        // InsertPrivilegeList always returns 0, so this branch is taken only when the role index
        // is not in the file.
        if (ParseParam_3102_Privilege_Role_Function(pst3102File, iCount, i, stRole.RoleNum, iStepIndex + 1) !=
            0) {
            Log().LogError(0, 0, "[%s][%d] Step[%d]：Role[%d/%d]: Db Failed.", __FILE__, __LINE__, iStepIndex,
                           i + 1, iCount);
            return kPrivilegeDbFailed;
        }
    }
    return 0;
}

// Turns each function code into two hex digits and inserts them under the role's decimal id. A
// null function list inserts nothing.
int CParamAnalysisVev::ParseParam_3102_Privilege_Role_Function(Vev3102File_t* pst3102File, int iRoleCount,
                                                               int iRoleIndex, int iRoleId, int iStep) {
    if (pst3102File == nullptr || pst3102File->OperatorRole_val == nullptr || iRoleIndex < 0 ||
        static_cast<uint32_t>(iRoleIndex) >= pst3102File->OperatorRole_len) {
        Log().LogError(0, 0, "[%s][%d] Step[%d]：Role[%d/%d]: not in the file", __FILE__, __LINE__, iStep,
                       iRoleIndex + 1, iRoleCount);
        return kPrivilegeDbFailed;
    }
    const VevOperatorRole_t& stRole = pst3102File->OperatorRole_val[iRoleIndex];
    std::vector<std::string> vecFunctions;
    if (stRole.RoleFunction_val != nullptr)
        for (uint32_t i = 0; i < stRole.RoleFunction_len; ++i)
            vecFunctions.push_back(HexByte(stRole.RoleFunction_val[i].FunctionCode));
    return InsertPrivilegeList(kRoleFunctionSql, "Role", iRoleCount, iRoleIndex,
                               std::to_string(iRoleId).c_str(), "Func", vecFunctions, iStep, false);
}

// Inserts one PRIV_OPERATOR_INFO row per operator, followed by its role, station and device type
// lists. On a fresh object the operators log as Step[3] and their lists as Step[4].
int CParamAnalysisVev::ParseParam_3102_Privilege_OperatorInfo(Vev3102File_t* pst3102File) {
    ++iStepIndex;
    if (pst3102File == nullptr || m_Db == nullptr) {
        Log().LogError(0, 0, "[%s][%d] Step[%d]：no file or no database", __FILE__, __LINE__, iStepIndex);
        return kPrivilegeDbFailed;
    }
    // A null operator list counts as zero operators, so the step returns 0 without inserting
    // anything.
    const int iCount = pst3102File->Operator_val != nullptr ? static_cast<int>(pst3102File->Operator_len) : 0;
    char szSql[kSqlSize];
    for (int i = 0; i < iCount; ++i) {
        const VevOperator_t& stOperator = pst3102File->Operator_val[i];
        char szOperatorId[9];
        // The eight hex digits and the terminator fill szOperatorId exactly. The same key is used
        // for the operator row and for all three of its lists.
        snprintf(szOperatorId, sizeof szOperatorId, "%s", HexId(stOperator.OperatorID).c_str());
        char szPwd[17];
        PasswordText(stOperator.OperatorPwd, szPwd);
        // Only the id, the two times and PrivFlag are logged; the password is left out.
        Log().LogDebug(0, 0,
                       "[%s][%d] Step[%d]：Operator[%d/%d]: OperatorID = [%s], ActiveTime = [%d], "
                       "EffectiveTime = [%d], PrivFlag = [%d]",
                       __FILE__, __LINE__, iStepIndex, i + 1, iCount, szOperatorId,
                       static_cast<int>(stOperator.ActiveTime), static_cast<int>(stOperator.EffectiveTime),
                       static_cast<int>(stOperator.PrivFlag));
        CSqlBoundValues values;
        // The password travels as a bound value, so a quote or a semicolon in it is stored as it
        // is.
        const std::string strPwd = values.Text(szPwd, sizeof szPwd - 1);
        snprintf(szSql, sizeof szSql, kOperatorInfoSql, szOperatorId, strPwd.c_str(),
                 static_cast<int>(stOperator.ActiveTime), static_cast<int>(stOperator.EffectiveTime),
                 szCurDate, szCurTime);
        // The plain password copy is cleared right after formatting, before the insert runs.
        memset(szPwd, 0, sizeof szPwd);
        char szErr[256] = {0};
        if (values.Run(m_Db, szSql, szErr, sizeof szErr) != 0) {
            Log().LogError(0, 0, "[%s][%d] Step[%d]：Operator[%d/%d]: Db Failed, szError = [%s]", __FILE__,
                           __LINE__, iStepIndex, i + 1, iCount, szErr);
            return kPrivilegeDbFailed;
        }
        const int iStep = iStepIndex + 1;
        // The lists are inserted in this order: roles, stations, device types. A helper fails only
        // when OperatorAt finds no operator or the key is null, and the lists after it are then
        // skipped.
        if (ParseParam_3102_Privilege_Operator_Role(pst3102File, iCount, i, szOperatorId, iStep) != 0 ||
            ParseParam_3102_Privilege_Operator_Station(pst3102File, iCount, i, szOperatorId, iStep) != 0 ||
            ParseParam_3102_Privilege_Operator_DeviceType(pst3102File, iCount, i, szOperatorId, iStep) != 0) {
            Log().LogError(0, 0, "[%s][%d] Step[%d]：Operator[%d/%d]: Db Failed.", __FILE__, __LINE__,
                           iStepIndex, i + 1, iCount);
            return kPrivilegeDbFailed;
        }
    }
    return 0;
}

// Writes the operator's configured role numbers as decimal text. A null list inserts nothing.
int CParamAnalysisVev::ParseParam_3102_Privilege_Operator_Role(Vev3102File_t* pst3102File, int iOperatorCount,
                                                               int iOperatorIndex, char* pszOperatorId,
                                                               int iStep) {
    const VevOperator_t* pOperator = OperatorAt(pst3102File, iOperatorIndex);
    if (pOperator == nullptr || pszOperatorId == nullptr) return kPrivilegeDbFailed;
    std::vector<std::string> vecRoles;
    if (pOperator->ConfigRole_val != nullptr)
        for (uint32_t i = 0; i < pOperator->ConfigRole_len; ++i)
            vecRoles.push_back(std::to_string(pOperator->ConfigRole_val[i].RoleNum));
    return InsertPrivilegeList(kOperatorRoleSql, "Operator", iOperatorCount, iOperatorIndex, pszOperatorId,
                               "Role", vecRoles, iStep, true);
}

// Writes each configured station id as eight hex digits via HexId.
int CParamAnalysisVev::ParseParam_3102_Privilege_Operator_Station(Vev3102File_t* pst3102File,
                                                                  int iOperatorCount, int iOperatorIndex,
                                                                  char* pszOperatorId, int iStep) {
    const VevOperator_t* pOperator = OperatorAt(pst3102File, iOperatorIndex);
    if (pOperator == nullptr || pszOperatorId == nullptr) return kPrivilegeDbFailed;
    std::vector<std::string> vecStations;
    if (pOperator->ConfigStation_val != nullptr)
        for (uint32_t i = 0; i < pOperator->ConfigStation_len; ++i)
            vecStations.push_back(HexId(pOperator->ConfigStation_val[i].StationID));
    return InsertPrivilegeList(kOperatorStationSql, "Operator", iOperatorCount, iOperatorIndex, pszOperatorId,
                               "Station", vecStations, iStep, true);
}

// Writes each configured device type as two hex digits via HexByte.
int CParamAnalysisVev::ParseParam_3102_Privilege_Operator_DeviceType(Vev3102File_t* pst3102File,
                                                                     int iOperatorCount, int iOperatorIndex,
                                                                     char* pszOperatorId, int iStep) {
    const VevOperator_t* pOperator = OperatorAt(pst3102File, iOperatorIndex);
    if (pOperator == nullptr || pszOperatorId == nullptr) return kPrivilegeDbFailed;
    std::vector<std::string> vecTypes;
    if (pOperator->ConfigDevType_val != nullptr)
        for (uint32_t i = 0; i < pOperator->ConfigDevType_len; ++i)
            vecTypes.push_back(HexByte(pOperator->ConfigDevType_val[i].DevType));
    return InsertPrivilegeList(kOperatorDeviceTypeSql, "Operator", iOperatorCount, iOperatorIndex,
                               pszOperatorId, "DeviceType", vecTypes, iStep, true);
}

// Formats each item into the four %s of pszSqlFormat in this order: owner key, item, import date,
// import time. Each row is then executed on its own. A row that fails is counted in
// m_iPrivListFailed and logged with the owner's and the item's position. The result is always 0,
// so a list row never ends the import, and an empty list does nothing.
int CParamAnalysisVev::InsertPrivilegeList(const char* pszSqlFormat, const char* pszOwnerLabel,
                                           int iOwnerCount, int iOwnerIndex, const char* pszOwnerKey,
                                           const char* pszItemLabel, const std::vector<std::string>& vecItems,
                                           int iStep, bool bPauseAfterInsert) {
    char szSql[kSqlSize];
    const int iItems = static_cast<int>(vecItems.size());
    for (int i = 0; i < iItems; ++i) {
        snprintf(szSql, sizeof szSql, pszSqlFormat, pszOwnerKey, vecItems[i].c_str(), szCurDate, szCurTime);
        char szErr[256] = {0};
        // When there is no database, every row counts as a failure.
        if (m_Db != nullptr && m_Db->Execute(szSql, szErr) == 0) {
            if (bPauseAfterInsert) platform::SleepUs(kListPauseUs);
            continue;
        }
        // Example: function codes {10, 10, 11} give '0A', '0A', '0B'. The second '0A' fails as a
        // duplicate, is logged as Role[1/1].Func[2/3] and raises the count to 1, and '0B' is still
        // inserted.
        ++m_iPrivListFailed;
        Log().LogError(0, 0, "[%s][%d] Step[%d]：%s[%d/%d].%s[%d/%d]: Db Failed, szError = [%s]", __FILE__,
                       __LINE__, iStep, pszOwnerLabel, iOwnerIndex + 1, iOwnerCount, pszItemLabel, i + 1,
                       iItems, szErr);
    }
    return 0;
}
