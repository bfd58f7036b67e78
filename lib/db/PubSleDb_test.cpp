/*
 * Tests for the PubSleDb wrapper, run against a real SQLite file laid under a temporary root. The
 * fixture builds the sample schema, opens it through the wrapper, adds a scratch table T, and
 * reads results back through GetTable-based helpers. The tests cover sequence draws and their
 * wrap, draws that fail, concurrent draws, and how a transaction holds the shared connection
 * against other threads. They also cover error texts cut to the caller's buffer, the GetTable
 * layout, blob inserts, opening, closing, reopening with the usable flag, and quoted literals.
 * Cross-thread tests pair atomics with WaitUntil and bound each wait by kEventWaitMs.
 */
#include "PubSleDb.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform.h"
#include "PlatformTesting.h"
#include "SchemaTesting.h"

using platform::testing::TempRoot;
using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;

namespace {

// A database laid from the sample schema plus a scratch table T(x) for the tests' own rows.
struct DbFixture : ::testing::Test {
    // Members are built in declaration order, so the temporary root exists before path and db are
    // built and is destroyed only after db.
    TempRoot root;
    std::string path = platform::DataPath("/data/Afc/Data/sledb.db");
    PubSleDb db;
    // Shared error buffer; the array overloads take its size of 256 from the type.
    char szErr[256] = {0};

    // Order matters: the schema file must exist before InitDb opens it, and T is created through
    // the wrapper so every test starts on an open connection.
    void SetUp() override {
        ASSERT_EQ(db::testing::CreateSampleDb(path), 0) << db::testing::LastSchemaError();
        ASSERT_EQ(db.InitDb(path.c_str(), true, false), 0);
        ASSERT_EQ(db.Execute("create table T(x TEXT);", szErr), SQLITE_OK) << szErr;
    }
    // The destructor does not close the connection, so every fixture test ends here. Tests that
    // close and reopen still leave it open for this close.
    void TearDown() override { EXPECT_EQ(db.CloseDb(), SQLITE_OK); }

    // The single value of a one-cell query, "<none>" for no row, "<null>" for NULL, "<error>" on failure.
    std::string Scalar(const std::string& sql) {
        // Row r, column c sits at (r + 1) * iCol + c, so ppResult[iCol] is row 0, column 0. For a
        // one-column query that is index 1, right after the column name.
        char** ppResult = nullptr;
        int iRow = 0, iCol = 0;
        char szLocal[256] = {0};
        int rc = db.GetTable(sql.c_str(), &ppResult, &iRow, &iCol, szLocal);
        std::string value = rc != SQLITE_OK ? "<error>"
                            : iRow == 0     ? "<none>"
                            : ppResult[iCol] ? ppResult[iCol]
                                             : "<null>";
        // Freed on every path, including failure, where ppResult is null and FreeTable accepts
        // that.
        db.FreeTable(ppResult);
        return value;
    }
    std::string StoredSeq(int type) {
        return Scalar("select SeqValue from DeviceSeq where SeqType = " + std::to_string(type) + ";");
    }
    void PutSeq(int type, const std::string& value) {
        // The value is spliced in unquoted, so "4294967295" is stored as an integer; the remaining
        // columns get a single space.
        std::string sql = "insert into DeviceSeq (SeqType, SeqValue, UpdateDate, UpdateTime, SeqName) values (" +
                          std::to_string(type) + ", " + value + ", ' ', ' ', ' ');";
        ASSERT_EQ(db.Execute(sql.c_str(), szErr), SQLITE_OK) << szErr;
    }
    // group_concat over an empty T still returns one row holding NULL, so the tests read "<null>"
    // as "T is empty". With rows, "a,b" lists them sorted.
    std::string Rows() { return Scalar("select group_concat(x, ',') from (select x from T order by x);"); }
};

// ---- device sequence ---------------------------------------------------------------------------

TEST_F(DbFixture, DeviceSeqHandsOutTheIncrementedValueAndWrapsAfterTheBound) {
    struct Case {
        const char* stored;  // null: the type has no row
        uint32_t expected;
        const char* storedAfter;
    };
    // Traced: 41 gives 42. 4294967294 gives 4294967295, because reaching the bound is still handed
    // out. 4294967295 passes the bound and wraps to 1. 0 is an ordinary step to 1. With no row the
    // result is 1 and nothing is stored.
    const Case cases[] = {
        {"41", 42, "42"},
        {"4294967294", 4294967295u, "4294967295"},
        {"4294967295", 1, "1"},
        {"0", 1, "1"},
        {nullptr, 1, "<none>"},
    };
    // Each case uses its own type, 3 through 7, so one case's row never feeds the next.
    int type = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "no row");
        if (c.stored) PutSeq(type, c.stored);
        // Starts at 7 so a case that yields 1 proves the output was written.
        uint32_t value = 7;
        ASSERT_EQ(db.GetDeviceSeq(type, &value), 0);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(StoredSeq(type), c.storedAfter);
        ++type;
    }
    // A type without a row keeps yielding 1 and stores nothing.
    unsigned long ulValue = 0;
    // The unsigned long overload follows the same rules as the uint32_t one.
    ASSERT_EQ(db.GetDeviceSeq(99, &ulValue), 0);
    EXPECT_EQ(ulValue, 1u);
    EXPECT_EQ(StoredSeq(99), "<none>");
}

TEST_F(DbFixture, DeviceSeqFailuresReturnMinusOneAndStoreNothing) {
    // Sequence 8 cannot be reset and sequence 9 cannot be advanced.
    ASSERT_EQ(db.Execute("create trigger NoReset before update on DeviceSeq when NEW.SeqType = 8 and NEW.SeqValue = 1 "
                         "begin select raise(abort, 'reset refused'); end;"
                         "create trigger NoDraw before update on DeviceSeq when OLD.SeqType = 9 "
                         "begin select raise(abort, 'draw refused'); end;",
                         szErr),
              SQLITE_OK)
        << szErr;
    PutSeq(8, "4294967295");
    PutSeq(9, "41");

    uint32_t value = 1234;
    EXPECT_EQ(db.GetDeviceSeq(8, &value), -1);  // a failed reset is not handed out as a number
    EXPECT_EQ(db.GetDeviceSeq(9, &value), -1);
    // Both failures left the output as it was.
    EXPECT_EQ(value, 1234u);
    EXPECT_EQ(StoredSeq(8), "4294967295");
    EXPECT_EQ(StoredSeq(9), "41");
    // A null output pointer is refused with -1, even for a type whose draw would fail anyway.
    EXPECT_EQ(db.GetDeviceSeq(9, static_cast<uint32_t*>(nullptr)), -1);

    // Nothing is left open on the connection: a fresh transaction can begin.
    EXPECT_EQ(db.Begin(), SQLITE_OK);
    EXPECT_EQ(db.Rollback(), SQLITE_OK);

    // Without the table at all.
    ASSERT_EQ(db.Execute("drop table DeviceSeq;", szErr), SQLITE_OK);
    // Without the table the draw fails before reaching any row.
    EXPECT_EQ(db.GetDeviceSeq(3, &value), -1);
    EXPECT_EQ(value, 1234u);
    EXPECT_EQ(db.Begin(), SQLITE_OK);
    EXPECT_EQ(db.Rollback(), SQLITE_OK);
}

TEST_F(DbFixture, ResetOnSeqAtMax) {
    PutSeq(3, "77");
    uint32_t value = 0;
    // A null output is refused before the update, so the stored 77 survives.
    EXPECT_EQ(db.ResetOnSeqAtMax(3, static_cast<uint32_t*>(nullptr)), -1);
    EXPECT_EQ(StoredSeq(3), "77");
    EXPECT_EQ(db.ResetOnSeqAtMax(3, &value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(StoredSeq(3), "1");

    ASSERT_EQ(db.Execute("drop table DeviceSeq;", szErr), SQLITE_OK);
    value = 5;
    // With the table gone the update fails, and the output keeps 5.
    EXPECT_EQ(db.ResetOnSeqAtMax(3, &value), -1);
    EXPECT_EQ(value, 5u);
}

TEST_F(DbFixture, EightThreadsDrawDistinctNumbersFromOneConnection) {
    // Reopened without synchronous writes, as the existing comment explains, before the seed row
    // is laid.
    ASSERT_EQ(db.CloseDb(), SQLITE_OK);
    ASSERT_EQ(db.InitDb(path.c_str(), false, false), 0);  // no fsync: the test is about the lock
    PutSeq(3, "0");

    const int kThreads = 8;
    const int kDraws = 1000;
    // One vector per thread, so each thread appends only to drawn[t] and no container needs a
    // lock.
    std::vector<std::vector<uint32_t>> drawn(kThreads);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value so each thread keeps its own index while the loop moves on.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kDraws; ++i) {
                uint32_t value = 0;
                if (db.GetDeviceSeq(3, &value) != 0) {
                    ++failures;
                } else {
                    drawn[t].push_back(value);
                }
            }
        });
    }
    for (auto& th : threads) th.join();

    EXPECT_EQ(failures.load(), 0);
    std::set<uint32_t> all;
    for (const auto& v : drawn) all.insert(v.begin(), v.end());
    // 8 threads × 1000 draws = 8000 values. The set holds 8000 only if no number was handed out
    // twice.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kDraws));
    // Starting from a stored 0, distinct draws must span exactly 1..8000.
    EXPECT_EQ(*all.begin(), 1u);
    EXPECT_EQ(*all.rbegin(), static_cast<uint32_t>(kThreads * kDraws));
    EXPECT_EQ(StoredSeq(3), std::to_string(kThreads * kDraws));
}

// ---- transactions on the shared connection -----------------------------------------------------

TEST_F(DbFixture, AnotherThreadsWorkIsNeitherTakenInNorRolledBackByAnOpenTransaction) {
    PutSeq(3, "41");
    // The main thread opens a transaction and writes 'a1'. From here it holds the connection, so
    // the other thread's calls wait.
    ASSERT_EQ(db.Begin(), SQLITE_OK);
    ASSERT_EQ(db.Execute("insert into T values ('a1');", szErr), SQLITE_OK);

    std::atomic<bool> started{false};
    int drawRc = -2, insertRc = -2;
    uint32_t drawn = 0;
    std::thread other([&] {
        started = true;
        drawRc = db.GetDeviceSeq(3, &drawn);
        char szLocal[128] = {0};
        insertRc = db.Execute("insert into T values ('b');", szLocal);
    });
    // This only proves the thread started. Because the main thread holds the connection, its draw
    // cannot run before the Rollback below.
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }, kEventWaitMs));
    // The holder may go on using the connection while the other thread waits.
    EXPECT_EQ(db.Execute("insert into T values ('a2');", szErr), SQLITE_OK);
    // Ending the transaction releases the connection. Only then do the other thread's draw and
    // insert run, each outside the rolled-back work.
    EXPECT_EQ(db.Rollback(), SQLITE_OK);
    other.join();

    EXPECT_EQ(drawRc, 0);
    // 42 both handed out and stored shows the rollback did not undo the waiting thread's draw.
    EXPECT_EQ(drawn, 42u);
    EXPECT_EQ(insertRc, SQLITE_OK);
    // 'a1' and 'a2' are gone with the rollback, and 'b' stays.
    EXPECT_EQ(Rows(), "b");
    EXPECT_EQ(StoredSeq(3), "42");
}

TEST_F(DbFixture, DrawInsideTheSameThreadsTransactionJoinsIt) {
    PutSeq(3, "41");
    uint32_t value = 0;

    // First round: the draw joins this thread's own transaction, so the rollback undoes it too.
    // The value 42 was handed out, yet 41 stays stored.
    ASSERT_EQ(db.Begin(), SQLITE_OK);
    ASSERT_EQ(db.Execute("insert into T values ('rolled');", szErr), SQLITE_OK);
    ASSERT_EQ(db.GetDeviceSeq(3, &value), 0);
    EXPECT_EQ(value, 42u);
    ASSERT_EQ(db.Rollback(), SQLITE_OK);
    EXPECT_EQ(Rows(), "<null>");
    EXPECT_EQ(StoredSeq(3), "41");

    // Second round: the commit keeps both the insert and the draw of type 3.
    ASSERT_EQ(db.Begin(), SQLITE_OK);
    ASSERT_EQ(db.Execute("insert into T values ('kept');", szErr), SQLITE_OK);
    ASSERT_EQ(db.GetDeviceSeq(3, &value), 0);
    ASSERT_EQ(db.GetDeviceSeq(77, &value), 0);  // no row: reset inside the transaction
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(db.Commit(), SQLITE_OK);
    EXPECT_EQ(Rows(), "kept");
    EXPECT_EQ(StoredSeq(3), "42");

    // A failing draw inside the transaction leaves the caller's work in place.
    ASSERT_EQ(db.Execute("create trigger NoDraw before update on DeviceSeq when OLD.SeqType = 3 "
                         "begin select raise(abort, 'draw refused'); end;",
                         szErr),
              SQLITE_OK);
    // Third round: the trigger fails the draw with -1, but the open transaction and 'still'
    // survive to the commit.
    ASSERT_EQ(db.Begin(), SQLITE_OK);
    ASSERT_EQ(db.Execute("insert into T values ('still');", szErr), SQLITE_OK);
    EXPECT_EQ(db.GetDeviceSeq(3, &value), -1);
    ASSERT_EQ(db.Commit(), SQLITE_OK);
    EXPECT_EQ(Rows(), "kept,still");
    EXPECT_EQ(StoredSeq(3), "42");
}

TEST_F(DbFixture, CommitThatFailsRollsBackAndFreesTheConnection) {
    // foreign_keys is set per connection. With a deferred reference, the missing parent row is
    // only detected at commit.
    ASSERT_EQ(db.Execute("PRAGMA foreign_keys = ON;"
                         "create table P(id INTEGER PRIMARY KEY);"
                         "create table C(p INTEGER REFERENCES P(id) DEFERRABLE INITIALLY DEFERRED);",
                         szErr),
              SQLITE_OK)
        << szErr;
    ASSERT_EQ(db.Begin(), SQLITE_OK);
    ASSERT_EQ(db.Execute("insert into T values ('lost'); insert into C values (5);", szErr), SQLITE_OK);
    // The failing commit reports SQLITE_CONSTRAINT and rolls back, so 'lost' is not kept either.
    EXPECT_EQ(db.Commit(), SQLITE_CONSTRAINT);
    EXPECT_EQ(Rows(), "<null>");

    // Another thread is not held up by the dead transaction.
    int rc = -1;
    // join has no time limit. If the dead transaction still held the connection, this thread's
    // Execute would wait and the join would not return.
    std::thread other([&] {
        char szLocal[64] = {0};
        rc = db.Execute("insert into T values ('next');", szLocal);
    });
    other.join();
    EXPECT_EQ(rc, SQLITE_OK);
    EXPECT_EQ(Rows(), "next");
}

// A text that opens its own transaction and fails part-way leaves nothing open: its work is rolled
// back and another thread's statement goes through at once. A transaction opened with Begin stays
// the caller's after a failed statement: the caller goes on in it and ends it.
TEST_F(DbFixture, TextThatFailsInsideItsOwnTransactionRollsItBackAndFreesTheConnection) {
    struct Case {
        const char* what;
        std::function<int()> run;
    };
    // Each case's text opens its own transaction, inserts 'lost', then fails on the missing table.
    const Case cases[] = {
        {"Execute",
         [&] { return db.Execute("begin; insert into T values ('lost'); insert into Missing values (2);", szErr); }},
        {"GetTable",
         [&] {
             char** pp = nullptr;
             int iRow = 0, iCol = 0;
             const int rc = db.GetTable("begin; insert into T values ('lost'); select x from Missing;", &pp, &iRow,
                                        &iCol, szErr);
             db.FreeTable(pp);
             return rc;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // T is cleared and the buffer zeroed so each case sees only its own row and its own error
        // text.
        ASSERT_EQ(db.Execute("delete from T;", szErr), SQLITE_OK) << szErr;
        memset(szErr, 0, sizeof szErr);
        EXPECT_EQ(c.run(), SQLITE_ERROR);
        EXPECT_STREQ(szErr, "no such table: Missing");

        std::atomic<bool> done{false};
        int rc = -1;
        std::thread other([&] {
            char szLocal[128] = {0};
            rc = db.Execute("insert into T values ('other');", szLocal);
            done = true;
        });
        // A bounded wait, so a connection that is still held turns into a failed expectation
        // instead of a hang.
        const bool bThrough = WaitUntil([&] { return done.load(); }, kEventWaitMs);
        if (!bThrough) db.Rollback();  // the connection is still held here: free it to end the thread
        other.join();
        EXPECT_TRUE(bThrough) << "the other thread waited on the failed text's transaction";
        EXPECT_EQ(rc, SQLITE_OK);
        EXPECT_EQ(Rows(), "other");
        // Begin succeeds only when no transaction is left open.
        EXPECT_EQ(db.Begin(), SQLITE_OK) << "no transaction left open";
        EXPECT_EQ(db.Rollback(), SQLITE_OK);
    }

    ASSERT_EQ(db.Execute("delete from T;", szErr), SQLITE_OK);
    // Inside a Begin-opened transaction, failed statements leave the transaction open. 'b' runs
    // before its text fails and is kept, since Execute stops without rolling back the caller's
    // work.
    ASSERT_EQ(db.Begin(), SQLITE_OK);
    EXPECT_EQ(db.Execute("insert into T values ('a');", szErr), SQLITE_OK);
    EXPECT_EQ(db.Execute("insert into Missing values (1);", szErr), SQLITE_ERROR);
    EXPECT_EQ(db.Execute("insert into T values ('b'); insert into Missing values (2);", szErr), SQLITE_ERROR);
    EXPECT_EQ(db.Execute("insert into T values ('c');", szErr), SQLITE_OK);
    EXPECT_EQ(db.Commit(), SQLITE_OK);
    // All three surviving inserts are committed: 'a', 'b' and 'c'.
    EXPECT_EQ(Rows(), "a,b,c");
}

TEST_F(DbFixture, TransactionStatementsReportTheirCodes) {
    // Without an open transaction, COMMIT and ROLLBACK are SQL errors.
    EXPECT_EQ(db.Commit(), SQLITE_ERROR);  // no transaction open
    EXPECT_EQ(db.Rollback(), SQLITE_ERROR);
    ASSERT_EQ(db.Begin(), SQLITE_OK);
    // The second BEGIN fails but does not disturb the first, so the insert and commit still go
    // through.
    EXPECT_EQ(db.Begin(), SQLITE_ERROR);  // no nesting; the open transaction stays usable
    ASSERT_EQ(db.Execute("insert into T values ('x');", szErr), SQLITE_OK);
    EXPECT_EQ(db.Commit(), SQLITE_OK);
    EXPECT_EQ(Rows(), "x");
}

// ---- statements and error texts ----------------------------------------------------------------

TEST_F(DbFixture, ExecuteStopsAtTheFirstFailingStatement) {
    // In autocommit each statement stands alone, so '1' is stored before the failure and '3' never
    // runs.
    int rc = db.Execute("insert into T values ('1'); insert into Missing values (2); insert into T values ('3');",
                        szErr);
    EXPECT_EQ(rc, SQLITE_ERROR);
    EXPECT_STREQ(szErr, "no such table: Missing");
    EXPECT_EQ(Rows(), "1");
}

TEST_F(DbFixture, ErrorTextsAreCutToTheCallersBuffer) {
    // canary sits right after the 8-byte text, so any write past the buffer changes its 'Z' bytes.
    struct Guarded {
        char text[8];
        char canary[8];
    };
    Guarded g;
    memset(&g, 'Z', sizeof(g));
    EXPECT_EQ(db.Execute("select * from Missing;", g.text), SQLITE_ERROR);
    // "no such" is 7 characters plus the terminator, filling the 8 bytes exactly.
    EXPECT_STREQ(g.text, "no such");
    EXPECT_EQ(std::string(g.canary, sizeof(g.canary)), std::string(8, 'Z'));

    memset(&g, 'Z', sizeof(g));
    char** ppResult = nullptr;
    // Null row and column pointers are accepted, and on failure the result pointer stays null.
    EXPECT_EQ(db.GetTable("select * from Missing;", &ppResult, nullptr, nullptr, g.text), SQLITE_ERROR);
    EXPECT_EQ(ppResult, nullptr);
    db.FreeTable(ppResult);
    EXPECT_STREQ(g.text, "no such");
    EXPECT_EQ(std::string(g.canary, sizeof(g.canary)), std::string(8, 'Z'));

    memset(&g, 'Z', sizeof(g));
    EXPECT_EQ(db.InsertUd("insert into Missing values (?);", "ab", 2, g.text), SQLITE_ERROR);
    EXPECT_STREQ(g.text, "no such");
    EXPECT_EQ(std::string(g.canary, sizeof(g.canary)), std::string(8, 'Z'));

    // InsertUd hands out at most 128 characters even into a larger buffer.
    std::string table(200, 'q');
    std::string sql = "insert into " + table + " values (?);";
    char szBig[512];
    memset(szBig, 0, sizeof(szBig));
    EXPECT_EQ(db.InsertUd(sql.c_str(), "ab", 2, szBig), SQLITE_ERROR);
    EXPECT_EQ(strlen(szBig), 128u);
    EXPECT_EQ(std::string(szBig), ("no such table: " + table).substr(0, 128));

    // The caller may decline the text.
    EXPECT_EQ(db.Execute("select * from Missing;", nullptr, 0), SQLITE_ERROR);
}

TEST_F(DbFixture, GetTableLaysOutNamesThenRowsWithNullCells) {
    ASSERT_EQ(db.Execute("create table R(a TEXT, b INTEGER); insert into R values ('x', 1); insert into R values (NULL, 2);",
                         szErr),
              SQLITE_OK);
    char** ppResult = nullptr;
    int iRow = -1, iCol = -1;
    // Two rows and two columns give 2 + 2 × 2 = 6 cells: names first, then the rows in order.
    ASSERT_EQ(db.GetTable("select a, b from R order by b;", &ppResult, &iRow, &iCol, szErr), SQLITE_OK);
    ASSERT_EQ(iRow, 2);
    ASSERT_EQ(iCol, 2);
    EXPECT_STREQ(ppResult[0], "a");
    EXPECT_STREQ(ppResult[1], "b");
    EXPECT_STREQ(ppResult[(0 + 1) * iCol + 0], "x");
    // Cells come back as text, so the integer 1 reads "1".
    EXPECT_STREQ(ppResult[(0 + 1) * iCol + 1], "1");
    // A NULL cell is a null pointer, not an empty string.
    EXPECT_EQ(ppResult[(1 + 1) * iCol + 0], nullptr);
    EXPECT_STREQ(ppResult[(1 + 1) * iCol + 1], "2");
    db.FreeTable(ppResult);
    // FreeTable accepts null.
    db.FreeTable(nullptr);
}

TEST_F(DbFixture, InsertUdStoresBytesAndRefusesStatementsThatYieldRows) {
    ASSERT_EQ(db.Execute("create table U(d BLOB);", szErr), SQLITE_OK);
    // The data holds zero bytes, so only the explicit length marks where it ends. hex() shows all
    // five bytes were stored.
    const char data[] = {'\x01', '\x00', '\xff', '\x7f', '\x00'};
    ASSERT_EQ(db.InsertUd("insert into U values (?);", data, sizeof(data), szErr), SQLITE_OK) << szErr;
    EXPECT_EQ(Scalar("select hex(d) from U;"), "0100FF7F00");
    // No data with length 0 binds NULL.
    EXPECT_EQ(db.InsertUd("insert into U values (?);", nullptr, 0, szErr), SQLITE_OK);  // no bytes: NULL
    EXPECT_EQ(Scalar("select count(*) from U where d is null;"), "1");

    memset(szErr, 0, sizeof(szErr));
    // A statement that yields a row is not run to completion, so InsertUd returns SQLITE_ROW with
    // a non-empty text.
    EXPECT_EQ(db.InsertUd("select d from U where d = ?;", data, sizeof(data), szErr), SQLITE_ROW);
    EXPECT_STRNE(szErr, "");
    // A negative length is refused with SQLITE_MISUSE. The count of 2 shows no row was added.
    EXPECT_EQ(db.InsertUd("insert into U values (?);", data, -1, szErr), SQLITE_MISUSE);
    EXPECT_EQ(Scalar("select count(*) from U;"), "2");
}

// ---- opening, closing and the usable flag ------------------------------------------------------

TEST(PubSleDbOpen, MissingDirectoryFailsAndLeavesTheFlagFalse) {
    TempRoot root;
    PubSleDb db;
    // The folder under the temporary root is never created, so opening fails with 1.
    EXPECT_EQ(db.InitDb(platform::DataPath("/data/Afc/NoSuchDir/sledb.db").c_str(), true, false), 1);
    EXPECT_FALSE(db.GetDbStatus());
    char szErr[64] = {0};
    EXPECT_EQ(db.Execute("select 1;", szErr), SQLITE_MISUSE);  // never opened: an error, not a crash
    uint32_t value = 9;
    // A wrapper that never opened still fails the draw cleanly, and the output keeps 9.
    EXPECT_EQ(db.GetDeviceSeq(3, &value), -1);
    EXPECT_EQ(value, 9u);
}

TEST(PubSleDbOpen, FileThatIsNotADatabaseOpensAndItsFirstQueryFails) {
    TempRoot root;
    // 4096 bytes of 'x' stand where the database file should be.
    root.WriteFile("/data/Afc/Data/sledb.db", std::string(4096, 'x'));
    PubSleDb db;
    // InitDb still returns 0, since only opening and the busy time-out decide its result. The
    // file's contents are first read by the query below.
    ASSERT_EQ(db.InitDb(platform::DataPath("/data/Afc/Data/sledb.db").c_str(), true, false), 0);
    char szErr[128] = {0};
    char** ppResult = nullptr;
    EXPECT_EQ(db.GetTable("select SeqValue from DeviceSeq;", &ppResult, nullptr, nullptr, szErr), SQLITE_NOTADB);
    EXPECT_STREQ(szErr, "file is not a database");
    db.FreeTable(ppResult);
    uint32_t value = 9;
    EXPECT_EQ(db.GetDeviceSeq(3, &value), -1);
    EXPECT_EQ(db.CloseDb(), SQLITE_OK);
}

TEST(PubSleDbOpen, StatusFlagAndClose) {
    TempRoot root;
    PubSleDb db;
    EXPECT_FALSE(db.GetDbStatus());
    // The flag turns true only through a successful InitDb, and SetDbStatus then moves it either
    // way.
    ASSERT_EQ(db.InitDb(platform::DataPath("/data/Afc/Data/sledb.db").c_str(), true, false), 0);
    EXPECT_TRUE(db.GetDbStatus());
    db.SetDbStatus(false);
    EXPECT_FALSE(db.GetDbStatus());
    EXPECT_FALSE(db.GetDbStatus());
    db.SetDbStatus(true);
    EXPECT_TRUE(db.GetDbStatus());

    EXPECT_EQ(db.CloseDb(), SQLITE_OK);
    EXPECT_TRUE(db.GetDbStatus());  // closing does not touch the flag
    char szErr[64] = {0};
    EXPECT_EQ(db.Execute("select 1;", szErr), SQLITE_MISUSE);  // no statement runs on a closed handle
    // A second close of an already closed wrapper also reports SQLITE_OK.
    EXPECT_EQ(db.CloseDb(), SQLITE_OK);
}

// A shutdown that goes on opens the database again. The flag it finds stays: a storage fault (temp
// files that cannot be written) keeps the gate paused across the reopen, and a usable database stays
// usable. A database that cannot be opened again is unusable.
TEST(PubSleDbOpen, ReopenKeepsTheFlagTheCloseFound) {
    struct Case {
        const char* name;
        bool bStatusBefore;
        bool bFolderGone;  // the database's folder is gone before the reopen
        int iReopen;
        bool bStatusAfter;
    };
    // Cases: a false flag stays false across a good reopen, and a true one stays true. If the
    // folder is gone, the reopen fails and the flag turns false.
    const Case cases[] = {
        {"storage fault stays", false, false, 0, false},
        {"usable stays usable", true, false, 0, true},
        {"reopen that fails leaves it unusable", true, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        const std::string path = platform::DataPath("/data/Afc/Data/sledb.db");
        PubSleDb db;
        ASSERT_EQ(db.InitDb(path.c_str(), true, false), 0);
        char szErr[128] = {0};
        ASSERT_EQ(db.Execute("create table T(x TEXT); insert into T values ('kept');", szErr), SQLITE_OK)
            << szErr;
        // The flag is set before the close, so the test checks what ReopenDb does with the value
        // it finds.
        db.SetDbStatus(c.bStatusBefore);
        ASSERT_EQ(db.CloseDb(), SQLITE_OK);
        if (c.bFolderGone) {
            // remove_all returns how many entries it removed, so a count above 0 shows the folder
            // and file were really there.
            ASSERT_GT(std::filesystem::remove_all(platform::DataPath("/data/Afc/Data")), 0u);
        }

        EXPECT_EQ(db.ReopenDb(), c.iReopen);
        EXPECT_EQ(db.GetDbStatus(), c.bStatusAfter);
        if (c.iReopen == 0) {
            // Reading the 'kept' table proves the reopen opened the same file.
            EXPECT_EQ(db.Execute("select x from T;", szErr), SQLITE_OK) << szErr;  // the same file, open
            EXPECT_EQ(db.ReopenDb(), 0);  // already open: nothing changes
            EXPECT_EQ(db.GetDbStatus(), c.bStatusAfter);
        } else {
            EXPECT_EQ(db.Execute("select 1;", szErr), SQLITE_MISUSE);
        }
        EXPECT_EQ(db.CloseDb(), SQLITE_OK);
    }
}

TEST(PubSleDbOpen, SynchronousSettingFollowsTheArgument) {
    TempRoot root;
    for (bool sync : {true, false}) {
        PubSleDb db;
        ASSERT_EQ(db.InitDb(platform::DataPath("/data/Afc/Data/sledb.db").c_str(), sync, false), 0);
        char** ppResult = nullptr;
        int iRow = 0, iCol = 0;
        char szErr[64] = {0};
        // SQLite reports 1 (NORMAL) or 0 (OFF), matching the bSynchronous argument.
        ASSERT_EQ(db.GetTable("PRAGMA synchronous;", &ppResult, &iRow, &iCol, szErr), SQLITE_OK);
        ASSERT_EQ(iRow, 1);
        EXPECT_STREQ(ppResult[iCol], sync ? "1" : "0");
        db.FreeTable(ppResult);
        EXPECT_EQ(db.CloseDb(), SQLITE_OK);
    }
}

}  // namespace

TEST_F(DbFixture, QuotedTextIsStoredAsItStands) {
    const char* texts[] = {"plain", "it's", "''", "a'); drop table T; --", ""};
    for (const char* t : texts) {
        // T is emptied first so the single-cell read sees this text alone. The doubled quotes keep
        // every text, the injection attempt included, inside one literal, so T survives.
        ASSERT_EQ(db.Execute(("delete from T; insert into T values ('" + PubSqlQuote(t) + "');").c_str(), szErr),
                  SQLITE_OK)
            << szErr;
        EXPECT_EQ(Scalar("select x from T;"), t);
    }
}
