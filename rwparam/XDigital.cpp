/*
 * Converts between binary values, packed BCD bytes and decimal digit strings, one digit or digit
 * pair at a time.
 */
#include "XDigital.h"

unsigned char BCD_to_Decimal(unsigned char in_put) {
    // A nibble above 9 is not checked: 0x1A gives 1 * 10 + 10 = 20.
    return static_cast<unsigned char>((in_put >> 4) * 10 + (in_put & 0x0F));
}

void Decimal_to_BCD(unsigned long in_put, unsigned char length, unsigned char* out_put) {
    if (out_put == nullptr) return;
    if (length > 4) length = 4;
    // Fills from the last byte backwards, two digits each. For example, 123456 with length 2 gives
    // 0x34 0x56, and the leading 12 falls away.
    for (int i = length - 1; i >= 0; --i) {
        const unsigned pair = static_cast<unsigned>(in_put % 100);
        out_put[i] = static_cast<unsigned char>(((pair / 10) << 4) | (pair % 10));
        in_put /= 100;
    }
}

unsigned Str2Int(const char* buffer, int len) {
    unsigned value = 0;
    for (int i = 0; buffer != nullptr && i < len; ++i)
        if (buffer[i] >= '0' && buffer[i] <= '9')
            value = value * 10u + static_cast<unsigned>(buffer[i] - '0');
    return value;
}

unsigned Str2BCD(const char* buffer, int Len) {
    unsigned value = 0;
    for (int i = 0; buffer != nullptr && i < Len; ++i)
        if (buffer[i] >= '0' && buffer[i] <= '9')
            value = (value << 4) | static_cast<unsigned>(buffer[i] - '0');
    return value;
}
