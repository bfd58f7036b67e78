// Test helper: a database laid from the shared schema file config/sample/schema.sql and the sample
// rows of config/sample/seed.sql.
//
//   platform::testing::TempRoot root;
//   ASSERT_EQ(db::testing::CreateSampleDb(), 0) << db::testing::LastSchemaError();
//   PubSleDb db;
//   db.InitDb(platform::DataPath("/data/Afc/Data/sledb.db").c_str(), true, false);
//
// Only tests include this header (it needs the test helpers of lib/platform, target qv_testing).
#pragma once

#include <string>
#include <vector>

#include "Platform.h"
#include "PlatformTesting.h"

class PubSleDb;

namespace db {
namespace testing {

// Creates the folders of dbPath, opens (or creates) the database and runs every statement of the
// schema file in it. 0 on success, -1 when the schema file cannot be read, else the SQLite result
// code; the reason is then in LastSchemaError().
int ApplySchema(const std::string& dbPath, const std::string& schemaPath);
std::string LastSchemaError();

inline std::string SampleSchemaPath() { return platform::testing::SourceDir() + "/config/sample/schema.sql"; }

// The sample rows (config/sample/seed.sql), applied after the schema.
inline std::string SampleSeedPath() { return platform::testing::SourceDir() + "/config/sample/seed.sql"; }

// The process database under the current data root, laid from the sample schema and its sample rows.
inline int CreateSampleDb(const std::string& dbPath = platform::DataPath("/data/Afc/Data/sledb.db")) {
    int rc = ApplySchema(dbPath, SampleSchemaPath());
    return rc != 0 ? rc : ApplySchema(dbPath, SampleSeedPath());
}

// Every row of a query, each cell as text ("<null>" for NULL); one row {"<error>", message} when the
// query fails.
std::vector<std::vector<std::string>> QueryRows(PubSleDb& db, const std::string& sql);

}  // namespace testing
}  // namespace db
