// Take-effect of newly installed fare-collection parameters: which modules of the device must reload
// them, and whether all of them have done so.
//
//   cParamEffective* p = CParamEffectiveFactory::Instance().CreateObject(&g_LogOper, "cParamEffective",
//                                                                         &g_LogOper);
//   p->InitDeviceType(AGM_DEVICE);
//   p->JudgeAndSendUpdateCmd(astEntries, uiCount);   // clears every flag, sets the reload flags
//   ...                                             // the modules set their done flags
//   if (p->IsParaUpdateOver()) ...                   // true once every module asked has reloaded
//
// Which modules reload depends on the device type only, never on the parameter id:
//   1 (ticket vending)    station computer, core, operator, bill
//   2 (booking office)    station computer, ticket
//   4 (enquiry)           ticket, station computer, operator
//   6 (gate)              ticket, station computer, operator
//   any other             none
// This class only sets the reload flags and reads the done flags; the done flags and bFault are set by
// whoever watches the modules. The gate creates no object of it: its parameter download ends with a
// restart, and pstParaEffective (ProcessGlobals.h) stays null.
#pragma once

#include "ClassFactory.h"

class CLogOper;

// One parameter to be made effective.
struct _ST_PARM_TYPE_CODE {
    int iParamType;
    char szParamID[20];  // hexadecimal text ("3105"); may fill all 20 characters without a terminator
    int iEffectiveType;  // only logged
};

// Reload flags of the seven modules (must reload), their done flags (has reloaded) and a fault flag.
// Modules: Tic the ticket module (48), Core this process (1), Oper the operator module (49), Sc the
// station-computer communication (2), Bill (16), Coin (17), Issue (18).
struct _ST_PARAM_LOAD {
    bool bTicReload;
    bool bCoreReload;
    bool bOperReload;
    bool bScReload;
    bool bBillReload;
    bool bCoinReload;
    bool bIssueReload;
    bool bTicReloadOK;
    bool bCoreReloadOK;
    bool bOperReloadOK;
    bool bScReloadOK;
    bool bBillReloadOK;
    bool bCoinReloadOK;
    bool bIssueReloadOK;
    bool bFault;
};

// Fare-collection parameter ids. Any int converts to it: ids read from a version list need not be
// among these.
enum PARAM_ID : int {
    PARA_ACC_SYSTEM = 0x3001,
    PARA_ACC_NETWORKTOPO = 0x3002,
    PARA_ACC_STATION = 0x3003,
    PARA_ACC_TRANSFER_STATION = 0x3004,
    PARA_ACC_TVM_GUI = 0x3005,
    PARA_ACC_TVM_STATION_GUI = 0x3006,
    PARA_LCC_PRIVILEDGE = 0x3100,
    PARA_LCC_EQUNODE = 0x3101,
    PARA_LCC_OPERATOR = 0x3102,
    PARA_LCC_DEVICE = 0x3103,
    PARA_LCC_TVM = 0x3104,
    PARA_LCC_AGM = 0x3105,
    PARA_LCC_BOM = 0x3106,
    PARA_LCC_TRAINSCHEDULE = 0x3110,
    PARA_ACC_TICKET = 0x4000,
    PARA_ACC_CALENDAR = 0x4001,
    PARA_ACC_FARE = 0x4002,
    PARA_ACC_FARE_VALUE = 0x4003,
    PARA_ACC_EXTERN_TICKET = 0x4004,
    PARA_MODEHISTORY = 0x4005,
    PARA_METROCARD_YPT_BLACKLIST = 0x4006,
    PARA_STAFFCARD_VALUETICKET_BLACKLIST = 0x4007,
    PARA_METROCARD_INCREASE_BLACKLIST = 0x4008,
    PARA_METROCARD_BLACKRANGELIST = 0x4009,
    PARA_CITYCARC_BLACKLIST = 0x4010,
    PARA_ACC_TICKET_MENU = 0x4100,
};

class cParamEffective {
public:
    // Device type 1, every flag false. The log is not owned; null logs nothing.
    explicit cParamEffective(CLogOper* pLogOper);
    virtual ~cParamEffective();

    // Stores the device type; 0.
    virtual int InitDeviceType(int iType);
    // Clears every flag and sets the reload flags the device type asks for each of the uiParaNum
    // entries; then the result of SoftAndParamEffect. -1 with the flags untouched when the entries are
    // missing while uiParaNum is not 0.
    virtual int JudgeAndSendUpdateCmd(_ST_PARM_TYPE_CODE* pstParamTypeCode, unsigned int uiParaNum);
    // The step a device's own subclass fills in; here 0 and nothing else.
    virtual int SoftAndParamEffect(_ST_PARM_TYPE_CODE* pstParamTypeCode, unsigned int uiParaNum);
    // The leading hexadecimal digits of the text as a number (low 32 bits): "3105" gives 0x3105, a text
    // without hexadecimal digits 0, a null text -1.
    virtual int TransParamIDStrToCode(char* pszParamID);
    // true when every module asked to reload has done so; then the take-effect step is finished.
    virtual bool IsParaUpdateOver();
    // Logs the end of the take-effect step; 0.
    virtual int ParaEffectiveFinish();
    // Sets the reload flags of the device type (see the top of this file); always 1.
    virtual int CheckAndSetModuleEffectiveFlag(PARAM_ID eParamId);

    _ST_PARAM_LOAD m_stParamLoad;

protected:
    CLogOper* m_pLogOper;
    int m_iDeviceType;  // SLE_DEVICE_TYPE

    CLogOper& Log();
};

using CParamEffectiveFactory = CClassFactory<cParamEffective, CLogOper*>;

// The creator registered under "cParamEffective": a new object with the given log.
cParamEffective* createParamEffective(CLogOper* pLogOper);
