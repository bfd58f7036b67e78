// Bounded copies of UTF-8 text into fixed buffers.
//
//   char szText[64];
//   TpuCopyText(szText, sizeof szText, "35-0-余额不足");   // always terminated, never past 64 bytes
//
// When the text does not fit, it is cut before the first character that would not fit whole, so a
// multi-byte character is never split and the result stays valid UTF-8.
#pragma once

#include <cstddef>

// Copies at most nSrcLen bytes of pSrc (stopping early at a zero byte) into pDest, which holds nSize
// bytes, and terminates it. Returns the number of bytes copied (without the terminator). Nothing is
// written when pDest is null or nSize is 0; a null pSrc gives the empty text.
size_t TpuCopyText(char* pDest, size_t nSize, const char* pSrc, size_t nSrcLen);
// The same for a zero-terminated pSrc.
size_t TpuCopyText(char* pDest, size_t nSize, const char* pSrc);
