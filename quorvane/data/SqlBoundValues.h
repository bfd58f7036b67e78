// Values that travel to SQLite as a bound parameter, never inside the statement text.
//
//   CSqlBoundValues values;
//   std::string sql = "insert into T(NAME, DATA) values(" + values.Text(szName, sizeof(szName)) + ", " +
//                     values.Blob(pBytes, iLen) + ");";
//   char szErr[256] = {0};
//   int rc = values.Run(pDb, sql.c_str(), szErr, sizeof(szErr));   // SQLite code, 0 when done
//
// The database wrapper binds one blob parameter per statement (PubSleDb::InsertUd). Every value is
// appended to that one blob; the statement takes each back by its byte range: a text as
// CAST(substr(?1, offset, length) AS TEXT), a blob as substr(?1, offset, length). A quote, a semicolon
// or any other byte of a value is stored as it is and can never change the statement.
#pragma once

#include <cstddef>
#include <string>

class PubSleDb;

class CSqlBoundValues {
public:
    // A text of at most nMax bytes, cut at its terminator (a fixed-size field need not hold one).
    std::string Text(const char* pszText, size_t nMax);
    std::string Text(const std::string& strText);
    std::string Blob(const void* pData, size_t nLength);


    // Runs one statement with the values bound: PubSleDb::InsertUd's result (0 when the statement ran
    // to completion, else the SQLite code with the error text in the buffer). A statement without
    // values runs through PubSleDb::Execute.
    int Run(PubSleDb* pDb, const char* pszSql, char* pszErrMsg, size_t nErrMsgSize) const;

private:
    std::string Range(size_t nOffset, size_t nLength) const;

    // One lead byte keeps the blob from being empty: SQLite's substr of an empty blob is NULL, not an
    // empty text or blob.
    std::string m_Data = std::string(1, '\0');
    int m_iValues = 0;
};
