// A passive-mode FTP client over IPv4: login, change of directory, one-file download and upload.
//
//   ST_FtpParam stParam{};
//   snprintf(stParam.szFtpIp, sizeof stParam.szFtpIp, "%s", "10.1.2.3");
//   snprintf(stParam.szFtpPort, sizeof stParam.szFtpPort, "%s", "21");
//   ... szFtpUser, szFtpPwd, szLocalPath (downloads land here), szRemotePath (CWD after login)
//   CPubSleFtp ftp(&g_LogOper);
//   if (ftp.SleInitFtpParam(stParam) == 0) {
//       ftp.SleFtpFile("/data/Afc/Data/tran_data/send/TRX.x", false);  // upload by local path
//       ftp.SleFtpFile("PRM.0001.x", true);                          // download by remote name
//   }
//   ftp.FtpBye();
//
// One client belongs to one thread. The control connection is given 10 s; replies are read whole
// (multi-line replies included) within 30 s; the greeting is awaited up to 60 s; the data connection
// gives up after the data time-out (30 s by default) without progress. Every time-out is measured on
// platform::MonotonicMs(). Each wait ends early once the process stops (SetStopCheck).
// An upload goes to "<name>.tmpNNN" and is renamed to its name once the server's size matches;
// a failed download leaves no local file behind.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>

#include "LogOper.h"

#define FTP_TEXT_LEN 1024

typedef struct _ST_FTP_PARAM {
    char szFtpIp[FTP_TEXT_LEN];       // server address, dotted IPv4
    char szFtpPort[FTP_TEXT_LEN];     // control port, decimal text
    char szFtpUser[FTP_TEXT_LEN];     // user name
    char szFtpPwd[FTP_TEXT_LEN];      // password
    char szLocalPath[FTP_TEXT_LEN];   // local directory downloads are written to
    char szRemotePath[FTP_TEXT_LEN];  // remote directory entered after login
} ST_FtpParam;

// Results of SleInitFtpParam.
enum EM_FTP_INIT_RESULT {
    FTP_INIT_OK = 0,
    FTP_ERR_SOCKET = 0xFF01,       // the control socket could not be created
    FTP_ERR_CONNECT = 0xFF02,      // the connection to the server failed or did not come within 10 s
                                   // (also a bad address or port, or the stop)
    FTP_ERR_GREETING = 0xFF03,     // no "220" greeting within 60 s, another code, or a read error
    FTP_ERR_SEND_USER = 0xF101,    // USER could not be sent (also a user name that does not fit)
    FTP_ERR_REPLY_USER = 0xF102,   // the reply to USER was not "331"
    FTP_ERR_SEND_PASS = 0xF103,    // PASS could not be sent (also a password that does not fit)
    FTP_ERR_REPLY_PASS = 0xF104,   // the reply to PASS was not "230"
    FTP_ERR_SEND_TYPE = 0xF105,    // TYPE could not be sent
    FTP_ERR_REPLY_TYPE = 0xF106,   // the reply to TYPE was not "200"
    FTP_ERR_SEND_CWD = 0xFF13,     // CWD could not be sent (also a remote path that does not fit)
    FTP_ERR_REPLY_CWD = 0xFF14,    // the reply to CWD was not "250"
};

// Results of ReadFtpData and WriteFtpData.
enum EM_FTP_IO_RESULT {
    FTP_IO_OK = 0,
    FTP_IO_ERROR = -1,          // wait or receive error, connection closed by the server
    FTP_IO_TIMEOUT = -2,        // nothing arrived in time
    FTP_IO_OTHER_CODE = -3,     // a reply with another code (the text is cut to its code)
    FTP_IO_NO_CONNECTION = 0xFFFE,
    FTP_IO_SEND_FAILED = 0xFF06,
};

// What the client has done since it was constructed; logged when the connection ends.
struct ST_FTP_COUNTERS {
    uint32_t uiCommands = 0;       // command lines sent
    uint32_t uiReplies = 0;        // replies read whole
    uint32_t uiReplyTimeOuts = 0;  // replies that did not come in time
    uint32_t uiDataTimeOuts = 0;   // data connections that stalled beyond the data time-out
    uint32_t uiDownloads = 0;      // files downloaded
    uint32_t uiUploads = 0;        // files uploaded
    uint32_t uiFailures = 0;       // transfers that failed
    uint64_t ullBytesIn = 0;       // data bytes received
    uint64_t ullBytesOut = 0;      // data bytes sent
};

class CPubSleFtp {
public:
    static const int FTP_CONNECT_WAIT_MS = 10000;   // the control connection (SYNs go again at 1, 3, 7 s)
    static const int FTP_REPLY_WAIT_MS = 30000;     // one whole reply
    static const int FTP_GREETING_WAIT_MS = 60000;  // the "220" greeting
    static const int FTP_DATA_WAIT_MS = 30000;      // default data-connection time-out
    static const int FTP_BLOCK = 1024;              // data moves in blocks of this size
    static const int FTP_LOGIN_LINE = 100;          // USER and PASS lines are built in this many bytes

    // pLog: where the client logs (the process log); null logs nothing.
    explicit CPubSleFtp(CLogOper* pLog = nullptr);
    // Closes any connection still open (without QUIT).
    virtual ~CPubSleFtp();
    CPubSleFtp(const CPubSleFtp&) = delete;
    CPubSleFtp& operator=(const CPubSleFtp&) = delete;

    // The stop of the process: once pfnStopping answers true, no client connects any more and every
    // wait of every client (a reply, the greeting, the data connection) ends within one poll slice as a
    // failure. Null (the default) never stops.
    static void SetStopCheck(bool (*pfnStopping)());
    // The same for this client alone (its owner's thread is being stopped): once pfnCancel answers true,
    // this client connects no more and its waits end as at the stop of the process. Empty: none.
    void SetCancelCheck(std::function<bool()> fnCancel);

    // Connects, reads the greeting, logs in, sets binary type and enters szRemotePath.
    // 0 or a code of EM_FTP_INIT_RESULT; a failure leaves no connection open.
    int SleInitFtpParam(const ST_FtpParam& stFtpParam);
    // bDownMode true: downloads the remote file pszFileName (a bare name) into szLocalPath.
    // bDownMode false: uploads the local file pszFileName (a path with a '/').
    // 0 when the file was transferred, -1 otherwise.
    int SleFtpFile(const char* pszFileName, bool bDownMode);
    // Sends QUIT (when connected) and closes the control connection. 0.
    int FtpBye();

    // The data connection gives up after this many milliseconds without progress (0: default).
    void SetDataTimeOut(unsigned int uiMs);
    const ST_FTP_COUNTERS& GetCounters() const { return m_stCounters; }
    bool IsConnected() const { return m_iSocket >= 0; }

    // ---- steps (the users call the three operations above) ------------------------------------
    int FtpInit();
    int FtpLogin();
    int EnterRemoteDir();
    // 0, -1; the remote name must be a bare file name.
    int DownLoad(const char* pszFileName);
    // 0, -1, or -3 when the size stored on the server differs from the local one.
    int UpLoad(const char* pszLocalFile);
    // The size the server gives for a name in the current remote directory; -1 when it gives none.
    long long FtpGetSize(const char* pszFileName);
    int FtpRename(const char* pszFrom, const char* pszTo);
    // The data port of a "227" reply: (p1 x 256 + p2) from the last two numbers before its last ')'.
    // -1 when the reply carries no usable port.
    static int GetPort(const char* pszReply);
    // "<name>.tmpNNN" with NNN drawn from the process-wide generator. false when it does not fit.
    bool FtpGetTmpFileName(const char* pszName, char* pszTmpName, size_t iSize);
    // Cuts the text at its first CR or LF.
    static void DeleteAD(char* pszText);
    // Sends one command line (CR LF added here). 0 or FTP_IO_SEND_FAILED (the connection is closed).
    int WriteFtpData(const char* pszCommand);
    // Reads one whole reply into pszReply (iSize bytes); pszExpect null accepts any code.
    int ReadFtpData(const char* pszExpect, char* pszReply, int iSize = FTP_TEXT_LEN);

protected:
    // ReadFtpData with a wait of its own (the greeting shares 60 s between its reads).
    int ReadReply(const char* pszExpect, char* pszReply, int iSize, int iWaitMs);
    void CloseControl();
    // Closes the data connection; bAbort resets it (an aborted transfer) instead of a normal close.
    void CloseData(bool bAbort = false);
    // PASV, the transfer command (RETR or STOR line), the connection to the announced port and
    // the "150" reply, kept in pszKept150 (FTP_TEXT_LEN bytes). 0 or -1.
    int OpenDataConnection(const char* pszCommand, char* pszKept150);
    // Reads the reply that ends a transfer ("226"), taking the "226" that came inside the kept
    // "150" reply as success. 0 or -1.
    int ReadTransferEnd(const char* pszKept150);
    // After a refused or aborted transfer: reads the server's closing reply to stay in step.
    void DrainTransferReply();
    // Waits for the data socket (POLLIN or POLLOUT) until the data time-out passes without it.
    // 1 ready, 0 time-out, -1 error.
    int WaitData(short sEvents);
    void LogCounters();

    ST_FtpParam m_stFtpParam;
    sockaddr_in m_stSockAddr;
    int m_iSocket;
    int m_iSocketSer;
    uint32_t m_randSeed;

private:
    // The process stops or this client is cancelled.
    bool Stopping() const;
    // Waits for the socket (POLLIN or POLLOUT) in poll slices until the deadline on the platform
    // clock passes without it. 1 ready, 0 time-out, -1 error, -2 stopped (Stopping). At the stop the
    // wait ends at once; with bReadyAtStop a socket ready by then still counts as ready (a connection
    // made before the stop), without it the stop wins (a transfer under way ends at the stop).
    int WaitSocket(int iSocket, short sEvents, uint64_t ullDeadlineMs, bool bReadyAtStop) const;
    // Connects the socket without blocking the thread beyond a poll slice: the wait gives up after
    // uiWaitMs on the platform clock, counted from the connect call, and ends once Stopping unless
    // the connection is made by then. The socket's flags are as they were
    // afterwards (the control socket stays blocking). 0, or the error: ETIMEDOUT when the time ran out,
    // ECANCELED at the stop.
    int ConnectWithin(int iSocket, const sockaddr_in& stAddr, unsigned int uiWaitMs);

    CLogOper m_NoLog;
    std::function<bool()> m_fnCancel;
    CLogOper* m_pLog;
    unsigned int m_uiDataTimeOutMs;
    ST_FTP_COUNTERS m_stCounters;
};
