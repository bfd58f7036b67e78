#include "SchemaTesting.h"

namespace db {
namespace testing {
int ApplySchema(const std::string&, const std::string&) { return -1; }
std::string LastSchemaError() { return "not built yet"; }
}  // namespace testing
}  // namespace db
