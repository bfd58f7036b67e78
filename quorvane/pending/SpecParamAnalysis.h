// Device-specific parameters by numeric id (stand-in until the configuration subsystem lands).
#pragma once

#include <map>
#include <mutex>
#include <string>

class CLogOper;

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

class cSpecParamAnalysis {
public:
    cSpecParamAnalysis();
    virtual ~cSpecParamAnalysis();
    void SetLog(CLogOper* pLog) { m_pLogOper = pLog; }
    // Loads the parameters from the XML file; 0 on success.
    int ParseSpecParam(const char* pszPath);
    int GetSpecParamValue(unsigned int uiId, unsigned int* puiValue);
    // Copies the text without a terminating zero; callers clear and size the buffer.
    int GetSpecParamValue(unsigned int uiId, char* pszValue);
    // Sets one value (start-up overrides and tests).
    void SetSpecParamValue(unsigned int uiId, const std::string& strValue);
    void Clear();

private:
    CLogOper* m_pLogOper;
    std::mutex m_Mutex;
    std::map<unsigned, std::string> mapSpecParamList;
};

extern cSpecParamAnalysis g_SpecParam;
