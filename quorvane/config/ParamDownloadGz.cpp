#include "ParamDownloadGz.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "InnerComm.h"
#include "InnerMsgCode.h"
#include "InnerStatus.h"
#include "LogOper.h"
#include "ParamAnalysis.h"
#include "ParamEffective.h"
#include "Platform.h"
#include "PubSleByteTrans.h"
#include "PubSleDb.h"
#include "RunControl.h"  // PAUSE_SERVICE
#include "SleBizCommon.h"
#include "SpecParamAnalysis.h"
#include "SqlBoundValues.h"
#include "StanderParamAnalysis.h"
#include "StatusData.h"  // SERVICE_STATE_DEVICE_PAUSE, AGM_DEVICE
#include "VersionListLine.h"

namespace fs = std::filesystem;

extern PubSleDb g_cPubSleDb;  // the process database

namespace {

const char* const kClass = "CParamDownloadGz";
const char* const kDbPath = "/data/Afc/Data/sledb.db";
const char* const kDownloadDir = "/data/Afc/DownloadTmp/";
const char* const kVersionListName = "ServerMainVersionFileAG";
const char* const kVersionFileDir = "/data/Afc/SoftUpdate/currentversion";
const char* const kVersionFileSql =
    "select distinct paramid, innerversion, downloaddate, downloadtime,downloadresult,savefilename from "
    "PARAM_VERSION_CURRENT order by downloaddate desc , downloadtime desc;";
const char* const kMasked = "******";
const int kFailure = static_cast<int>(0x80000000u);
const char* const kRestartCommand = "cd /data/Afc/Run ; /data/Afc/Run/startboot.sh ;";
const char* const kDeviceTar = "/data/Afc/Run/tar";
const uint64_t kPauseWaitMs = 10000;  // between the pause of the service and the install
const char* const kProductFile = "/data/Afc/Config/ProductInfoConfig.xml";

// A device-specific parameter as text ("" when absent), cut to the buffer.
void SpecText(unsigned int uiId, char* pszValue, size_t nSize) {
    pszValue[0] = '\0';
    g_SpecParam.GetSpecParamValue(uiId, pszValue, nSize);
}

// Reads one line of the version list: at most VERSION_LINE_MAX + 3 bytes are kept, the rest of an
// over-long line is read past (what is kept is then still too long for the decoder). false at the end.
bool ReadListLine(FILE* fp, std::string& strLine) {
    strLine.clear();
    int c = 0;
    bool bAny = false;
    while ((c = getc(fp)) != EOF) {
        bAny = true;
        if (strLine.size() < VERSION_LINE_MAX + 3) strLine.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return bAny;
}

// The unpacking program: the device's own tool when it is there, else the system's.
std::string TarProgram() {
    const std::string strDevice = platform::DataPath(kDeviceTar);
    struct stat st;
    if (stat(strDevice.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(strDevice.c_str(), X_OK) == 0)
        return strDevice;
    return "tar";
}

// A member name that would land outside the folder it is unpacked in.
bool LeavesFolder(const std::string& strMember) {
    if (strMember[0] == '/') return true;
    std::istringstream parts(strMember);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part == "..") return true;
    return false;
}

// Removes a folder and what it holds when the scope ends.
class CRemoveOnExit {
  public:
    explicit CRemoveOnExit(std::string strPath) : m_strPath(std::move(strPath)) {}
    ~CRemoveOnExit() {
        std::error_code ec;
        fs::remove_all(m_strPath, ec);
    }
    CRemoveOnExit(const CRemoveOnExit&) = delete;
    CRemoveOnExit& operator=(const CRemoveOnExit&) = delete;

  private:
    std::string m_strPath;
};

// errno after a failed call, never 0.
int LastError() { return errno != 0 ? errno : EIO; }

// Puts SET_SERVICE_STATE back from the pause to iBefore, unless someone set it since. True when done.
bool LiftPause(int iBefore) {
    const int iRow = g_cInnerStatus.GetInnerStatusIndex(SET_SERVICE_STATE);
    if (iRow < 0) return false;
    int iExpected = PAUSE_SERVICE;
    return g_stInnerStatusData[iRow].iStatusValue.compare_exchange_strong(iExpected, iBefore);
}

// The pause of the service an update run holds, or an install left open holds, until it ends: it is
// lifted to the state from before the first of them (start-up, and the update runs one at a time).
struct ST_PAUSE_HOLD {
    std::mutex mutex;
    bool bHeld = false;
    int iBefore = 0;
};
ST_PAUSE_HOLD& PauseHold() {
    static ST_PAUSE_HOLD s_Hold;
    return s_Hold;
}

// Pauses the service (inner SET_SERVICE_STATE) and holds the pause; the state to return to is the one
// before the pause already held, unless the state was set anew since. True when the state changed.
bool HoldPause() {
    ST_PAUSE_HOLD& hold = PauseHold();
    std::lock_guard<std::mutex> lock(hold.mutex);
    const int iNow = g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE);
    if (!hold.bHeld || iNow != PAUSE_SERVICE) hold.iBefore = iNow;
    hold.bHeld = true;
    g_cInnerStatus.SetInnerValue(SET_SERVICE_STATE, PAUSE_SERVICE);
    return iNow != PAUSE_SERVICE;
}

// Asks the ticket business thread for the mode calculation, which stops the readers of a paused
// service and starts them again once the pause is lifted.
void RequestModeProcess(CLogOper& log, const char* pszFunction, int iLine) {
    if (g_InnerBizComm.RequestModeProcess() != 0)
        log.LogError(0, 0, "%s.%s()[%d] MSG_MODE_PROCESS not queued", kClass, pszFunction, iLine);
}

// Pauses the service and holds the pause, followed by the mode calculation whether or not the state
// changed: a pause set while the mode calculated is only acted on by the next calculation.
void PauseService(CLogOper& log) {
    HoldPause();
    // Before the queues are bound (a start settling an install) the start's own calculation follows.
    if (g_InnerBizComm.IsBound()) RequestModeProcess(log, __FUNCTION__, __LINE__);
}

// Ends the held pause: true with the state to return to, false when none is held.
bool ReleaseHold(int* piBefore) {
    ST_PAUSE_HOLD& hold = PauseHold();
    std::lock_guard<std::mutex> lock(hold.mutex);
    if (!hold.bHeld) return false;
    hold.bHeld = false;
    *piBefore = hold.iBefore;
    return true;
}

// A link cannot be made on this file system (vfat, some network file systems) or for this file.
bool NoHardLink(int iErr) { return iErr == EPERM || iErr == ENOTSUP || iErr == EOPNOTSUPP || iErr == EMLINK; }

// ---- install of a set of files ------------------------------------------------------------------
//
// The files of one entry (one plain file, or every file of an archive) become visible together or not
// at all, also when the process ends at any moment, and the registry decides which:
//   1. the journal (kInstallJournal) names the entry and its target folder ("prepare");
//   2. the new files are copied into "<target>/.param-install/new/" and flushed; each old file they
//      replace gets a second name in "<target>/.param-install/old/" (it stays where it is), or where
//      the file system has no hard links a flushed copy there;
//   3. the journal is rewritten with every file and whether an old one was kept ("place");
//   4. the new files are renamed over the old ones, one by one;
//   5. the registry row is written (UpdateParamVersion);
//   6. the working folder and the journal are removed.
// An install that ends before step 6 is settled by the journal: when the registry holds the entry's
// version the new files are completed, otherwise the old ones are put back and new names removed.
// Staged and kept files lie only inside the working folder, and no reader of a target folder looks
// into its subfolders; the working folder's own name begins with a full stop and holds no upper-case
// word, so it matches none of what those readers take ("PRM.<id>." and 20-character "PRM." files,
// "TRX" and "TCD" records, "QRSjt." results) nor the "chmod 777 *" of an archive.

const char* const kInstallJournal = "/data/Afc/Run/param-install.journal";
const char* const kWorkFolder = ".param-install";

// The names under a folder, relative to it, each folder before what it holds (a link is not followed).
// 0, or an errno when a folder in it cannot be listed whole: then what it holds cannot be told.
int ListTree(const std::string& strRoot, const std::string& strRel, std::vector<std::string>* pNames) {
    const std::string strDir = strRel.empty() ? strRoot : strRoot + "/" + strRel;
    std::vector<platform::FolderEntry> entries;
    if (platform::ListFolder(strDir, &entries) != 0) return errno != 0 ? errno : EIO;
    for (const platform::FolderEntry& stEntry : entries) {
        const std::string strName = strRel.empty() ? stEntry.name : strRel + "/" + stEntry.name;
        pNames->push_back(strName);
        struct stat st;
        if (lstat((strRoot + "/" + strName).c_str(), &st) != 0) return errno != 0 ? errno : EIO;
        if (!S_ISDIR(st.st_mode)) continue;
        const int iRet = ListTree(strRoot, strName, pNames);
        if (iRet != 0) return iRet;
    }
    return 0;
}

// A name (with folders) that may be installed: relative, no control characters, not in the working
// folder.
bool IsInstallableName(const std::string& strRel) {
    if (strRel.empty() || strRel[0] == '/') return false;
    for (const char c : strRel)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return strRel.substr(0, strRel.find('/')) != kWorkFolder;
}

}  // namespace

// What one install puts in place.
struct ST_INSTALL_SET {
    std::string strParamId;    // the registry's parameter id
    std::string strVersion;    // date part, full stop, number part
    std::string strTargetDir;  // the listed "/data/Afc/..." folder
    bool bArchive = false;     // an archive: its folder's entries are made mode 0777 once in place
    std::vector<std::string> dirs;                           // folders of an archive, parents first
    std::vector<std::pair<std::string, std::string>> files;  // name in the target folder, source file
    std::string strUnpacked;  // the folder an archive was unpacked in: the modes and owners tar gave
};

namespace {

struct ST_INSTALL_JOURNAL {
    bool bPlacing = false;  // false: "prepare", nothing visible has changed yet
    std::string strParamId;
    std::string strVersion;
    std::string strTargetDir;
    bool bArchive = false;
    std::vector<std::string> madeDirs;                // folders the install creates, parents first
    std::vector<std::pair<std::string, bool>> files;  // name in the target folder, an old file kept
};

std::string JournalPath() { return platform::DataPath(kInstallJournal); }

std::string JournalText(const ST_INSTALL_JOURNAL& j) {
    std::string text = std::string(j.bPlacing ? "place" : "prepare") + "\nparam " + j.strParamId + "\nversion " +
                       j.strVersion + "\ntarget " + j.strTargetDir + "\narchive " + (j.bArchive ? "1" : "0") +
                       "\n";
    for (const std::string& d : j.madeDirs) text += "dir " + d + "\n";
    for (const auto& f : j.files) text += std::string("file ") + (f.second ? "1 " : "0 ") + f.first + "\n";
    return text;
}

// 1 read, 0 no journal, -1 unreadable or not a journal.
int ReadJournal(ST_INSTALL_JOURNAL* pj) {
    *pj = ST_INSTALL_JOURNAL();
    const std::string strPath = JournalPath();
    struct stat st;
    if (lstat(strPath.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
    std::ifstream in(strPath, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || (line != "place" && line != "prepare")) return -1;
    pj->bPlacing = line == "place";
    while (std::getline(in, line)) {
        const size_t sp = line.find(' ');
        const std::string key = line.substr(0, sp);
        const std::string value = sp == std::string::npos ? std::string() : line.substr(sp + 1);
        if (key == "param") {
            pj->strParamId = value;
        } else if (key == "version") {
            pj->strVersion = value;
        } else if (key == "target") {
            pj->strTargetDir = value;
        } else if (key == "archive") {
            pj->bArchive = value == "1";
        } else if (key == "dir" && IsInstallableName(value)) {
            pj->madeDirs.push_back(value);
        } else if (key == "file" && value.size() > 2 && value[1] == ' ' && IsInstallableName(value.substr(2))) {
            pj->files.push_back({value.substr(2), value[0] == '1'});
        } else {
            return -1;
        }
    }
    return !pj->strParamId.empty() && IsAcceptedTargetDir(pj->strTargetDir) ? 1 : -1;
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// An install is open while its journal is there (an unreadable one included).
bool InstallLeftOpen() {
    ST_INSTALL_JOURNAL j;
    return ReadJournal(&j) != 0;
}

// Keeps the old file of an install under a second name: a hard link, or where the file system has
// none a copy with the file's mode and owner, flushed before the journal names it. 0 or an errno.
int KeepOldFile(CLogOper& log, const fs::path& there, const fs::path& kept, bool bRegular) {
    if (platform::MakeDirs(kept.parent_path().string()) != 0) return LastError();
    if (platform::LinkFile(there.string(), kept.string()) == 0) return 0;
    const int iErr = LastError();
    if (!bRegular || !NoHardLink(iErr)) return iErr;
    log.LogInfo(0, 0, "%s.%s()[%d] no second name for [%s] (errno=%d): the old file is kept by a copy",
                kClass, __FUNCTION__, __LINE__, there.c_str(), iErr);
    return platform::ReplaceFileFrom(kept.string(), there.string(), there.string()) == 0 ? 0 : LastError();
}

// Completes (bCommit) or undoes an install its journal describes, then removes the working folder and
// the journal. 0, or -1 when a step failed (everything is kept for the next attempt).
int SettleInstall(CLogOper& log, const ST_INSTALL_JOURNAL& j, bool bCommit) {
    const fs::path target = platform::DataPath(j.strTargetDir);
    const fs::path work = target / kWorkFolder;
    int iFailed = 0;
    if (j.bPlacing && bCommit) {
        for (const auto& f : j.files) {
            const fs::path staged = work / "new" / f.first;
            if (Exists(staged) && platform::RenameFile(staged.string(), (target / f.first).string()) != 0) {
                ++iFailed;
                log.LogError(0, 0, "%s.%s()[%d] [%s] not put in place, errno=%d", kClass, __FUNCTION__, __LINE__,
                             f.first.c_str(), LastError());
            }
        }
    } else if (j.bPlacing) {
        for (auto it = j.files.rbegin(); it != j.files.rend(); ++it) {
            const fs::path there = target / it->first;
            const fs::path kept = work / "old" / it->first;
            int iRet = 0;
            if (it->second) {
                if (Exists(kept)) iRet = platform::RenameFile(kept.string(), there.string());
            } else if (Exists(there)) {
                iRet = platform::RemoveFile(there.string());
            }
            if (iRet != 0) {
                ++iFailed;
                log.LogError(0, 0, "%s.%s()[%d] [%s] not put back, errno=%d", kClass, __FUNCTION__, __LINE__,
                             it->first.c_str(), LastError());
            }
        }
        std::error_code ec;
        for (auto it = j.madeDirs.rbegin(); it != j.madeDirs.rend(); ++it) fs::remove(target / *it, ec);
    }
    if (iFailed > 0) {
        log.LogError(0, 0, "%s.%s()[%d] install of [%s] version [%s] in [%s] not settled, kept for the next start",
                     kClass, __FUNCTION__, __LINE__, j.strParamId.c_str(), j.strVersion.c_str(),
                     j.strTargetDir.c_str());
        return -1;
    }
    std::error_code ec;
    if (j.bPlacing && bCommit && j.bArchive) {
        // chmod 777 * in the target folder: each entry that is a file or folder, not recursive. A folder
        // that cannot be listed whole may hold entries left without their mode: settled again later.
        std::vector<platform::FolderEntry> entries;
        const int iListed = platform::ListFolder(target.string(), &entries);
        const int iErr = errno;
        for (const platform::FolderEntry& stEntry : entries) {
            if (stEntry.name[0] == '.') continue;
            std::error_code ecEntry;
            const fs::file_status st = fs::symlink_status(target / stEntry.name, ecEntry);
            if (!ecEntry && (fs::is_regular_file(st) || fs::is_directory(st)))
                fs::permissions(target / stEntry.name, fs::perms::all, fs::perm_options::replace, ecEntry);
        }
        if (iListed != 0) {
            log.LogError(0, 0,
                         "%s.%s()[%d] install of [%s] version [%s] in [%s]: folder not listed for its modes, "
                         "errno=%d, kept for the next start",
                         kClass, __FUNCTION__, __LINE__, j.strParamId.c_str(), j.strVersion.c_str(),
                         j.strTargetDir.c_str(), iErr);
            return -1;
        }
    }
    fs::remove_all(work, ec);
    if (platform::RemoveFile(JournalPath()) != 0 && errno != ENOENT) {
        log.LogError(0, 0, "%s.%s()[%d] install journal [%s] not removed, errno=%d", kClass, __FUNCTION__, __LINE__,
                     kInstallJournal, LastError());
        return -1;
    }
    if (j.bPlacing) {
        log.LogInfo(0, 0, "%s.%s()[%d] install of [%s] version [%s] in [%s] %s (%d files)", kClass, __FUNCTION__,
                    __LINE__, j.strParamId.c_str(), j.strVersion.c_str(), j.strTargetDir.c_str(),
                    bCommit ? "completed" : "undone, the old files are back", static_cast<int>(j.files.size()));
    }
    return 0;
}

// Rows of the registry with this parameter id and version (0 or 1), -1 on a database error.
int RegistryRows(CLogOper& log, const std::string& strType, const std::string& strVersion) {
    // Both columns are fixed by the condition, so the distinct rows are 0 or 1: the statement either
    // completes without a row or yields one.
    CSqlBoundValues values;
    const std::string strSql =
        "select distinct paramid, innerversion from PARAM_VERSION_CURRENT where paramid = " +
        values.Text(strType.c_str(), VERSION_PATH_MAX) +
        " and innerversion = " + values.Text(strVersion.c_str(), VERSION_LINE_MAX) + ";";
    char szErrMsg[256] = {0};
    const int rc = values.Run(&g_cPubSleDb, strSql.c_str(), szErrMsg, sizeof szErrMsg);
    if (rc == 0) return 0;
    if (rc == 100) return 1;  // SQLITE_ROW
    log.LogError(0, 0, "[%s][%d][%s]  失败原因：%s", __FILE__, __LINE__, strSql.c_str(), szErrMsg);
    return -1;
}

// Settles the install the journal describes when it is the one of this entry. 0, or -1.
int CloseInstall(CLogOper& log, const std::string& strType, const std::string& strVersion, bool bRecorded) {
    ST_INSTALL_JOURNAL j;
    if (ReadJournal(&j) != 1 || j.strParamId != strType || j.strVersion != strVersion) return 0;
    return SettleInstall(log, j, bRecorded);
}

// The entry's type and version as the registry holds them.
std::string EntryType(const VUR_ParaVerDiff53& e) {
    return std::string(e.PareType, strnlen(e.PareType, sizeof e.PareType));
}
std::string EntryVersion(const VUR_ParaVerDiff53& e) {
    return std::string(e.ParaVerDate, strnlen(e.ParaVerDate, sizeof e.ParaVerDate)) + "." +
           std::string(e.ParaVerNO, strnlen(e.ParaVerNO, sizeof e.ParaVerNO));
}

// Adds the entry unless one of its parameter id is there.
void AddOnce(std::vector<VUR_ParaVerDiff53>& entries, const VUR_ParaVerDiff53& e) {
    const std::string strType = EntryType(e);
    if (std::none_of(entries.begin(), entries.end(),
                     [&strType](const VUR_ParaVerDiff53& a) { return EntryType(a) == strType; }))
        entries.push_back(e);
}

// Where a plain file is installed: its name in the listed folder, or where a symbolic link there leads
// (a copy writes through it), when that is a plain file in the data area. 0, or an errno (logged).
int InstallPlace(CLogOper& log, const std::string& strDir, const std::string& strName,
                 std::string& strRealDir, std::string& strRealName) {
    strRealDir = strDir;
    strRealName = strName;
    const fs::path there = fs::path(platform::DataPath(strDir)) / strName;
    const std::string strShown = (fs::path(strDir) / strName).string();
    struct stat st;
    if (lstat(there.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    std::error_code ec;
    const fs::path real = fs::canonical(there, ec);
    if (ec) {
        log.LogError(0, 0, "%s.%s()[%d] [%s] is a symbolic link that leads nowhere (errno=%d): not installed",
                     kClass, __FUNCTION__, __LINE__, strShown.c_str(), ec.value());
        return ec.value();
    }
    const fs::path area = fs::canonical(platform::DataPath("/data/Afc"), ec);
    const fs::path rel = real.lexically_relative(area);
    strRealDir = (fs::path("/data/Afc") / rel.parent_path()).string();
    strRealName = rel.filename().string();
    if (ec || rel.empty() || *rel.begin() == ".." || !IsAcceptedTargetDir(strRealDir) ||
        !IsPlainFileName(strRealName)) {
        log.LogError(0, 0, "%s.%s()[%d] [%s] is a symbolic link out of the data area ([%s]): not installed",
                     kClass, __FUNCTION__, __LINE__, strShown.c_str(), real.c_str());
        return EXDEV;
    }
    if (!fs::is_regular_file(fs::symlink_status(real, ec))) {
        log.LogError(0, 0, "%s.%s()[%d] [%s] is a symbolic link to [%s], not to a plain file: not installed",
                     kClass, __FUNCTION__, __LINE__, strShown.c_str(), strRealDir.c_str());
        return EISDIR;
    }
    log.LogInfo(0, 0, "%s.%s()[%d] [%s] is a symbolic link: the new content goes to [%s/%s], the link stays",
                kClass, __FUNCTION__, __LINE__, strShown.c_str(), strRealDir.c_str(), strRealName.c_str());
    return 0;
}

}  // namespace

namespace {

// Settles the install the journal describes (see RecoverParamInstall). 0, or -1.
int RecoverInstall(CLogOper& log) {
    ST_INSTALL_JOURNAL j;
    const int iRead = ReadJournal(&j);
    if (iRead == 0) return 0;
    if (iRead < 0) {
        // Written whole or not at all, so only a hand could have made it: it says nothing to act on.
        log.LogError(0, 0, "%s.%s()[%d] install journal [%s] unreadable, removed", kClass, __FUNCTION__, __LINE__,
                     kInstallJournal);
        return platform::RemoveFile(JournalPath()) == 0 || errno == ENOENT ? 0 : -1;
    }
    int iRows = 0;
    if (j.bPlacing) {
        iRows = RegistryRows(log, j.strParamId, j.strVersion);
        if (iRows < 0) {
            log.LogError(0, 0, "%s.%s()[%d] install of [%s] version [%s] left open: the registry cannot be read",
                         kClass, __FUNCTION__, __LINE__, j.strParamId.c_str(), j.strVersion.c_str());
            return -1;
        }
        log.LogWarn(0, 0, "%s.%s()[%d] install of [%s] version [%s] in [%s] was cut off; the registry %s it",
                    kClass, __FUNCTION__, __LINE__, j.strParamId.c_str(), j.strVersion.c_str(),
                    j.strTargetDir.c_str(), iRows > 0 ? "records" : "does not record");
    }
    return SettleInstall(log, j, iRows > 0);
}

// Logs an install left open and holds the pause of the service while it is.
void KeepPausedWhileOpen(CLogOper& log) {
    ST_INSTALL_JOURNAL j;
    ReadJournal(&j);
    PauseService(log);
    log.LogError(
        0, 0,
        "%s.%s()[%d] install of [%s] version [%s] in [%s] left open, the service stays paused until it "
        "is settled",
        kClass, __FUNCTION__, __LINE__, j.strParamId.c_str(), j.strVersion.c_str(), j.strTargetDir.c_str());
}

}  // namespace

int RecoverParamInstall(CLogOper* pLog) {
    static CLogOper s_NoLog;  // never bound: writes nothing
    CLogOper& log = pLog ? *pLog : s_NoLog;
    if (RecoverInstall(log) == 0) return 0;
    KeepPausedWhileOpen(log);
    return -1;
}

int CParamDownloadGz::PlaceInstallSet(const ST_INSTALL_SET& stSet) {
    const fs::path target = platform::DataPath(stSet.strTargetDir);
    const fs::path work = target / kWorkFolder;
    const std::string strJournal = JournalPath();
    for (const auto& f : stSet.files) {
        if (!IsInstallableName(f.first) || (target / f.first).string() == strJournal) return EINVAL;
    }
    std::error_code ec;
    fs::remove_all(work, ec);  // a working folder without a journal: nothing of it was ever visible

    ST_INSTALL_JOURNAL j;
    j.strParamId = stSet.strParamId;
    j.strVersion = stSet.strVersion;
    j.strTargetDir = stSet.strTargetDir;
    j.bArchive = stSet.bArchive;
    if (platform::MakeDirs(fs::path(strJournal).parent_path().string()) != 0 ||
        platform::ReplaceFile(strJournal, JournalText(j)) != 0)
        return LastError();

    // Nothing visible changes before the journal lists every file. A plain file takes the mode and
    // owner of the file it replaces, as a copy into it would; an archive's files keep those the
    // unpacking gave them.
    int iRet = 0;
    for (const auto& f : stSet.files) {
        const fs::path staged = work / "new" / f.first;
        const fs::path there = target / f.first;
        struct stat st;
        std::string strLike;
        if (stSet.bArchive) {
            strLike = f.second;
        } else if (lstat(there.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            strLike = there.string();
        }
        if (platform::MakeDirs(staged.parent_path().string()) != 0 ||
            platform::ReplaceFileFrom(staged.string(), f.second, strLike) != 0) {
            iRet = LastError();
            break;
        }
    }
    for (size_t i = 0; iRet == 0 && i < stSet.files.size(); ++i) {
        const std::string& strName = stSet.files[i].first;
        const fs::path there = target / strName;
        struct stat st;
        bool bKept = false;
        if (lstat(there.c_str(), &st) == 0) {
            // An archive's file replaces a link in its place, as tar does; a plain file reaches this
            // only after its link was followed.
            if (S_ISREG(st.st_mode) || (stSet.bArchive && S_ISLNK(st.st_mode))) {
                iRet = KeepOldFile(Log(), there, work / "old" / strName, S_ISREG(st.st_mode));
            } else {
                iRet = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
                Log().LogError(0, 0, "%s.%s()[%d] [%s] in [%s] is not a plain file: not replaced", kClass,
                               __FUNCTION__, __LINE__, strName.c_str(), stSet.strTargetDir.c_str());
            }
            bKept = true;
        } else if (errno != ENOENT) {
            iRet = LastError();
        }
        j.files.push_back({strName, bKept});
    }
    for (const std::string& d : stSet.dirs)
        if (!Exists(target / d)) j.madeDirs.push_back(d);
    if (iRet == 0) {
        j.bPlacing = true;
        if (platform::ReplaceFile(strJournal, JournalText(j)) != 0) {
            iRet = LastError();
            j.bPlacing = false;
        }
    }
    if (iRet != 0) {
        if (SettleInstall(Log(), j, false) != 0) KeepPausedWhileOpen(Log());
        return iRet;
    }

    // The target folder changes from here on; a failure puts it back.
    for (const std::string& d : j.madeDirs) {
        if (platform::MakeDirs((target / d).string()) != 0) {
            iRet = LastError();
            break;
        }
    }
    for (size_t i = 0; iRet == 0 && i < j.files.size(); ++i) {
        const std::string& strName = j.files[i].first;
        if (platform::RenameFile((work / "new" / strName).string(), (target / strName).string()) != 0) {
            iRet = LastError();
            Log().LogError(0, 0, "%s.%s()[%d] [%s] not put in place, errno=%d", kClass, __FUNCTION__, __LINE__,
                           strName.c_str(), iRet);
        }
    }
    if (iRet != 0) {
        if (SettleInstall(Log(), j, false) != 0) KeepPausedWhileOpen(Log());
        return iRet;
    }
    // The folders the install made take the modes and owners the unpacking gave them, innermost
    // first (an undo removes them).
    for (auto it = j.madeDirs.rbegin(); !stSet.strUnpacked.empty() && it != j.madeDirs.rend(); ++it) {
        struct stat st;
        const fs::path made = target / *it;
        if (stat((fs::path(stSet.strUnpacked) / *it).c_str(), &st) != 0) continue;
        if (chown(made.c_str(), st.st_uid, st.st_gid) != 0) errno = 0;  // only root may give a folder away
        if (chmod(made.c_str(), st.st_mode & 07777) != 0) {
            Log().LogWarn(0, 0, "%s.%s()[%d] folder [%s] keeps its mode, errno=%d", kClass, __FUNCTION__,
                          __LINE__, it->c_str(), LastError());
        }
    }
    return 0;
}

CParamDownloadGz::CParamDownloadGz(CLogOper* pSleLog, PubSleDb* pSleDb)
    : pst_m_Log(pSleLog), pst_m_Db(pSleDb) {
    memset(&m_stFtpInfo, 0, sizeof m_stFtpInfo);
    SpecText(FTP_IP, m_stFtpInfo.szFtpIp, sizeof m_stFtpInfo.szFtpIp);
    SpecText(FTP_USER, m_stFtpInfo.szFtpUser, sizeof m_stFtpInfo.szFtpUser);
    SpecText(FTP_PWD, m_stFtpInfo.szFtpPwd, sizeof m_stFtpInfo.szFtpPwd);
    snprintf(m_stFtpInfo.szFtpPort, sizeof m_stFtpInfo.szFtpPort, "%d", platform::Port("AFC_FTP_PORT", 21));
    snprintf(m_stFtpInfo.szLocalPath, sizeof m_stFtpInfo.szLocalPath, "%s", kDownloadDir);
    char szCity[256];
    SpecText(EM_SPEC_PARAM_KEY_CITY_CODE, szCity, sizeof szCity);
    snprintf(m_stFtpInfo.szRemotePath, sizeof m_stFtpInfo.szRemotePath, "/%s/%s", szCity, "param");

    pst_m_FtpTransmit.reset(new CPubSleFtp(pst_m_Log));

    if (pst_m_Db == nullptr) {
        m_OwnDb.reset(new PubSleDb());
        pst_m_Db = m_OwnDb.get();
        const std::string strPath = platform::DataPath(kDbPath);
        const int iRet = pst_m_Db->InitDb(strPath.c_str(), true, false);
        if (iRet != 0) {
            Log().LogFatal(0, 0, "[%s][%s][%d] Open Database [%s]Error. iRet=[%d].", __FILE__, __FUNCTION__,
                           __LINE__, strPath.c_str(), iRet);
        }
    }
    SetFtpInfo();
}

CParamDownloadGz::~CParamDownloadGz() {
    CloseFtpConnection();
    if (m_OwnDb) m_OwnDb->CloseDb();
}

CLogOper& CParamDownloadGz::Log() {
    static CLogOper s_NoLog;  // never bound: writes nothing
    return pst_m_Log ? *pst_m_Log : s_NoLog;
}

int CParamDownloadGz::SetFtpInfo() {
    Log().LogDebug(0, 0,
                   "%s.%s()[%d] FtpIp[%s] FtpPort[%s] FtpUser[%s] FtpPwd[%s] LocalPath[%s] RemotePath[%s]",
                   kClass, __FUNCTION__, __LINE__, m_stFtpInfo.szFtpIp, m_stFtpInfo.szFtpPort,
                   m_stFtpInfo.szFtpUser, kMasked, m_stFtpInfo.szLocalPath, m_stFtpInfo.szRemotePath);
    const int iRet = pst_m_FtpTransmit->SleInitFtpParam(m_stFtpInfo);
    if (iRet != 0) {
        bIsSetFtpSuccess = false;
        Log().LogError(0, 0, "%s.%s()[%d] 初始化FTP失败, iRet = [%08X]", kClass, __FUNCTION__, __LINE__,
                       static_cast<unsigned>(iRet));
        return -1;
    }
    bIsSetFtpSuccess = true;
    return 0;
}

int CParamDownloadGz::OpenFtpConnection() {
    if (bIsSetFtpSuccess) {
        Log().LogDebug(0, 0, "%s.%s()-[%d] FtpConnection Has Opened, No need reconnection", kClass,
                       __FUNCTION__, __LINE__);
        return 0;
    }
    if (SetFtpInfo() == 0) {
        Log().LogInfo(0, 0, "%s.%s()-[%d] OpenFtpConnection Success", kClass, __FUNCTION__, __LINE__);
        return 0;
    }
    Log().LogError(0, 0, "%s.%s()-[%d]  OpenFtpConnection Faild", kClass, __FUNCTION__, __LINE__);
    return kFailure;
}

int CParamDownloadGz::CloseFtpConnection() {
    if (bIsSetFtpSuccess) {
        bIsSetFtpSuccess = false;
        pst_m_FtpTransmit->FtpBye();
        Log().LogInfo(0, 0, "%s.%s()-[%d] Close Ftp Connection", kClass, __FUNCTION__, __LINE__);
    }
    return 0;
}

int CParamDownloadGz::DownloadSingleParam(const char* paramFileName, int iVersionType) {
    const int iRet = pst_m_FtpTransmit->SleFtpFile(paramFileName, true);
    if (iRet != 0) {
        Log().LogError(
            0, 0,
            "CParamDownloadGz.%s() - [%d] 参数组件[%s]下载失败, 版本类型： %d（0 当前； 1将来）, iRet = [%d]",
            __FUNCTION__, __LINE__, paramFileName ? paramFileName : "", iVersionType, iRet);
        return kFailure;
    }
    return 0;
}

int CParamDownloadGz::GetServerParamDiffList(VUR_ParaVerDiff53* stVURParaVerDiff53List) {
    if (stVURParaVerDiff53List == nullptr) return -1;
    {
        CPubSleFtp ftp(pst_m_Log);
        int iRet = ftp.SleInitFtpParam(m_stFtpInfo);
        if (iRet != 0) {
            Log().LogError(0, 0, "%s.%s()[%d] Change Server Path [%s] Error [%d].", kClass, __FUNCTION__,
                           __LINE__, m_stFtpInfo.szRemotePath, iRet);
            ftp.FtpBye();
            return -1;
        }
        Log().LogInfo(0, 0, "%s.%s()[%d] Will Download Server Version File [%s]/[%s].", kClass, __FUNCTION__,
                      __LINE__, m_stFtpInfo.szRemotePath, kVersionListName);
        iRet = ftp.SleFtpFile(kVersionListName, true);
        ftp.FtpBye();
        Log().LogInfo(0, 0, "%s.%s()-[%d] Close Ftp Connection", kClass, __FUNCTION__, __LINE__);
        if (iRet != 0) {
            Log().LogError(0, 0, "%s.%s()[%d] Download Server Version File [%s] Error [%d].", kClass,
                           __FUNCTION__, __LINE__, kVersionListName, iRet);
            return -1;
        }
    }

    char szListFile[512];
    snprintf(szListFile, sizeof szListFile, "%s/%s", kDownloadDir, kVersionListName);
    FILE* fp = fopen(platform::DataPath(szListFile).c_str(), "rb");
    if (fp == nullptr) {
        Log().LogError(0, 0, "%s.%s()[%d] Open downloaded Server Version File [%s] Error [%d].", kClass,
                       __FUNCTION__, __LINE__, szListFile, errno);
        return -1;
    }

    int iCount = 0;
    int iLine = 0;
    std::string strLine;
    while (ReadListLine(fp, strLine)) {
        ++iLine;
        ST_VERSION_LINE stLine;
        const VERSION_LINE_RESULT eResult = ParseVersionListLine(strLine.data(), strLine.size(), stLine);
        std::string strSkipped;  // why the line is skipped
        switch (eResult) {
            case VERSION_LINE_ENTRY:
                break;
            case VERSION_LINE_COMMENT:
                continue;
            case VERSION_LINE_TOO_LONG:
                strSkipped = "longer than " + std::to_string(VERSION_LINE_MAX) + " characters, skipped.";
                break;
            case VERSION_LINE_NO_TYPE:
                strSkipped = "fileType not found.";
                break;
            case VERSION_LINE_NO_VERSION:
                strSkipped = "Version not found.";
                break;
            case VERSION_LINE_NO_NAME:
                strSkipped = "FileName not found.";
                break;
            case VERSION_LINE_BAD_TYPE:
                strSkipped = "fileType [" + stLine.strType + "] refused, skipped.";
                break;
            case VERSION_LINE_BAD_VERSION:
                strSkipped = "fileVersion [" + stLine.strVersion + "] refused, skipped.";
                break;
            case VERSION_LINE_BAD_NAME:
                strSkipped = "fileName [" + stLine.strName + "] refused, skipped.";
                break;
        }
        if (!strSkipped.empty()) {
            Log().LogError(0, 0, "%s.%s()[%d] Parsing Server Version File line [%d], %s", kClass,
                           __FUNCTION__, __LINE__, iLine, strSkipped.c_str());
            continue;
        }

        const int iCompare = CompareLocalDatabaseVersion(stLine.strType.c_str(), stLine.strVersion.c_str());
        Log().LogDebug(
            0, 0,
            "%s.%s()[%d] Parsing Server Version File line [%d]: fileType[%s], fileVersion[%s], "
            "fileName[%s], Compare result: [%d] - (<0: SQL Error; =0 : Need Download; >0: Same Version) .",
            kClass, __FUNCTION__, __LINE__, iLine, stLine.strType.c_str(), stLine.strVersion.c_str(),
            stLine.strName.c_str(), iCompare);
        if (iCompare < 0) break;
        if (iCompare > 0) continue;

        if (iCount >= PARAM_DIFF_LIST_MAX) {
            Log().LogError(
                0, 0, "%s.%s()[%d] Parsing Server Version File line [%d], list full (%d files), ignored.",
                kClass, __FUNCTION__, __LINE__, iLine, PARAM_DIFF_LIST_MAX);
            continue;
        }
        if (stLine.eTarget == VERSION_TARGET_REFUSED) {
            Log().LogError(
                0, 0, "%s.%s()[%d] Parsing Server Version File line [%d], TargetDir [%s] refused, skipped.",
                kClass, __FUNCTION__, __LINE__, iLine, stLine.strTargetDir.c_str());
            continue;
        }
        if (stLine.eTarget == VERSION_TARGET_MISSING) {
            Log().LogWarn(0, 0,
                          "%s.%s()[%d] Parsing Server Version File line [%d], TargetDir not found. use "
                          "default path[%s].",
                          kClass, __FUNCTION__, __LINE__, iLine, stLine.strTargetDir.c_str());
        }
        if (!stLine.bZipFound) {
            Log().LogWarn(0, 0, "%s.%s()[%d] Parsing Server Version File line [%d], IsZipped Flag not found.",
                          kClass, __FUNCTION__, __LINE__, iLine);
        }
        VUR_ParaVerDiff53* pstEntry = &stVURParaVerDiff53List[iCount];
        if (!SaveServerVersionIntoDiff53(pstEntry, stLine.strType.c_str(), stLine.strVersion.c_str(),
                                         stLine.strName.c_str(), pst_m_Log)) {
            fclose(fp);
            return -1;
        }
        snprintf(pstEntry->ParaTargetDir, sizeof pstEntry->ParaTargetDir, "%s", stLine.strTargetDir.c_str());
        pstEntry->ParaIsZipped = stLine.bZipped;
        ++iCount;
    }
    fclose(fp);
    return iCount;
}

int CParamDownloadGz::CompareLocalDatabaseVersion(const char* caServerFileType,
                                                  const char* caServerFileVersion) {
    return RegistryRows(Log(), caServerFileType ? caServerFileType : "",
                        caServerFileVersion ? caServerFileVersion : "");
}

bool SaveServerVersionIntoDiff53(VUR_ParaVerDiff53* pstverdiff53, const char* cafiletype,
                                 const char* caFileVersion, const char* cafilename, CLogOper* pLog) {
    if (pstverdiff53 == nullptr) return false;
    memset(pstverdiff53, 0, sizeof *pstverdiff53);
    if (cafiletype == nullptr) cafiletype = "";
    if (caFileVersion == nullptr) caFileVersion = "";
    if (cafilename == nullptr) cafilename = "";
    const char* pszDot = strchr(caFileVersion, '.');
    if (pszDot == nullptr) {
        if (pLog) {
            pLog->LogError(
                0, 0,
                "[%s][%d] SaveServerVersionIntoDiff53: caFileVersion has no '.' . caFileVersion = [%s] . ",
                __FILE__, __LINE__, caFileVersion);
        }
        return false;
    }
    snprintf(pstverdiff53->PareType, sizeof pstverdiff53->PareType, "%s", cafiletype);
    snprintf(pstverdiff53->ParaVerDate, sizeof pstverdiff53->ParaVerDate, "%.*s",
             static_cast<int>(pszDot - caFileVersion), caFileVersion);
    snprintf(pstverdiff53->ParaVerNO, sizeof pstverdiff53->ParaVerNO, "%s", pszDot + 1);
    snprintf(pstverdiff53->ParaFileName, sizeof pstverdiff53->ParaFileName, "%s", cafilename);
    pstverdiff53->ParaVerFlag[0] = '0';
    return true;
}

int CParamDownloadGz::UpdateParamVersion(VUR_ParaVerDiff53* pstPara53) {
    if (pstPara53 == nullptr) return kFailure;
    char szDate[9] = {0};
    char szTime[7] = {0};
    GetCurrentTimeStr(szDate, szTime);
    const size_t nType = strnlen(pstPara53->PareType, sizeof pstPara53->PareType);
    const std::string strVersion = EntryVersion(*pstPara53);

    CSqlBoundValues remove;
    const std::string strDelete =
        "delete from PARAM_VERSION_CURRENT where paramid =" + remove.Text(pstPara53->PareType, nType) + ";";
    CSqlBoundValues insert;
    const std::string strType = insert.Text(pstPara53->PareType, nType);
    const std::string strInsert =
        "INSERT INTO PARAM_VERSION_CURRENT "
        "(paramtype,paramsubtype,paramid,paramname,versiontype,innerversion,"
        "innersubversion,savefilepath,savefilename,downloaddate,downloadtime) VALUES (" +
        strType + ",0," + strType + "," + strType + ",0," + insert.Text(strVersion) + ",0," +
        insert.Text(pstPara53->ParaTargetDir, sizeof pstPara53->ParaTargetDir) + "," +
        insert.Text(pstPara53->ParaFileName, sizeof pstPara53->ParaFileName) + "," + insert.Text(szDate, 8) +
        "," + insert.Text(szTime, 6) + ");";
    Log().LogDebug(0, 0,
                   "%s.%s()-[%d] replace the row of paramid[%.*s]: innerversion[%s] savefilepath[%.*s] "
                   "savefilename[%.*s] downloaddate[%s] downloadtime[%s]",
                   kClass, __FUNCTION__, __LINE__, static_cast<int>(nType), pstPara53->PareType,
                   strVersion.c_str(), static_cast<int>(sizeof pstPara53->ParaTargetDir),
                   pstPara53->ParaTargetDir, static_cast<int>(sizeof pstPara53->ParaFileName),
                   pstPara53->ParaFileName, szDate, szTime);

    // Steps: 0 begin, 1 delete, 2 insert, 3 commit.
    char szErrMsg[256] = {0};
    int iStep = 0;
    int rc = pst_m_Db->Begin();
    if (rc == 0) {
        iStep = 1;
        rc = remove.Run(pst_m_Db, strDelete.c_str(), szErrMsg, sizeof szErrMsg);
    }
    if (rc == 0) {
        iStep = 2;
        rc = insert.Run(pst_m_Db, strInsert.c_str(), szErrMsg, sizeof szErrMsg);
    }
    if (rc == 0) {
        iStep = 3;
        rc = pst_m_Db->Commit();
    } else if (iStep > 0) {
        pst_m_Db->Rollback();
    }
    Log().LogDebug(0, 0, "%s.%s()-[%d] paramid[%.*s] registry update result [%d]", kClass, __FUNCTION__,
                   __LINE__, static_cast<int>(nType), pstPara53->PareType, rc);
    // The install of this entry, when one is open, is completed by the record or undone without it.
    if (CloseInstall(Log(), EntryType(*pstPara53), strVersion, rc == 0) != 0) KeepPausedWhileOpen(Log());
    if (rc != 0) {
        Log().LogError(0, 0, "%s.%s()-[%d]处理参数[%d/%d] 参数文件[%4s]更新数据库失败，错误描述为: %s",
                       kClass, __FUNCTION__, __LINE__, iStep, 3,
                       std::string(pstPara53->PareType, nType).c_str(), szErrMsg);
        return kFailure;
    }
    return 0;
}

bool CParamDownloadGz::VersionFileName(std::string& strName) {
    char szCity[256];
    char szDevice[256];
    SpecText(EM_SPEC_PARAM_KEY_CITY_CODE, szCity, sizeof szCity);
    SpecText(DEVICE_CODE, szDevice, sizeof szDevice);
    char szBase[600];
    snprintf(szBase, sizeof szBase, "DeviceVersion.%s.%s.csv", szCity, szDevice);
    if (!IsPlainFileName(szBase)) {
        Log().LogError(0, 0, "%s.%s()-[%d] no plain file name from city code [%s] and device code [%s]",
                       kClass, __FUNCTION__, __LINE__, szCity, szDevice);
        return false;
    }
    strName = std::string(kVersionFileDir) + "/" + szBase;
    return true;
}

int CParamDownloadGz::CreateParamVersionFile() {
    std::string strName;
    if (!VersionFileName(strName)) return -2;

    char** ppResult = nullptr;
    int iRow = 0;
    int iColumn = 0;
    char szErrMsg[256] = {0};
    const int rc = pst_m_Db->GetTable(kVersionFileSql, &ppResult, &iRow, &iColumn, szErrMsg, sizeof szErrMsg);
    if (rc != 0) {
        Log().LogError(0, 0, "[%s][%d][%s]  失败原因：%s", __FILE__, __LINE__, kVersionFileSql, szErrMsg);
        pst_m_Db->FreeTable(ppResult);
        return -1;
    }
    char szCity[256];
    char szDevice[256];
    SpecText(EM_SPEC_PARAM_KEY_CITY_CODE, szCity, sizeof szCity);
    SpecText(DEVICE_CODE, szDevice, sizeof szDevice);
    std::string strText =
        std::string("#Device Version Info, CityCode: ") + szCity + ", DeviceCode: " + szDevice + ". \n" +
        "#Export from Table [PARAM_VERSION_CURRENT] \n" + "#SQL: " + kVersionFileSql + " \n" +
        "paramId, innerVersion, downloadDate, downloadTime,downloadResult,saveFileName,\n";
    for (int r = 1; r <= iRow; ++r) {
        for (int c = 0; c < iColumn; ++c) {
            const char* pszCell = ppResult[r * iColumn + c];
            strText += pszCell ? pszCell : "";  // NULL as an empty field
            strText += ", ";
        }
        strText += "\n";
    }
    pst_m_Db->FreeTable(ppResult);

    if (platform::ReplaceFile(platform::DataPath(strName), strText) != 0) {
        Log().LogError(0, 0, "%s.%s()-[%d] Open version file Error: fileName [%s], errno=[%d]", kClass,
                       __FUNCTION__, __LINE__, strName.c_str(), errno);
        return -2;
    }
    return 0;
}

int CParamDownloadGz::SendParamVersionToServer() {
    std::string strName;
    if (!VersionFileName(strName)) return 0;
    const std::string strPath = platform::DataPath(strName);
    if (access(strPath.c_str(), R_OK) != 0) return 0;

    Log().LogInfo(0, 0, "%s.%s()[%d] Will upload Device version file [%s] to Server.", kClass, __FUNCTION__,
                  __LINE__, strName.c_str());
    const int iRet = pst_m_FtpTransmit->SleFtpFile(strName.c_str(), false);
    Log().LogInfo(0, 0, "%s.%s()[%d]  Upload Device version file [%s] to Server , iRet = [%d].", kClass,
                  __FUNCTION__, __LINE__, strName.c_str(), iRet);
    if (iRet != 0) return iRet;

    const std::string strCommand = "rm -f " + strPath + " ";
    const int iStatus = platform::System(strCommand);
    Log().LogInfo(0, 0, "%s.%s()[%d] Execute [%s] , iRet = [%d].", kClass, __FUNCTION__, __LINE__,
                  strCommand.c_str(), iStatus);
    return iStatus;
}

int CParamDownloadGz::StartServerParamUpdateProc() {
    if (bIsUpdateStart.exchange(true)) {
        Log().LogInfo(0, 0, "%s.%s()[%d] bIsUpdateStart is true, this call cancelled.", kClass, __FUNCTION__,
                      __LINE__);
        return -1;
    }
    Log().LogInfo(0, 0, "%s.%s()[%d] ---- Param download startup ----", kClass, __FUNCTION__, __LINE__);
    DeleteDownloadTempFile();
    OpenFtpConnection();
    SendParamVersionToServer();  // one left from an earlier run
    // An install left open by an earlier run or process is settled first; while it cannot be, nothing
    // else is installed.
    bool bPaused = false;  // this run paused the service and saw to its end
    if (SettleLeftInstall()) {
        std::vector<VUR_ParaVerDiff53> list(PARAM_DIFF_LIST_MAX);
        const int iCount = GetServerParamDiffList(list.data());
        if (iCount > 0) bPaused = UpdateFromDiffList(list.data(), iCount);
    }
    if (!bPaused) EndPause({}, "install left open settled");  // a pause held from before this run
    CloseFtpConnection();
    bIsUpdateStart = false;
    return 0;
}

bool CParamDownloadGz::UpdateFromDiffList(VUR_ParaVerDiff53* pstList, int iCount) {
    int iDownloaded = 0;
    for (int i = 0; i < iCount; ++i) {
        const bool bDone = DownloadSingleParam(pstList[i].ParaFileName, 0) == 0;
        pstList[i].ParaVerFlag[0] = bDone ? 1 : 0;
        if (bDone) ++iDownloaded;
    }
    if (iDownloaded == 0) {
        Log().LogWarn(0, 0, "%s.%s()[%d] none of %d files downloaded, the service goes on", kClass,
                      __FUNCTION__, __LINE__, iCount);
        return false;
    }

    // Pause the service while files change under it. SC_SET_SERVICE_MODE has no row in the inner
    // status table, so its write is refused there; the ticket business thread recalculates the mode.
    g_cInnerStatus.SetInnerValue(SC_SET_SERVICE_MODE, SERVICE_STATE_DEVICE_PAUSE);
    PauseService(Log());
    Log().LogInfo(0, 0, "%s.%s()[%d] %d of %d files downloaded, service paused, install in %d s", kClass,
                  __FUNCTION__, __LINE__, iDownloaded, iCount, static_cast<int>(kPauseWaitMs / 1000));
    platform::SleepMs(kPauseWaitMs);

    std::vector<VUR_ParaVerDiff53> installed;
    for (int i = 0; i < iCount; ++i) {
        if (pstList[i].ParaVerFlag[0] != 1) continue;
        if (EffectiveParam(&pstList[i]) == 0 && UpdateParamVersion(&pstList[i]) == 0)
            installed.push_back(pstList[i]);
    }
    if (installed.empty()) {
        // Nothing changed: no restart will lift the pause, so it is lifted here.
        EndPause(installed, "nothing installed");
        return true;
    }
    CreateParamVersionFile();
    SendParamVersionToServer();
    bool bRecordedOnly = false;
    const int iRet = platform::System(kRestartCommand, &bRecordedOnly);
    Log().LogInfo(0, 0, "%s.%s()[%d] System [%s], iRet = [%d].", kClass, __FUNCTION__, __LINE__, kRestartCommand,
                  iRet);
    if (!bRecordedOnly && iRet == 0) return true;  // the restart script restarts the software, paused

    // No restart comes: the new parameters take effect in this process and the service goes on.
    Log().LogError(0, 0,
                   "%s.%s()[%d] restart [%s] did not happen (%s, status [%d]): %d installed files take effect "
                   "without it",
                   kClass, __FUNCTION__, __LINE__, kRestartCommand, bRecordedOnly ? "only recorded" : "failed",
                   iRet, static_cast<int>(installed.size()));
    EndPause(installed, "installed parameters loaded without a restart");
    return true;
}

void CParamDownloadGz::EndPause(const std::vector<VUR_ParaVerDiff53>& installed, const char* pszWhy) {
    for (const VUR_ParaVerDiff53& e : installed) AddOnce(m_AwaitingEffect, e);
    if (InstallLeftOpen()) {
        // The files of the open install are neither old nor new: nothing is loaded from them, and the
        // service stays paused until it is settled (by the next run, or at the next start).
        KeepPausedWhileOpen(Log());
        return;
    }
    int iBefore = 0;
    if (!ReleaseHold(&iBefore)) return;
    if (!m_AwaitingEffect.empty()) TakeEffect(m_AwaitingEffect);
    m_AwaitingEffect.clear();
    ResumeService(iBefore, pszWhy);
}

bool CParamDownloadGz::SettleLeftInstall() {
    ST_INSTALL_JOURNAL j;
    if (ReadJournal(&j) == 0) return true;
    if (RecoverParamInstall(pst_m_Log) != 0) return false;
    // Completed by its record: its files take effect once the pause ends.
    if (j.bPlacing && RegistryRows(Log(), j.strParamId, j.strVersion) > 0) {
        VUR_ParaVerDiff53 e;
        memset(&e, 0, sizeof e);
        snprintf(e.PareType, sizeof e.PareType, "%s", j.strParamId.c_str());
        AddOnce(m_AwaitingEffect, e);
    }
    return true;
}

void CParamDownloadGz::ResumeService(int iBefore, const char* pszWhy) {
    if (LiftPause(iBefore)) {
        Log().LogWarn(0, 0, "%s.%s()[%d] %s, service state back to [%d]", kClass, __FUNCTION__, __LINE__, pszWhy,
                      iBefore);
        RequestModeProcess(Log(), __FUNCTION__, __LINE__);
    } else {
        Log().LogWarn(0, 0, "%s.%s()[%d] %s; service state set to [%d] meanwhile, kept", kClass, __FUNCTION__,
                      __LINE__, pszWhy, g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE));
    }
}

void CParamDownloadGz::TakeEffect(const std::vector<VUR_ParaVerDiff53>& installed) {
    std::vector<_ST_PARM_TYPE_CODE> entries(installed.size());
    for (size_t i = 0; i < installed.size(); ++i) {
        memset(&entries[i], 0, sizeof entries[i]);
        memcpy(entries[i].szParamID, installed[i].PareType,
               strnlen(installed[i].PareType, sizeof installed[i].PareType));
        entries[i].iParamType = static_cast<int>(strtol(entries[i].szParamID, nullptr, 16));
    }
    // The take-effect step says which modules reload; this process is the gate's ticket module.
    cParamEffective effective(pst_m_Log);
    effective.InitDeviceType(AGM_DEVICE);
    effective.JudgeAndSendUpdateCmd(entries.data(), static_cast<unsigned int>(entries.size()));
    if (effective.m_stParamLoad.bTicReload) {
        // As at start-up: the fare parameters with the standard-parameter rows they write and the
        // product file, then the standard-parameter store; the readers take theirs on the ticket business
        // thread (MSG_PARAM_MOVEMENT_FINISH), which then recalculates the mode.
        if (pstParamAnalysis != nullptr) {
            pstParamAnalysis->ParseParam(PROCESS_ID_QUORVANE);
            std::string strProduct = platform::DataPath(kProductFile);
            pstParamAnalysis->ParseParam_ProductConfigToXmlFile(&strProduct[0]);
        } else {
            Log().LogError(0, 0, "%s.%s()[%d] no parameter analysis: fare parameters not reloaded", kClass,
                           __FUNCTION__, __LINE__);
        }
        if (g_StanderPara.ParseStanderParam(AGM_DEVICE) != 0) {
            Log().LogError(0, 0, "%s.%s()[%d] standard parameters not reloaded", kClass, __FUNCTION__, __LINE__);
        }
        // Kept and coalesced: a full queue does not refuse it, and one still unread that the thread reads
        // next does it.
        if (g_InnerBizComm.SendCoalesced(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_PARAM_MOVEMENT_FINISH) != 0) {
            Log().LogError(0, 0, "%s.%s()[%d] MSG_PARAM_MOVEMENT_FINISH not queued: reader parameters not synchronised",
                           kClass, __FUNCTION__, __LINE__);
        }
        effective.m_stParamLoad.bTicReloadOK = true;
    }
    effective.IsParaUpdateOver();  // logs the modules whose reload is still outstanding
}

int CParamDownloadGz::EffectiveParam(VUR_ParaVerDiff53* pstPara53) {
    if (pstPara53 == nullptr) return EINVAL;
    const std::string strName(pstPara53->ParaFileName,
                              strnlen(pstPara53->ParaFileName, sizeof pstPara53->ParaFileName));
    const std::string strDir(pstPara53->ParaTargetDir,
                             strnlen(pstPara53->ParaTargetDir, sizeof pstPara53->ParaTargetDir));
    Log().LogDebug(
        0, 0, "%s.%s()[%d] install PareType[%.*s] Version[%.*s.%.*s] FileName[%s] TargetDir[%s] IsZipped[%d]",
        kClass, __FUNCTION__, __LINE__, static_cast<int>(sizeof pstPara53->PareType), pstPara53->PareType,
        static_cast<int>(sizeof pstPara53->ParaVerDate), pstPara53->ParaVerDate,
        static_cast<int>(sizeof pstPara53->ParaVerNO), pstPara53->ParaVerNO, strName.c_str(), strDir.c_str(),
        pstPara53->ParaIsZipped ? 1 : 0);
    // The version list lets through only plain names and folders in the data area; an entry filled
    // elsewhere is held to the same.
    if (!IsPlainFileName(strName) || !IsAcceptedTargetDir(strDir)) {
        Log().LogError(0, 0, "%s.%s()[%d] FileName[%s] TargetDir[%s] refused", kClass, __FUNCTION__, __LINE__,
                       strName.c_str(), strDir.c_str());
        return EINVAL;
    }
    // An install left open (its process ended before it was recorded) is settled first.
    if (RecoverParamInstall(pst_m_Log) != 0) return EBUSY;
    CheckDir(strDir.c_str());
    const std::string strSource = (fs::path(platform::DataPath(kDownloadDir)) / strName).string();
    ST_INSTALL_SET stSet;
    stSet.strParamId = EntryType(*pstPara53);
    stSet.strVersion = EntryVersion(*pstPara53);
    stSet.strTargetDir = strDir;

    if (!pstPara53->ParaIsZipped) {
        const std::string strCommand =
            std::string("cp -f ") + kDownloadDir + "/" + strName + " " + strDir + "/";
        std::string strPlace;
        int iRet = InstallPlace(Log(), strDir, strName, stSet.strTargetDir, strPlace);
        if (iRet == 0) {
            stSet.files.push_back({strPlace, strSource});
            iRet = PlaceInstallSet(stSet);
        }
        Log().LogInfo(0, 0, "%s.%s()[%d] System [%s], iRet = [%d],errno=%d.", kClass, __FUNCTION__, __LINE__,
                      strCommand.c_str(), iRet, iRet > 0 ? iRet : 0);
        return iRet;
    }
    const std::string strCommand =
        "cd " + strDir + "; " + kDeviceTar + " xvzf " + strName + "; rm -f " + strName + " ; chmod 777 * ;";
    const int iRet = InstallArchive(strSource, stSet);
    Log().LogInfo(0, 0, "%s.%s()[%d] System [%s], iRet = [%d],errno=%d.", kClass, __FUNCTION__, __LINE__,
                  strCommand.c_str(), iRet, iRet > 0 ? iRet : 0);
    return iRet;
}

int CParamDownloadGz::InstallArchive(const std::string& strArchive, ST_INSTALL_SET& stSet) {
    const std::string strTar = TarProgram();
    const std::string strShown = fs::path(strArchive).filename().string();
    const std::string strTarget = platform::DataPath(stSet.strTargetDir);

    // The member names, before anything is unpacked.
    std::string strNames;
    int iRet = platform::RunProgram({strTar, "-tzf", strArchive}, &strNames);
    if (iRet != 0) {
        Log().LogError(0, 0, "%s.%s()[%d] archive [%s] refused: [%s -tzf] gave [%d]", kClass, __FUNCTION__,
                       __LINE__, strShown.c_str(), strTar.c_str(), iRet);
        return -1;
    }
    std::istringstream names(strNames);
    std::string strMember;
    while (std::getline(names, strMember)) {
        if (!strMember.empty() && LeavesFolder(strMember)) {
            Log().LogError(0, 0, "%s.%s()[%d] archive [%s] refused: member [%s] leaves its folder", kClass,
                           __FUNCTION__, __LINE__, strShown.c_str(), strMember.c_str());
            return -1;
        }
    }

    // Unpacked into a fresh folder of its own, which goes when this ends.
    std::string strFresh = (fs::path(platform::DataPath(kDownloadDir)) / ".unpack.XXXXXX").string();
    if (mkdtemp(strFresh.data()) == nullptr) {
        iRet = LastError();
        Log().LogError(0, 0, "%s.%s()[%d] archive [%s]: no folder to unpack in, errno=%d", kClass,
                       __FUNCTION__, __LINE__, strShown.c_str(), iRet);
        return iRet;
    }
    CRemoveOnExit removeFresh(strFresh);
    iRet = platform::RunProgram({strTar, "-xzf", strArchive, "-C", strFresh});
    if (iRet != 0) {
        Log().LogError(0, 0, "%s.%s()[%d] archive [%s] refused: [%s -xzf] gave [%d]", kClass, __FUNCTION__,
                       __LINE__, strShown.c_str(), strTar.c_str(), iRet);
        return -1;
    }

    // Only plain files (one name each) and folders; none may meet the other kind in the target folder,
    // and none may take the name of the install's own working folder.
    std::vector<std::string> members;
    const int iListed = ListTree(strFresh, std::string(), &members);
    if (iListed != 0) {
        Log().LogError(0, 0, "%s.%s()[%d] archive [%s]: unpacked folder unreadable, errno=%d", kClass,
                       __FUNCTION__, __LINE__, strShown.c_str(), iListed);
        return iListed;
    }
    std::error_code ec;
    for (const std::string& strRel : members) {
        const fs::path rel(strRel);
        const fs::path member = fs::path(strFresh) / rel;
        const fs::file_status st = fs::symlink_status(member, ec);
        if (ec) {
            Log().LogError(0, 0, "%s.%s()[%d] archive [%s]: unpacked folder unreadable, errno=%d", kClass,
                           __FUNCTION__, __LINE__, strShown.c_str(), ec.value());
            return ec.value();
        }
        bool bAccepted = false;
        if (!IsInstallableName(rel.string())) {
            // refused below
        } else if (fs::is_directory(st)) {
            const fs::file_status there = fs::symlink_status(fs::path(strTarget) / rel, ec);
            bAccepted = !fs::exists(there) || fs::is_directory(there);
            if (bAccepted) stSet.dirs.push_back(rel.string());
        } else if (fs::is_regular_file(st) && fs::hard_link_count(member, ec) == 1) {
            bAccepted = !fs::is_directory(fs::symlink_status(fs::path(strTarget) / rel, ec));
            if (bAccepted) stSet.files.push_back({rel.string(), member.string()});
        }
        ec.clear();
        if (!bAccepted) {
            Log().LogError(0, 0,
                           "%s.%s()[%d] archive [%s] refused: [%s] is not a plain file or folder, or meets "
                           "the other kind in the target folder",
                           kClass, __FUNCTION__, __LINE__, strShown.c_str(), rel.string().c_str());
            return -1;
        }
    }

    // Every file of the archive becomes visible together, or none does; in the order of their names
    // (a folder before what it holds).
    std::sort(stSet.dirs.begin(), stSet.dirs.end());
    std::sort(stSet.files.begin(), stSet.files.end());
    stSet.bArchive = true;
    stSet.strUnpacked = strFresh;
    iRet = PlaceInstallSet(stSet);
    if (iRet != 0) {
        Log().LogError(0, 0, "%s.%s()[%d] archive [%s] not installed, %s, errno=%d", kClass, __FUNCTION__,
                       __LINE__, strShown.c_str(), InstallLeftOpen() ? "left open" : "the old files stay",
                       iRet);
        return iRet;
    }
    fs::remove(strArchive, ec);
    return 0;
}

void CParamDownloadGz::CheckDir(const char* szDir) {
    if (szDir == nullptr || szDir[0] == '\0') return;
    const std::string strPath = platform::DataPath(szDir);
    std::error_code ec;
    if (fs::is_directory(strPath, ec)) return;
    fs::create_directories(strPath, ec);
    std::error_code ecCheck;
    const int iRet = fs::is_directory(strPath, ecCheck) ? 0 : (ec ? ec.value() : -1);
    Log().LogInfo(0, 0, "%s.%s()[%d] System [mkdir -p %s], iRet = [%d]", kClass, __FUNCTION__, __LINE__,
                  szDir, iRet);
}

int CParamDownloadGz::DeleteDownloadTempFile() {
    const std::string strDir = platform::DataPath(kDownloadDir);
    int iRet = 0;
    std::vector<platform::FolderEntry> entries;
    const int iListed = platform::ListFolder(strDir, &entries);
    const int iErr = errno;
    for (const platform::FolderEntry& stEntry : entries) {
        std::error_code ecEntry;
        fs::remove_all(fs::path(strDir) / stEntry.name, ecEntry);
        if (ecEntry) iRet = ecEntry.value();
    }
    Log().LogDebug(0, 0, "%s.%s()[%d] System [rm -rf %s/*], iRet = [%d]", kClass, __FUNCTION__, __LINE__,
                   kDownloadDir, iRet);
    // What was not listed stays; the downloads of this run write their files anew.
    if (iListed != 0 && !(iErr == ENOENT && entries.empty())) {
        Log().LogError(0, 0, "%s.%s()[%d] [%s] not listed whole, files of an earlier run may stay, errno=%d",
                       kClass, __FUNCTION__, __LINE__, kDownloadDir, iErr);
        iRet = -1;
    }
    CheckDir(kDownloadDir);
    return iRet;
}
