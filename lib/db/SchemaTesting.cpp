/*
 * Runs SQL script files against a SQLite database for tests and reads query results back as text.
 * ApplySchema reads the whole script, creates the database's folder, opens the file and runs every
 * statement with sqlite3_exec. Each exit passes through Fail, which stores a message that
 * LastSchemaError reads under a mutex, so a success leaves the message empty.
 */
#include "SchemaTesting.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "PubSleDb.h"

namespace db {
namespace testing {

namespace {
std::mutex g_ErrorMutex;
std::string g_LastError;

// Stores text as the last error and hands rc back, so a caller can return in one step.
int Fail(int rc, const std::string& text) {
    std::lock_guard<std::mutex> guard(g_ErrorMutex);
    g_LastError = text;
    return rc;
}
}  // namespace

int ApplySchema(const std::string& dbPath, const std::string& schemaPath) {
    std::ifstream in(schemaPath, std::ios::binary);
    if (!in) return Fail(-1, "cannot read " + schemaPath);
    std::stringstream text;
    text << in.rdbuf();

    std::string folder = std::filesystem::path(dbPath).parent_path().string();
    if (!folder.empty()) platform::MakeDirs(folder);

    sqlite3* pDb = nullptr;
    int rc = sqlite3_open(dbPath.c_str(), &pDb);
    if (rc != SQLITE_OK) {
        std::string why = pDb ? sqlite3_errmsg(pDb) : "out of memory";
        // Even a failed open can give back a handle, and it must still be closed.
        sqlite3_close(pDb);
        return Fail(rc, "cannot open " + dbPath + ": " + why);
    }
    char* pszErr = nullptr;
    rc = sqlite3_exec(pDb, text.str().c_str(), nullptr, nullptr, &pszErr);
    // The message is copied before sqlite3_free releases it.
    std::string why = pszErr ? pszErr : "";
    sqlite3_free(pszErr);
    sqlite3_close(pDb);
    if (rc != SQLITE_OK) return Fail(rc, schemaPath + ": " + why);
    return Fail(0, "");
}

std::vector<std::vector<std::string>> QueryRows(PubSleDb& db, const std::string& sql) {
    char** ppResult = nullptr;
    int iRow = 0, iCol = 0;
    char szErr[256] = {0};
    std::vector<std::vector<std::string>> rows;
    if (db.GetTable(sql.c_str(), &ppResult, &iRow, &iCol, szErr) != SQLITE_OK) {
        rows.push_back({"<error>", szErr});
    } else {
        // The table's first iCol cells hold the column names, so data row r starts at r * iCol.
        // For example, with iCol 3, row 1 spans indices 3 to 5.
        for (int r = 1; r <= iRow; ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < iCol; ++c) {
                const char* cell = ppResult[r * iCol + c];
                row.push_back(cell ? cell : "<null>");
            }
            rows.push_back(row);
        }
    }
    // Runs on the failure path as well.
    db.FreeTable(ppResult);
    return rows;
}

std::string LastSchemaError() {
    std::lock_guard<std::mutex> guard(g_ErrorMutex);
    return g_LastError;
}

}  // namespace testing
}  // namespace db
