// The line-map export: the maps of parameter 0013 as pictures and map pages for the user interfaces of
// the ticket vending machine and the enquiry machine. The file is decoded by LineMapReader; this part
// locates it, reports what the reader found and writes the files.
#include <errno.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LineMapReader.h"
#include "LogOper.h"
#include "ParamAnalysisVev.h"
#include "Platform.h"

namespace {

// Class name that every log line of this file starts with, together with the function name and the
// source line.
const char* const kClass = "CParamAnalysisVev";
const char* const kParamFileDir = "/data/Afc/SoftUpdate/currentversion/";
const char* const kDefaultPicPrefix = "/data/Afc/Run/tvm_ui/pic/left/Line";
const char* const kDefaultMapFolder = "/data/Afc/Run/tvm_ui/xmlFile/line";
// A picture prefix or map folder longer than this is refused with ENAMETOOLONG before any file is
// touched.
const size_t kPathMax = 255;     // a picture prefix or a map folder
// Larger than the 40 bytes the station-name lookups write, so each lookup result fits with its
// terminator.
const size_t kStationName = 50;  // the name buffers of a station button
// Returned when the reader rejects the parameter file, after LogReadFault has logged the reason.
const int kReadFailed = -1000;

// Lets a null path argument be printed in the debug log as the word NULL instead of being passed
// to %s.
const char* Arg(const char* psz) { return psz != nullptr ? psz : "NULL"; }

// The text as an XML attribute value between double quotes.
std::string XmlAttr(const char* psz) {
    // Each byte is escaped or copied in turn, so "A&B" becomes "A&amp;B". Bytes of 0x80 and above
    // pass through, which keeps UTF-8 names intact.
    std::string s;
    for (const char* p = psz; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const char* pszEntity = c == '&'    ? "&amp;"
                                : c == '<'  ? "&lt;"
                                : c == '>'  ? "&gt;"
                                : c == '"'  ? "&quot;"
                                : c == '\t' ? "&#9;"
                                : c == '\n' ? "&#10;"
                                : c == '\r' ? "&#13;"
                                            : nullptr;
        if (pszEntity != nullptr)
            s += pszEntity;
        else if (c >= 0x20)  // other control characters XML cannot carry are left out
            s += static_cast<char>(c);
    }
    return s;
}

// Replaces the file whole: 0, or the system error number (the old file stays as it was).
int ReplaceOutput(const std::string& strPath, const std::string& strBytes) {
    // If the replacement fails but errno is 0, EIO is returned, so a failure is never reported as
    // 0.
    if (platform::ReplaceFile(strPath, strBytes) == 0) return 0;
    return errno != 0 ? errno : EIO;
}

// Logs why the reader refused the file.
void LogReadFault(CLogOper& log, const char* pszFunction, const ST_LINEMAP_FAULT& fault) {
    // One error line per fault kind; LINEMAP_OK returns without logging anything.
    switch (fault.emResult) {
        case LINEMAP_EMPTY:
            log.LogError(0, 0, "%s.%s()-[%d] 参数下载失败,文件大小为0", kClass, pszFunction, __LINE__);
            break;
        case LINEMAP_SHORT_HEAD:
            log.LogError(0, 0, "%s.%s()-[%d]文件头读取字节个数： %u 小于 %u", kClass, pszFunction, __LINE__,
                         fault.uiGot, static_cast<unsigned>(LINEMAP_HEADER_SKIP + LINEMAP_HEAD_SIZE));
            break;
        case LINEMAP_BAD_MAP_COUNT:
            log.LogError(0, 0, "%s.%s()-[%d]一级循环体个数 %" PRId64 " 超出文件剩余字节", kClass, pszFunction,
                         __LINE__, fault.llValue);
            break;
        case LINEMAP_SHORT_MAP_HEAD:
            log.LogError(0, 0, "%s.%s()-[%d]一级循环体读取字节个数： %d 小于 6", kClass, pszFunction,
                         __LINE__, static_cast<int>(fault.uiGot));
            break;
        case LINEMAP_BAD_PICTURE_LEN:
        case LINEMAP_SHORT_PICTURE:
            log.LogError(0, 0, "%s.%s()-[%d]read error： has read %u BYTES", kClass, pszFunction, __LINE__,
                         fault.uiGot);
            break;
        case LINEMAP_SHORT_BUTTON_COUNT:
            log.LogError(0, 0, "%s.%s()-[%d]二级循环体个数读取字节个数： %u 小于 4", kClass, pszFunction,
                         __LINE__, fault.uiGot);
            break;
        case LINEMAP_BAD_BUTTON_COUNT:
        case LINEMAP_SHORT_BUTTONS:
            log.LogError(0, 0, "%s.%s()-[%d]读二级循环体失败", kClass, pszFunction, __LINE__);
            break;
        case LINEMAP_OK:
            return;
    }
    // For these two faults the reader reported an oversized length or count, so a second line
    // names the map and the refused value.
    if (fault.emResult == LINEMAP_BAD_PICTURE_LEN || fault.emResult == LINEMAP_BAD_BUTTON_COUNT)
        log.LogError(0, 0, "%s.%s()-[%d] 第[%u]个线路图: 长度或个数[%" PRId64 "]超出文件剩余字节, 不分配",
                     kClass, pszFunction, __LINE__, fault.uiMap, fault.llValue);
}

// The page of one map: its station buttons with their names and rectangles.
std::string MapPage(CLogOper& log, CParamAnalysisVev& analysis, const MainCirculation_t& stMap) {
    // Buttons are appended in file order between the fixed XML head and tail; names are escaped
    // through XmlAttr.
    std::string strPage =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<MapPage>\n"
        "\t<SmallMap>\n"
        "\t\t<PositionList>\n";
    for (uint32_t i = 0; i < stMap.SecondCirculation_len; ++i) {
        const SecondCirculation_t& st = stMap.SecondCirculation_val[i];
        log.LogDebug(0, 0,
                     "%s.%s()-[%d] 按钮[%u]: NodeType = [%d], NodeID = [%d], AttributeNO = [%04X], x = [%d], "
                     "y = [%d], ButtonWidth = [%d], ButtonHeight = [%d]",
                     kClass, "ParseParam_TvmUIVersionToXmlFile", __LINE__, i + 1, st.NodeType, st.NodeID,
                     st.AttributeNO, st.x, st.y, st.ButtonWidth, st.ButtonHeight);
        // Only station buttons become Position entries; other node types are only logged. The id
        // stays the 1-based button index, so ids in a page can skip numbers.
        if (st.NodeType != LINEMAP_NODE_STATION) continue;
        char szStationId[9];
        // AttributeNO is formatted as at least four hex digits and read back as the station key,
        // e.g. 0x0105 gives "0105" and key 0x0105. The text form also fills the stationId
        // attribute.
        snprintf(szStationId, sizeof szStationId, "%04X", st.AttributeNO);
        const int iStation = static_cast<int>(strtol(szStationId, nullptr, 16));
        // Zeroed, so a name buffer the lookup leaves untouched yields an empty attribute.
        char szNameCN[kStationName] = {0}, szNameEN[kStationName] = {0};
        analysis.GetStationNameCN(iStation, szNameCN);
        analysis.GetStationNameEN(iStation, szNameEN);
        // The right and lower edges in 64 bits: a rectangle near the ends of the range does not wrap.
        char szCoords[96];
        // Rectangle as left,top,right,bottom: x=10, y=20, width 100, height 40 gives
        // "10,20,110,60". The same coordinates serve both languages.
        snprintf(szCoords, sizeof szCoords, "%d,%d,%" PRId64 ",%" PRId64, st.x, st.y,
                 static_cast<int64_t>(st.x) + st.ButtonWidth, static_cast<int64_t>(st.y) + st.ButtonHeight);
        char szHead[96];
        // The head ends inside the opening quote of text_chs, and the escaped Chinese name is
        // appended right after it.
        snprintf(szHead, sizeof szHead,
                 "\t\t\t<Position id=\"%u\" lineId=\"%02X\" stationId=\"%s\" text_chs=\"", i + 1,
                 stMap.LinePicID, szStationId);
        strPage += szHead + XmlAttr(szNameCN) + "\" text_en=\"" + XmlAttr(szNameEN) + "\" coords_chs=\"" +
                   szCoords + "\" coords_en=\"" + szCoords + "\" />\n";
    }
    strPage +=
        "\t\t</PositionList>\n"
        "\t</SmallMap>\n"
        "</MapPage>\n";
    return strPage;
}

}  // namespace

int CParamAnalysisVev::ParseParam_TvmUIVersionToXmlFile(char* pszDestPicPath, char* pszTvmUICfgFilePath) {
    Log().LogDebug(0, 0, "%s.%s()-[%d] 线路图导出 (%s, %s)", kClass, __FUNCTION__, __LINE__,
                   Arg(pszDestPicPath), Arg(pszTvmUICfgFilePath));
    // A null argument selects the default under the UI run directory. The picture prefix is joined
    // to the line id with no separator.
    const char* pszPicPrefix = pszDestPicPath != nullptr ? pszDestPicPath : kDefaultPicPrefix;
    const char* pszMapFolder = pszTvmUICfgFilePath != nullptr ? pszTvmUICfgFilePath : kDefaultMapFolder;
    for (const char* psz : {pszPicPrefix, pszMapFolder}) {
        // strnlen reads at most kPathMax+1 characters, enough to tell an overlong path without
        // scanning all of it.
        if (strnlen(psz, kPathMax + 1) > kPathMax) {
            Log().LogError(0, 0, "%s.%s()-[%d] 路径超过%u个字符, 不导出: [%.64s...]", kClass, __FUNCTION__,
                           __LINE__, static_cast<unsigned>(kPathMax), psz);
            return ENAMETOOLONG;
        }
    }
    const std::string strPicPrefix = platform::DataPath(pszPicPrefix);
    const std::string strMapFolder = platform::DataPath(pszMapFolder);

    // The reader fills this record, and the Release calls below free what it allocated in it.
    memset(&stDl0013TvmUI, 0, sizeof stDl0013TvmUI);
    std::string strName;
    // LocateParamFile has already logged the error line for an unregistered id.
    if (LocateParamFile("0013", strName) != 0) return PARAM_ANALYSIS_FILE_FAILED;
    const std::string strFile = kParamFileDir + strName;
    // The "e" mode flag is the glibc close-on-exec extension.
    FILE* fp = fopen(platform::DataPath(strFile).c_str(), "rbe");
    if (fp == nullptr) {
        Log().LogError(0, 0, "%s.%s()-[%d]参数文件[%s]打开失败", kClass, __FUNCTION__, __LINE__,
                       strFile.c_str());
        return PARAM_ANALYSIS_FILE_FAILED;
    }
    struct stat stFile;
    // When fstat fails, the reader is given size 0.
    const uint64_t ullSize = fstat(fileno(fp), &stFile) == 0 ? static_cast<uint64_t>(stFile.st_size) : 0;
    // The record is the body of a line-map packet, so that it is released as one if it ever is.
    stDl0013TvmUI.PacketHeader.MessageType = 0x0013;
    F0013_t& st = stDl0013TvmUI.PacketBody.body_u.F0013;
    CLineMapFileSource src(fp);
    ST_LINEMAP_FAULT fault;
    const EM_LINEMAP_RESULT emRead = ReadLineMap(src, ullSize, &st, &fault);
    // Closed before the result is checked, so the file is closed on both paths.
    fclose(fp);
    if (emRead != LINEMAP_OK) {
        LogReadFault(Log(), __FUNCTION__, fault);
        return kReadFailed;
    }
    Log().LogDebug(0, 0, "%s.%s()-[%d] ParaVer = [%.14s], MainCirculation_len = [%d]", kClass, __FUNCTION__,
                   __LINE__, st.ParaVer, st.MainCirculation_len);

    int iRet = 0;
    // The loop stops at the first failed write; later maps are not written.
    for (uint32_t i = 0; i < st.MainCirculation_len && iRet == 0; ++i) {
        MainCirculation_t& stMap = st.MainCirculation_val[i];
        const std::string strPicture = strPicPrefix + std::to_string(stMap.LinePicID) +
                                       (stMap.LinePicLanguage == LINEMAP_LANGUAGE_EN ? "_en.png" : ".png");
        const size_t nPicture = static_cast<size_t>(stMap.PicContentLen);
        iRet = ReplaceOutput(strPicture,
                             std::string(stMap.PicContent != nullptr ? stMap.PicContent : "", nPicture));
        // The picture buffer is freed as soon as it is written. The page below needs only the
        // buttons.
        ReleaseLineMapPicture(&stMap);
        if (iRet != 0) {
            Log().LogError(0, 0, "%s.%s()-[%d]open file %s fail, errno is %d", kClass, __FUNCTION__, __LINE__,
                           strPicture.c_str(), iRet);
            break;
        }
        Log().LogDebug(0, 0, "%s.%s()-[%d]write to file success ", kClass, __FUNCTION__, __LINE__);
        // A map with LinePicID 0 gets a picture but no map page.
        if (stMap.LinePicID != 0) {
            const std::string strPage =
                strMapFolder + "/MapPage_Line" + std::to_string(stMap.LinePicID) + ".xml";
            // A failed page write is logged here. The loop condition then ends the loop after this
            // map's buttons are released.
            iRet = ReplaceOutput(strPage, MapPage(Log(), *this, stMap));
            if (iRet != 0)
                Log().LogError(0, 0, "%s.%s()-[%d]open cfg file[%s] fail, errno = %d ", kClass, __FUNCTION__,
                               __LINE__, strPage.c_str(), iRet);
        }
        ReleaseLineMapButtons(&stMap);
    }
    ReleaseLineMap(&st);
    // 0 when every file was written, otherwise the errno of the first failed write.
    return iRet;
}
