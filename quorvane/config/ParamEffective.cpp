/*
 * Works out which application modules must reload parameters after a download and reports when all
 * of them have finished. InitDeviceType picks the device type. JudgeAndSendUpdateCmd clears every
 * flag in m_stParamLoad, turns each entry's hex id into a code and marks modules for reload by
 * that device type. IsParaUpdateOver then compares each reload flag with its done flag and runs
 * the finish step only when every flagged module is done.
 */
#include "ParamEffective.h"

#include <cstring>

#include "LogOper.h"
#include "PubSleByteTrans.h"

namespace {

// Device types that take part (SLE_DEVICE_TYPE).
const int kTvmDevice = 1;
const int kBomDevice = 2;
const int kEqmDevice = 4;
const int kAgmDevice = 6;

// Row of stars that frames the finish banner in the log.
const char* const kStars = "*************************************************************";

// Binds the name "cParamEffective" to createParamEffective through CParamEffectiveFactory.
const CClassRegistration<CParamEffectiveFactory> s_ParamEffectiveRegistration("cParamEffective",
                                                                              &createParamEffective);

}  // namespace

// Returns a heap object made with new; the caller owns it.
cParamEffective* createParamEffective(CLogOper* pLogOper) { return new cParamEffective(pLogOper); }

// The device type starts at 1, the TVM case, until InitDeviceType changes it.
cParamEffective::cParamEffective(CLogOper* pLogOper)
    : m_stParamLoad(), m_pLogOper(pLogOper), m_iDeviceType(1) {}

cParamEffective::~cParamEffective() = default;

CLogOper& cParamEffective::Log() {
    // Lets every Log() call go through without a null check when no logger was given.
    static CLogOper s_Unbound;  // writes nothing
    return m_pLogOper ? *m_pLogOper : s_Unbound;
}

int cParamEffective::InitDeviceType(int iType) {
    m_iDeviceType = iType;
    Log().LogInfo(0, 0, "[%s][%d]初始化[参数加载],设备类型为%d", __FILE__, __LINE__, iType);
    return 0;
}

int cParamEffective::JudgeAndSendUpdateCmd(_ST_PARM_TYPE_CODE* pstParamTypeCode, unsigned int uiParaNum) {
    Log().LogInfo(0, 0, "[%s][%d]分析预言参数升级结果，本次需要升级的参数个数[%d]个", __FILE__, __LINE__,
                  static_cast<int>(uiParaNum));
    // A null list with a count of 0 is accepted: flags are cleared, nothing is marked, and so the
    // update counts as over.
    if (pstParamTypeCode == nullptr && uiParaNum != 0) {
        // Clearing the flags now would report every module as done.
        Log().LogError(0, 0, "[%s][%d]no parameter entries for a count of %u: flags left as they were",
                       __FILE__, __LINE__, uiParaNum);
        return -1;
    }
    // Clears the reload and done flags of the previous round so its results don't count for this
    // one.
    m_stParamLoad = _ST_PARAM_LOAD();
    for (unsigned int i = 0; i < uiParaNum; ++i) {
        const _ST_PARM_TYPE_CODE& stEntry = pstParamTypeCode[i];
        // The id may fill its field without a terminator.
        char szParamID[sizeof stEntry.szParamID + 1];
        memcpy(szParamID, stEntry.szParamID, sizeof stEntry.szParamID);
        szParamID[sizeof stEntry.szParamID] = '\0';
        const int iParamId = TransParamIDStrToCode(szParamID);
        Log().LogInfo(0, 0, "[%s][%d]需要更新的参数[%d, %s, %d]", __FILE__, __LINE__, stEntry.iParamType,
                      szParamID, stEntry.iEffectiveType);
        // The marks depend only on the device type, not on the id, so one entry sets them all and
        // repeated entries change nothing.
        CheckAndSetModuleEffectiveFlag(static_cast<PARAM_ID>(iParamId));
    }
    // Returns what SoftAndParamEffect returns, which is 0 as it stands.
    return SoftAndParamEffect(pstParamTypeCode, uiParaNum);
}

int cParamEffective::SoftAndParamEffect(_ST_PARM_TYPE_CODE*, unsigned int) { return 0; }

// Gives -1 when the hex text does not decode. Otherwise the four bytes are joined most significant
// first: bytes 00 00 03 01 give 0x301, which is 769.
int cParamEffective::TransParamIDStrToCode(char* pszParamID) {
    char acValue[4];
    if (HexStringToMotolIntBuffer(pszParamID, acValue) != 0) return -1;
    const unsigned int uiValue = (static_cast<unsigned int>(static_cast<unsigned char>(acValue[0])) << 24) |
                                 (static_cast<unsigned int>(static_cast<unsigned char>(acValue[1])) << 16) |
                                 (static_cast<unsigned int>(static_cast<unsigned char>(acValue[2])) << 8) |
                                 static_cast<unsigned int>(static_cast<unsigned char>(acValue[3]));
    return static_cast<int>(uiValue);
}

bool cParamEffective::IsParaUpdateOver() {
    // Pairs each module's reload flag with its done flag through member pointers, so one loop
    // checks all seven modules.
    struct Module {
        bool _ST_PARAM_LOAD::*pbReload;
        bool _ST_PARAM_LOAD::*pbDone;
        const char* pszText;
    };
    static const Module kModules[] = {
        {&_ST_PARAM_LOAD::bTicReload, &_ST_PARAM_LOAD::bTicReloadOK, "Tic update not ok"},
        {&_ST_PARAM_LOAD::bCoreReload, &_ST_PARAM_LOAD::bCoreReloadOK, "Core update not ok"},
        {&_ST_PARAM_LOAD::bOperReload, &_ST_PARAM_LOAD::bOperReloadOK, "Oper update not ok"},
        {&_ST_PARAM_LOAD::bScReload, &_ST_PARAM_LOAD::bScReloadOK, "Comm update not ok"},
        {&_ST_PARAM_LOAD::bBillReload, &_ST_PARAM_LOAD::bBillReloadOK, "Bill update not ok"},
        {&_ST_PARAM_LOAD::bCoinReload, &_ST_PARAM_LOAD::bCoinReloadOK, "Coin update not ok"},
        {&_ST_PARAM_LOAD::bIssueReload, &_ST_PARAM_LOAD::bIssueReloadOK, "Issue update not ok"},
    };
    // The first module that is flagged but not done is logged and ends the check. A module that is
    // not flagged counts as done.
    for (const Module& m : kModules) {
        if (m_stParamLoad.*m.pbReload && !(m_stParamLoad.*m.pbDone)) {
            Log().LogInfo(0, 0, "[%s][%d][通讯模块]%s", __FILE__, __LINE__, m.pszText);
            return false;
        }
    }
    Log().LogInfo(0, 0, "[%s][%d][通讯模块]All updates done!", __FILE__, __LINE__);
    // The banner is logged on every call that passes the check; its return value is not used.
    ParaEffectiveFinish();
    return true;
}

int cParamEffective::ParaEffectiveFinish() {
    Log().LogInfo(0, 0, "%s", kStars);
    Log().LogInfo(0, 0, "[%s][%d]开始进入升级生效结束流程", __FILE__, __LINE__);
    Log().LogInfo(0, 0, "%s", kStars);
    Log().LogInfo(0, 0, "%s", kStars);
    return 0;
}

// Always returns 1. Device types other than 1, 2, 4 and 6 mark no module.
int cParamEffective::CheckAndSetModuleEffectiveFlag(PARAM_ID) {
    switch (m_iDeviceType) {
        case kTvmDevice:
            m_stParamLoad.bScReload = true;
            m_stParamLoad.bCoreReload = true;
            m_stParamLoad.bOperReload = true;
            m_stParamLoad.bBillReload = true;
            break;
        case kBomDevice:
            m_stParamLoad.bScReload = true;
            m_stParamLoad.bTicReload = true;
            break;
        case kEqmDevice:
        case kAgmDevice:
            m_stParamLoad.bTicReload = true;
            m_stParamLoad.bScReload = true;
            m_stParamLoad.bOperReload = true;
            break;
        default:
            break;
    }
    return 1;
}
