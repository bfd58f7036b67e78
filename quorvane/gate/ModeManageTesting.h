// Test parts of the service-mode calculation: counting the calculations a test caused, and watching the
// display requests of the calculation and of run control. Tests only.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "InnerComm.h"
#include "InnerStatus.h"
#include "InnerMsgCode.h"
#include "ModeManageDisplay.h"
#include "ProcessGlobals.h"
#include "RunControl.h"
#include "SpecParamAnalysis.h"
#include "StatusData.h"

// Mode calculations finished since the reader last read module 23's queue: each ends by posting the
// device status list to the ticket share threads. Other messages to module 23 are read and dropped.
inline int DrainModeCalculations(CInnerComm& stShareReader) {
    int n = 0;
    ST_INNER_COMM_MSG m;
    while (stShareReader.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETSHARE, &m, 0) > 0)
        n += m.iCmdCode == MSG_DM_SYN_DEVICE_STATUS_LIST;
    return n;
}

// Every input of the calculation healthy, the run started and service started, a gate of the given
// physical type: the next calculation finds the gate in normal service.
inline void SetModeInputsHealthy(const char* pszType = "3") {
    g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, pszType);
    for (SLE_ALL_STATE_ID id : {GATE_STATE, SENSOR_STATE, SERVICE_STATE, RUN_MODE, STATE_CHANNELE_MODE,
                                STATE_CHANNELE_DIRECTION, MAINTENANCE_MODE, CLOCK_DIFFERENCE, RUN_STATE})
        g_cStatusData.SetStValue(id, 0);
    g_cInnerStatus.SetInnerValue(RUN_STATE_CMD, RUN_START);
    g_cInnerStatus.SetInnerValue(SET_SERVICE_STATE, START_SERVICE);
    g_cInnerStatus.SetInnerValue(CHANGE_BOX_STATUS, 0);
    g_cInnerStatus.SetInnerValue(INNER_SLEEP_STATE, WAKE_ON_LAN);
    g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 0);
    g_cInnerStatus.SetInnerValue(CERTIFICATE, CERTIFICATE_NORMAL);
    g_cInnerStatus.SetInnerValue(INNER_STATE_CHANNELE_MODE, CHANNELE_MODE_BI_DIR);
    g_cPubSleDb.SetDbStatus(true);
}

// The display requests made while it lives, oldest first: "page 1 entry" (a system page on the
// entry-side display), "card 49 exit", "reset" (the remembered pages forgotten).
//
//   CDisplayWatch display;
//   g_ModeManage.SetOnMainTainClose();
//   EXPECT_EQ(display.Take(), (std::vector<std::string>{"page 12 entry", "page 12 exit"}));
class CDisplayWatch {
  public:
    CDisplayWatch() {
        Take();
        modedisplay::SetWatcher(&Note);
    }
    ~CDisplayWatch() { modedisplay::SetWatcher(nullptr); }
    CDisplayWatch(const CDisplayWatch&) = delete;
    CDisplayWatch& operator=(const CDisplayWatch&) = delete;

    // The requests so far, then forgotten.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(Mutex());
        std::vector<std::string> out;
        out.swap(Requests());
        return out;
    }

  private:
    static std::mutex& Mutex() {
        static std::mutex s_Mutex;
        return s_Mutex;
    }
    static std::vector<std::string>& Requests() {
        static std::vector<std::string> s_Requests;
        return s_Requests;
    }
    static void Note(const char* pszRequest) {
        std::lock_guard<std::mutex> lock(Mutex());
        Requests().push_back(pszRequest);
    }
};
