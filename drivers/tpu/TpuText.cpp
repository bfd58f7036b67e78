#include "TpuText.h"

#include <cstring>

size_t TpuCopyText(char* pDest, size_t nSize, const char* pSrc, size_t nSrcLen) {
    if (pDest == nullptr || nSize == 0) return 0;
    size_t nLen = 0;
    if (pSrc != nullptr) {
        const void* pZero = memchr(pSrc, 0, nSrcLen);
        nLen = pZero != nullptr ? static_cast<size_t>(static_cast<const char*>(pZero) - pSrc) : nSrcLen;
    }
    if (nLen > nSize - 1) {
        // Cut at a character boundary: back off while the first byte left out continues a character.
        nLen = nSize - 1;
        while (nLen > 0 && (static_cast<unsigned char>(pSrc[nLen]) & 0xC0) == 0x80) --nLen;
    }
    if (nLen > 0) memcpy(pDest, pSrc, nLen);
    pDest[nLen] = '\0';
    return nLen;
}

size_t TpuCopyText(char* pDest, size_t nSize, const char* pSrc) {
    return TpuCopyText(pDest, nSize, pSrc, pSrc != nullptr ? strlen(pSrc) : 0);
}
