// TCP socket operations of the device links: open and connect, timed write, close.
//
//   CPubNetApi net;
//   int fd = -1;
//   if (net.PubNetOpenSocket("127.0.0.1", 9666, &fd) == 0) {
//       net.PubNetWriteData(fd, frame, len, 3000);   // 0 when all is written within 3 s
//       net.PubNetCloseSocket(fd);
//   }
#pragma once

class CPubNetApi {
public:
    virtual ~CPubNetApi() = default;

    // Opens an IPv4 stream socket bound to an ephemeral local port and connects it. The descriptor
    // goes to *piSocketHandle. 0 on success; -1 for a null address, a port whose low 16 bits are 0 or
    // an address that is not dotted IPv4; errno for a failed socket, bind, connect or option call
    // (the socket is then closed).
    int PubNetOpenSocket(const char* pszRemoteAddr, int iPortNumber, int* piSocketHandle);

    // Writes all bytes: 0 when written; -1 for bad arguments or when the time-out (ms, measured on
    // the monotonic clock) passes first; -100 when the socket refuses the bytes.
    int PubNetWriteData(int iSocketHandle, const char* pszTxBuf, int iTxLen, int iTimeOut);

    // Closes the descriptor when it is above 0.
    void PubNetCloseSocket(int iSockHandle);
};
