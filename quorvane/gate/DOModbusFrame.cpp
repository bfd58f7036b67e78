/*
 * Builds the door board's Modbus RTU requests in buffers the caller gives, and checks the replies.
 * Each builder first checks for a null buffer and for room, then writes the 6-byte head with
 * PutHead, then any data bytes, and calls DoModbusPutCrc last, because the CRC covers every byte
 * written before it. DoModbusCheckReply works the other way round: it recomputes the CRC with
 * DoModbusCrc and compares it with the two trailing bytes.
 */
#include "DOModbusFrame.h"

// A zero or negative iLen skips the loop, so the result is the start value 0xFFFF.
uint16_t DoModbusCrc(const unsigned char* pData, int iLen) {
    uint16_t uiCrc = 0xFFFF;
    if (pData == nullptr) return uiCrc;
    for (int i = 0; i < iLen; ++i) {
        uiCrc ^= pData[i];
        // This is the reflected form: shift right, and XOR 0xA001 whenever the bit shifted out was
        // 1.
        for (int iBit = 0; iBit < 8; ++iBit) uiCrc = (uiCrc & 1) ? static_cast<uint16_t>((uiCrc >> 1) ^ 0xA001)
                                                                  : static_cast<uint16_t>(uiCrc >> 1);
    }
    return uiCrc;
}

bool DoModbusPutCrc(unsigned char* pFrame, int iLen) {
    // A length below 3 leaves no data byte in front of the two CRC bytes.
    if (pFrame == nullptr || iLen < 3) return false;
    const uint16_t uiCrc = DoModbusCrc(pFrame, iLen - 2);
    // Low byte first. For example, the init request's CRC 0xDB49 is stored as 49 DB.
    pFrame[iLen - 2] = static_cast<unsigned char>(uiCrc & 0xFF);
    pFrame[iLen - 1] = static_cast<unsigned char>(uiCrc >> 8);
    return true;
}

namespace {

// Address, function, then two big-endian 16-bit fields: the 6-byte head of every request.
void PutHead(unsigned char* p, unsigned char ucAddress, unsigned char ucFunction, unsigned int uiFirst,
             unsigned int uiSecond) {
    p[0] = ucAddress;
    p[1] = ucFunction;
    p[2] = static_cast<unsigned char>(uiFirst >> 8);
    p[3] = static_cast<unsigned char>(uiFirst & 0xFF);
    p[4] = static_cast<unsigned char>(uiSecond >> 8);
    p[5] = static_cast<unsigned char>(uiSecond & 0xFF);
}

}  // namespace

int DoModbusInitRequest(unsigned char* pOut, int iSize) {
    if (pOut == nullptr || iSize < DO_MODBUS_INIT_REQUEST_LEN) return 0;
    PutHead(pOut, DO_MODBUS_BROADCAST, DO_MODBUS_FC_WRITE_REGISTER, 0x0000, 0x0001);
    // The result is not checked because a length of 8 always passes the iLen < 3 test.
    DoModbusPutCrc(pOut, DO_MODBUS_INIT_REQUEST_LEN);
    return DO_MODBUS_INIT_REQUEST_LEN;
}

int DoModbusInputReadRequest(unsigned char* pOut, int iSize) {
    if (pOut == nullptr || iSize < DO_MODBUS_INPUT_REQUEST_LEN) return 0;
    PutHead(pOut, DO_MODBUS_SLAVE, DO_MODBUS_FC_READ_INPUTS, 0x0000, DO_MODBUS_COILS);
    DoModbusPutCrc(pOut, DO_MODBUS_INPUT_REQUEST_LEN);
    return DO_MODBUS_INPUT_REQUEST_LEN;
}

int DoModbusCoilWriteRequest(const int* piCoils, unsigned char* pOut, int iSize) {
    if (piCoils == nullptr || pOut == nullptr || iSize < DO_MODBUS_COIL_REQUEST_LEN) return 0;
    PutHead(pOut, DO_MODBUS_SLAVE, DO_MODBUS_FC_WRITE_COILS, 0x0000, DO_MODBUS_COILS);
    pOut[6] = 2;  // byte count
    unsigned char abBits[2] = {0, 0};
    // Reads exactly DO_MODBUS_COILS entries. Coil i sets bit i%8 of byte i/8, so coil 10 becomes
    // bit 2 of the second byte (0x04).
    for (int i = 0; i < DO_MODBUS_COILS; ++i)
        if (piCoils[i] != 0) abBits[i / 8] = static_cast<unsigned char>(abBits[i / 8] | (1u << (i % 8)));
    pOut[7] = abBits[0];
    pOut[8] = abBits[1];
    DoModbusPutCrc(pOut, DO_MODBUS_COIL_REQUEST_LEN);
    return DO_MODBUS_COIL_REQUEST_LEN;
}

int DoModbusCheckReply(unsigned char ucFunction, const unsigned char* pRx, int iGot, int iRxLen) {
    // Checking length before content ensures that with iRxLen at least 4 and iGot at least iRxLen,
    // every index read below (1, iRxLen-2, iRxLen-1) lies inside the received bytes.
    if (pRx == nullptr || iRxLen < 4 || iRxLen > DO_MODBUS_REPLY_MAX || iGot < iRxLen) return DO_MODBUS_NO_REPLY;
    if (pRx[1] != ucFunction) return DO_MODBUS_BAD_FUNC;
    const uint16_t uiCrc = DoModbusCrc(pRx, iRxLen - 2);
    // The received CRC is rebuilt with the low byte first, matching DoModbusPutCrc.
    const uint16_t uiGot = static_cast<uint16_t>(pRx[iRxLen - 2] | (pRx[iRxLen - 1] << 8));
    return uiCrc == uiGot ? DO_MODBUS_OK : DO_MODBUS_BAD_CRC;
}
