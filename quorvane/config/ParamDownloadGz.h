// Parameter download: the version list of the city's FTP server, the installed-version registry
// (table PARAM_VERSION_CURRENT) and the device version file reported back to the server.
//
//   CParamDownloadGz download(&g_LogOper, nullptr);   // own connection to sledb.db; FTP opened at once
//   VUR_ParaVerDiff53 list[PARAM_DIFF_LIST_MAX];
//   int n = download.GetServerParamDiffList(list);    // files whose version differs, or -1
//   for (int i = 0; i < n; ++i) {
//       download.DownloadSingleParam(list[i].ParaFileName, 0);  // into /data/Afc/DownloadTmp/
//       ... install it ...
//       download.UpdateParamVersion(&list[i]);        // record the installed version
//   }
//   download.CreateParamVersionFile();                // DeviceVersion.<city>.<device>.csv
//   download.SendParamVersionToServer();              // uploaded, then removed; kept when it fails
//   download.CloseFtpConnection();
//
// Settings come from the device-specific parameters (g_SpecParam): FTP server 13, user 14, password
// 15, city code 202 (remote folder "/<city>/param"), device code 1 (version file name); the FTP port
// is platform::Port("AFC_FTP_PORT", 21). Every log line shows the password as "******".
//
// The registry comparison reads the process database (g_cPubSleDb); registry writes and the version
// file read the downloader's own handle. Every value from the list reaches SQL as a bound value.
// One object serves the ticket share threads; the download steps themselves are not reentrant.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "PubSleFtp.h"

class CLogOper;
class PubSleDb;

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

    // (the update run comes here)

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

    // (the install comes here)

    // Records one installed file: its registry row is replaced in one transaction (a failure keeps the
    // old row). 0, or 0x80000000.
    int UpdateParamVersion(VUR_ParaVerDiff53* pstPara53);
    // Writes "/data/Afc/SoftUpdate/currentversion/DeviceVersion.<city>.<device>.csv" from the registry,
    // newest installation first. 0; -1 on a database error; -2 when the file cannot be written.
    int CreateParamVersionFile();
    // Uploads the device version file over the main connection and removes it. 0 when there is no file;
    // the upload's result when it fails (the file stays for the next time); else the status of the
    // removal.
    int SendParamVersionToServer();

  private:
    CLogOper& Log();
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
};

// Clears the entry and fills type, version date and number (split at the first full stop), file name
// and the flag '0', each cut to its field. false (logged on pLog) when the version has no full stop.
bool SaveServerVersionIntoDiff53(VUR_ParaVerDiff53* pstverdiff53, const char* cafiletype,
                                 const char* caFileVersion, const char* cafilename, CLogOper* pLog = nullptr);
