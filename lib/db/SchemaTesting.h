// Test helper: a database laid from the shared schema file config/sample/schema.sql.
//
//   platform::testing::TempRoot root;
//   ASSERT_EQ(db::testing::CreateSampleDb(), 0) << db::testing::LastSchemaError();
//   PubSleDb db;
//   db.InitDb(platform::DataPath("/data/Afc/Data/sledb.db").c_str(), true, false);
//
// Only tests include this header (it needs the test helpers of lib/platform, target qv_testing).
#pragma once

#include <string>

#include "Platform.h"
#include "PlatformTesting.h"

namespace db {
namespace testing {

// Creates the folders of dbPath, opens (or creates) the database and runs every statement of the
// schema file in it. 0 on success, -1 when the schema file cannot be read, else the SQLite result
// code; the reason is then in LastSchemaError().
int ApplySchema(const std::string& dbPath, const std::string& schemaPath);
std::string LastSchemaError();

inline std::string SampleSchemaPath() { return platform::testing::SourceDir() + "/config/sample/schema.sql"; }

// The process database under the current data root, laid from the sample schema.
inline int CreateSampleDb(const std::string& dbPath = platform::DataPath("/data/Afc/Data/sledb.db")) {
    return ApplySchema(dbPath, SampleSchemaPath());
}

}  // namespace testing
}  // namespace db
