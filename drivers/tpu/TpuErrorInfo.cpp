/*
 * Builds, at construction, a map from reader error codes to their texts. It walks a table of
 * inclusive code ranges and looks each code up in a short table of known texts. Each code is added
 * through AddErrorInfoDetailToDic, which refuses a code already present. When a logger is given, a
 * banner with the build date and time is logged before the dictionary is built.
 */
#include "TpuErrorInfo.h"

#include <cstring>

#include "LogOper.h"
#include "TpuText.h"

namespace {

struct ST_ERROR_TEXT {
    int iCode;
    const char* pszText;
};

// Codes with a text of their own.
const ST_ERROR_TEXT g_arKnownTexts[] = {
    {0, "操作成功处理完成"},
    {2, "天线感应区无卡,调用相关接口时，读卡器没有发现卡"},
    {9, "黑名单卡，执行锁卡,锁卡输出结构有效"},
    {70, "不存在的命令地址,命令码或者命令类码不合格"},
    {261, "通讯发送数据失败,GUI需要关闭读写器连接，然后重新打开"},
    {275, "未知错误"},
    {0x6FFF, "未知异常情况"},
    {0x7FFF, "读写器异常"},
};

// The dictionary's codes, as ranges of consecutive codes.
const struct {
    int iFirst;
    int iLast;
} g_arCodeRanges[] = {
    {0, 15},      {32, 48},     {64, 70},     {256, 264},   {273, 276},       {545, 548},       {817, 821},
    {1088, 1093}, {1360, 1361}, {1632, 1633}, {1904, 1905}, {0x6FFF, 0x6FFF}, {0x7FFF, 0x7FFF},
};

// Linear search through the known-text table. A code not in the table gets the empty text.
const char* KnownText(int iCode) {
    for (const ST_ERROR_TEXT& st : g_arKnownTexts) {
        if (st.iCode == iCode) return st.pszText;
    }
    return "";
}

}  // namespace

// A null logger is allowed: the banner is skipped but the dictionary is still built.
CTpuErrorInfo::CTpuErrorInfo(CLogOper* pLogOper) : pst_m_Log(pLogOper) {
    if (pst_m_Log != nullptr) {
        pst_m_Log->LogDebug(0, 0, "[%s][%d]%s", __FILE__, __LINE__,
                            "**************************************************");
        pst_m_Log->LogDebug(0, 0, "[%s][%d]%s", __FILE__, __LINE__,
                            "*                                                *");
        pst_m_Log->LogDebug(0, 0, "[%s][%d]Version(Compile Date) = [%s %s]", __FILE__, __LINE__, __DATE__,
                            __TIME__);
        pst_m_Log->LogDebug(0, 0, "[%s][%d]%s", __FILE__, __LINE__,
                            "*                                                *");
        pst_m_Log->LogDebug(0, 0, "[%s][%d]%s", __FILE__, __LINE__,
                            "**************************************************");
    }
    InitErrorInfoDic();
}

CTpuErrorInfo::~CTpuErrorInfo() = default;

int CTpuErrorInfo::AddErrorInfoDetailToDic(int iErrorCode, const char* pszErrorInfoDetail) {
    // The first entry for a code is kept, and a later text for that code is never stored.
    if (mapTpuErrorInfo.find(iErrorCode) != mapTpuErrorInfo.end()) {
        if (pst_m_Log != nullptr) {
            pst_m_Log->LogWarn(0, 0, "[%s][%s][%d]mapTpuErrorInfo has contains the key [0x%08X]", __FILE__,
                               __FUNCTION__, __LINE__, static_cast<unsigned>(iErrorCode));
        }
        return 0;
    }
    SLE_TPU_ERROR_INFO stInfo;
    // Zeroing the entry first leaves the text terminated and its unused bytes zero, whatever
    // TpuCopyText writes.
    memset(&stInfo, 0, sizeof stInfo);
    stInfo.iKeyCode = iErrorCode;
    TpuCopyText(stInfo.szKeyContent, sizeof stInfo.szKeyContent, pszErrorInfoDetail);
    mapTpuErrorInfo.emplace(iErrorCode, stInfo);
    return 1;
}

void CTpuErrorInfo::InitErrorInfoDic() {
    for (const auto& stRange : g_arCodeRanges) {
        // Ranges are inclusive, so {0, 15} adds 16 codes, and the thirteen ranges add 76 in all.
        // The ranges do not overlap, so building the dictionary never logs a duplicate warning.
        for (int iCode = stRange.iFirst; iCode <= stRange.iLast; ++iCode) {
            AddErrorInfoDetailToDic(iCode, KnownText(iCode));
        }
    }
}
