// Upload of the batch files: every batch of "/data/Afc/Data/tran_data/send/" goes by FTP to the
// remote folder "/transaction/" (the client stores it under a temporary name and renames it once the
// sizes agree), then moves to "/data/Afc/Data/tran_data/sended/" without replacing anything there.
// A file whose upload or move fails stays in send/ for the next cycle; uploading it again gives the
// server the same bytes under the same name.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Platform.h"
#include "ProcessGlobals.h"
#include "PubSleFtp.h"
#include "SpecParamAnalysis.h"
#include "TicketProcess.h"

namespace {

const char kSendedDir[] = "/data/Afc/Data/tran_data/sended";
const char kRemoteDir[] = "/transaction/";
const char kMaskedPassword[] = "***";

void SpecText(unsigned int uiId, char* szValue, size_t nSize) {
    szValue[0] = '\0';
    g_SpecParam.GetSpecParamValue(uiId, szValue, nSize);
}

}  // namespace

int CTicketProcess::FtpDirFiles(char* pDirName, char* pFileString) {
    if (pDirName == nullptr || pFileString == nullptr) return -1;
    const std::string strDir = platform::DataPath(pDirName);
    // The names are taken first: uploaded files leave the folder while the pass goes on. A listing that
    // ends on an error gives the ones it read; the others wait in the folder for a later pass.
    std::vector<platform::FolderEntry> entries;
    if (platform::ListFolder(strDir, &entries) != 0) {
        const int iErr = errno;
        g_LogOper.LogError(0, 0, "[%s][%d] Open Dir Error(%s), errno %d.", __FILE__, __LINE__, strDir.c_str(),
                           iErr);
        if (entries.empty()) return -1;
    }
    std::vector<std::string> vecNames;
    for (const platform::FolderEntry& stEntry : entries)
        if (strstr(stEntry.name.c_str(), pFileString) != nullptr) vecNames.push_back(stEntry.name);

    int iCount = 0;
    for (const std::string& strName : vecNames) {
        std::string strFile = std::string(pDirName) + "/" + strName;
        struct stat st;
        if (lstat(platform::DataPath(strFile).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            g_LogOper.LogWarn(0, 0, "[%s][%d] [%s] is not a regular file, not uploaded.", __FILE__, __LINE__,
                              strFile.c_str());
            continue;
        }
        const int iRet = FtpUdFile(&strFile[0]);
        if (iRet != 0) {
            g_LogOper.LogError(0, 0, "[%s][%d] Ftp UD File [%s] Error, iRet = %d.", __FILE__, __LINE__,
                               strFile.c_str(), iRet);
            break;
        }
        ++iCount;
    }
    return iCount;
}

int CTicketProcess::FtpUdFile(char* caFileName) {
    if (caFileName == nullptr || *caFileName == '\0') return -1;
    ST_FtpParam stParam;
    memset(&stParam, 0, sizeof stParam);
    SpecText(FTP_IP, stParam.szFtpIp, sizeof stParam.szFtpIp);
    SpecText(FTP_USER, stParam.szFtpUser, sizeof stParam.szFtpUser);
    SpecText(FTP_PWD, stParam.szFtpPwd, sizeof stParam.szFtpPwd);
    snprintf(stParam.szFtpPort, sizeof stParam.szFtpPort, "%d", platform::Port("AFC_FTP_PORT", 21));
    snprintf(stParam.szRemotePath, sizeof stParam.szRemotePath, "%s", kRemoteDir);
    g_LogOper.LogDebug(0, 0, "[%s][%d] Ftp UD File [%s], FTP_IP[%s],FTP_USER[%s],FTP_PWD[%s] .", __FILE__,
                       __LINE__, caFileName, stParam.szFtpIp, stParam.szFtpUser, kMaskedPassword);

    int iRet = 0;
    {
        CPubSleFtp ftp(&g_LogOper);
        // A stop of the worker ends an upload waiting for a server that stalls: the batch stays in
        // send/ for a later cycle.
        ftp.SetCancelCheck([this] { return m_bDealStop.load(); });
        iRet = ftp.SleInitFtpParam(stParam);
        if (iRet == 0) {
            iRet = ftp.SleFtpFile(caFileName, false);
            if (iRet != 0)
                g_LogOper.LogError(0, 0, "[%s][%d] Upload file Error: iftpRet = %d, fileName=[%s]", __FILE__,
                                   __LINE__, iRet, caFileName);
        }
        ftp.FtpBye();
    }
    memset(stParam.szFtpPwd, 0, sizeof stParam.szFtpPwd);
    if (iRet != 0) return iRet;

    if (m_pfnAfterUpload != nullptr) m_pfnAfterUpload(caFileName);

    // Uploaded: into the sent folder, never over a file there. A clash is logged and the file stays
    // in send/ (the upload itself succeeded, so the pass goes on with the next file).
    const std::string strFrom = platform::DataPath(caFileName);
    const char* pszBase = strrchr(caFileName, '/');
    pszBase = pszBase ? pszBase + 1 : caFileName;
    const std::string strSended = platform::DataPath(kSendedDir);
    const std::string strTo = strSended + "/" + pszBase;
    if (platform::MakeDirs(strSended) != 0 || platform::RenameNoReplace(strFrom, strTo) != 0) {
        const int iErr = errno;
        g_LogOper.LogError(0, 0, "[%s][%d] Move [%s] to [%s] Error: [%s], the file stays in send.", __FILE__,
                           __LINE__, strFrom.c_str(), strTo.c_str(), strerror(iErr));
    }
    return 0;
}
