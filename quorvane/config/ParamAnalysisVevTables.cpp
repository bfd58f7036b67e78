// The station and product tables of the parameter analysis, their XML files, the name lookups and
// the ticket-type tests.
#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "LogOper.h"
#include "ParamAnalysisVev.h"
#include "Platform.h"
#include "SleLightSoundParamAnalysis.h"

namespace {

// The class name printed at the head of this file's log lines.
const char* const kClass = "CParamAnalysisVev";
const size_t kNameWork = 40;  // the work buffers of the name operations, terminator included
// The default destinations, resolved through platform::DataPath when a caller passes no path.
const char* const kDefaultProductFile = "/data/Afc/Run/bom_ui/xmlFile/ProductConfig.xml";
const char* const kDefaultLineStationFile = "/data/Afc/Run/bom_ui/xmlFile/LineStation.xml";
const char* const kDefaultRechargeFile = "/data/Afc/Run/bom_ui/xmlFile/ProductRechargeRelation.xml";
const char* const kLightFile = "/data/Afc/Config/SoundLightParam/AfcLightParam.xml";
const char* const kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF8\"?>\n";
const unsigned int kTicketClassStaff = 8;  // written with the issuer text 99
const int kTicketType624 = 624;            // its charge limits are fixed in the product file

// CONVERT_CUT means the output filled up (E2BIG). CONVERT_BAD_BYTES covers both unconvertible
// input and a converter that could not be opened.
enum EM_CONVERT { CONVERT_DONE, CONVERT_CUT, CONVERT_BAD_BYTES };

// Converts nIn bytes of pszIn into pszOut, nRoom bytes with the terminator: whole characters only,
// always terminated. A text stopped by bytes outside the code page keeps what came before them.
EM_CONVERT ConvertName(const char* pszIn, size_t nIn, char* pszOut, size_t nRoom, const char* pszTo,
                       const char* pszFrom) {
    // Zeroing the whole buffer and giving iconv only nRoom - 1 bytes keeps a terminator after
    // whatever was written, so nRoom must be at least 1.
    memset(pszOut, 0, nRoom);
    iconv_t cd = iconv_open(pszTo, pszFrom);
    // When the converter cannot be opened, the output stays empty.
    if (cd == reinterpret_cast<iconv_t>(-1)) return CONVERT_BAD_BYTES;
    char* pIn = const_cast<char*>(pszIn);
    char* pOut = pszOut;
    size_t nInLeft = nIn, nOutLeft = nRoom - 1;
    EM_CONVERT em = CONVERT_DONE;
    // On E2BIG iconv stops before the character that does not fit. On EILSEQ or EINVAL it stops at
    // the offending bytes. Either way the bytes already written stay in the buffer.
    if (iconv(cd, &pIn, &nInLeft, &pOut, &nOutLeft) == static_cast<size_t>(-1))
        em = errno == E2BIG ? CONVERT_CUT : CONVERT_BAD_BYTES;
    iconv_close(cd);
    return em;
}

// The bytes of a GBK text (a byte from 0x81 opens a two-byte character) that fit nRoom bytes.
size_t GbkFit(const char* psz, size_t nLen, size_t nRoom) {
    size_t n = 0;
    while (n < nLen) {
        const size_t nChar = static_cast<unsigned char>(psz[n]) >= 0x81 && n + 1 < nLen ? 2 : 1;
        if (n + nChar > nRoom) break;
        n += nChar;
    }
    return n;
}

// The bytes of a UTF-8 text that fit nRoom bytes without splitting a character.
size_t Utf8Fit(const char* psz, size_t nLen, size_t nRoom) {
    if (nLen <= nRoom) return nLen;
    size_t n = nRoom;
    while (n > 0 && (static_cast<unsigned char>(psz[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Lets the copy and fit helpers treat a null name as an empty one.
const char* Text(const char* psz) { return psz != nullptr ? psz : ""; }

// Copies a text into a fixed buffer, cut to fit and terminated.
template <size_t N>
void CopyText(char (&szDest)[N], const char* pszSrc) {
    // snprintf cuts at N - 1 bytes regardless of character boundaries and always terminates.
    snprintf(szDest, N, "%s", Text(pszSrc));
}

// The text as XML character data: markup characters escaped, control characters XML cannot carry
// left out.
std::string XmlText(const char* psz) {
    std::string s;
    for (const char* p = psz; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '&')
            s += "&amp;";
        else if (c == '<')
            s += "&lt;";
        else if (c == '>')
            s += "&gt;";
        else if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
            s += static_cast<char>(c);
    }
    return s;
}

// The format attribute lets the compiler check each call's arguments against its format.
void AppendLine(std::string& strOut, const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
void AppendLine(std::string& strOut, const char* pszFormat, ...) {
    // A line is at most 255 characters and longer output is cut. A negative vsnprintf result
    // appends only the newline.
    char szLine[256];
    va_list args;
    va_start(args, pszFormat);
    const int n = vsnprintf(szLine, sizeof szLine, pszFormat, args);
    va_end(args);
    if (n > 0) strOut.append(szLine, std::min(static_cast<size_t>(n), sizeof szLine - 1));
    strOut += '\n';
}

// An element whose text is a name: "<Tag>name</Tag>".
void AppendName(std::string& strOut, const char* pszTag, const char* pszName) {
    // Only the name is escaped; the tag is inserted as given.
    strOut += std::string("<") + pszTag + ">" + XmlText(pszName) + "</" + pszTag + ">\n";
}

// Replaces the file whole: 0, or the system error number (the old file stays as it was).
int ReplaceTextFile(const std::string& strPath, const std::string& strText) {
    // Falls back to EIO when the failing call leaves errno at 0, so a failure never reads as 0.
    if (platform::ReplaceFile(strPath, strText) == 0) return 0;
    return errno != 0 ? errno : EIO;
}

// A given path is used exactly as passed; only the default goes through DataPath.
std::string DestPath(const char* pszGiven, const char* pszDefault) {
    return pszGiven != nullptr ? std::string(pszGiven) : platform::DataPath(pszDefault);
}

// The sort key of a station in the line file: its two StationID bytes as a signed number with the
// second byte high.
int16_t StationSortKey(const StationInfo_t& st) {
    // For example, bytes {0x01, 0x85} give 0x8501, which is negative, so that station sorts before
    // {0x01, 0x05} at 0x0501.
    return static_cast<int16_t>(static_cast<uint16_t>(st.StationID[1] << 8 | st.StationID[0]));
}

}  // namespace

// ---- names -------------------------------------------------------------------------------------

int CParamAnalysisVev::Trim(char* szIn, char* szOut) {
    // Copies at most 39 bytes of whole GBK characters, then cuts at a space. "AB CD EF" keeps "AB
    // CD", while "AB CD" and "AB  CD" both keep only "AB".
    char szTemp[kNameWork] = {0};
    const char* pszIn = Text(szIn);
    memcpy(szTemp, pszIn, GbkFit(pszIn, strlen(pszIn), kNameWork - 1));
    if (char* pSpace = strchr(szTemp, ' ')) {
        char* pNext = pSpace[1] != ' ' ? strchr(pSpace + 1, ' ') : nullptr;
        *(pNext != nullptr ? pNext : pSpace) = '\0';
    }
    char szTempStationName[kNameWork];
    // The GBK text is converted to UTF-8 in a 40-byte buffer. When the output is cut (CONVERT_CUT)
    // nothing is logged, and when bad bytes stop it the prefix is kept and logged.
    if (ConvertName(szTemp, strlen(szTemp), szTempStationName, kNameWork, "UTF8", "GBK") == CONVERT_BAD_BYTES)
        Log().LogError(0, 0, "%s.%s()-[%d] 名称含有非GBK字符, 只保留其前面的部分[%s]", kClass, __FUNCTION__,
                       __LINE__, szTempStationName);
    Log().LogDebug(0, 0, "%s.%s()-[%d] szTempStationName = [%s]", kClass, __FUNCTION__, __LINE__,
                   szTempStationName);
    // szOut must hold kNameWork bytes. With a null szOut only the log lines happen, and the result
    // is always 0.
    if (szOut != nullptr) memcpy(szOut, szTempStationName, kNameWork);
    return 0;
}

// Treats the text as UTF-8, cuts it at 39 bytes on a character boundary, and ends it at the first
// space, with no conversion. For example, "Foo Bar" becomes "Foo".
int CParamAnalysisVev::Trim_Simplify(char* szIn, char* szOut) {
    char szTemp[kNameWork] = {0};
    const char* pszIn = Text(szIn);
    memcpy(szTemp, pszIn, Utf8Fit(pszIn, strlen(pszIn), kNameWork - 1));
    if (char* pSpace = strchr(szTemp, ' ')) *pSpace = '\0';
    if (szOut != nullptr) memcpy(szOut, szTemp, kNameWork);
    return 0;
}

// ---- station table -----------------------------------------------------------------------------

int CParamAnalysisVev::ParseParam_LineStationToMemory() {
    // Both files must decode, and a failure returns before the map is cleared, so the previous
    // table stays in place.
    int iRet = DecodeMember("0001", &stDl0001Line, sizeof stDl0001Line);
    if (iRet != 0) {
        Log().LogError(0, 0, "[%s][%s]()-[%d] 解析0001（线路参数）失败", __FILE__, __FUNCTION__, __LINE__);
        return iRet;
    }
    iRet = DecodeMember("0002", &stDl0002Station, sizeof stDl0002Station);
    if (iRet != 0) {
        Log().LogError(0, 0, "[%s][%s]()-[%d] 解析0002（车站参数）失败", __FILE__, __FUNCTION__, __LINE__);
        return iRet;
    }
    // The station table is rebuilt from scratch on each successful load.
    mapStationInfoVur.clear();
    const F0001_t& stLines = stDl0001Line.PacketBody.body_u.F0001;
    const F0002_t& stStations = stDl0002Station.PacketBody.body_u.F0002;
    // For each line, every station is checked against it. A station of another line is warned
    // about once per line scanned, and a station whose first byte matches no line never enters the
    // map.
    for (uint32_t i = 0; i < stLines.LineInfo_len; ++i) {
        const unsigned int uiLineId = stLines.LineInfo_val[i].LineID;
        for (uint32_t j = 0; j < stStations.StationInfo_len; ++j) {
            const StationInfo_t& st = stStations.StationInfo_val[j];
            if (st.StationID[0] != uiLineId) {
                Log().LogWarn(0, 0, "%s.%s()-[%d] StationID = [%02X %02X]", kClass, __FUNCTION__, __LINE__,
                              st.StationID[0], st.StationID[1]);
                Log().LogWarn(0, 0, "%s.%s()-[%d] lineId = [%02X]", kClass, __FUNCTION__, __LINE__, uiLineId);
                Log().LogWarn(0, 0,
                              "%s.%s()-[%d] (stDl0002Station.StationInfo_val + j)->StationID [0] != lineId), "
                              "Continue Next",
                              kClass, __FUNCTION__, __LINE__);
                continue;
            }
            StationInfoVur_t stRow = {};
            stRow.LineId = uiLineId;
            // For example, ID bytes 0x01, 0x05 give key 0x0105, the form the station lookups and
            // PrintLogofStationName use.
            stRow.StationId = st.StationID[0] * 256u + st.StationID[1];
            const char* pszName = Text(st.StationName);
            // StationNameCN is stored already converted to UTF-8; a name that does not fit is cut
            // silently.
            if (ConvertName(pszName, strlen(pszName), stRow.StationNameCN, sizeof stRow.StationNameCN, "UTF8",
                            "GBK") == CONVERT_BAD_BYTES)
                Log().LogError(0, 0, "%s.%s()-[%d] 车站[0x%04X]名称含有非GBK字符, 只转换其前面的部分", kClass,
                               __FUNCTION__, __LINE__, stRow.StationId);
            CopyText(stRow.StationNameEN, st.StationEnName);
            const int iKey = static_cast<int>(stRow.StationId);
            // On a duplicate key the first station is kept and the later one is only logged.
            if (!mapStationInfoVur.emplace(iKey, stRow).second)
                Log().LogWarn(0, 0, "%s.%s()-[%d] mapStationInfoVur has contains the Key= [0x%04X])", kClass,
                              __FUNCTION__, __LINE__, static_cast<unsigned int>(iKey));
        }
    }
    return 0;
}

// ---- product tables ----------------------------------------------------------------------------

int CParamAnalysisVev::ParseParam_ProductConfigToMemory() {
    // Returns before clearing the maps, so a failed decode leaves the previous product tables in
    // place.
    if (DecodeMember("0005", &stDl0005Product, sizeof stDl0005Product) != 0) return PARAM_ANALYSIS_FAILED;
    mapProductInfoVur.clear();
    mapTicketInfoProj.clear();
    _LIGHT_PARAM_LIST_ stLightList;
    const F0005_t& stTickets = stDl0005Product.PacketBody.body_u.F0005;
    for (uint32_t i = 0; i < stTickets.TicketInfo_len; ++i) {
        const TicketInfo_t& st = stTickets.TicketInfo_val[i];
        const int iType = st.TicketType;
        // A repeated ticket type adds neither a product row nor a light item. Both maps were
        // filled together for the first record, so the second emplace fails too and the first
        // record stays.
        if (mapProductInfoVur.count(iType) != 0) {
            Log().LogWarn(0, 0, "%s.%s()-[%d] mapProductInfoVur has contains the Key= [0x%04X])", kClass,
                          __FUNCTION__, __LINE__, static_cast<unsigned int>(iType));
            if (!mapTicketInfoProj.emplace(iType, st).second)
                Log().LogWarn(0, 0, "%s.%s()-[%d] mapTicketInfoProj has contains the Key= [0x%04X])", kClass,
                              __FUNCTION__, __LINE__, static_cast<unsigned int>(iType));
            continue;
        }
        // One light item per distinct ticket type, carrying its LightColor.
        stLightList.lightList.push_back({1u, st.TicketType, 0u, 0u, st.LightColor});
        Log().LogDebug(0, 0, "%s.%s()-[%d] 插入stProductInfo.ProductType = 【%d】", kClass, __FUNCTION__,
                       __LINE__, iType);
        ProductInfoVur_t stRow = {};
        stRow.ProductType = st.TicketType;
        CopyText(stRow.ProductNameCN, st.TicketName);
        mapProductInfoVur.emplace(iType, stRow);
        if (!mapTicketInfoProj.emplace(iType, st).second)
            Log().LogWarn(0, 0, "%s.%s()-[%d] mapTicketInfoProj has contains the Key= [0x%04X])", kClass,
                          __FUNCTION__, __LINE__, static_cast<unsigned int>(iType));
    }
    // Only the PROCESS_ID_QUORVANE process writes the light file. Whether the write worked is only
    // logged, and the result is 0 either way.
    if (m_em_ProcessId == PROCESS_ID_QUORVANE) {
        // The ticket light items of the light file, read by the light store at the next start.
        CSleLightSoundParamAnalysis cLightSound(m_Log);
        std::string strLightFile = platform::DataPath(kLightFile);
        // &strLightFile[0] hands the setter a writable char pointer into the path string.
        const bool bWritten = cLightSound.SetLightParamListToFile(stLightList, &strLightFile[0]);
        Log().LogDebug(0, 0, "%s.%s()-[%d] 票种灯光参数[%d]项写入[%s]: [%d]", kClass, __FUNCTION__, __LINE__,
                       static_cast<int>(stLightList.lightList.size()), strLightFile.c_str(),
                       bWritten ? 1 : 0);
    }
    return 0;
}

// ---- product file ------------------------------------------------------------------------------

int CParamAnalysisVev::ParseParam_ProductConfigToXmlFile(char* pszDestFileName) {
    // The path is resolved first, but a failed decode returns its code without writing anything.
    const std::string strPath = DestPath(pszDestFileName, kDefaultProductFile);
    const int iRet = DecodeMember("0005", &stDl0005Product, sizeof stDl0005Product);
    if (iRet != 0) return iRet;
    std::string strXml = kXmlDeclaration;
    strXml += "<Root>\n";
    const F0005_t& stTickets = stDl0005Product.PacketBody.body_u.F0005;
    for (uint32_t i = 0; i < stTickets.TicketInfo_len; ++i) {
        const TicketInfo_t& st = stTickets.TicketInfo_val[i];
        const bool b624 = st.TicketType == kTicketType624;
        char szName[kNameWork];
        // The ticket name goes from GBK to UTF-8 with Trim's word cut applied.
        Trim(st.TicketName, szName);
        strXml += "<Product>\n";
        // Producty is the record's position in the file, not its ticket type.
        AppendLine(strXml, "<Producty>%d</Producty>", static_cast<int>(i));
        // Printed with %02X, so class 8 gives "99" and every other class gives "01".
        AppendLine(strXml, "<ProductIssuerId>%02X</ProductIssuerId>",
                   st.TicketClass == kTicketClassStaff ? 0x99 : 0x01);
        AppendLine(strXml, "<ProductCategory>%d</ProductCategory>", st.CalFeeMethod);
        AppendLine(strXml, "<ProductType>0x%04X</ProductType>", st.TicketType);
        AppendName(strXml, "Name_CN", szName);
        // Type 624 gets fixed values 400, 100 and 1000 in place of its record's step and remaining
        // values.
        AppendLine(strXml, "<ChargeMaxValue>%d</ChargeMaxValue>",
                   b624 ? 400 : static_cast<int>(st.MaxStepNum));
        AppendLine(strXml, "<ChargeStepValue>%d</ChargeStepValue>",
                   b624 ? 100 : static_cast<int>(st.MinStepNum));
        AppendLine(strXml, "<MaxRemainingValue>%d</MaxRemainingValue>", b624 ? 1000 : st.MaxLeftNum);
        AppendLine(strXml, "<DepositValue>%d</DepositValue>", static_cast<int>(st.GuarantyMoney));
        AppendLine(strXml, "<RefundFee>%d</RefundFee>", st.RefundHandlingCharge);
        AppendLine(strXml, "<OverTimeFee>%d</OverTimeFee>", st.TimeoutPunishCharge);
        AppendLine(strXml, "<EnterAddValue>%d</EnterAddValue>", st.WrongInStationCharge);
        AppendLine(strXml, "<LightCode>%d</LightCode>", st.LightColor);
        strXml += "</Product>\n";
    }
    strXml += "</Root>\n";
    // The whole document replaces the file in one step; the result is 0 or a system error number.
    return ReplaceTextFile(strPath, strXml);
}

// ---- line and station file ---------------------------------------------------------------------

int CParamAnalysisVev::ParseParam_LineStationToXmlFile(char* pszDestFileName) {
    const std::string strPath = DestPath(pszDestFileName, kDefaultLineStationFile);
    int iRet = DecodeMember("0001", &stDl0001Line, sizeof stDl0001Line);
    if (iRet != 0) return iRet;
    iRet = DecodeMember("0002", &stDl0002Station, sizeof stDl0002Station);
    if (iRet != 0) return iRet;
    const F0001_t& stLines = stDl0001Line.PacketBody.body_u.F0001;
    // Non-const because the sort reorders the decoded member array in place, and later readers of
    // stDl0002Station see the sorted order.
    F0002_t& stStations = stDl0002Station.PacketBody.body_u.F0002;
    if (stLines.LineInfo_len > 0)
        Log().LogDebug(0, 0, "%s.%s()-[%d] CarrieroperatorCode = [%d], LineEnName = [%s]", kClass,
                       __FUNCTION__, __LINE__, stLines.LineInfo_val[0].CarrieroperatorCode,
                       Text(stLines.LineInfo_val[0].LineEnName));
    // Stations in the order of their second StationID byte (0x80 and above first), then the first; a
    // stable sort, so stations of equal bytes keep their file order.
    std::stable_sort(
        stStations.StationInfo_val, stStations.StationInfo_val + stStations.StationInfo_len,
        [](const StationInfo_t& a, const StationInfo_t& b) { return StationSortKey(a) < StationSortKey(b); });

    std::string strXml = kXmlDeclaration;
    strXml += "<Root>\n";
    // LineCount is the number of decoded lines, while each line's StationCount below is written as
    // a fixed 0.
    AppendLine(strXml, "<LineCount>%d</LineCount>", stLines.LineInfo_len);
    strXml += "<LineList>\n";
    char szName[kNameWork];
    for (uint32_t i = 0; i < stLines.LineInfo_len; ++i) {
        const LineInfo_t& stLine = stLines.LineInfo_val[i];
        strXml += "<Line>\n";
        // The line id is decimal with two digits, while station ids are written as four hex
        // digits.
        AppendLine(strXml, "<id>%02d</id>", stLine.LineID);
        strXml += "<LocationNumber></LocationNumber>\n";
        AppendLine(strXml, "<CarrieroperatorCode>%d</CarrieroperatorCode>", stLine.CarrieroperatorCode);
        AppendLine(strXml, "<LineCenterID>%d</LineCenterID>", stLine.LineCenterID);
        AppendLine(strXml, "<LineID>%d</LineID>", stLine.LineID);
        Trim(stLine.LineName, szName);
        AppendName(strXml, "Name_CN", szName);
        Trim(stLine.LineEnName, szName);
        AppendName(strXml, "Name_EN", szName);
        Trim(stLine.LineShortEnName, szName);
        AppendName(strXml, "ShortEnName", szName);
        const struct {
            const char* pszTag;
            const bcd_t* pDigits;
        } moments[] = {{"UpBeginMoment", stLine.UpBeginMoment},
                       {"UpEndMoment", stLine.UpEndMoment},
                       {"DownBeginMoment", stLine.DownBeginMoment},
                       {"DownEndMoment", stLine.DownEndMoment}};
        // Each moment prints its first six characters in pairs, so "053000" becomes "05:30:00".
        for (const auto& m : moments)
            AppendLine(strXml, "<%s>%.2s:%.2s:%.2s</%s>", m.pszTag, m.pDigits, m.pDigits + 2, m.pDigits + 4,
                       m.pszTag);
        strXml += "<StationCount>0</StationCount>\n";
        strXml += "<StationList>\n";
        for (uint32_t j = 0; j < stStations.StationInfo_len; ++j) {
            const StationInfo_t& st = stStations.StationInfo_val[j];
            // A station belongs to a line when its first ID byte equals the LineID.
            if (st.StationID[0] != stLine.LineID) continue;
            strXml += "<Station>\n";
            AppendLine(strXml, "<id>%02X%02X</id>", st.StationID[0], st.StationID[1]);
            strXml += "<LocationNumber></LocationNumber>\n";
            Trim(st.StationName, szName);
            AppendName(strXml, "Name_CN", szName);
            Trim(st.StationEnName, szName);
            AppendName(strXml, "Name_EN", szName);
            strXml += "</Station>\n";
        }
        strXml += "</StationList>\n";
        strXml += "</Line>\n";
    }
    strXml += "</LineList>\n";
    strXml += "</Root>\n";
    return ReplaceTextFile(strPath, strXml);
}

// ---- recharge relations ------------------------------------------------------------------------

int CParamAnalysisVev::ParseParam_RechargeConfigToXmlFile(char* pszDestFileName) {
    const std::string strPath = DestPath(pszDestFileName, kDefaultRechargeFile);
    DLPacket_t stProduct = {};
    // Decodes 0005 into a local packet, leaving the member stDl0005Product alone. The loop only
    // logs types outside kRechargeTypes, and no file is written on any path.
    const int iRet = ParseAfcParam(const_cast<char*>("0005"), &stProduct);
    if (iRet == 0) {
        static const int kRechargeTypes[] = {257, 258, 264, 266, 267, 640, 641, 642, 657, 658};
        const F0005_t& stTickets = stProduct.PacketBody.body_u.F0005;
        for (uint32_t i = 0; i < stTickets.TicketInfo_len; ++i) {
            const int iType = stTickets.TicketInfo_val[i].TicketType;
            if (std::find(std::begin(kRechargeTypes), std::end(kRechargeTypes), iType) ==
                std::end(kRechargeTypes))
                Log().LogDebug(0, 0, "%s.%s()-[%d] 暂时不许要生成充值信息文件", kClass, __FUNCTION__,
                               __LINE__);
        }
    }
    Log().LogDebug(0, 0, "%s.%s()-[%d] 充值信息文件[%s]不生成", kClass, __FUNCTION__, __LINE__,
                   strPath.c_str());
    // The local packet is released whether or not decoding succeeded, and the result is the decode
    // result.
    adp_free(adp_DLPacket_t, &stProduct);
    return iRet;
}

// ---- lookups -----------------------------------------------------------------------------------

namespace {

// The row of the key, or null after the table's warning line.
template <typename Row>
const Row* FindRow(CLogOper& log, const std::map<int, Row>& map, int iKey, const char* pszFunction,
                   const char* pszMissFormat) {
    // Logs every lookup key. On a miss, the table's format receives the class, the function, a
    // line and the key.
    log.LogDebug(0, 0, "%s.%s()-[%d] Key = [%08X]", kClass, pszFunction, __LINE__,
                 static_cast<unsigned int>(iKey));
    const auto it = map.find(iKey);
    if (it != map.end()) return &it->second;
    log.LogWarn(0, 0, pszMissFormat, kClass, pszFunction, __LINE__, static_cast<unsigned int>(iKey));
    return nullptr;
}

const char* const kStationMiss = "%s.%s()-[%d] mapStationInfoVur字典中，未包含Key=[%08X])值";
const char* const kProductMiss = "%s.%s()-[%d] mapProductInfoVur 字典中，未包含Key=[%08X])值";

}  // namespace

// StationNameCN is already UTF-8, so Trim_Simplify only cuts it to its first word. The caller's
// buffer must hold kNameWork bytes.
int CParamAnalysisVev::GetStationNameCN(int iStationKey, char* pszStationName) {
    const StationInfoVur_t* p = FindRow(Log(), mapStationInfoVur, iStationKey, __FUNCTION__, kStationMiss);
    if (p == nullptr) return PARAM_ANALYSIS_FAILED;
    return Trim_Simplify(const_cast<char*>(p->StationNameCN), pszStationName);
}

// Trim reads the text as GBK, so ASCII names pass unchanged apart from its word cut.
int CParamAnalysisVev::GetStationNameEN(int iStationKey, char* pszStationName) {
    const StationInfoVur_t* p = FindRow(Log(), mapStationInfoVur, iStationKey, __FUNCTION__, kStationMiss);
    if (p == nullptr) return PARAM_ANALYSIS_FAILED;
    return Trim(const_cast<char*>(p->StationNameEN), pszStationName);
}

// ProductNameCN was copied raw from the ticket name, so the GBK-to-UTF-8 conversion happens here
// rather than at load.
int CParamAnalysisVev::GetProductNameCN(int iProductKey, char* pszStationName) {
    const ProductInfoVur_t* p = FindRow(Log(), mapProductInfoVur, iProductKey, __FUNCTION__, kProductMiss);
    if (p == nullptr) return PARAM_ANALYSIS_FAILED;
    return Trim(const_cast<char*>(p->ProductNameCN), pszStationName);
}

int CParamAnalysisVev::GetProductNameEN(int iProductKey, char* pszStationName) {
    const ProductInfoVur_t* p = FindRow(Log(), mapProductInfoVur, iProductKey, __FUNCTION__, kProductMiss);
    if (p == nullptr) return PARAM_ANALYSIS_FAILED;
    if (pszStationName != nullptr) {
        // Copies at most 39 bytes raw, with no conversion, and terminates the copy.
        const size_t n = strnlen(p->ProductNameEN, kNameWork - 1);
        memcpy(pszStationName, p->ProductNameEN, n);
        pszStationName[n] = '\0';
    }
    return 0;
}

// ---- log listings ------------------------------------------------------------------------------

int CParamAnalysisVev::PrintLogofStationName() {
    // Reloads the station table, then lists keys 0x0101 to 0x0115 even when the reload fails;
    // misses only add warning lines, and the result is the reload's.
    const int iRet = ParseParam_LineStationToMemory();
    for (int iCode = 0x0101; iCode <= 0x0115; ++iCode) {
        char szNameCN[kNameWork + 1] = {0}, szNameEN[kNameWork + 1] = {0};
        GetStationNameCN(iCode, szNameCN);
        GetStationNameEN(iCode, szNameEN);
        Log().LogDebug(0, 0, "%s.%s()-[%d] [0x%04X] [%s] [%s]", kClass, __FUNCTION__, __LINE__, iCode,
                       szNameCN, szNameEN);
    }
    return iRet;
}

int CParamAnalysisVev::PrintLogofProductName() {
    // Reloads the product tables and logs the Chinese name of six fixed ticket types; a type that
    // is absent logs an empty name.
    const int iRet = ParseParam_ProductConfigToMemory();
    for (int iType : {257, 578, 624, 627, 642, 658}) {
        char szName[kNameWork + 1] = {0};
        GetProductNameCN(iType, szName);
        Log().LogDebug(0, 0, "%s.%s()-[%d] [%d] [%s]", kClass, __FUNCTION__, __LINE__, iType, szName);
    }
    return iRet;
}

// ---- ticket-type tests -------------------------------------------------------------------------

bool CParamAnalysisVev::IsSupportPrePayCardBuySJTTicket(int iProductType) {
    // Answers from mapTicketInfoProj, so every type reads false until
    // ParseParam_ProductConfigToMemory has filled it; an unknown type is logged and gives false.
    const auto it = mapTicketInfoProj.find(iProductType);
    if (it == mapTicketInfoProj.end()) {
        Log().LogError(0, 0, "%s.%s()-[%d] not find product type[ %d ]", kClass, __FUNCTION__, __LINE__,
                       iProductType);
        return false;
    }
    // Bit 0x80 of Check2 carries the answer.
    return (it->second.Check2 & 0x80) != 0;
}

bool CParamAnalysisVev::IsSupportRechargingTvm(unsigned int uiProductType) {
    Log().LogInfo(0, 0, "%s.%s()-[%d] product type[ %08x ]", kClass, __FUNCTION__, __LINE__, uiProductType);
    // The map is keyed by int, so the unsigned type is converted before the lookup.
    const int iProductType = static_cast<int>(uiProductType);
    const auto it = mapTicketInfoProj.find(iProductType);
    if (it == mapTicketInfoProj.end()) {
        Log().LogError(0, 0, "%s.%s()-[%d] not find product type[ %d ]", kClass, __FUNCTION__, __LINE__,
                       iProductType);
        return false;
    }
    // Bit 0x20 of Check3 carries the answer.
    return (it->second.Check3 & 0x20) != 0;
}
