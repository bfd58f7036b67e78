// The ticket-box table of the station equipment. The gate has no ticket boxes: the holder only clears
// the table at construction, and nothing else in the gate reads or writes it.
#pragma once

class CLogOper;
class PubSleDb;
class cErrorCode;

enum EC_TIC_BOX_TYPE {
    TicketBox1 = 0,
    TicketBox2 = 1,
    TicketWasteBox = 2,
    TicketRec1Box = 3,
    TicketRec2Box = 4,
    TicketHopper1 = 5,
    TicketHopper2 = 6,
};

typedef struct _ST_TIC_BOX_INFO {
    int iBoxType;
    int iBoxLocationId;
    int iBoxInstallStatus;
    int iBoxCountStatus;
    char szBoxId[9];
    int iBoxInitCount;
    int iBoxRemainCount;
    int iIsEnable;
    int iBoxTicketType;
    int iBoxTicType1Count;
    int iBoxTicType2Count;
} ST_TIC_BOX_INFO;

const int TIC_BOX_COUNT = 7;

// Indexed by EC_TIC_BOX_TYPE.
extern ST_TIC_BOX_INFO g_stTicBoxInfo[TIC_BOX_COUNT];

class cBoxInfoProcess {
public:
    // Keeps the three references (none owned) and clears g_stTicBoxInfo.
    cBoxInfoProcess(CLogOper* pSleLog, PubSleDb* pSleDb, cErrorCode* pErrorCode);
    virtual ~cBoxInfoProcess();

protected:
    CLogOper* m_SleLog;
    PubSleDb* m_SleDb;
    cErrorCode* m_ErrorCode;
};

extern cBoxInfoProcess g_cBoxInfoProcess;
