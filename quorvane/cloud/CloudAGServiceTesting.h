// Test helpers of the cloud gate service object.
//
//   CCloudAGService svc(&log, &spec);
//   svc.InitService();
//   ...
//   cloudtest::ReleaseClients(&svc);   // a test's object ends its clients; the process's never do
//
// The process's own object against the device monitor simulator, for tests of its callers:
//
//   cloudtest::CDeviceMonitorRecord& dm = cloudtest::DeviceMonitor();
//   dm.Start();                              // once per program: simulator up, g_cloudAgService.InitService()
//   dm.ClearUploadCalls();
//   dm.SetHeartbeatResult(-1);               // 0 "0000", -1 a SOAP fault, n the code n
//   ... the code under test calls g_cloudAgService.SendHeartbeat() ...
//   EXPECT_EQ(dm.HeartbeatCount(), 1u);
//
// g_cloudAgService is initialised once per process (its clients keep their endpoint), so a test program
// shares one simulator; Start() must come before anything else calls InitService.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CloudAGBizProc.h"
#include "CloudAGService.h"
#include "DeviceBizProc.h"
#include "SoapSim.h"
#include "SoapSimTestClient.h"
#include "SpecParamAnalysis.h"
#include "TVIPBizProcDoDarov.h"

namespace cloudtest {

// Deletes the service clients InitService made, with the proxies the wrappers leave to the end of the
// process, and clears the pointers.
inline void ReleaseClients(CCloudAGService* pSvc) {
    if (pSvc->m_cagBizProc) delete pSvc->m_cagBizProc->m_pCloudAgBizProxy;
    if (pSvc->m_bgCagBizProc) delete pSvc->m_bgCagBizProc->m_pCloudAgBizProxy;
    if (pSvc->m_bgDMBizProc) delete pSvc->m_bgDMBizProc->m_pDeviceBizProxy;
    delete pSvc->m_cagBizProc;
    delete pSvc->m_bgCagBizProc;
    delete pSvc->m_doDarovProc;
    delete pSvc->m_bgDoDarovProc;
    delete pSvc->m_bgDMBizProc;
    pSvc->m_cagBizProc = pSvc->m_bgCagBizProc = nullptr;
    pSvc->m_doDarovProc = pSvc->m_bgDoDarovProc = nullptr;
    pSvc->m_bgDMBizProc = nullptr;
}

// What the device monitor simulator received from g_cloudAgService, and the answers it gives.
class CDeviceMonitorRecord {
public:
    typedef std::array<std::string, 5> FlowRecord;  // minute, issuer, ticket type, direction, count
    typedef std::vector<std::pair<std::string, std::string>> Pairs;
    struct ST_STATUS_LIST_CALL {
        std::string strDeviceStatus;
        Pairs vecPairs;
    };

    // Starts the simulator and initialises the process's cloud gate service on it (receive time-out
    // 30 s), the first time.
    void Start() {
        if (m_bStarted) return;
        m_bStarted = true;
        ASSERT_EQ(m_Sim.Start(0), 0);
        const std::string strUrl = "http://127.0.0.1:" + std::to_string(m_Sim.Port()) + m_Sim.Service()->pszPath;
        g_SpecParam.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_DM, strUrl.c_str());
        g_SpecParam.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_RECEIVE_MSG_TIMEOUT, "30");
        g_cloudAgService.InitService();
    }
    CSoapSimServer& Sim() { return m_Sim; }

    // 0: the service accepts ("0000"); -1: the call fails (a SOAP fault); otherwise that result code.
    void SetHeartbeatResult(int iResult) { SetResult("deviceAGHeartbeat", iResult); }
    void SetStatusListResult(int iResult) { SetResult("synDeviceStatusList", iResult); }
    void SetUploadFlowResult(int iResult) { SetResult("uploadAgFlow", iResult); }
    // Runs on the simulator's thread when a flow upload has arrived, before it is answered.
    void SetUploadFlowHook(std::function<void()> hook) {
        if (!hook) {
            m_Sim.SetObserver(nullptr);
            return;
        }
        m_Sim.SetObserver([hook](const ST_SOAP_SIM_REQUEST& r) {
            if (r.strOperation == "uploadAgFlow") hook();
        });
    }
    void ClearUploadCalls() { m_Sim.ClearRequests(); }

    size_t HeartbeatCount() const { return Bodies("deviceAGHeartbeat").size(); }
    std::vector<ST_STATUS_LIST_CALL> StatusListCalls() const {
        std::vector<ST_STATUS_LIST_CALL> v;
        for (const std::string& strBody : Bodies("synDeviceStatusList")) {
            ST_STATUS_LIST_CALL stCall;
            stCall.strDeviceStatus = Field(strBody, "deviceStatus");
            for (const std::string& strItem : Items(strBody, "deviceStatusList"))
                stCall.vecPairs.emplace_back(Field(strItem, "statusId"), Field(strItem, "statusValue"));
            v.push_back(stCall);
        }
        return v;
    }
    std::vector<std::vector<FlowRecord>> UploadFlowCalls() const {
        std::vector<std::vector<FlowRecord>> v;
        for (const std::string& strBody : Bodies("uploadAgFlow")) {
            std::vector<FlowRecord> call;
            for (const std::string& strItem : Items(strBody, "agFlowList"))
                call.push_back(FlowRecord{{Field(strItem, "statiscalDate"), Field(strItem, "issuerId"),
                                           Field(strItem, "ticketType"), Field(strItem, "driection"),
                                           Field(strItem, "flowNum")}});
            v.push_back(call);
        }
        return v;
    }

    // The contents of the elements of that name, in order.
    static std::vector<std::string> Items(const std::string& strXml, const std::string& strName) {
        std::vector<std::string> v;
        const std::string strOpen = "<" + strName + ">", strClose = "</" + strName + ">";
        for (size_t at = strXml.find(strOpen); at != std::string::npos; at = strXml.find(strOpen, at + 1)) {
            const size_t end = strXml.find(strClose, at);
            if (end == std::string::npos) break;
            v.push_back(strXml.substr(at + strOpen.size(), end - at - strOpen.size()));
        }
        return v;
    }
    // The text of the first element of that name ("" when it is empty or absent).
    static std::string Field(const std::string& strXml, const std::string& strName) {
        const std::vector<std::string> v = Items(strXml, strName);
        return v.empty() ? std::string() : v[0];
    }

private:
    void SetResult(const char* pszOperation, int iResult) {
        char szScript[32];
        if (iResult == -1)
            snprintf(szScript, sizeof szScript, "fault=Server");
        else
            snprintf(szScript, sizeof szScript, "respCode=%04d", iResult);
        ASSERT_EQ(m_Sim.SetScript(pszOperation, szScript), 0);
    }
    // The request bodies of that operation, oldest first.
    std::vector<std::string> Bodies(const std::string& strOperation) const {
        std::vector<std::string> v;
        for (const ST_SOAP_SIM_REQUEST& r : m_Sim.Requests())
            if (r.strOperation == strOperation) v.push_back(soapsimtest::Body(r.strBody));
        return v;
    }

    CSoapSimServer m_Sim{"dm"};
    bool m_bStarted = false;
};

// The one record of the program (made on first use, after every static object it needs).
inline CDeviceMonitorRecord& DeviceMonitor() {
    static CDeviceMonitorRecord s_Record;
    return s_Record;
}

}  // namespace cloudtest
