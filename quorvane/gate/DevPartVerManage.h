// Versions of the device's parts in the table DEV_PART_VERSION, one row per part key.
//
//   CDevPartVerManage ver(&g_LogOper, &g_cPubSleDb);
//   ver.UpdateCardReaderParamVer(161, pTpuApp);
//   ver.UpdateDevPartVer(DEV_PART_KEY_CARD_READER_ONE, szSoftVersion, (char*)"0");
//
// The rows exist already; an update changes MainVer, SubVer and the date and time of the change.
#pragma once

class CLogOper;
class PubSleDb;
class CTpuApp;

// Part keys; DevPartID is the key as 2 upper-case hexadecimal digits.
enum EM_DEV_PART_KEY {
    DEV_PART_KEY_ISSUE_WD = 0xA1,
    DEV_PART_KEY_ISSUE_WD_RFID = 0xA2,
    DEV_PART_KEY_BILL_REC = 0xA3,
    DEV_PART_KEY_BILL_REC_RFID = 0xA4,
    DEV_PART_KEY_BILL_CHAN = 0xA5,
    DEV_PART_KEY_BILL_CHAN_RFID = 0xA6,
    DEV_PART_KEY_COIN_UINT = 0xA7,
    DEV_PART_KEY_COIN_RFID = 0xA8,
    DEV_PART_KEY_OPER_BAORD = 0xB1,
    DEV_PART_KEY_DIO = 0xB2,
    DEV_PART_KEY_HEATER = 0xB3,
    DEV_PART_KEY_UPS = 0xB4,
    DEV_PART_KEY_PASS_PRINTER = 0xB5,
    DEV_PART_KEY_OPER_PRINTER = 0xB6,
    DEV_PART_KEY_SCREEN = 0xB7,
    DEV_PART_KEY_DOOR_UNIT = 0xC1,
    DEV_PART_KEY_CARD_READER_ONE = 0xD1,
    DEV_PART_KEY_CARD_READER_TWO = 0xD2,
    DEV_PART_KEY_CARD_READER_THREE = 0xD3,
    DEV_PART_KEY_UNKONW = 0xD4,
};

class CDevPartVerManage {
public:
    // Keeps both references (neither owned).
    CDevPartVerManage(CLogOper* pSleLog, PubSleDb* pSleDb);
    virtual ~CDevPartVerManage();

    // Sets the part's main and sub version with the current date and time. 0 when no main version is
    // given (nothing is run); otherwise 1, also when the update fails (the failure is logged) or when
    // the part has no row.
    int UpdateDevPartVer(EM_DEV_PART_KEY emDevPartId, char* pszMainVer, char* pszSubVer);
    // The readers' parameter versions are not kept here: does nothing, 1.
    int UpdateCardReaderParamVer(int iTpuType, CTpuApp* pTpuApp);

protected:
    CLogOper* m_SleLog;
    PubSleDb* m_SleDb;
    int m_iDeviceType;  // kept for the other equipment; the gate neither sets nor reads it
};
