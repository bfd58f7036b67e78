/*
 * Builds SQL fragments that each refer to a byte range of one growing blob, which is later bound
 * as ?1, and runs the finished statement. Text and Blob append a value and return its substr
 * expression. Run binds the blob and executes the statement, or runs plain SQL when no value was
 * added.
 */
#include "SqlBoundValues.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include <sqlite3.h>

#include "PubSleDb.h"

std::string CSqlBoundValues::Range(size_t nOffset, size_t nLength) const {
    char szRange[64];
    // SQLite's substr counts from 1, so byte offset 1, just past the lead byte, becomes substr(?1,
    // 2, n).
    snprintf(szRange, sizeof(szRange), "substr(?1, %zu, %zu)", nOffset + 1, nLength);
    return szRange;
}

std::string CSqlBoundValues::Text(const char* pszText, size_t nMax) {
    size_t nLength = pszText ? strnlen(pszText, nMax) : 0;
    size_t nOffset = m_Data.size();
    if (nLength > 0) m_Data.append(pszText, nLength);
    ++m_iValues;
    return "CAST(" + Range(nOffset, nLength) + " AS TEXT)";
}

std::string CSqlBoundValues::Text(const std::string& strText) { return Text(strText.c_str(), strText.size()); }

std::string CSqlBoundValues::Blob(const void* pData, size_t nLength) {
    size_t nOffset = m_Data.size();
    if (pData == nullptr) nLength = 0;
    if (nLength > 0) m_Data.append(static_cast<const char*>(pData), nLength);
    ++m_iValues;
    return Range(nOffset, nLength);
}

int CSqlBoundValues::Run(PubSleDb* pDb, const char* pszSql, char* pszErrMsg, size_t nErrMsgSize) const {
    if (pDb == nullptr || pszSql == nullptr) return SQLITE_MISUSE;
    if (m_iValues == 0) return pDb->Execute(pszSql, pszErrMsg, nErrMsgSize);
    // InsertUd takes the blob length as an int.
    if (m_Data.size() > static_cast<size_t>(INT_MAX)) return SQLITE_TOOBIG;
    // The blob pointer is never null, so an empty blob binds as an empty blob, not as NULL.
    return pDb->InsertUd(pszSql, m_Data.data(), static_cast<int>(m_Data.size()), pszErrMsg, nErrMsgSize);
}
