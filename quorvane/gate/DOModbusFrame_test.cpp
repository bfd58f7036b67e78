// The Modbus frames of the digital-output door board: CRC, the three requests byte for byte, and the
// reply check over good, short, foreign and damaged replies.
#include "DOModbusFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Formats upper-case two-digit hex bytes separated by single spaces, with no leading space; n of 0
// gives an empty string.
std::string Hex(const unsigned char* p, int n) {
    std::string s;
    char sz[4];
    for (int i = 0; i < n; ++i) {
        // sz has room for a space, two digits and the terminator.
        snprintf(sz, sizeof sz, i ? " %02X" : "%02X", p[i]);
        s += sz;
    }
    return s;
}

// Takes the vector by value, grows it by two bytes and fills them with the CRC of everything
// before.
std::vector<unsigned char> WithCrc(std::vector<unsigned char> b) {
    b.resize(b.size() + 2);
    DoModbusPutCrc(b.data(), static_cast<int>(b.size()));
    return b;
}

}  // namespace

TEST(DOModbusFrame, CrcOfTheCheckTextAndOfNothing) {
    const char* psz = "123456789";
    // 0x4B37 is the published check value of CRC-16/MODBUS for the text 123456789.
    EXPECT_EQ(DoModbusCrc(reinterpret_cast<const unsigned char*>(psz), 9), 0x4B37);
    EXPECT_EQ(DoModbusCrc(nullptr, 3), 0xFFFF);
    EXPECT_EQ(DoModbusCrc(reinterpret_cast<const unsigned char*>(psz), 0), 0xFFFF);
    unsigned char ab[2] = {0, 0};
    // Length 2 is rejected because it leaves no data byte before the CRC.
    EXPECT_FALSE(DoModbusPutCrc(ab, 2));
    EXPECT_FALSE(DoModbusPutCrc(nullptr, 8));
}

TEST(DOModbusFrame, RequestsByteForByte) {
    unsigned char ab[DO_MODBUS_REQUEST_MAX];
    // Hex uses the returned length, so a builder returning 0 yields an empty string and fails the
    // comparison.
    EXPECT_EQ(Hex(ab, DoModbusInitRequest(ab, sizeof ab)), "00 06 00 00 00 01 49 DB");
    EXPECT_EQ(Hex(ab, DoModbusInputReadRequest(ab, sizeof ab)), "01 02 00 00 00 10 79 C6");

    struct Case {
        std::vector<int> on;  // coils on
        const char* frame;
    } cases[] = {
        {{}, "01 0F 00 00 00 10 02 00 00 E2 20"},
        {{0}, "01 0F 00 00 00 10 02 01 00 E3 B0"},
        {{1}, "01 0F 00 00 00 10 02 02 00 E3 40"},
        {{0, 1}, "01 0F 00 00 00 10 02 03 00 E2 D0"},
    };
    for (const Case& c : cases) {
        // Each case starts from all coils off, so only the listed coils are on.
        int aiCoils[DO_MODBUS_COILS] = {0};
        for (int i : c.on) aiCoils[i] = 1;
        EXPECT_EQ(Hex(ab, DoModbusCoilWriteRequest(aiCoils, ab, sizeof ab)), c.frame);
    }
    // Coils 8 to 15 land in the second data byte, coil 8 in its lowest bit.
    int aiHigh[DO_MODBUS_COILS] = {0};
    aiHigh[8] = 1;
    aiHigh[15] = 1;
    DoModbusCoilWriteRequest(aiHigh, ab, sizeof ab);
    EXPECT_EQ(ab[7], 0x00);
    // 0x81 is bit 0 (coil 8) plus bit 7 (coil 15).
    EXPECT_EQ(ab[8], 0x81);

    // A buffer too small gets nothing.
    unsigned char abSmall[10] = {0};
    // 10 bytes is one short of the 11-byte coil request.
    EXPECT_EQ(DoModbusCoilWriteRequest(aiHigh, abSmall, sizeof abSmall), 0);
    EXPECT_EQ(DoModbusInitRequest(abSmall, 7), 0);
    // Checks that the refused builders wrote nothing, since abSmall was zeroed and both calls
    // returned 0.
    EXPECT_EQ(abSmall[0], 0);
}

TEST(DOModbusFrame, ReplyCheck) {
    const std::vector<unsigned char> input = WithCrc({0x01, 0x02, 0x02, 0xA5, 0x00});
    const std::vector<unsigned char> coil = WithCrc({0x01, 0x0F, 0x00, 0x00, 0x00, 0x10});
    std::vector<unsigned char> badCrc = coil;
    // Flips the low bit of the CRC's high byte, so only the CRC is wrong.
    badCrc.back() ^= 0x01;
    // In the longer-reply case, iRxLen 7 reads the CRC from bytes 5 and 6 (0x77 and the low CRC
    // byte), so it fails. The wrong-function case shows the function check comes before the CRC
    // check.
    struct Case {
        const char* what;
        unsigned char ucFunction;
        std::vector<unsigned char> rx;
        int iGot;  // -1: all of rx
        int iRxLen;
        int iResult;
    } cases[] = {
        {"input reply", 0x02, input, -1, 7, DO_MODBUS_OK},
        {"input reply from slave 5", 0x02, WithCrc({0x05, 0x02, 0x02, 0xA5, 0x00}), -1, 7, DO_MODBUS_OK},
        {"coil reply", 0x0F, coil, -1, 8, DO_MODBUS_OK},
        {"broadcast echo", 0x06, WithCrc({0x00, 0x06, 0x00, 0x00, 0x00, 0x01}), -1, 8, DO_MODBUS_OK},
        {"6 of 7 bytes", 0x02, input, 6, 7, DO_MODBUS_NO_REPLY},
        {"nothing", 0x02, input, 0, 7, DO_MODBUS_NO_REPLY},
        {"exception reply", 0x0F, WithCrc({0x01, 0x8F, 0x02}), -1, 8, DO_MODBUS_NO_REPLY},
        {"function 8F", 0x0F, WithCrc({0x01, 0x8F, 0x00, 0x00, 0x00, 0x10}), -1, 8, DO_MODBUS_BAD_FUNC},
        {"wrong function, bad CRC too", 0x02, badCrc, -1, 8, DO_MODBUS_BAD_FUNC},
        {"bad CRC", 0x0F, badCrc, -1, 8, DO_MODBUS_BAD_CRC},
        {"longer than expected: the rest not looked at", 0x02, WithCrc({0x01, 0x02, 0x02, 0xA5, 0x00, 0x77}), 8, 7,
         DO_MODBUS_BAD_CRC},
        {"expected length below 4", 0x02, input, -1, 3, DO_MODBUS_NO_REPLY},
        {"expected length above 64", 0x02, input, 70, 65, DO_MODBUS_NO_REPLY},
    };
    for (const Case& c : cases) {
        // An iGot of -1 stands for the whole rx.
        const int iGot = c.iGot < 0 ? static_cast<int>(c.rx.size()) : c.iGot;
        std::vector<unsigned char> rx = c.rx;
        // Pads with zeros when iGot exceeds the bytes given (70 against 7 in the last case), so
        // the pointer really covers iGot bytes.
        rx.resize(std::max<size_t>(rx.size(), static_cast<size_t>(iGot)));
        EXPECT_EQ(DoModbusCheckReply(c.ucFunction, rx.data(), iGot, c.iRxLen), c.iResult) << c.what;
    }
    // A null pointer gives no reply even when iGot claims 7 bytes.
    EXPECT_EQ(DoModbusCheckReply(0x02, nullptr, 7, 7), DO_MODBUS_NO_REPLY);
}
