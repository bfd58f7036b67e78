// Feeds arbitrary texts to the hexadecimal and BCD parsers with output buffers of exactly the size
// each one may write, and checks that the two hexadecimal readers agree on well-formed texts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PubSleByteTrans.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The parsers take terminated texts: cut at the first zero byte, then terminate.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    const size_t n = text.size();

    std::vector<unsigned char> reversed(n / 2 + 1);
    std::string work = text;
    HexStringToHex(reinterpret_cast<unsigned char*>(&work[0]), reversed.data());

    // The length given may be larger than the text; the text alone may be read.
    std::vector<char> inOrder(n / 2 + 8);
    char* exact = static_cast<char*>(malloc(n + 1));
    memcpy(exact, text.c_str(), n + 1);
    int iRet = PubConvHexStrToHex(exact, static_cast<int>((n + 1) & ~size_t(1)) + 4, inOrder.data());
    free(exact);
    if (iRet != 0) abort();

    bool bAllHex = n % 2 == 0 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (bAllHex) {
        for (size_t i = 0; i < n / 2; ++i)
            if (static_cast<unsigned char>(inOrder[i]) != reversed[n / 2 - 1 - i]) abort();
    }

    std::vector<unsigned char> bcd(16);
    StringToBcd(reinterpret_cast<unsigned char*>(&work[0]), bcd.data());
    std::vector<char> bcd2(n / 2 + 1);
    StringToBCD(text.c_str(), bcd2.data());

    unsigned int uiValue = 0;
    HexStringToMotolUintValue(&work[0], &uiValue);
    char acValue[4];
    HexStringToMotolIntBuffer(&work[0], acValue);

    if (size > 0) {
        // A text size from the input, from far too small to enough for a few rows.
        std::vector<char> dump(static_cast<size_t>(data[0]) * 4 % 300 + 1);
        BytesToHexStringForLog(const_cast<uint8_t*>(data), dump.data(), static_cast<int>(size),
                               static_cast<int>(dump.size()));
    }
    return 0;
}
