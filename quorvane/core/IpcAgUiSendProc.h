// Notifications to the passenger display (the local user-interface application, module 120).
//
//   CIpcAgUiSendProc ui;
//   ST_WORK_MODE_NOTIFY mode{};
//   mode.stWorkModeType.iAllowEntryCheck = 1;
//   ui.ModeNotify(&mode);                                        // "{CityCode:\"4401\",...}"
//   ui.SendTicketTxnNotifyByTranResult(&result, 0, true);        // "{TxnType:1,...,Dummy:0}"
//   ui.ChannelStateNotify(1, 0, &channel);                       // "{GateEntryStatus:0,...,Dummy=0}"
//   ui.FuncSwitchNotify(3);
//
// Each notification is a request without answer; the texts are the receiver's fixed format.
#pragma once

#include <cstdint>
#include <string>

#include "TpuVurRecords.h"

// Types and a sender that turn the gate's work mode, ticket transaction results and channel state
// into text notices for the passenger display. MakeTxn copies a TRANRESULT_VUR into an
// ST_TicketTransaction, and BuildTxnText renders it. BuildModeText renders an ST_WORK_MODE_NOTIFY,
// and BuildChannelText renders the two signal counts with the channel word. The Notify methods
// send those texts; the tests expect each of them to return false when the user-interface
// application is not connected. The static builders use no instance state, so the tests call them
// without sending anything.
enum LocalDeviceType_t {
    LocalDeviceType_EntryHost = 11,
    LocalDeviceType_EntrySlave = 12,
    LocalDeviceType_ExitHost = 21,
    LocalDeviceType_ExitSlave = 22,
};

enum EM_PHYSICAL_CONFIG { ENTRY_MACHINE = 1, EXIT_MACHINE = 2, DOUBLE_SIDE_MACHINE = 3 };

// The gate's work mode as a word of flags, the least significant bit first.
struct ST_AG_WORK_MODE {
    // The tests copy a raw uint32_t over this struct and use bit masks 1u << n, so the field order
    // fixes each flag's bit position and must not change.
    uint32_t iInitUnfinish : 1;
    uint32_t iAllowEntryCheck : 1;
    uint32_t iAllowExitSwingCheck : 1;
    uint32_t iAllowExitWithdrawCheck : 1;
    uint32_t iOutOfServiceMode : 1;
    uint32_t iCloseServiceMode : 1;
    uint32_t iTrainFailureMode : 1;
    uint32_t iEmergencyMode : 1;
    uint32_t iMaintain : 1;
    uint32_t iPausePoll : 1;
    uint32_t iEnterFree : 1;
    uint32_t iExitFree : 1;
    // The twelve flag bits plus these 20 make exactly 32, which fills the single word that the
    // static_assert checks.
    uint32_t iReserve : 20;
};
static_assert(sizeof(ST_AG_WORK_MODE) == 4, "work mode word");

struct ST_WORK_MODE_NOTIFY {
    ST_AG_WORK_MODE stWorkModeType;
    EM_PHYSICAL_CONFIG emPhysicalType;
    int iErrorCode;
    int iErrorStringLen;
    char szErrorString[512];
    int iAllVersionLen;
    char szAllVersionString[512];
};

// The tests expect MakeTxn to give 1 when bEntry is true and 2 when it is false.
enum TxnType_t { TxnType_Entry = 1, TxnType_Exit = 2, TxnType_EntryErrorReset = 11, TxnType_ExitErrorReset = 12 };
// The tests expect a card of type 201 to keep its issuer id, while other card types pass through
// the city-dependent issuer mapping.
enum CardPhyType_t { CardPhyType_UltraLight = 1, CardPhyType_MifareOne = 2, CardPhyType_CPU = 3, CardPhyType_QRCode = 201 };
enum ProductCatgeory_t {
    ProductCatgeory_PURSE = 1,
    ProductCatgeory_MultiRides = 2,
    ProductCatgeory_Period = 3,
    ProductCatgeory_AuthorizedId = 4,
    ProductCatgeory_Undefined = 255,
};
enum PassengerType_t { PassengerType_Normal = 1, PassengerType_Undefined = 255 };

// The tests expect BuildTxnText to print these fields in this order, each under its own name,
// followed by a trailing Dummy:0.
struct ST_TicketTransaction {
    int TxnType;
    int TxnResultCode;
    char TxnDetailCode[16];
    int CardPhyType;
    int CardIssuerId;
    char CardSN[64];
    int ProductTypeId;
    int ProductCategory;
    char ProductExpireDate[16];
    int ProductClass;
    int PassengerType;
    int LanguageId;
    int ProductRemainmingValue;
    int TransactionValue;
    int TransactionDiscountValue;
    int TicketUsedCount;
};

// Bits 4 to 7 are reserved, so following sits at bit 8; the tests expect bit 8 alone to leave both
// gate statuses at 0.
struct ST_CHANNEL_STATE {
    uint32_t iEntryReverseIn : 1;
    uint32_t iExitReverseIn : 1;
    uint32_t iEntryBreakIn : 1;
    uint32_t iExitBreakIn : 1;
    uint32_t iReserve1 : 4;
    uint32_t iFollowing : 1;
    uint32_t iForceOpenDoor : 1;
    uint32_t iReserve2 : 22;
};
static_assert(sizeof(ST_CHANNEL_STATE) == 4, "channel state word");

enum GateStatus_t { GateStatus_Normal = 0, GateStatus_BreakIn = 1, GateStatus_Error = 2 };

// These four names are the keys of the channel text, in the same order.
struct ST_GateStatus {
    int GateEntryStatus;
    int GateExitStatus;
    int GateEntrySignalCount;
    int GateExitSignalCount;
};

class CIpcAgUiSendProc {
public:
    CIpcAgUiSendProc();
    virtual ~CIpcAgUiSendProc();

    bool ModeNotify(ST_WORK_MODE_NOTIFY* pstNotify);
    // A null pstResult is accepted: the tests send one and expect zero fields with issuer 9999.
    bool SendTicketTxnNotifyByTranResult(TRANRESULT_VUR* pstResult, int iResultCode, bool bEntry);
    bool SendTicketTxnNotify(ST_TicketTransaction* pstTxn);
    bool ChannelStateNotify(int iEntryCount, int iExitCount, ST_CHANNEL_STATE* pstState);
    bool FuncSwitchNotify(int iFuncCode);
    // The tests pin this mapping. With city 4401, id 0 gives 0, 1 gives 1 and 2 gives 99. With
    // city 4100 or an empty city, id 1 gives 9999, and id 0 stays 0 in 4100.
    int Map_Local_Issuer_Id(int iLocalIssuerId);

    // The display record of a transaction result, and the texts as sent.
    ST_TicketTransaction MakeTxn(const TRANRESULT_VUR* pstResult, int iResultCode, bool bEntry);
    std::string BuildModeText(const ST_WORK_MODE_NOTIFY& stNotify);
    static std::string BuildTxnText(const ST_TicketTransaction& stTxn);
    static std::string BuildChannelText(int iEntryCount, int iExitCount, const ST_CHANNEL_STATE& stState);

    int mLocalUIAppId;
    int mRemoteAppId;
    LocalDeviceType_t mLocalDeviceType;
};
