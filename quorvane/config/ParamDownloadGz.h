// Parameter download: the version list of the city's FTP server, the installed-version registry
// (table PARAM_VERSION_CURRENT), the install of new files and the device version file reported back
// to the server.
//
//   CParamDownloadGz download(&g_LogOper, nullptr);   // own connection to sledb.db; FTP opened at once
//   download.StartServerParamUpdateProc();            // one update run, on the calling thread
//
// An update run: empty "/data/Afc/DownloadTmp/", report a device version file left from the last run,
// fetch the version list and download every file whose version is not registered. When at least one
// file came, pause the service (inner SET_SERVICE_STATE 264 and MSG_MODE_PROCESS to the ticket
// business thread), wait 10 s, install each downloaded file (EffectiveParam) and record it
// (UpdateParamVersion). When something was installed: write and upload the device version file and
// run the restart script; otherwise the pause is lifted again. A restart that does not come (the
// default build only records the script, see Platform.h; on the device the script fails or is
// missing) is logged at error level; the installed parameters are then loaded here as the take-effect
// step has the gate's ticket module reload them (fare parameters, standard parameters, the readers'
// parameters) and the pause is lifted. The steps one by one:
//
//   VUR_ParaVerDiff53 list[PARAM_DIFF_LIST_MAX];
//   int n = download.GetServerParamDiffList(list);    // files whose version differs, or -1
//   download.DownloadSingleParam(list[i].ParaFileName, 0);  // into /data/Afc/DownloadTmp/
//   download.EffectiveParam(&list[i]);                // into its target folder, archives unpacked
//   download.UpdateParamVersion(&list[i]);            // record the installed version
//   download.CreateParamVersionFile();                // DeviceVersion.<city>.<device>.csv
//   download.SendParamVersionToServer();              // uploaded, then removed; kept when it fails
//
// Files reach the file system without a shell. An archive (gzip-compressed tar) is listed first and
// refused when a member name is absolute or has a ".." part; it is unpacked into a fresh folder under
// the download folder and refused when anything there is not a plain file or a folder. The files of
// one entry (a plain file, or every file of an archive) then become visible together or not at all,
// also when the process ends at any moment: they are staged and flushed in a working folder
// "<target>/.param-install", each old file they replace is kept there under a second name (a flushed
// copy where the file system has no hard links), a journal ("/data/Afc/Run/param-install.journal")
// lists them, and they are renamed over the old ones. The record of the entry (UpdateParamVersion)
// completes the install; a failed record, or a failure of any step, puts the old files back. An
// install cut off by the end of the process is settled at the next start (RecoverParamInstall) by the
// registry: its version recorded, the new files stay, else the old ones come back. An install whose
// old files cannot be put back stays open: the service stays paused (logged at error level) until
// the next update run or start settles it, and then returns to the state from before the first pause.
// A plain file takes the mode and owner of the file it replaces, as a copy into it would; where its
// name is a symbolic link to a plain file in the data area the new content goes there and the link
// stays (a link elsewhere, or to nothing, is refused). An archive's files and the folders it adds keep
// the archive's modes and owners, and its files replace links as tar does; once an archive is in
// place every entry of the target folder is made mode 0777. The unpacking program is
// "/data/Afc/Run/tar" of the data root when it is executable, else the system's tar. A refused or
// failed install is not recorded.
//
// Settings come from the device-specific parameters (g_SpecParam): FTP server 13, user 14, password
// 15, city code 202 (remote folder "/<city>/param"), device code 1 (version file name); the FTP port
// is platform::Port("AFC_FTP_PORT", 21). Every log line shows the password as "******".
//
// The registry comparison reads the process database (g_cPubSleDb); registry writes and the version
// file read the downloader's own handle. Every value from the list reaches SQL as a bound value.
// One object serves the ticket share threads: only one update run is in progress at a time (a second
// call returns at once); the single steps themselves are not reentrant.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "PubSleFtp.h"

class CLogOper;
class PubSleDb;
struct ST_INSTALL_SET;

// The largest number of entries of one difference list.
const int PARAM_DIFF_LIST_MAX = 50;

// One file of the version list that needs downloading.
struct VUR_ParaVerDiff53 {
    char PareType[5];         // file type as listed (at most 4 characters), the registry's parameter id
    char ParaVerFlag[2];      // '0' when listed; then the download result, byte 1 (done) or 0
    char ParaVerDate[9];      // version before the first full stop (at most 8 characters)
    char ParaVerNO[3];        // version after it (at most 2 characters)
    char ParaFileName[256];   // file in the server's parameter folder
    char ParaTargetDir[256];  // local folder the file goes to, as listed
    bool ParaIsZipped;        // a gzip-compressed tar archive to unpack
};

class CParamDownloadGz {
  public:
    // pSleDb null: opens "/data/Afc/Data/sledb.db" itself (synchronous writes on); a failure is logged
    // at fatal level and the object is used all the same. Opens the FTP connection at once.
    CParamDownloadGz(CLogOper* pSleLog, PubSleDb* pSleDb);
    virtual ~CParamDownloadGz();
    CParamDownloadGz(const CParamDownloadGz&) = delete;
    CParamDownloadGz& operator=(const CParamDownloadGz&) = delete;

    // One update run (see above). A call while a run is in progress logs "bIsUpdateStart is true, this
    // call cancelled." and returns -1 at once; 0 otherwise.
    int StartServerParamUpdateProc();

    // Logs the settings and opens the main FTP connection. 0, or -1.
    int SetFtpInfo();
    // 0 when the connection is (or was already) open, else 0x80000000.
    int OpenFtpConnection();
    // Ends the main connection when it is open. Always 0.
    int CloseFtpConnection();
    // Downloads one file of the server's parameter folder into "/data/Afc/DownloadTmp/" over the main
    // connection. iVersionType (0 current, 1 future) is only logged. 0, or 0x80000000.
    int DownloadSingleParam(const char* paramFileName, int iVersionType);
    // Fetches the version list over a connection of its own and fills the list (room for
    // PARAM_DIFF_LIST_MAX entries) with the files whose type and version are not in the registry.
    // The number of entries; -1 when the list cannot be fetched or read, or when a file to download
    // has a version without a full stop. A database error ends the list with the entries so far.
    int GetServerParamDiffList(VUR_ParaVerDiff53* stVURParaVerDiff53List);
    // Rows of the registry with this parameter id and version (0: download needed, 1: installed),
    // -1 on a database error.
    int CompareLocalDatabaseVersion(const char* caServerFileType, const char* caServerFileVersion);

    // Installs one downloaded file into its target folder (created when missing); an archive is unpacked
    // there instead. 0; for a plain file the errno of a failed copy; for an archive a refusal, a failed
    // unpack or copy is -1 or that errno; EBUSY while an earlier install cannot be settled. A failed
    // install leaves the old files as they were. A successful one stays open until UpdateParamVersion
    // records the entry.
    int EffectiveParam(VUR_ParaVerDiff53* pstPara53);

    // Records one installed file: its registry row is replaced in one transaction (a failure keeps the
    // old row). The open install of the entry is then completed, or on a failure undone (its old files
    // back). 0, or 0x80000000.
    int UpdateParamVersion(VUR_ParaVerDiff53* pstPara53);
    // Writes "/data/Afc/SoftUpdate/currentversion/DeviceVersion.<city>.<device>.csv" from the registry,
    // newest installation first. 0; -1 on a database error; -2 when the file cannot be written.
    int CreateParamVersionFile();
    // Uploads the device version file over the main connection and removes it. 0 when there is no file;
    // the upload's result when it fails (the file stays for the next time); else the status of the
    // removal.
    int SendParamVersionToServer();

    // Creates the folder (a "/data/Afc/..." path) with its parents when it does not exist.
    void CheckDir(const char* szDir);
    // Removes everything in "/data/Afc/DownloadTmp/" and makes sure the folder exists: 0, or non-zero
    // when something in it may stay (logged at error level when the folder cannot be listed whole).
    int DeleteDownloadTempFile();

  private:
    CLogOper& Log();
    // Steps 6 to 10 of an update run over a list of iCount entries. False when nothing was downloaded
    // (the service was not paused).
    bool UpdateFromDiffList(VUR_ParaVerDiff53* pstList, int iCount);
    // Puts the pause of the service back to iBefore (unless it was set anew meanwhile) and has the
    // mode recalculated.
    void ResumeService(int iBefore, const char* pszWhy);
    // Ends the pause held by this run or an earlier one, unless an install is left open: then the
    // service stays paused (logged at error level) and the installed entries wait with those of
    // earlier runs. Otherwise the waiting entries take effect and the service goes back to the state
    // from before the first pause.
    void EndPause(const std::vector<VUR_ParaVerDiff53>& installed, const char* pszWhy);
    // Settles an install left open by an earlier run or process; false when it stays open.
    bool SettleLeftInstall();
    // Loads installed parameters in this process, as the take-effect step has the gate's ticket module
    // reload them.
    void TakeEffect(const std::vector<VUR_ParaVerDiff53>& installed);
    // Unpacks a downloaded archive and installs its files as one set; 0 or non-zero.
    int InstallArchive(const std::string& strArchive, ST_INSTALL_SET& stSet);
    // Installs a set of files (see the top of this file); 0 or an errno, nothing changed then.
    int PlaceInstallSet(const ST_INSTALL_SET& stSet);
    // The device version file (a "/data/Afc/..." path); false when the city or device code would not
    // make a plain file name.
    bool VersionFileName(std::string& strName);

    CLogOper* pst_m_Log;                            // not owned
    std::atomic<bool> bIsUpdateStart{false};        // an update run is in progress
    bool bIsSetFtpSuccess = false;                  // the main FTP connection is open
    ST_FtpParam m_stFtpInfo;                        // settings of the main connection
    std::unique_ptr<CPubSleFtp> pst_m_FtpTransmit;  // the main connection
    PubSleDb* pst_m_Db;                             // registry writes and the version file
    std::unique_ptr<PubSleDb> m_OwnDb;              // the connection opened when none was given
    std::vector<VUR_ParaVerDiff53> m_AwaitingEffect;  // installed while an install was left open
};

// Clears the entry and fills type, version date and number (split at the first full stop), file name
// and the flag '0', each cut to its field. false (logged on pLog) when the version has no full stop.
bool SaveServerVersionIntoDiff53(VUR_ParaVerDiff53* pstverdiff53, const char* cafiletype,
                                 const char* caFileVersion, const char* cafilename, CLogOper* pLog = nullptr);

// Settles an install that was cut off (the process ended between its first change and its record):
// when the registry of the process database (g_cPubSleDb) holds the entry's version its new files
// are completed, otherwise its old files are put back. Start-up calls it before the parameters are
// loaded; each install calls it first. 0 when nothing is left open, -1 when the install stays open
// (the registry unreadable or a file that cannot be moved; logged at error level, and the service is
// paused until a later call settles it).
int RecoverParamInstall(CLogOper* pLog);
