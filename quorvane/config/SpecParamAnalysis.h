// Device-specific parameters by numeric id: "/data/Afc/Config/SleSpec.xml", overridden by
// "/data/Afc/Run/SysRuntime.cfg".
//
//   g_SpecParam.SetLog(&g_LogOper);
//   if (g_SpecParam.ParseSpecParam(platform::DataPath("/data/Afc/Config/SleSpec.xml").c_str()) != 0) { ... }
//   unsigned int uiType = 1;                            // the caller's default stays when the id is absent
//   g_SpecParam.GetSpecParamValue(DEVICE_TYPE, &uiType);
//   char szCity[10];
//   g_SpecParam.GetSpecParamValue(EM_SPEC_PARAM_KEY_CITY_CODE, szCity, sizeof szCity);  // cut, terminated
//
// There are no built-in defaults: an id neither file supplied is absent and every read of it fails
// with -1, leaving the caller's variable as it was. Every log line shows the FTP password (id 15) as
// "******".
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

class CLogOper;
class CPubXml;
class PubSleDb;

enum PARAM_SPEC_ID {
    DEVICE_CODE = 1,
    STATION_CODE = 2,
    LINE_CODE = 3,
    SC_IP = 4,
    SLE_IP = 5,
    COMM_PORT = 6,
    IS_TEST_MODE = 7,
    DEVICE_GROUP_CODE = 12,
    FTP_IP = 13,
    FTP_USER = 14,
    FTP_PWD = 15,
    TIME_SOURCE_IP = 17,
    TIME_SOURCE_PORT = 18,
    AG_PHYSICAL_TYPE = 30,
    AG_TYPE_SETUP = 31,
    AG_BODY_CHECK = 33,
    AG_GATE_MODE = 34,
    DEVICE_TYPE = 37,
    SC_DEVICE_CODE = 48,
    DEVICE_SUB_TYPE = 70,
    EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER = 201,
    EM_SPEC_PARAM_KEY_CITY_CODE = 202,
    EM_SPEC_PARAM_KEY_CONNECT_MSG_TIMEOUT = 203,
    EM_SPEC_PARAM_KEY_SEND_MSG_TIMEOUT = 204,
    EM_SPEC_PARAM_KEY_RECEIVE_MSG_TIMEOUT = 205,
    EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_GZ = 206,
    EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_DM = 231,
    EM_SPEC_PARAM_KEY_HTTPS_FLAG_DM = 232,
    EM_SPEC_PARAM_KEY_LOCAL_DEVICE_TYPE = 301,
};

// One loaded parameter.
struct _SLE_SPEC_PARA_ {
    unsigned int uiParaId;
    char szParaValue[256];  // at most 255 characters and a zero
    char xmlNodeName[64];   // the element it came from, or "Auto Add to DB"
};

// A run-time file name and its id; the table ends with an empty name and id 0.
struct SYS_RUNTIME_CFG_NAME_ID {
    const char* pszName;
    unsigned int uiParamId;
};
extern const SYS_RUNTIME_CFG_NAME_ID SYS_RUNTIME_CFG_NAME_ID_MAP[];

// ---- one line of SysRuntime.cfg: a pure decoder ------------------------------------------------
//
//   name=value[ blank or CR or LF ...]
//   |    |
//   |    value: up to the first zero, CR, LF, blank or tab (at most 255 characters)
//   every character before the first '=' (at most 99; compared exactly, nothing trimmed)
//
// Skipped: a line beginning with '#', a line of 2 characters or less (line end included), a line
// without '=' or beginning with it. Refused: a line over 1023 characters (line end aside), a name
// over 99 or a value over 255 characters.
enum RUNTIME_LINE_RESULT {
    RUNTIME_LINE_ENTRY = 0,
    RUNTIME_LINE_SKIPPED = 1,
    RUNTIME_LINE_TOO_LONG = 2,
    RUNTIME_LINE_NAME_TOO_LONG = 3,
    RUNTIME_LINE_VALUE_TOO_LONG = 4,
};
const size_t RUNTIME_LINE_MAX = 1023;
const size_t RUNTIME_NAME_MAX = 99;
const size_t SPEC_VALUE_MAX = 255;
// Decodes one line (its bytes, the line end included or not). name and value are set only for
// RUNTIME_LINE_ENTRY.
RUNTIME_LINE_RESULT ParseRuntimeCfgLine(const char* pLine, size_t nLen, std::string& name, std::string& value);

class cSpecParamAnalysis {
public:
    cSpecParamAnalysis();  // no log, no database: for tests and the process-wide object
    cSpecParamAnalysis(CLogOper* m_SleLog, PubSleDb* m_SleDb);
    virtual ~cSpecParamAnalysis();
    cSpecParamAnalysis(const cSpecParamAnalysis&) = delete;
    cSpecParamAnalysis& operator=(const cSpecParamAnalysis&) = delete;

    void SetLog(CLogOper* pLog) { pst_m_Log = pLog; }

    // Clears the store, reads the XML file, applies SysRuntime.cfg (also when the XML file failed) and
    // logs every value. 0, or -2 when the XML file is missing or not well-formed.
    int ParseSpecParam(const char* pszFileName);

    // The value read as a decimal integer (leading digits; 0 when it does not begin with one).
    int GetSpecParamValue(unsigned int uiParamId, unsigned int* uiValue);
    // The value's characters without a terminating zero: the caller clears a buffer big enough.
    int GetSpecParamValue(unsigned int uiParamId, char* szValue);
    // The value cut to nSize - 1 characters and terminated; the rest of the buffer is untouched.
    int GetSpecParamValue(unsigned int uiParamId, char* szValue, size_t nSize);

    // Replaces the value of a loaded id (0) or adds it as "Auto Add to DB" (-1, stored all the same).
    // A value over 255 characters is refused with an error line: nothing changes, -1.
    int UpdateParamValueToMapList(unsigned int uiParamId, const char* szValue);
    // UpdateParamValueToMapList counting an error when it did not replace a loaded value.
    int SynSpecParamToDbAndMap(unsigned int uiParamId, const char* szValue);

    // The steps of the load.
    void SynParamValueFromXmlToDbAndMap(CPubXml* pubXml, const char* pstNodeName, unsigned int paramId);
    int ParseSpecParamFromXml(const char* pszFileName);
    void ParseRuntimeConfig();
    unsigned int GetRuntimeParamIdByName(const char* pName);
    int PrintParamCurrentValue();

    // Load errors since construction.
    int GetErrorCount() const { return m_iErrorFlag; }

    // Sets one value (tests and start-up overrides); a value over 255 characters is cut.
    void SetSpecParamValue(unsigned int uiId, const std::string& strValue);
    void Clear();

private:
    CLogOper* pst_m_Log;
    // The database the parameters belong to; the values themselves live in the map only.
    [[maybe_unused]] PubSleDb* pst_m_Db;
    std::map<int, _SLE_SPEC_PARA_> mapSpecParamList;
    int m_iErrorFlag;
    mutable std::mutex m_Mutex;  // the map: tests set values while the process threads read
};

extern cSpecParamAnalysis g_SpecParam;
