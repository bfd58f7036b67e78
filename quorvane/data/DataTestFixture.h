// Test fixture of the data folder: a scratch data root with the process database laid from the
// sample schema, opened as g_cPubSleDb and bound to g_DataProcess; the clock driven and standing at
// 2024-01-01 23:30:00 in a UTC+8 zone.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BusinessRuleData.h"
#include "DataProcess.h"
#include "LogOper.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "PubSleDb.h"
#include "SchemaTesting.h"

class DataDbTest : public ::testing::Test {
protected:
    static constexpr time_t kNow = 1704123000;  // 2024-01-01 15:30:00 UTC

    void SetUp() override {
        const char* tz = getenv("TZ");
        m_bHadTz = tz != nullptr;
        if (tz) m_strOldTz = tz;
        setenv("TZ", "CST-8", 1);
        tzset();
        platform::SetWallClock(kNow);
        ASSERT_EQ(db::testing::CreateSampleDb(m_strPath), 0) << db::testing::LastSchemaError();
        ASSERT_EQ(g_cPubSleDb.InitDb(m_strPath.c_str(), true, false), 0);
        g_DataProcess.InitDataBase(&g_cPubSleDb);
    }
    void TearDown() override {
        g_cPubSleDb.CloseDb();
        if (m_bHadTz)
            setenv("TZ", m_strOldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Every row of a query, each cell as text ("<null>" for NULL); one row {"<error>", message} on failure.
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        return db::testing::QueryRows(g_cPubSleDb, sql);
    }
    // The single cell of a one-row, one-column query; "<none>" without a row.
    std::string Scalar(const std::string& sql) {
        auto rows = Rows(sql);
        if (rows.empty()) return "<none>";
        return rows[0][0];
    }
    void Exec(const std::string& sql) {
        char szErr[256] = {0};
        ASSERT_EQ(g_cPubSleDb.Execute(sql.c_str(), szErr), SQLITE_OK) << sql << ": " << szErr;
    }

    platform::testing::TempRoot m_root;
    platform::testing::DrivenClock m_clock;
    std::string m_strPath = platform::DataPath("/data/Afc/Data/sledb.db");
    bool m_bHadTz = false;
    std::string m_strOldTz;
};

// The business context of a sample entry transaction (operator 00001234, 2024-01-01 23:30:00).
inline ST_BUSINESS_RULE_DATA SampleRuleContext() {
    ST_BUSINESS_RULE_DATA st;
    memset(&st, 0, sizeof(st));
    strcpy(st.szOperatorCode, "00001234");
    st.emBusiType = BUSI_TYPE_ENTRY;
    strcpy(st.szBusiTypeCn, "进站");
    strcpy(st.szBusiDate, "20240101");
    strcpy(st.szBusiTime, "233000");
    strcpy(st.szCardSn, "1234567890123456");
    st.ulTranId = 1704123000u;
    return st;
}

// What a writer process does with its own connection: store record number n, true when stored.
using StoreRecordFn = std::function<bool(uint32_t n)>;

// Kills writers in the middle of their work. Each of `rounds` child processes opens the database at
// `path` on a connection of its own, takes a store function from `makeStore` and stores numbers
// round * 100000 + 1 upwards, reporting each stored number on a pipe. After one to `maxReportsBeforeKill`
// reports it is killed with SIGKILL at a random moment within about one store's time (measured from the
// reports, starting from `storeUs`). Gives every number any child reported; the caller checks that each
// is there whole and that nothing is there half. The caller's own connection must be closed: a child
// must not inherit a connection in use.
inline std::set<uint32_t> StoreUntilKilled(const std::string& path, int rounds, int maxReportsBeforeKill,
                                           long long storeUs,
                                           const std::function<StoreRecordFn(PubSleDb&, CLogOper&)>& makeStore) {
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::set<uint32_t> reported;
    for (int round = 0; round < rounds; ++round) {
        int fds[2];
        if (pipe(fds) != 0) {
            ADD_FAILURE() << "pipe failed";
            break;
        }
        const uint32_t first = uint32_t(round) * 100000u + 1;
        pid_t pid = fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork failed";
            close(fds[0]);
            close(fds[1]);
            break;
        }
        if (pid == 0) {
            close(fds[0]);
            PubSleDb db;
            CLogOper quiet;
            if (db.InitDb(path.c_str(), true, false) != 0) _exit(3);
            StoreRecordFn store = makeStore(db, quiet);
            for (uint32_t n = first; n < first + 100000u; ++n) {
                uint32_t report = store(n) ? n : 0;
                if (write(fds[1], &report, sizeof report) != sizeof report) _exit(4);
            }
            _exit(0);
        }
        close(fds[1]);
        const int reportsBeforeKill = std::uniform_int_distribution<int>(1, maxReportsBeforeKill)(random);
        uint32_t report = 0;
        bool open = true;
        bool failed = false;
        auto last = std::chrono::steady_clock::now();
        for (int i = 0; i < reportsBeforeKill && open; ++i) {
            open = read(fds[0], &report, sizeof report) == sizeof report;
            if (!open) break;
            if (report == 0) failed = true;
            reported.insert(report);
            const auto now = std::chrono::steady_clock::now();
            if (i > 0) storeUs = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
            last = now;
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<long long>(0, storeUs * 3 / 2)(random)));
        kill(pid, SIGKILL);
        while (read(fds[0], &report, sizeof report) == sizeof report) {
            if (report == 0) failed = true;
            reported.insert(report);
        }
        close(fds[0]);
        int status = 0;
        const bool reaped = waitpid(pid, &status, 0) == pid;
        EXPECT_TRUE(reaped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "child ended with status " << status;
        EXPECT_FALSE(failed) << "the child failed to store a record";
        if (failed || !reaped) break;
    }
    reported.erase(0);
    return reported;
}
