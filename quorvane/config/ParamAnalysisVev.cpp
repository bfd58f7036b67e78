/*
 * Loads parameter files named in the PARAM_VERSION_CURRENT registry, decodes them with the codec
 * that kParamRecords gives for each hexadecimal id, and copies chosen fields into PARAM_STANDARD
 * rows. ParseParam picks the steps a process needs, and each sync step goes through the same path:
 * DecodeMember, then ParseAfcParam, then LocateParamFile. Each ParseParam_NNNN step decodes into
 * one member record and hands a list of id/value rows to WriteStanderRows, which runs
 * UpdateStanderParamValueToDB for each row inside one transaction when it can begin one. Records
 * the codecs filled are kept in m_vecDecoded and released with adp_free in the destructor.
 */
#include "ParamAnalysisVev.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LogOper.h"
#include "Platform.h"
#include "PubSleByteTrans.h"
#include "PubSleDb.h"
#include "SqlBoundValues.h"
#include "StanderParamAnalysis.h"

namespace {

// Class name printed in every log line of this file.
const char* const kClass = "CParamAnalysisVev";
// Folder prepended to each registered file name; IsPlainFileName keeps the joined path inside it.
const char* const kParamFileDir = "/data/Afc/SoftUpdate/currentversion/";
// The registry is read whole and the id text compared here, so that no text of the caller enters the
// statement; rows come in table order, so the first row of an id is the one a query by id would give.
const char* const kRegistrySelect = "select paramid, savefilename from PARAM_VERSION_CURRENT;";
// Longest registered file name accepted; a longer one is refused rather than cut short.
const size_t kFileNameMax = 255;
// Type name of the packet tables; ParseAfcParam compares against it to choose the decoder that
// also checks the packet's id.
const char* const kPacketType = "DLPacket_t";

// The record type of each parameter id.
struct ST_PARAM_RECORD {
    unsigned int uiParamId;
    const char* pszType;
};
// Ids are the numbers ParamIdNumber reads from the hexadecimal id text, and each id appears once.
// Several ids share a type, for example 0x3000, 0x3010 and 0x3100. The numbers in type names do
// not always match the id: 0x0305 maps to Vev3106File_t and 0x0306 to Vev3105File_t.
const ST_PARAM_RECORD kParamRecords[] = {
    {0x0001, kPacketType},       {0x0002, kPacketType},       {0x0005, kPacketType},
    {0x0013, kPacketType},       {0x001A, kPacketType},       {0x0301, "Vev3101File_t"},
    {0x0302, "Vev3102File_t"},   {0x0303, "Vev3103File_t"},   {0x0304, "Vev3104File_t"},
    {0x0305, "Vev3106File_t"},   {0x0306, "Vev3105File_t"},   {0x0307, "Vev3107File_t"},
    {0x3000, "VevMasterFile_t"}, {0x3010, "VevMasterFile_t"}, {0x3100, "VevMasterFile_t"},
    {0x3001, "Vev3001File_t"},   {0x3004, "Vev3004File_t"},   {0x3005, "Vev3005File_t"},
    {0x3006, "Vev3006File_t"},   {0x3110, "Vev3110File_t"},   {0x4001, "Vev4001File_t"},
    {0x4002, "Vev4002File_t"},   {0x4003, "Vev4003File_t"},   {0x4004, "Vev4004File_t"},
    {0x4005, "Vev4005File_t"},   {0x4006, "Vev4006File_t"},   {0x4010, "Vev4010File_t"},
    {0x4011, "Vev4011File_t"},   {0x4100, "Vev4100File_t"},   {0x7000, "Vev7000File_t"},
    {0x7001, "Vev7001File_t"},   {0x7002, "Vev7002File_t"},   {0x7003, "Vev7003File_t"},
    {0x7010, "Vev7010File_t"},
};

// The id text read as a hexadecimal number.
unsigned long ParamIdNumber(const char* pszParamId) { return strtoul(pszParamId, nullptr, 16); }

// The record type of the id whose codec is in the registry, or null.
const AdpType* ParamRecordType(unsigned long ulParamId) {
    // Linear scan; the first entry with the id wins. An id missing from the table gives null, and
    // so does a type name AdpFindType does not know.
    for (const ST_PARAM_RECORD& r : kParamRecords)
        if (r.uiParamId == ulParamId) return AdpFindType(r.pszType);
    return nullptr;
}

// A registered file name must name one file of the parameter folder.
bool IsPlainFileName(const char* pszName) {
    // Counting stops at 256 characters, so any longer name gives n = 256 and is refused. For
    // example, "x.bin" passes, while "a/b", "", "." and ".." fail.
    const size_t n = strnlen(pszName, kFileNameMax + 1);
    return n > 0 && n <= kFileNameMax && strchr(pszName, '/') == nullptr && strcmp(pszName, ".") != 0 &&
           strcmp(pszName, "..") != 0;
}

}  // namespace

// The member records start all zero, so the first DecodeMember call on each one finds no earlier
// decode in it.
CParamAnalysisVev::CParamAnalysisVev(CLogOper* m_SleLog, PubSleDb* m_SleDb)
    : CParamAnalysis(m_SleLog, m_SleDb),
      iStepIndex(0),
      szCurDate{},
      szCurTime{},
      stDl0001Line{},
      stDl0002Station{},
      stDl001APointCommuInfo{},
      stDl0005Product{},
      stVev3103SleRunParam{},
      stVev3105AgRunParam{} {}

// Frees what the codecs hold, both in the live member records and in copies kept by DecodeMember.
// This runs before the member vector is destroyed, so the kept buffers still exist while adp_free
// reads them.
CParamAnalysisVev::~CParamAnalysisVev() {
    for (ST_DECODED& d : m_vecDecoded) adp_free(d.pType->codec, d.pRecord);
}

// ---- loading plan ------------------------------------------------------------------------------

int CParamAnalysisVev::ParseParam(PROCESS_ID emProcessId) {
    Log().LogDebug(0, 0, "[%s][%s]()-[%d] emProcessId = [%d]", __FILE__, __FUNCTION__, __LINE__,
                   static_cast<int>(emProcessId));
    // Stored even when the id below matches no case.
    m_em_ProcessId = emProcessId;
    // Logs one step's result under a fixed name, because __FUNCTION__ inside a lambda would name
    // the lambda's operator().
    auto done = [this](const char* pszStep, int iRet) {
        Log().LogDebug(0, 0, "[%s][%s]()-[%d] %s iRet = [%d]", __FILE__, "ParseParam", __LINE__, pszStep,
                       iRet);
    };
    // Writable copies of the fixed output paths, passed to the XML writers in the TVM ticket and
    // EQM cases.
    char szTvmProductFile[] = "/data/Afc/Run/tvm_ui/xmlFile/ProductConfig.xml";
    char szEqmPicPath[] = "/data/Afc/Run/bom_ui/images/left";
    char szEqmMapPath[] = "/data/Afc/Run/bom_ui/xmlFile/line";
    // Steps run in the order listed, and a failing step only gets logged; the later steps still
    // run, and the method returns 0 whatever happens.
    switch (emProcessId) {
        case PROCESS_ID_OPER:
            done("ParseParam_LineStationToMemory", ParseParam_LineStationToMemory());
            break;
        case PROCESS_ID_BOMTICKET:
            done("ParseParam_LineStationToMemory", ParseParam_LineStationToMemory());
            done("ParseParam_ProductConfigToMemory", ParseParam_ProductConfigToMemory());
            done("ParseParam_LineStationToXmlFile", ParseParam_LineStationToXmlFile(nullptr));
            done("ParseParam_ProductConfigToXmlFile", ParseParam_ProductConfigToXmlFile(nullptr));
            done("ParseParam_SynAfcParamToStandardDb(0x303)", ParseParam_SynAfcParamToStandardDb(0x303));
            done("ParseParam_SynAfcParamToStandardDb(0x305)", ParseParam_SynAfcParamToStandardDb(0x305));
            break;
        case PROCESS_ID_QUORVANE:
            done("ParseParam_LineStationToMemory", ParseParam_LineStationToMemory());
            done("ParseParam_ProductConfigToMemory", ParseParam_ProductConfigToMemory());
            done("ParseParam_SynAfcParamToStandardDb(0x303)", ParseParam_SynAfcParamToStandardDb(0x303));
            done("ParseParam_SynAfcParamToStandardDb(0x306)", ParseParam_SynAfcParamToStandardDb(0x306));
            break;
        case PROCESS_ID_TVMCORE:
            done("ParseParam_SynAfcParamToStandardDb(0x303)", ParseParam_SynAfcParamToStandardDb(0x303));
            done("ParseParam_SynAfcParamToStandardDb(0x304)", ParseParam_SynAfcParamToStandardDb(0x304));
            break;
        case PROCESS_ID_TVMTICKET:
            done("ParseParam_LineStationToMemory", ParseParam_LineStationToMemory());
            done("ParseParam_ProductConfigToMemory", ParseParam_ProductConfigToMemory());
            done("ParseParam_ProductConfigToXmlFile", ParseParam_ProductConfigToXmlFile(szTvmProductFile));
            done("ParseParam_TvmUIVersionToXmlFile", ParseParam_TvmUIVersionToXmlFile(nullptr, nullptr));
            break;
        case PROCESS_ID_EQM:
            done("ParseParam_LineStationToMemory", ParseParam_LineStationToMemory());
            done("ParseParam_ProductConfigToMemory", ParseParam_ProductConfigToMemory());
            done("ParseParam_TvmUIVersionToXmlFile",
                 ParseParam_TvmUIVersionToXmlFile(szEqmPicPath, szEqmMapPath));
            done("ParseParam_LineStationToXmlFile", ParseParam_LineStationToXmlFile(nullptr));
            break;
        default:
            Log().LogDebug(0, 0, "[%s][%s]()-[%d] No Afc Param Need Load", __FILE__, __FUNCTION__, __LINE__);
            break;
    }
    return 0;
}

// ---- locating and decoding a parameter file ----------------------------------------------------

int CParamAnalysisVev::LocateParamFile(const char* pszParamId, std::string& strFileName) {
    char** ppDbResult = nullptr;
    int iRow = 0, iColumn = 0;
    char szErr[256] = {0};
    // A missing database is treated like a failed query (-1).
    const int iRet =
        m_Db != nullptr ? m_Db->GetTable(kRegistrySelect, &ppDbResult, &iRow, &iColumn, szErr) : -1;
    if (iRet != 0) {
        // The result table is freed even on failure, before the method returns.
        if (m_Db != nullptr) m_Db->FreeTable(ppDbResult);
        Log().LogError(0, 0, "%s.%s()-[%d] Dd query failed, iRet != 0", kClass, "ParseAfcParam", __LINE__);
        return PARAM_ANALYSIS_FILE_FAILED;
    }
    const char* pszName = nullptr;
    // Row 0 of the result holds the column names, so data starts at row 1. A row r has its id at
    // r*2 and its name at r*2+1; for example, row 1 uses indexes 2 and 3. If the result does not
    // have exactly two columns, no row is read, and the id counts as not registered.
    for (int r = 1; r <= iRow && iColumn == 2; ++r) {
        const char* pszId = ppDbResult[r * iColumn];
        if (pszId != nullptr && strcmp(pszId, pszParamId) == 0) {
            pszName = ppDbResult[r * iColumn + 1];
            break;
        }
    }
    // m_Db is known to be non-null here, because the query succeeded.
    if (pszName == nullptr) {
        m_Db->FreeTable(ppDbResult);
        Log().LogError(0, 0, "%s.%s()-[%d] Dd query failed, 0 >=iRow || ppDbResult[iColumn]== NULL ", kClass,
                       "ParseAfcParam", __LINE__);
        return PARAM_ANALYSIS_FILE_FAILED;
    }
    // The log prints at most kFileNameMax characters of the refused name.
    if (!IsPlainFileName(pszName)) {
        Log().LogError(0, 0, "%s.%s()-[%d]参数[%s]登记的文件名[%.*s]不是参数目录中的一个文件名, 拒绝解析",
                       kClass, "ParseAfcParam", __LINE__, pszParamId, static_cast<int>(kFileNameMax),
                       pszName);
        m_Db->FreeTable(ppDbResult);
        return PARAM_ANALYSIS_FILE_FAILED;
    }
    // Copied before FreeTable, because pszName points into the result table.
    strFileName = pszName;
    m_Db->FreeTable(ppDbResult);
    return 0;
}

// Decodes the registered file of one id into pstFile, which must be a record of that id's table
// type. This method does not check the record's size, but DecodeMember does before calling it.
// Returns 0 on success, or PARAM_ANALYSIS_FILE_FAILED if the file cannot be found, opened or
// decoded.
int CParamAnalysisVev::ParseAfcParam(char* pszParamId, void* pstFile) {
    if (pszParamId == nullptr) {
        Log().LogError(0, 0, "%s.%s()-[%d]pszParamId == NULL", kClass, __FUNCTION__, __LINE__);
        return PARAM_ANALYSIS_FILE_FAILED;
    }
    // Read base 16, so "0303" gives 0x303 (771). Text that is not a number gives 0, which has no
    // type, so decoding later fails. The registry lookup, by contrast, compares the id text
    // exactly.
    const unsigned long ulParamId = ParamIdNumber(pszParamId);
    Log().LogDebug(0, 0, "%s.%s()-[%d]iParamID = %04lX", kClass, __FUNCTION__, __LINE__, ulParamId);
    if (pstFile == nullptr) {
        Log().LogError(0, 0, "%s.%s()-[%d]pstFile == NULL", kClass, __FUNCTION__, __LINE__);
        return PARAM_ANALYSIS_FILE_FAILED;
    }
    std::string strName;
    if (LocateParamFile(pszParamId, strName) != 0) return PARAM_ANALYSIS_FILE_FAILED;
    const std::string strPath = kParamFileDir + strName;
    Log().LogInfo(0, 0, "%s.%s()-[%d]开始解析参数文件[%s]", kClass, __FUNCTION__, __LINE__, strPath.c_str());
    // The "e" mode flag, a glibc extension, opens the file close-on-exec. The path is mapped by
    // platform::DataPath, while the logs show the unmapped path.
    FILE* fp = fopen(platform::DataPath(strPath).c_str(), "rbe");
    if (fp == nullptr) {
        Log().LogError(0, 0, "%s.%s()-[%d]参数文件[%s]打开失败", kClass, __FUNCTION__, __LINE__,
                       strPath.c_str());
        return PARAM_ANALYSIS_FILE_FAILED;
    }
    ADP adp;
    // The stdio decoder is set up even when the id has no type, so the failure log below can still
    // print adp.iErrNo.
    adpstdio_create(&adp, fp, ADP_DECODE);
    int iDecoded = 0;
    // With no type for the id, iDecoded stays 0, and the call reports a decode failure.
    if (const AdpType* pType = ParamRecordType(ulParamId)) {
        // A packet of another table than the id's is refused rather than filling another body.
        iDecoded = strcmp(pType->name, kPacketType) == 0
                       ? adp_DLPacket_expect(&adp, static_cast<DLPacket_t*>(pstFile),
                                             static_cast<uint16_t>(ulParamId))
                       : pType->codec(&adp, pstFile);
    }
    // The file is closed before the result is checked, so it is closed on both paths.
    fclose(fp);
    // The codecs return non-zero on success.
    if (iDecoded) return 0;
    Log().LogError(0, 0, "%s.%s()-[%d]参数文件[%s]解析失败,  adp.iErrNo = %08X", kClass, __FUNCTION__,
                   __LINE__, strPath.c_str(), adp.iErrNo);
    return PARAM_ANALYSIS_FILE_FAILED;
}

// Clears a member record and decodes the id's file into it. Before clearing, the method makes sure
// anything an earlier decode left in the record will still be freed by the destructor.
int CParamAnalysisVev::DecodeMember(const char* pszParamId, void* pRecord, size_t nSize) {
    // When the id has no type, nothing is tracked; the record is still cleared, and ParseAfcParam
    // then fails for it.
    const AdpType* pType = ParamRecordType(ParamIdNumber(pszParamId));
    if (pType != nullptr) {
        // Refused before clearing, so a record smaller than the codec's type is never written by
        // the codec.
        if (pType->memSize != nSize) {
            Log().LogError(0, 0, "%s.%s()-[%d] record of %u bytes given for [%s] (%s, %u bytes)", kClass,
                           __FUNCTION__, __LINE__, static_cast<unsigned>(nSize), pszParamId, pType->name,
                           pType->memSize);
            return PARAM_ANALYSIS_FILE_FAILED;
        }
        // The record's bytes are copied before the memset below wipes them. The copy is tracked
        // with its own buffer as pRecord, so the destructor's adp_free still reaches what the
        // earlier decode held.
        if (AdpHoldsStorage(pType, pRecord)) {
            ST_DECODED kept{pType, std::unique_ptr<unsigned char[]>(new unsigned char[nSize]), nullptr};
            memcpy(kept.pKept.get(), pRecord, nSize);
            kept.pRecord = kept.pKept.get();
            m_vecDecoded.push_back(std::move(kept));
        }
        // Each member record gets one tracking entry however many times it is decoded. Kept copies
        // never match, because their pRecord points into their own buffer.
        const bool bTracked = std::any_of(m_vecDecoded.begin(), m_vecDecoded.end(),
                                          [pRecord](const ST_DECODED& d) { return d.pRecord == pRecord; });
        if (!bTracked) m_vecDecoded.push_back({pType, nullptr, pRecord});
    }
    // Fields the decoder does not set are left at zero.
    memset(pRecord, 0, nSize);
    return ParseAfcParam(const_cast<char*>(pszParamId), pRecord);
}

// ---- synchronisation into Param_Standard -------------------------------------------------------

int CParamAnalysisVev::ParseParam_SynAfcParamToStandardDb(unsigned int paramId) {
    // Keys are numeric ids, and each case calls the step whose record type kParamRecords gives for
    // that id (0x305 goes to the 3106 step). Unknown ids do nothing, and every step's result is
    // dropped, so the method returns 0.
    switch (paramId) {
        case 0x1A:
            ParseParam_001A_PointCommuInfo();
            break;
        case 0x301:
            ParseParam_0301_StaPointAllocation();
            break;
        case 0x303:
            ParseParam_3103_SleRunParam();
            break;
        case 0x304:
            ParseParam_3104_TvmRunParam();
            break;
        case 0x305:
            ParseParam_3106_BomRunParam();
            break;
        case 0x306:
            ParseParam_3105_AgRunParam();
            break;
        case 0x307:
            ParseParam_3107_TcmRunParam();
            break;
        case 0x4011:
            ParseParam_4011_SleRechargeParam();
            break;
        default:
            break;
    }
    return 0;
}

// Decodes parameter 0303 and spreads each field over the matching TVM, EQM, AG and QUOR_VANE
// standard ids.
int CParamAnalysisVev::ParseParam_3103_SleRunParam() {
    Log().LogDebug(0, 0, "%s.%s()-[%d] 同步0303（SLE运行参数）到标准参数", kClass, __FUNCTION__, __LINE__);
    if (DecodeMember("0303", &stVev3103SleRunParam, sizeof stVev3103SleRunParam) != 0)
        return PARAM_ANALYSIS_FAILED;
    const Vev3103File_t& st = stVev3103SleRunParam;
    // The box counts are stored multiplied by 10, computed in unsigned int; a file value of 5
    // becomes 50.
    const unsigned int uiWillEmpty = st.TBoxWillEmpty * 10u, uiEmpty = st.TBoxAlreadyEmpty * 10u;
    const unsigned int uiWillFull = st.TBoxWillFull * 10u, uiFull = st.TBoxAlreadyFull * 10u;
    const unsigned int uiInvalidWillFull = st.InvalidWillFull * 10u,
                       uiInvalidFull = st.InvalidAlreadyFull * 10u;
    return WriteStanderRows("0303", {
                                        {TVM_MAX_TICKET_RW_ERROR_COUNT, st.MaxTicketFault},
                                        {EQM_MAX_TICKET_RW_ERROR_COUNT, st.MaxTicketFault},
                                        {AG_MAX_TICKET_RW_ERROR_COUNT, st.MaxTicketFault},
                                        {TVM_WRITE_CARD_WAIT_TIME, st.WaitTimeCard},
                                        {AG_WRITE_CARD_WAIT_TIME, st.WaitTimeCard},
                                        {TVM_WRITE_CARD_TRY_COUNT, st.RetryTimes},
                                        {AG_WRITE_CARD_TRY_COUNT, st.RetryTimes},
                                        {TVM_INPUT_PWD_TIMEOUT, st.PwdTime},
                                        {EQM_INPUT_PWD_TIMEOUT, st.PwdTime},
                                        {AG_INPUT_PWD_TIMEOUT, st.PwdTime},
                                        {TVM_LOGIN_TRY_COUNT, st.LoginTimes},
                                        {EQM_LOGIN_TRY_COUNT, st.LoginTimes},
                                        {AG_LOGIN_TRY_COUNT, st.LoginTimes},
                                        {TVM_NO_OPRATE_LOGOUT_TIME, st.LoginOutTime},
                                        {EQM_NO_OPRATE_LOGOUT_TIME, st.LoginOutTime},
                                        {AG_NO_OPRATE_LOGOUT_TIME, st.LoginOutTime},
                                        {TVM_OPRATE_DOOR_ALRAM_TIME, st.AlarmTime},
                                        {EQM_OPRATE_DOOR_ALRAM_TIME, st.AlarmTime},
                                        {AG_OPRATE_DOOR_ALRAM_TIME, st.AlarmTime},
                                        {TVM_TICKET_BOX_ALMOST_EMPTY_NUM, uiWillEmpty},
                                        {QUOR_VANE_BOX_ALMOST_EMPTY_NUM, uiWillEmpty},
                                        {TVM_TICKET_BOX_EMPTY_NUM, uiEmpty},
                                        {QUOR_VANE_BOX_EMPTY_NUM, uiEmpty},
                                        {TVM_TICKET_BOX_ALMOST_FULL_NUM, uiWillFull},
                                        {QUOR_VANE_BOX_ALMOST_FULL_NUM, uiWillFull},
                                        {TVM_TICKET_BOX_FULL_NUM, uiFull},
                                        {QUOR_VANE_BOX_FULL_NUM, uiFull},
                                        {TVM_DISUSED_BOX_ALMOST_FULL_NUM, uiInvalidWillFull},
                                        {AG_DISUSED_BOX_ALMOST_FULL_NUM, uiInvalidWillFull},
                                        {TVM_DISUSED_BOX_FULL_NUM, uiInvalidFull},
                                        {AG_DISUSED_BOX_FULL_NUM, uiInvalidFull},
                                    });
}

// Decodes parameter 0306 and stores its single field.
int CParamAnalysisVev::ParseParam_3105_AgRunParam() {
    Log().LogDebug(0, 0, "%s.%s()-[%d] 同步0306（AG运行参数）到标准参数", kClass, __FUNCTION__, __LINE__);
    if (DecodeMember("0306", &stVev3105AgRunParam, sizeof stVev3105AgRunParam) != 0)
        return PARAM_ANALYSIS_FAILED;
    return WriteStanderRows("0306", {{AG_MAX_CARD_SEMPHORE_NUM, stVev3105AgRunParam.MaxCardTimes}});
}

// Decodes packet 001A and writes its numeric fields through WriteStanderRows, then its address as
// text.
int CParamAnalysisVev::ParseParam_001A_PointCommuInfo() {
    Log().LogDebug(0, 0, "%s.%s()-[%d] 同步001A（通讯参数）到标准参数", kClass, __FUNCTION__, __LINE__);
    if (DecodeMember("001A", &stDl001APointCommuInfo, sizeof stDl001APointCommuInfo) != 0)
        return PARAM_ANALYSIS_FAILED;
    // adp_DLPacket_expect was given id 0x1A, so the body's F001A form is the one filled.
    const F001A_t& st = stDl001APointCommuInfo.PacketBody.body_u.F001A;
    const int iRet =
        WriteStanderRows("001A", {
                                     {MAX_DATA_FILE_NUM, st.MaxFileNum},
                                     {BUSY_DATA_SUBMIT_INTERVAL, st.SubmitInterval},
                                     {AUDIT_DATA_REPORT_INTERVAL, st.AuditDataReportInterval},
                                     {DEVICE_STATUS_REPORT_INTERVAL, st.DeviceStatusReportInterval},
                                     {RECHARGE_AUTHORIZE_DEVICE_PORT, st.DevicePort},
                                     {SOCKET_ORDER_MAX_SEND_TIMES, st.MaxSendTimes},
                                     {CLEAR_DATA_SWITCH_TIME, st.ClearDateSwitchTime},
                                     {RUN__DATA_SWITCH_TIME, st.RunDateSwitchTime},
                                 });
    // The address, its first wire byte first; the text write creates no missing row.
    char szDeviceIp[16];
    snprintf(szDeviceIp, sizeof szDeviceIp, "%d.%d.%d.%d", static_cast<int>((st.DeviceIP >> 24) & 0xFFu),
             static_cast<int>((st.DeviceIP >> 16) & 0xFFu), static_cast<int>((st.DeviceIP >> 8) & 0xFFu),
             static_cast<int>(st.DeviceIP & 0xFFu));
    // Both server address rows get the same text. Results of these two writes are not checked; the
    // method returns only the numeric rows' result.
    UpdateStanderParamValueToDB(PARAM_STD_YKT_SERVER_IP1, szDeviceIp);
    UpdateStanderParamValueToDB(PARAM_STD_YPT_SERVER_IP1, szDeviceIp);
    return iRet;
}

// Writes every row inside one transaction. If Begin fails, or there is no database, the rows are
// written one at a time instead.
int CParamAnalysisVev::WriteStanderRows(const char* pszParamId, const std::vector<ST_STANDER_ROW>& vecRows) {
    const int iBegin = m_Db != nullptr ? m_Db->Begin() : -1;
    if (iBegin != 0)
        Log().LogWarn(0, 0, "%s.%s()-[%d] [%s] begin transaction failed [%d], rows written one by one",
                      kClass, __FUNCTION__, __LINE__, pszParamId, iBegin);
    // Rows that fail are only counted and logged; for example, 31 rows with 2 failures log 29
    // written, and the call still returns 0.
    int iFailed = 0;
    for (const ST_STANDER_ROW& row : vecRows)
        if (UpdateStanderParamValueToDB(row.uiParamId, row.uiValue) != 0) ++iFailed;
    // Commit runs only when Begin succeeded, and a failed commit is the only failure this method
    // returns.
    if (iBegin == 0) {
        const int iCommit = m_Db->Commit();
        if (iCommit != 0) {
            Log().LogError(0, 0, "%s.%s()-[%d] [%s] commit failed [%d], no row written", kClass, __FUNCTION__,
                           __LINE__, pszParamId, iCommit);
            return PARAM_ANALYSIS_FAILED;
        }
    }
    Log().LogDebug(0, 0, "%s.%s()-[%d] [%s] rows written [%d], failed [%d]", kClass, __FUNCTION__, __LINE__,
                   pszParamId, static_cast<int>(vecRows.size()) - iFailed, iFailed);
    return 0;
}

// Writes one numeric run value. A missing row is first inserted with fixed column values, then
// updated. Returns -4 if the lookup fails or there is no database; otherwise it returns the result
// of the failing insert or the update.
int CParamAnalysisVev::UpdateStanderParamValueToDB(unsigned int uiParamId, unsigned int uiValue) {
    const int iParamId = static_cast<int>(uiParamId);
    char szSql[1024];
    // The id is formatted as a number, so no outside text enters the statement.
    snprintf(szSql, sizeof szSql, "select * from PARAM_STANDARD where ParamId = %d; ", iParamId);
    char** ppDbResult = nullptr;
    int iRow = 0, iColumn = 0;
    char szErr[256] = {0};
    int iRet = m_Db != nullptr ? m_Db->GetTable(szSql, &ppDbResult, &iRow, &iColumn, szErr) : -1;
    Log().LogDebug(0, 0, "%s.%s()-[%d] szSql = [%s], iRow = [%d], iColumn = [%d]", kClass, __FUNCTION__,
                   __LINE__, szSql, iRow, iColumn);
    // Only the row count is used, so the result table is freed at once.
    if (m_Db != nullptr) m_Db->FreeTable(ppDbResult);
    if (iRet != 0) {
        Log().LogError(0, 0, "[%s].[%s]()-[%d] PARAM_STANDARD 参数数据库错误", kClass, __FUNCTION__,
                       __LINE__);
        return -4;
    }
    if (iRow <= 0) {
        // The update below overwrites RunValue, UpdateFlag and the date and time. The other
        // columns keep these inserted values. Inside WriteStanderRows, the insert joins the open
        // transaction.
        snprintf(
            szSql, sizeof szSql,
            "insert into  PARAM_STANDARD(ParamId,ParamType,ParamSubType,DefaultValue,RunValue,ParamMinValue,"
            "ParamMaxValue, ParamDesc,UseFlag,UpdateFlag,UpdateDate,UpdateTime)values('%d', 1, 1, '111111',  "
            "1,'1',  '1',  '11111', 1, 1,'111', '1111');",
            iParamId);
        iRet = m_Db->Execute(szSql, szErr);
        if (iRet != 0) {
            Log().LogError(0, 0, "%s.%s()-[%d] szError = [%s]", kClass, __FUNCTION__, __LINE__, szErr);
            return iRet;
        }
    }
    // Sized for 8 date characters and 6 time characters, each plus its terminating zero.
    char szDate[9] = {0}, szTime[7] = {0};
    GetCurrentTimeStr(szDate, szTime);
    // The value is written as a signed int.
    snprintf(
        szSql, sizeof szSql,
        "update PARAM_STANDARD Set RunValue= '%d', UpdateFlag = 1 ,UpdateDate= '%s',UpdateTime= '%s' where "
        "ParamId = %d",
        static_cast<int>(uiValue), szDate, szTime, iParamId);
    iRet = m_Db->Execute(szSql, szErr);
    Log().LogDebug(0, 0, "%s.%s()-[%d] szSql = [%s], iRet = [%d]", kClass, __FUNCTION__, __LINE__, szSql,
                   iRet);
    if (iRet != 0) Log().LogError(0, 0, "%s.%s()-[%d] szError = [%s]", kClass, __FUNCTION__, __LINE__, szErr);
    return iRet;
}

// Writes one text run value without reading the row first. Returns -1 for a null value or no
// database; otherwise it returns the statement's result.
int CParamAnalysisVev::UpdateStanderParamValueToDB(unsigned int uiParamId, char* szValue) {
    if (szValue == nullptr || m_Db == nullptr) {
        Log().LogError(0, 0, "%s.%s()-[%d] ParamId [%u]: %s", kClass, __FUNCTION__, __LINE__, uiParamId,
                       szValue == nullptr ? "no value" : "no database");
        return -1;
    }
    char szDate[9] = {0}, szTime[7] = {0};
    GetCurrentTimeStr(szDate, szTime);
    // The value text goes to this object, and the statement holds whatever Text returns in its
    // place. The same object then runs the statement, so the caller's text is never formatted into
    // the SQL by this method.
    CSqlBoundValues values;
    const std::string strSql =
        "UPDATE Param_Standard Set RunValue= " + values.Text(szValue, strlen(szValue)) +
        ", UpdateFlag = 1 ,UpdateDate= '" + szDate + "',UpdateTime= '" + szTime +
        "' where ParamId = " + std::to_string(static_cast<int>(uiParamId));
    char szErr[256] = {0};
    const int iRet = values.Run(m_Db, strSql.c_str(), szErr, sizeof szErr);
    Log().LogDebug(0, 0, "%s.%s()-[%d] szSql = [%s], RunValue = [%s], iRet = [%d]", kClass, __FUNCTION__,
                   __LINE__, strSql.c_str(), szValue, iRet);
    if (iRet != 0) Log().LogError(0, 0, "%s.%s()-[%d] szError = [%s]", kClass, __FUNCTION__, __LINE__, szErr);
    return iRet;
}

int CParamAnalysisVev::GetStanderParamValue(unsigned int, char*) { return 0; }

int CParamAnalysisVev::GetStanderParamValue(unsigned int, unsigned int*) { return 0; }

QV_REGISTER_CLASS(CParamAnalysisFactory, CParamAnalysisVev, "CParamAnalysisVev");
