// The dictionary of reader error codes and their texts, built by every gate reader unit.
//
//   CTpuErrorInfo dic(&log);                       // holds the 76 codes
//   auto it = dic.mapTpuErrorInfo.find(0x7FFF);    // it->second.szKeyContent == "读写器异常"
//
// A code without a text of its own has the empty text; a caller shows the code then.
#pragma once

#include <map>

class CLogOper;

typedef struct _SLE_TPU_ERROR_INFO {
    int iKeyCode;
    char szKeyContent[128];  // zero-terminated; a longer text is cut at a character boundary
} SLE_TPU_ERROR_INFO;

class CTpuErrorInfo {
  public:
    explicit CTpuErrorInfo(CLogOper* pLogOper);
    virtual ~CTpuErrorInfo();

    // Adds one code. 1 when added; 0 when the code is already present (the entry stays, a warning is
    // logged). A null text is stored as the empty text.
    int AddErrorInfoDetailToDic(int iErrorCode, const char* pszErrorInfoDetail);

    std::map<int, SLE_TPU_ERROR_INFO> mapTpuErrorInfo;
    CLogOper* pst_m_Log;

  private:
    void InitErrorInfoDic();
};
