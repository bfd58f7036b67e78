// The 48-byte SNTP packet of the time-server query: a pure encoder and checker, no socket.
//
//   offset size field                         request we send        answer we accept
//        0    1 leap (2 bits) version (3) mode (3)  0x1B: 0, 3, 3 (client)  mode 4 (server), version 3 or 4
//        1    1 stratum                       0                      1..15
//        2    1 poll                          4                      -
//        3    1 precision                     0xFA (-6)              -
//        4    4 root delay (16.16)            0x00010000             -
//        8    4 root dispersion (16.16)       0x00010000             -
//       12    4 reference identifier          0                      -
//       16    8 reference timestamp           0                      -
//       24    8 originate timestamp           0                      our transmit timestamp, exactly
//       32    8 receive timestamp             0                      -
//       40    8 transmit timestamp            local time             non-zero seconds
//
// All fields big-endian; a timestamp is seconds since 1900 (modulo 2^32) and a 32-bit fraction.
//
//   uint8_t aucReq[SNTP_PACKET_LEN];
//   CSntpCodec::BuildRequest(platform::WallNow(), aucReq);
//   ... send, receive iLen bytes into aucAns ...
//   uint32_t uiServer = 0;
//   if (CSntpCodec::CheckAnswer(aucAns, iLen, aucReq, &uiServer) == SNTP_ANSWER_OK) ... seconds since 1970
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

const size_t SNTP_PACKET_LEN = 48;
const uint32_t SNTP_UNIX_OFFSET = 2208988800u;  // seconds from 1900 to 1970

enum EM_SNTP_ANSWER {
    SNTP_ANSWER_OK = 0,
    SNTP_ANSWER_SHORT = 1,      // fewer than 48 bytes
    SNTP_ANSWER_MODE = 2,       // not a server answer
    SNTP_ANSWER_VERSION = 3,    // version other than 3 or 4
    SNTP_ANSWER_STRATUM = 4,    // stratum 0 (kiss-o'-death) or above 15 (unsynchronised)
    SNTP_ANSWER_NO_TIME = 5,    // transmit seconds 0
    SNTP_ANSWER_ORIGINATE = 6,  // not the answer to our request
};

class CSntpCodec {
public:
    // Writes the 48-byte client request stamped with the given local time.
    static void BuildRequest(const timespec& stNow, uint8_t* pucRequest);
    // The request's transmit fraction for a number of microseconds:
    // us x 4294 + ((us x 1981) >> 11), modulo 2^32.
    static uint32_t FractionOfMicros(uint32_t uiMicros);
    // Checks an answer against the request it must answer; on SNTP_ANSWER_OK gives the server's
    // transmit seconds since 1970 (modulo 2^32).
    static int CheckAnswer(const uint8_t* pucAnswer, size_t iLen, const uint8_t* pucRequest,
                           uint32_t* puiServerSeconds);
    static const char* AnswerText(int iCheck);

    static uint32_t GetU32(const uint8_t* p);
    static void PutU32(uint8_t* p, uint32_t v);
};
