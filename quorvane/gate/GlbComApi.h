// The serial door link.
//
//   CGlbComApi com;
//   char szPath[] = "/dev/ttyS1";
//   if (com.OpenPort(szPath, true) < 0) { ... }             // read-write, blocking descriptor
//   com.SetPort(9600, 8, 'N', 1);                           // raw; reads return at once
//   com.WritePort(abFrame, iLen, 100);                      // the whole frame (a time of 0 or less: -1)
//   int n = com.ReadPort(abReply, 1000, 50);                // up to 1000 bytes within 50 ms
//
// Read time limits run on the platform's monotonic clock, never on the wall clock, which this process
// sets. WritePort and ReadPort of one link are serialised by the port mutex.
#pragma once

#include <termios.h>

#include "ProtocolApi.h"

// The raw line attributes SetPort applies (every other flag zero).
void MakeRawTermios(int iSpeed, int iBits, char cEvent, int iStop, struct termios* pstTio);

class CGlbComApi : public CProtocolApi {
public:
    CGlbComApi();
    ~CGlbComApi() override;

    // Discards buffered bytes; 1, or -1 for another type or when no port is open. The names are the
    // other way round: ClearWriteBuf drops input received and not read, ClearReadBuf output written
    // and not yet sent, ClearAllBuf both.
    int ClearPort(ClearType iType) override;
    // Opens the device read-write (as a blocking descriptor) and returns it, or -1. bType is not used.
    // A port already open is closed first.
    int OpenPort(char* cDev, bool bType) override;
    // Raw line attributes: 7 or 8 data bits (otherwise 5), parity 'N', 'O' or 'E' (otherwise none),
    // 2400, 4800, 9600, 19200, 38400 or 115200 baud (otherwise 38400), 2 stop bits for 2 (otherwise 1),
    // VMIN and VTIME 0. Pending input is dropped. 0, or -1.
    int SetPort(int iSpeed, int iBits, char cEvent, int iStop) override;
    // Drops unread input, then writes all iCount bytes, pausing 1 ms after a partial write. The count
    // written (short when a write fails); -1 with no port, iCount below 1 or iTimeout below 1 (nothing
    // written). iTimeout sets no time limit.
    int WritePort(unsigned char* TxBuf, int iCount, int iTimeout) override;
    // Reads for at most iTimeout ms. iCount above 0: until iCount bytes have come. iCount 0: every chunk
    // that comes, pausing 1 ms after each read, until the time is up or 1024 bytes are in RxBuf (which
    // must hold 1024). The count read, 0 for nothing; -1 with no port, a null buffer or iCount below 0.
    int ReadPort(unsigned char* RxBuf, int iCount, int iTimeout) override;
    // Closes the port; 0.
    int ClosePort() override;
    // Nothing to do on a serial link; 0.
    int GetPacketHeader(unsigned char* OunBuf) override;
    int SetPacketHeader(unsigned char* InBuf) override;

    // The most a read with iCount 0 collects.
    static const int READ_ALL_LIMIT = 1024;

private:
    void CloseDescriptor();
};
