// Fuzz target of the board's reply check: the first byte picks the expected reply length and the
// request's function code, the rest is the reply as it came. The check must never read beyond what
// came, and its result must agree with a plain reading of length, function code and CRC.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DOModbusFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned char aucFunctions[] = {DO_MODBUS_FC_READ_INPUTS, DO_MODBUS_FC_WRITE_REGISTER,
                                          DO_MODBUS_FC_WRITE_COILS, 0x8F};
    const int iRxLen = data[0] % 70;  // 0 to 69: inside and outside the allowed 4 to 64
    const unsigned char ucFunction = aucFunctions[(data[0] / 70) % 4];
    // The reply in a buffer of its own size, so that a read past it is seen.
    std::vector<unsigned char> rx(data + 1, data + size);
    const int iGot = static_cast<int>(rx.size());
    const int iRet = DoModbusCheckReply(ucFunction, rx.empty() ? nullptr : rx.data(), iGot, iRxLen);

    int iExpect;
    if (rx.empty() || iRxLen < 4 || iRxLen > DO_MODBUS_REPLY_MAX || iGot < iRxLen) {
        iExpect = DO_MODBUS_NO_REPLY;
    } else if (rx[1] != ucFunction) {
        iExpect = DO_MODBUS_BAD_FUNC;
    } else {
        const uint16_t uiCrc = DoModbusCrc(rx.data(), iRxLen - 2);
        iExpect = (rx[iRxLen - 2] == (uiCrc & 0xFF) && rx[iRxLen - 1] == (uiCrc >> 8)) ? DO_MODBUS_OK
                                                                                       : DO_MODBUS_BAD_CRC;
    }
    if (iRet != iExpect) abort();

    // A reply given its CRC again is accepted unless its function code is wrong.
    if (iRet == DO_MODBUS_BAD_CRC) {
        DoModbusPutCrc(rx.data(), iRxLen);
        if (DoModbusCheckReply(ucFunction, rx.data(), iGot, iRxLen) != DO_MODBUS_OK) abort();
    }
    return 0;
}
