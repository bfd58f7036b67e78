// Synchronisations into Param_Standard that serve other kinds of station equipment: the operating hours
// of the device's own station (0301), the TVM running parameters (0304), and the BOM (0305), TCM (0307)
// and SLE recharge (4011) parameters, which are only decoded.
#include <cstdio>
#include <cstring>

#include "LogOper.h"
#include "ParamAnalysisVev.h"
#include "Platform.h"
#include "StanderParamAnalysis.h"

namespace {

const char* const kClass = "CParamAnalysisVev";
const char* const kSleSpecFile = "/data/Afc/Config/SleSpec.xml";

}  // namespace

// Reads the local station code from /SleCdSpec/StationCode in the spec file into szStationCode and
// returns 0, or returns PARAM_ANALYSIS_FAILED. The path context is freed on every path after it
// was set. The log lines name ParseParam_0301_StaPointAllocation.
int CParamAnalysisVev::ReadLocalStationCode(char (&szStationCode)[5]) {
    if (!m_CPubXml.LoadXmlFile(platform::DataPath(kSleSpecFile).c_str(), "utf-8")) {
        Log().LogError(0, 0, "%s.%s()-[%d] Load the file[/Afc/Config/SleSpec.xml] failed", kClass,
                       "ParseParam_0301_StaPointAllocation", __LINE__);
        return PARAM_ANALYSIS_FAILED;
    }
    if (!m_CPubXml.GetNodeSetByPath("/SleCdSpec/StationCode")) {
        Log().LogError(0, 0, "%s.%s()-[%d] Get Node Set by path[/SleCdSpec/StationCod] failed", kClass,
                       "ParseParam_0301_StaPointAllocation", __LINE__);
        m_CPubXml.FreeXmlPathContext();
        return PARAM_ANALYSIS_FAILED;
    }
    // Read wider than the code, so that a longer element is refused rather than cut.
    char szValue[64] = {0};
    const bool bRead = m_CPubXml.GetValue(szValue);
    m_CPubXml.FreeXmlPathContext();
    // A value of five or more characters is refused: "0a1b" fits the five-byte buffer with its
    // terminator, while "0a1b2" fails.
    if (!bRead || strlen(szValue) >= sizeof szStationCode) {
        Log().LogError(0, 0, "%s.%s()-[%d] Get [/SleCdSpec/StationCod] Value failed", kClass,
                       "ParseParam_0301_StaPointAllocation", __LINE__);
        return PARAM_ANALYSIS_FAILED;
    }
    snprintf(szStationCode, sizeof szStationCode, "%s", szValue);
    return 0;
}

// Finds the local station in the decoded 0301 list and writes its four operating times into the
// standard parameters under "0301". Only the first matching station is written.
int CParamAnalysisVev::ParseParam_0301_StaPointAllocation() {
    Log().LogDebug(0, 0, "%s.%s()-[%d] 同步0301（车站运营时间）到标准参数", kClass, __FUNCTION__, __LINE__);
    char szStationCode[5] = {0};
    if (ReadLocalStationCode(szStationCode) != 0) return PARAM_ANALYSIS_FAILED;
    if (DecodeMember("0301", &stVev3101StaPointAllocation, sizeof stVev3101StaPointAllocation) != 0)
        return PARAM_ANALYSIS_FAILED;
    const Vev3101File_t& st = stVev3101StaPointAllocation;
    // A null station list is treated as empty, which ends in the no-station log and a 0 result.
    const uint32_t uiCount = st.StationConfig_val != nullptr ? st.StationConfig_len : 0;
    for (uint32_t i = 0; i < uiCount; ++i) {
        const VevStationConfig_t& stStation = st.StationConfig_val[i];
        char szStationId[5];
        // The first two id bytes are printed as lower-case hex, so {0x0A, 0x1B} gives "0a1b".
        // strcmp is case-sensitive, so a code stored as "0A1B" matches no station.
        snprintf(szStationId, sizeof szStationId, "%02x%02x", stStation.StationID[0], stStation.StationID[1]);
        if (strcmp(szStationId, szStationCode) != 0) continue;
        return WriteStanderRows("0301", {
                                            {SYSTEM_RUN_BEGIN_TIME, stStation.BeginRunTime},
                                            {STATION_BEGIN_DELAY_TIME, stStation.BeginDelayTime},
                                            {STATION_END_RUN_TIME, stStation.EndRunTime},
                                            {STATION_END_DELAY_TIME, stStation.EndDelayTime},
                                        });
    }
    // Having no entry for the local station is logged but still returns 0.
    Log().LogError(0, 0, "%s.%s()-[%d] There Is No Allocation Info Of Local Station ID", kClass, __FUNCTION__,
                   __LINE__);
    return 0;
}

int CParamAnalysisVev::ParseParam_3104_TvmRunParam() {
    Log().LogDebug(0, 0, "%s.%s()-[%d] 同步0304（TVM运行参数）到标准参数", kClass, __FUNCTION__, __LINE__);
    if (DecodeMember("0304", &stVev3104TvmRunParam, sizeof stVev3104TvmRunParam) != 0)
        return PARAM_ANALYSIS_FAILED;
    const Vev3104File_t& st = stVev3104TvmRunParam;
    // Copies nineteen running values from the decoded 0304 structure into the standard parameters,
    // each under its own key.
    return WriteStanderRows("0304", {
                                        {TVM_IS_SHOW_STANDBY, st.StandbyFlag},
                                        {TVM_STANDBY_CHANGE_TIME, st.StandbySwitchTime},
                                        {TVM_SALE_TICKET_BILL_VALUE1, st.PaperCode},
                                        {TVM_MAX_SALE_TICKET_BILL_NUM, st.MaxPaperNum},
                                        {TVM_MAX_SALE_TICKET_BILL_SUM, st.MaxPaperTotal},
                                        {TVM_LOAD_VALUE_BILL_VALUE1, st.ChargePaperCode},
                                        {TVM_MAX_LOAD_VALUE_BILL_SUM, st.ChargeMaxPaperTotal},
                                        {TVM_MAX_LOAD_VALUE_BILL_NUM, st.ChargeMaxPaperNum},
                                        {TVM_IS_NOCHANGE_SALE_TICKET, st.NoCoinChange},
                                        {TVM_MAX_COIN_CHANGE_NUM, st.MaxCoinChange},
                                        {TVM_IS_BILL_CHANGE_SALE_TICKET, st.PaperChange},
                                        {TVM_MAX_BILL_CHANG_NUM, st.MaxPaperChange},
                                        {TVM_MAX_BILL_CHANGE_SUM, st.PaperChangeTotal},
                                        {TVM_BILL_PURSE_ALMOST_FULL_NUM, st.PBoxFullNum},
                                        {TVM_BILL_PURSE_FULL_NUM, st.PBoxAlreadyFullNum},
                                        {TVM_COIN_WITHDRAWBOX_ALMOST_FULL, st.CoinFullNum},
                                        {TVM_COIN_WITHDRAWBOX_FULL_NUM, st.CoinAlreadyFullNum},
                                        {TVM_COIN_SUPPLYBOX_ALMOST_EMPTY_NUM, st.CoinChangeEmpty},
                                        {TVM_BILL_SUPPLYBOX_WILL_EMPTY_NUM, st.PaperChangeEmpty},
                                    });
}

// Only decodes 0305 into stVev3106BomRunParam and writes nothing to the standard parameters.
int CParamAnalysisVev::ParseParam_3106_BomRunParam() {
    Log().LogDebug(0, 0, "%s.%s()-[%d] 解析0305（BOM运行参数）", kClass, __FUNCTION__, __LINE__);
    return DecodeMember("0305", &stVev3106BomRunParam, sizeof stVev3106BomRunParam) != 0
               ? PARAM_ANALYSIS_FAILED
               : 0;
}

// Only decodes 0307 into stVev3107TcmRunParam.
int CParamAnalysisVev::ParseParam_3107_TcmRunParam() {
    Log().LogDebug(0, 0, "%s.%s()-[%d] 解析0307（TCM运行参数）", kClass, __FUNCTION__, __LINE__);
    return DecodeMember("0307", &stVev3107TcmRunParam, sizeof stVev3107TcmRunParam) != 0
               ? PARAM_ANALYSIS_FAILED
               : 0;
}

// Only decodes 4011 into stVev4011SleRechargeParam.
int CParamAnalysisVev::ParseParam_4011_SleRechargeParam() {
    Log().LogDebug(0, 0, "%s.%s()-[%d] 解析4011（SLE充值参数）", kClass, __FUNCTION__, __LINE__);
    return DecodeMember("4011", &stVev4011SleRechargeParam, sizeof stVev4011SleRechargeParam) != 0
               ? PARAM_ANALYSIS_FAILED
               : 0;
}
