// Test helpers: what the fault recorder and the operation-log writer left in a database, in the
// order the rows were written.
//
//   gate::testing::ClearFaults(db);                           // forget earlier rows
//   ... code under test records a fault ...
//   auto faults = gate::testing::Faults(db);                  // [{"0c800005", "获取时间差异错误", "NULL"}]
//   auto oper = gate::testing::OperRows(db);                  // the operation-log rows, 0x1802 included
//
// Only tests include this header.
#pragma once

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "PubSleDb.h"
#include "SchemaTesting.h"

namespace gate {
namespace testing {

// One DeviceFault row.
struct CFaultSeen {
    std::string strCode;  // ErrorCode, "0c800005"
    std::string strKey1;
    std::string strKey2;
    bool operator==(const CFaultSeen& o) const {
        return strCode == o.strCode && strKey1 == o.strKey1 && strKey2 == o.strKey2;
    }
};

inline std::ostream& operator<<(std::ostream& os, const CFaultSeen& f) {
    return os << "{" << f.strCode << ", \"" << f.strKey1 << "\", \"" << f.strKey2 << "\"}";
}

// One Operlog row.
struct COperSeen {
    std::string strOperId;
    int iResult;
    int iLevel;
    int iCode;  // OperCode read back as a number
    std::string strKey1;
    std::string strKey2;
};

inline std::vector<CFaultSeen> Faults(PubSleDb& db) {
    std::vector<CFaultSeen> out;
    for (const auto& r : db::testing::QueryRows(
             db, "select ErrorCode, KeyContent1, KeyContent2 from DeviceFault order by rowid;"))
        out.push_back({r.at(0), r.at(1), r.size() > 2 ? r[2] : "<error>"});
    return out;
}

inline std::vector<COperSeen> OperRows(PubSleDb& db) {
    std::vector<COperSeen> out;
    for (const auto& r : db::testing::QueryRows(db,
                                                "select OperId, OperResult, OperLevel, OperCode, "
                                                "KeyContent1, KeyContent2 from Operlog order by rowid;")) {
        if (r.size() < 6) {
            out.push_back({r.at(0) + " " + r.at(1), -1, -1, -1, "", ""});
            continue;
        }
        out.push_back({r[0], atoi(r[1].c_str()), atoi(r[2].c_str()),
                       static_cast<int>(strtol(r[3].c_str(), nullptr, 16)), r[4], r[5]});
    }
    return out;
}

// Removes every fault and operation-log row.
inline void ClearFaults(PubSleDb& db) {
    db::testing::QueryRows(db, "delete from DeviceFault;");
    db::testing::QueryRows(db, "delete from Operlog;");
}

}  // namespace testing
}  // namespace gate
