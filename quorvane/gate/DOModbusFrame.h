// The Modbus RTU frames of the digital-output door board: the three requests the driver sends and the
// check of a reply. Pure functions over bytes; the driver (DOControlDoor.h) owns the serial link.
//
//   unsigned char ab[DO_MODBUS_REQUEST_MAX];
//   int n = DoModbusCoilWriteRequest(aiCoils, ab, sizeof ab);     // 11 bytes, CRC included
//   ... write ab, read DO_MODBUS_COIL_REPLY_LEN bytes into abRx, iGot of them came ...
//   int iRet = DoModbusCheckReply(ab[1], abRx, iGot, DO_MODBUS_COIL_REPLY_LEN);   // 0, -1, -2, -3
//
// Every frame ends with the CRC-16/MODBUS of the bytes before it (start 0xFFFF, reflected polynomial
// 0xA001, no final XOR), low byte first. The board is slave 1; the initialisation goes to address 0
// (broadcast) and the board is expected to echo it.
//
// Board initialisation: write single register 0 := 1, broadcast (reply: the same 8 bytes)
//   +----+----+-------+-------+--------+
//   | 00 | 06 | 00 00 | 00 01 | crc lo hi |     00 06 00 00 00 01 49 DB
//   +----+----+-------+-------+--------+
//   addr func  register value
//
// Input read: read discrete inputs 0..15 of slave 1
//   request  | 01 | 02 | 00 00 | 00 10 | crc lo hi |       01 02 00 00 00 10 79 C6
//                        first   quantity 16
//   reply    | 01 | 02 | 02 | in 0-7 | in 8-15 | crc lo hi |     7 bytes
//                        byte count
//
// Coil write: write multiple coils 0..15 of slave 1, the whole output image
//   request  | 01 | 0F | 00 00 | 00 10 | 02 | b0 | b1 | crc lo hi |     11 bytes
//                        first   quantity   count  b0 bit i = coil i, b1 bit k = coil 8+k
//   reply    | 01 | 0F | 00 00 | 00 10 | crc lo hi |                    8 bytes
//   all off: 01 0F 00 00 00 10 02 00 00 E2 20      coil 0 on: ... 02 01 00 E3 B0
//
// A reply is checked by its length, its function code and its CRC only: the slave address and the bytes
// between function code and CRC play no part (a reply from slave 5 with a good CRC is accepted). A
// Modbus exception reply (addr, func | 0x80, code, CRC: 5 bytes) is shorter than any expected reply.
#pragma once

#include <cstdint>

const int DO_MODBUS_COILS = 16;        // coils in the output image
const int DO_MODBUS_REPLY_MAX = 64;    // the most a reply may be expected to hold
const int DO_MODBUS_REQUEST_MAX = 16;  // room for any request of the driver

const unsigned char DO_MODBUS_SLAVE = 0x01;
const unsigned char DO_MODBUS_BROADCAST = 0x00;
const unsigned char DO_MODBUS_FC_READ_INPUTS = 0x02;
const unsigned char DO_MODBUS_FC_WRITE_REGISTER = 0x06;
const unsigned char DO_MODBUS_FC_WRITE_COILS = 0x0F;

const int DO_MODBUS_INIT_REQUEST_LEN = 8;
const int DO_MODBUS_INIT_REPLY_LEN = 8;
const int DO_MODBUS_INPUT_REQUEST_LEN = 8;
const int DO_MODBUS_INPUT_REPLY_LEN = 7;
const int DO_MODBUS_COIL_REQUEST_LEN = 11;
const int DO_MODBUS_COIL_REPLY_LEN = 8;

// Results of an exchange (and of DoModbusCheckReply).
const int DO_MODBUS_OK = 0;
const int DO_MODBUS_NO_REPLY = -1;   // nothing, or fewer bytes than expected (exception replies too)
const int DO_MODBUS_BAD_FUNC = -2;   // the reply's function code is not the request's
const int DO_MODBUS_BAD_CRC = -3;

// CRC-16/MODBUS of iLen bytes (0xFFFF for none).
uint16_t DoModbusCrc(const unsigned char* pData, int iLen);
// Stores the CRC of the first iLen-2 bytes in the last two, low byte first; false (nothing written)
// for a null frame or iLen below 3.
bool DoModbusPutCrc(unsigned char* pFrame, int iLen);

// The requests, CRC included: their length, or 0 (nothing written) when iSize cannot hold them.
int DoModbusInitRequest(unsigned char* pOut, int iSize);
int DoModbusInputReadRequest(unsigned char* pOut, int iSize);
// piCoils holds DO_MODBUS_COILS entries; a non-zero entry is a coil on.
int DoModbusCoilWriteRequest(const int* piCoils, unsigned char* pOut, int iSize);

// Checks iGot received bytes against a reply of iRxLen bytes expected for a request of function
// ucFunction: DO_MODBUS_NO_REPLY when fewer than iRxLen came (or iRxLen lies outside 4 to
// DO_MODBUS_REPLY_MAX), DO_MODBUS_BAD_FUNC when byte 1 differs from ucFunction, DO_MODBUS_BAD_CRC when
// the last two of the iRxLen bytes are not the CRC of those before, else DO_MODBUS_OK. Bytes beyond
// iRxLen are not looked at.
int DoModbusCheckReply(unsigned char ucFunction, const unsigned char* pRx, int iGot, int iRxLen);
