// The parameter analysis of this code base, registered as "CParamAnalysisVev".
//
// A parameter id is four hexadecimal digits as text ("0303", "001A"): the text keys the column paramid
// of PARAM_VERSION_CURRENT, whose first row names the file in "/data/Afc/SoftUpdate/currentversion/";
// the id read as a number picks the record type that decodes it (0305 is a Vev3106File_t and 0306 a
// Vev3105File_t, crosswise to their digits). The record type's codec comes from the codec registry by
// name, so an id whose type has no codec fails like an id outside the table.
//
//   CParamAnalysisVev analysis(&log, &db);
//   analysis.ParseParam(PROCESS_ID_QUORVANE);          // stations, products, then 0303 and 0306 into
//                                                      // Param_Standard; every step is logged, none stops it
//   analysis.ParseParam_SynAfcParamToStandardDb(0x306);   // 0306 MaxCardTimes -> row 101
//   analysis.UpdateStanderParamValueToDB(101, 3u);     // creates the row when missing, then sets RunValue
//
// The rows of one synchronised file are written in one transaction, each with RunValue, UpdateFlag 1 and
// the local date and time; a row that fails is logged and the others are still written.
//
// Station and product tables (from 0001, 0002 and 0005) and their files:
//
//   analysis.ParseParam_LineStationToMemory();         // stations of each line of 0001, keyed 0xLLSS
//   analysis.ParseParam_ProductConfigToMemory();       // products and ticket records by ticket type; in
//                                                      // the gate also the ticket light items of the
//                                                      // light file
//   char szName[40];
//   analysis.GetStationNameCN(0x0105, szName);         // UTF-8, at most 39 bytes and the terminator
//   analysis.ParseParam_ProductConfigToXmlFile(path);  // null: the default path under the data root
//
// Names arrive in GBK; the files and the lookups give UTF-8 cut at whole characters to fit 40-byte
// buffers. Both files are replaced whole (a failed write keeps the old file and returns errno).
//
// Decoded records: a member decoded again keeps its earlier decode alive (copies in the tables may
// point into its lists and texts) until the object is destroyed, which releases every decode.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AdpRecords.h"
#include "ParamAnalysis.h"
#include "PubXml.h"

class CParamAnalysisVev : public CParamAnalysis {
  public:
    CParamAnalysisVev(CLogOper* m_SleLog, PubSleDb* m_SleDb);
    ~CParamAnalysisVev() override;

    int ParseParam_Privilege() override;
    int ParseParam_LineStationToMemory() override;
    int ParseParam_LineStationToXmlFile(char* pszDestFileName) override;
    int ParseParam_ProductConfigToMemory() override;
    int ParseParam_ProductConfigToXmlFile(char* pszDestFileName) override;
    int ParseParam_RechargeConfigToXmlFile(char* pszDestFileName) override;
    // Runs the synchronisation of the parameter id given as a number (0x1A, 0x301, 0x303 to 0x307,
    // 0x4011); any other id does nothing. Always 0.
    int ParseParam_SynAfcParamToStandardDb(unsigned int paramId) override;
    // The loading plan of the process; always 0.
    int ParseParam(PROCESS_ID emProcessId) override;
    int GetStationNameCN(int iStationKey, char* pszStationName) override;
    int GetStationNameEN(int iStationKey, char* pszStationName) override;
    int GetProductNameCN(int iProductKey, char* pszStationName) override;
    int GetProductNameEN(int iProductKey, char* pszStationName) override;
    // Standard parameters are read from the standard-parameter store: both answer 0 and leave the
    // output untouched.
    int GetStanderParamValue(unsigned int uiParamId, char* szValue) override;
    int GetStanderParamValue(unsigned int uiParamId, unsigned int* uiValue) override;
    int PrintLogofStationName() override;
    int PrintLogofProductName() override;
    bool IsSupportPrePayCardBuySJTTicket(int iProductType) override;
    bool IsSupportRechargingTvm(unsigned int uiProductType) override;
    // Decodes the file of the id into the caller's cleared record of the id's type: 0, or 0x80020301.
    int ParseAfcParam(char* pszParamId, void* pstFile) override;

    // The line-map export for the user interfaces of other equipment.
    int ParseParam_TvmUIVersionToXmlFile(char* pszDestPicPath, char* pszTvmUICfgFilePath);

    // Synchronisations into Param_Standard, one per parameter file: 0, or 0x80000000 when the file
    // cannot be decoded (nothing is written then).
    int ParseParam_001A_PointCommuInfo();
    int ParseParam_0301_StaPointAllocation();
    int ParseParam_3103_SleRunParam();
    int ParseParam_3104_TvmRunParam();
    int ParseParam_3106_BomRunParam();
    int ParseParam_3105_AgRunParam();
    int ParseParam_3107_TcmRunParam();
    int ParseParam_4011_SleRechargeParam();

    // Writes a number as RunValue of the row, creating the row when it is missing: 0, -4 when the
    // existence query fails, or the database's code of the failed statement.
    int UpdateStanderParamValueToDB(unsigned int uiParamId, unsigned int uiValue);
    // Writes a text as RunValue of an existing row (a missing row is not created): 0 or the database's
    // code.
    int UpdateStanderParamValueToDB(unsigned int uiParamId, char* szValue);

    // Cuts a space-padded GBK name (two words joined by one space stay whole) and converts it to UTF-8
    // into szOut, which receives 40 bytes: the whole characters that fit and a terminator. Always 0.
    int Trim(char* szIn, char* szOut);
    // The part of a name before its first space, cut at a whole UTF-8 character to fit; szOut receives
    // 40 bytes, terminated. No conversion. Always 0.
    int Trim_Simplify(char* szIn, char* szOut);

  protected:
    // Clears the member record and decodes the id's file into it; an earlier decode that holds lists or
    // texts is kept until destruction. ParseAfcParam's result.
    int DecodeMember(const char* pszParamId, void* pRecord, size_t nSize);

    std::map<int, int> m4011ParamTicketInfo;  // never filled
    int iStepIndex;                           // step counter of the operator-rights import
    char szCurDate[9];                        // date and time of the operator-rights import
    char szCurTime[7];
    DLPacket_t stDl0001Line;             // 0001, lines
    DLPacket_t stDl0002Station;          // 0002, stations
    DLPacket_t stDl001APointCommuInfo;   // 001A, communication settings
    DLPacket_t stDl0005Product;          // 0005, ticket types
    Vev3103File_t stVev3103SleRunParam;  // 0303
    Vev3105File_t stVev3105AgRunParam;   // 0306
    // The ticket records by ticket type, the first of each type; byte copies sharing the lists and
    // texts of the decode they came from, which is kept until destruction.
    std::map<int, TicketInfo_t> mapTicketInfoProj;
    CPubXml m_CPubXml;  // reads the station code from SleSpec.xml

    // ---- operator rights import and the synchronisations of other equipment ----
  public:
    // The steps of the operator-rights import (0302): 0 or 0x80020302. RemoveOriginInfo empties the
    // eight rights tables; RoleInfo and OperatorInfo stop at a role or operator row that cannot be
    // inserted. The list steps (functions of a role; roles, stations and device types of an operator)
    // log a list row that cannot be inserted and go on with the next; they always answer 0.
    int ParseParam_3102_Privilege_RemoveOriginInfo();
    int ParseParam_3102_Privilege_RoleInfo(Vev3102File_t* pst3102File);
    int ParseParam_3102_Privilege_Role_Function(Vev3102File_t* pst3102File, int iRoleCount, int iRoleIndex,
                                                int iRoleId, int iStep);
    int ParseParam_3102_Privilege_OperatorInfo(Vev3102File_t* pst3102File);
    int ParseParam_3102_Privilege_Operator_Role(Vev3102File_t* pst3102File, int iOperatorCount,
                                                int iOperatorIndex, char* pszOperatorId, int iStep);
    int ParseParam_3102_Privilege_Operator_Station(Vev3102File_t* pst3102File, int iOperatorCount,
                                                   int iOperatorIndex, char* pszOperatorId, int iStep);
    int ParseParam_3102_Privilege_Operator_DeviceType(Vev3102File_t* pst3102File, int iOperatorCount,
                                                      int iOperatorIndex, char* pszOperatorId, int iStep);

  protected:
    Vev3101File_t stVev3101StaPointAllocation{};  // 0301
    Vev3104File_t stVev3104TvmRunParam{};         // 0304
    Vev3106File_t stVev3106BomRunParam{};         // 0305
    Vev3107File_t stVev3107TcmRunParam{};         // 0307
    Vev4011File_t stVev4011SleRechargeParam{};    // 4011

  private:
    // Inserts one row per item of a role's or an operator's list with the statement format (its four
    // %s: the owner key, the item, the import date and time). A row that cannot be inserted is logged,
    // counted in m_iPrivListFailed and skipped. Always 0.
    int InsertPrivilegeList(const char* pszSqlFormat, const char* pszOwnerLabel, int iOwnerCount,
                            int iOwnerIndex, const char* pszOwnerKey, const char* pszItemLabel,
                            const std::vector<std::string>& vecItems, int iStep, bool bPauseAfterInsert);
    // The station code of the device from SleSpec.xml (four characters): 0 or 0x80000000.
    int ReadLocalStationCode(char (&szStationCode)[5]);

    // List rows of the current import that could not be inserted.
    int m_iPrivListFailed = 0;
    // ---- end of operator rights import block ----

  private:
    struct ST_STANDER_ROW {
        unsigned int uiParamId;
        unsigned int uiValue;
    };
    // Writes the rows of one parameter file in one transaction: 0, or 0x80000000 when the commit fails.
    int WriteStanderRows(const char* pszParamId, const std::vector<ST_STANDER_ROW>& vecRows);
    // The file name registered for the id: 0, or 0x80020301 after the error line.
    int LocateParamFile(const char* pszParamId, std::string& strFileName);

    struct ST_DECODED {
        const AdpType* pType;
        std::unique_ptr<unsigned char[]> pKept;  // a decode replaced by a later one; null for a member
        void* pRecord;                           // the kept copy, or the member itself
    };
    std::vector<ST_DECODED> m_vecDecoded;  // released by the destructor
};
