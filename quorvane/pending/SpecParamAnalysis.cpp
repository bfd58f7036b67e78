/*
 * Loads the device's specific parameters from an XML-like file into a map from parameter id to
 * text, and serves them as numbers or strings. ParseSpecParam reads the whole file first. Then,
 * for each entry of a fixed id-to-element table, it keeps the text of the first matching element.
 * The map, the getters, SetSpecParamValue and Clear all share one mutex, so readers never see a
 * half-filled map during a reparse.
 */
#include "SpecParamAnalysis.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "LogOper.h"

cSpecParamAnalysis g_SpecParam;

cSpecParamAnalysis::cSpecParamAnalysis() : m_pLogOper(nullptr) {}
cSpecParamAnalysis::~cSpecParamAnalysis() = default;

namespace {
struct SpecElement {
    unsigned uiId;
    const char* pszElement;
};
// Each id is searched by its element name on its own, so the order here does not matter. An id
// whose element is absent from the file ends up missing from the map.
const SpecElement kSpecElements[] = {
    {DEVICE_CODE, "DeviceCode"}, {STATION_CODE, "StationCode"}, {LINE_CODE, "LineCode"}, {SC_IP, "ScIp"},
    {SLE_IP, "SleIp"}, {COMM_PORT, "CommPort"}, {IS_TEST_MODE, "IsTestMode"},
    {DEVICE_GROUP_CODE, "DeviceGroupCode"}, {FTP_IP, "FtpIp"}, {FTP_USER, "FtpUser"}, {FTP_PWD, "FtpPwd"},
    {TIME_SOURCE_IP, "TimeSourceIp"}, {TIME_SOURCE_PORT, "TimeSourcePort"}, {AG_PHYSICAL_TYPE, "AgPhysicalType"},
    {AG_TYPE_SETUP, "AgTypeSetup"}, {AG_BODY_CHECK, "AgBodyCheck"}, {AG_GATE_MODE, "AgGateMode"},
    {DEVICE_TYPE, "SleDeviceType"}, {SC_DEVICE_CODE, "ScDeviceCode"}, {DEVICE_SUB_TYPE, "DeviceSubType"},
    {EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER, "WebServiceServer"}, {EM_SPEC_PARAM_KEY_CITY_CODE, "CityCode"},
    {EM_SPEC_PARAM_KEY_CONNECT_MSG_TIMEOUT, "ServiceConnectTimeOut"},
    {EM_SPEC_PARAM_KEY_SEND_MSG_TIMEOUT, "ServiceSendTimeOut"},
    {EM_SPEC_PARAM_KEY_RECEIVE_MSG_TIMEOUT, "ServiceReceiveTimeOut"},
    {EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_GZ, "WebServiceServerGz"},
    {EM_SPEC_PARAM_KEY_LOCAL_DEVICE_TYPE, "LocalDeviceType"},
};
}  // namespace

// First cut: the children of <SleCdSpec> by element name; the file must hold the root element.
int cSpecParamAnalysis::ParseSpecParam(const char* pszPath) {
    if (!pszPath) return -1;
    std::ifstream in(pszPath);
    // A missing file or root element leaves the earlier map untouched, because the clear comes
    // later.
    if (!in) return -1;
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    if (text.find("<SleCdSpec") == std::string::npos) return -1;
    // The file is read before locking, so only the search and the map fill hold the mutex.
    std::lock_guard<std::mutex> lock(m_Mutex);
    mapSpecParamList.clear();
    for (const auto& e : kSpecElements) {
        // Matches an element without attributes, allowing spaces before '>', and takes text that
        // contains no '<'; e.g. <CommPort >8080</CommPort> gives 8080.
        const std::regex item(std::string("<") + e.pszElement + R"(\s*>([^<]*)</)" + e.pszElement + ">");
        std::smatch m;
        // Only the first occurrence counts, and values are cut to 255 characters.
        if (std::regex_search(text, m, item)) mapSpecParamList[e.uiId] = m[1].str().substr(0, 255);
    }
    return 0;
}

// Converts the stored text with base-10 strtoul, which stops at the first non-digit: "12ab" gives
// 12 and "abc" gives 0.
int cSpecParamAnalysis::GetSpecParamValue(unsigned int uiId, unsigned int* puiValue) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = mapSpecParamList.find(uiId);
    // A missing id and a null output pointer both log the same missing-key message and return -1.
    if (it == mapSpecParamList.end() || !puiValue) {
        if (m_pLogOper)
            m_pLogOper->LogError(0, 0, "[%s][%s][%d]mapSpecParamList not contains the key [%d]", __FILE__,
                                 __FUNCTION__, __LINE__, uiId);
        return -1;
    }
    *puiValue = static_cast<unsigned>(strtoul(it->second.c_str(), nullptr, 10));
    return 0;
}

int cSpecParamAnalysis::GetSpecParamValue(unsigned int uiId, char* pszValue) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = mapSpecParamList.find(uiId);
    if (it == mapSpecParamList.end() || !pszValue) {
        if (m_pLogOper)
            m_pLogOper->LogError(0, 0, "[%s][%s][%d]mapSpecParamList not contains the key [%d]", __FILE__,
                                 __FUNCTION__, __LINE__, uiId);
        return -1;
    }
    // Copies exactly the stored length. That is up to 255 bytes for parsed values but any length
    // after SetSpecParamValue, so the buffer must hold that many.
    memcpy(pszValue, it->second.data(), it->second.size());
    return 0;
}

// Stores the text as given, without the 255-character cut that ParseSpecParam applies.
void cSpecParamAnalysis::SetSpecParamValue(unsigned int uiId, const std::string& strValue) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    mapSpecParamList[uiId] = strValue;
}

void cSpecParamAnalysis::Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    mapSpecParamList.clear();
}
