// The record-line reader of the transfer-station file over arbitrary bytes: every line is read into a
// buffer of exactly the record's size (9 bytes), as the table loader does; no read or write past it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CloudAGService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<char> vecBytes(data, data + size);
    FILE* fp = fmemopen(vecBytes.data(), vecBytes.size(), "r");
    if (fp == nullptr) return 0;
    static CCloudAGService svc(nullptr, nullptr);
    char* pszBuf = new char[9];
    char szType[] = "0204";
    for (size_t i = 0; i <= size; ++i) {
        memset(pszBuf, 0, 9);
        if (!svc.ReadBytesByLine(fp, pszBuf, szType)) break;
        if (strlen(pszBuf) > 8) __builtin_trap();
    }
    delete[] pszBuf;
    fclose(fp);
    return 0;
}
