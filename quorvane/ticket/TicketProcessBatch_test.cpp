// Batch files: appends, serial numbers and packing cycles over real files under a scratch root, the
// sample device parameters (station 0301, device 0301A001, city 4401) and a driven wall clock at
// 2024-05-01 10:15:30 in a UTC+8 zone; a packing cycle cut short, and children killed with SIGKILL
// while they pack.
#include "TicketProcess.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BatchFile.h"
#include "DataTestFixture.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "ProcessGlobals.h"
#include "SpecParamAnalysis.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<std::string> Lines;

const time_t kGolden = 1714529730;  // 2024-05-01 10:15:30 in UTC+8
// Paths are given in this form; the logged paths in FolderThatCannotBeOpened show that paths under
// /data/Afc resolve inside the scratch root.
const char kTran[] = "/data/Afc/Data/tran_data";

// Little-endian four bytes: Le32(2) gives 02 00 00 00. This is the source field that leads each
// temp file, and the same byte order as serial and count in a batch header.
std::string Le32(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

// The standard CRC-32, bit by bit.
uint32_t PlainCrc32(const std::string& s) {
    // Reflected form: the register starts all ones, each byte is folded in low bit first with the
    // reversed polynomial, and the result is complemented, so the empty string gives 0.
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
        c ^= b;
        for (int i = 0; i < 8; ++i) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// "CRC:" and the value's bytes least significant first, in upper-case hexadecimal.
std::string TrailerOf(const std::string& content) {
    const uint32_t u = PlainCrc32(content);
    char sz[16];
    // Twelve bytes in all, four letters and eight hex digits; these are the 12 every batch size
    // below adds after its records. A value of 0x12345678 prints as CRC:78563412.
    snprintf(sz, sizeof sz, "CRC:%02X%02X%02X%02X", u & 0xFF, (u >> 8) & 0xFF, (u >> 16) & 0xFF, u >> 24);
    return sz;
}

// Byte i is 13i + 7·seed modulo 256, so different seeds give different records of the same length,
// and a record can be located inside a batch with find().
std::string Pattern(size_t n, int iSeed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + iSeed * 7) & 0xFF);
    return s;
}

// A record that tells its number: the number (4 bytes) and bytes derived from it; 20 to 319 bytes.
std::string Numbered(uint32_t n) {
    std::string s = Le32(static_cast<int32_t>(n));
    // Length cycles with n: n = 5 gives 25 bytes, n = 299 gives 319, n = 300 wraps back to 20.
    // This is why RecordsOfBatch can step over a record knowing only its number.
    const size_t nLen = 20 + n % 300;
    for (size_t i = 4; i < nLen; ++i) s.push_back(static_cast<char>((n * 31 + i * 7) & 0xFF));
    return s;
}

// The file names of a folder, sorted (none when it is missing).
Lines Names(const std::string& strDir) {
    Lines names;
    if (!fs::is_directory(strDir)) return names;
    for (const auto& e : fs::directory_iterator(strDir)) names.push_back(e.path().filename().string());
    // directory_iterator order is unspecified; sorting makes whole-list comparisons with literal
    // Lines stable.
    std::sort(names.begin(), names.end());
    return names;
}

// A standard batch header of station 0301 created and last appended at the time.
ST_BATCH_HEADER StationHeader(const char* pszTime, int iSerial, int iCount) {
    ST_BATCH_HEADER st;
    BatchStationBcd("0301", st.aucStation);
    BatchTimeBcd(pszTime, st.aucCreated);
    BatchTimeBcd(pszTime, st.aucLastAppend);
    // Kept in 16 bits; header bytes 16 and 17 hold it least significant first, 501 being F5 01.
    st.usSerial = static_cast<uint16_t>(iSerial);
    st.iCount = iCount;
    return st;
}

// A packing journal of station 0301 written at 09:45:00, standard form, no batches yet.
ST_PACK_JOURNAL StationJournal() {
    ST_PACK_JOURNAL st;
    st.bCityForm = false;
    // Fourteen digits plus the terminating zero, hence 15 bytes.
    memcpy(st.szDateTime, "20240501094500", 15);
    BatchStationBcd("0301", st.aucStation);
    return st;
}

// POSIX TZ string: CST-8 means eight hours east of UTC, because the sign is inverted in this
// notation. That is why kGolden reads as 10:15:30 local, the time seen in expected names and
// headers.
struct ScopedLocalZone : platform::testing::ScopedTimeZone {
    ScopedLocalZone() : ScopedTimeZone("CST-8") {}
};

// Member order matters: zone and scratch root are built before the process and before m_strSend
// and m_strSent. Those initializers call m_Root.Afc, so moving them above m_Root would use it
// before it exists.
struct BatchTest : ::testing::Test {
    ScopedLocalZone m_Zone;
    platform::testing::TempRoot m_Root;
    platform::testing::DrivenClock m_Clock;
    CTicketProcess m_Process;
    std::string m_strSend = m_Root.Afc("Data/tran_data/send");
    std::string m_strSent = m_Root.Afc("Data/tran_data/sended");

    void SetUp() override {
        ::testing::internal::CaptureStdout();
        // Stdout is captured around the log setup and discarded, so whatever it prints stays out
        // of the test output; later log lines go to the file Log() reads.
        g_LogOper.SetConfigureFile(m_Root.Afc("Config/SLELog.ini").c_str(), "quorvane",
                                   m_Root.Afc("Log/quorvane.log").c_str(), 10485760, 10, "DEBUG");
        ::testing::internal::GetCapturedStdout();
        // Every test starts at the same wall time. DrivenClock's Advance moves it in milliseconds,
        // 65000 for 65 s and 86400000 for one day below.
        platform::SetWallClock(kGolden);
        // Loads the sample spec so the station and device codes have their sample values, which
        // cases override with Param; TearDown clears it so overrides do not carry into the next
        // test.
        ASSERT_EQ(g_SpecParam.ParseSpecParam(
                      (platform::testing::SourceDir() + "/config/sample/Config/SleSpec.xml").c_str()),
                  0);
    }
    void TearDown() override { g_SpecParam.Clear(); }

    // An ASSERT inside a helper returns only from the helper; the calling test body keeps running
    // after a failed update.
    static void Param(unsigned int uiId, const char* pszValue) {
        ASSERT_EQ(g_SpecParam.UpdateParamValueToMapList(uiId, pszValue), 0);
    }
    int Save(const std::string& strUd, int iSource, int iSerial) {
        std::string ud = strUd;
        // The product API takes a writable char pointer, so the record is copied into a local
        // string and the caller's bytes stay untouched.
        return m_Process.SaveUdToFile(&ud[0], static_cast<int>(ud.size()), iSource, iSerial);
    }
    int SaveCity(const std::string& strUd, int iSource, int iSerial) {
        std::string ud = strUd;
        return m_Process.SaveUdToFileSZ5180(&ud[0], static_cast<int>(ud.size()), iSource, iSerial);
    }
    int Serial(const std::string& strPrefix, int iMin, int iMax) {
        std::string prefix = strPrefix;
        // Called with an empty folder, it still looks at send/ and sended/, as the log expectation
        // in SerialsOverSendAndSentFolders shows.
        return m_Process.GetFileSnByDate(const_cast<char*>(""), &prefix[0], iMin, iMax);
    }
    void Tmp(const std::string& strName, int iSource, const std::string& strUd) {
        // Temp file layout the packer reads: four bytes of source, least significant first, then
        // the record.
        m_Root.WriteFile(std::string(kTran) + "/" + strName, Le32(iSource) + strUd);
    }
    int Pack() {
        std::string dir = kTran, text = "TRX";
        // Scans kTran for names containing TRX. As the expectations below bear out, the return
        // value counts temp files removed in the cycle; a packed file that cannot be removed is
        // not counted.
        return m_Process.PackTmpUdFiles(&dir[0], &text[0]);
    }
    std::string Batch(const std::string& strName) {
        return platform::testing::ReadWholeFile(m_strSend + "/" + strName);
    }
    Lines TmpNames() {
        Lines names;
        // send, sended and pack lack TRX in their names, so only temp files pass this filter.
        for (const std::string& n : Names(m_Root.Afc("Data/tran_data")))
            if (n.find("TRX") != std::string::npos) names.push_back(n);
        return names;
    }
    std::string Log() { return platform::testing::ReadWholeFile(m_Root.Afc("Log/quorvane.log")); }
};

// The seven-byte time field the header holds for kGolden, as BatchTimeBcd writes 20240501101530.
const std::string kGoldenHeadTime("\x20\x24\x05\x01\x10\x15\x30", 7);

}  // namespace

TEST_F(BatchTest, GoldenBatchThenASecondRecord) {
    const std::string first = Pattern(168, 1);
    // Source 2 is a card record; its batch takes serial 501, the serial passed in, and today's
    // date in its name.
    ASSERT_EQ(Save(first, 2, 501), 0);
    EXPECT_EQ(Names(m_strSend), Lines{"TRX0301.01.20240501.501"});
    const std::string batch = Batch("TRX0301.01.20240501.501");
    // 22-byte header, the 168-byte record and the 12-byte trailer: 22 + 168 + 12 = 202.
    ASSERT_EQ(batch.size(), 202u);
    // Station (2 bytes), creation time (7), last-append time (7), serial 501 as F5 01, then count
    // 1 as four little-endian bytes.
    const std::string head = std::string("\x03\x01", 2) + kGoldenHeadTime + kGoldenHeadTime +
                             std::string("\xF5\x01", 2) + std::string("\x01\x00\x00\x00", 4);
    EXPECT_EQ(batch.substr(0, 22), head);
    EXPECT_EQ(batch.substr(22, 168), first);
    // The trailer covers everything before it, the header included.
    EXPECT_EQ(batch.substr(190), TrailerOf(batch.substr(0, 190)));

    // A second record, 65 s later: the trailer gives way to it, the count and last-append time move.
    m_Clock.Advance(65000);
    const std::string second = Pattern(212, 2);
    // The same serial 501 is passed again, so the record is appended to that batch instead of
    // starting a new one.
    ASSERT_EQ(Save(second, 3, 501), 0);
    const std::string grown = Batch("TRX0301.01.20240501.501");
    // 22 + 168 + 212 + 12 = 414: the old trailer is dropped, the record appended, and a new
    // trailer computed over header and both records.
    ASSERT_EQ(grown.size(), 414u);
    EXPECT_EQ(grown.substr(0, 9), head.substr(0, 9)) << "station and creation time kept";
    // 10:15:30 plus 65 s is 10:16:35; only the last-append time moves.
    EXPECT_EQ(grown.substr(9, 7), std::string("\x20\x24\x05\x01\x10\x16\x35", 7));
    // Serial still 501, count now 2.
    EXPECT_EQ(grown.substr(16, 6), std::string("\xF5\x01\x02\x00\x00\x00", 6));
    EXPECT_EQ(grown.substr(22, 380), first + second);
    EXPECT_EQ(grown.substr(402), TrailerOf(grown.substr(0, 402)));
}

TEST_F(BatchTest, NamesByStationDeviceSourceAndSerial) {
    struct Case {
        const char* pszStation;
        const char* pszDevice;
        int iSource;
        int iSerial;
        const char* pszName;
        const char* pszStationBcd;
    } cases[] = {
        {"0102", "010203001", 201, 7, "TRX0102.001.20240501.007", "\x01\x02"},
        {"0301", "0301A001", 16, 1, "TCD0301.01.20240501.001", "\x03\x01"},
        {"030", "0301A001", 2, 502, "TRX030.01.20240501.502", "\x00\x00"},
        {"0301", "030101", 2, 503, "TRX0301..20240501.503", "\x03\x01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each case writes a batch of a different name, so the cases do not meet in send/.
        Param(STATION_CODE, c.pszStation);
        Param(DEVICE_CODE, c.pszDevice);
        ASSERT_EQ(Save(Pattern(30, 3), c.iSource, c.iSerial), 0);
        const std::string batch = Batch(c.pszName);
        // A 30-byte record: 22 + 30 + 12 = 64 bytes.
        ASSERT_EQ(batch.size(), 22u + 30 + 12);
        // The three-digit station 030 gives 00 00 in the header, while the name still carries 030.
        EXPECT_EQ(batch.substr(0, 2), std::string(c.pszStationBcd, 2));
        // Bytes 16 and 17 rebuilt least significant first; for 502 that is F6 01.
        EXPECT_EQ(static_cast<unsigned char>(batch[16]) | static_cast<unsigned char>(batch[17]) << 8,
                  c.iSerial);
    }
}

TEST_F(BatchTest, FullOrDamagedBatchesAreLeftAndTheRecordTakesTheNextSerial) {
    const ST_BATCH_HEADER st = StationHeader("20240501090000", 501, 0);
    // A thousand records is a full batch, the count at which
    // OverAThousandRecordsFillBatchesOfAThousand sees a new batch started.
    const std::string full = BatchBuild(st, std::vector<std::string>(1000, "r"));
    const std::string one = BatchBuild(st, {Pattern(40, 4)});
    std::string miscounted = one;
    // Byte 18 is the lowest byte of the count, which occupies bytes 18 to 21. Zeroing it turns
    // count 1 into 0, and recomputing the trailer leaves the count as the only thing wrong.
    miscounted[18] = 0;  // count 0 under a trailer that fits
    miscounted.replace(miscounted.size() - 12, 12, TrailerOf(miscounted.substr(0, miscounted.size() - 12)));
    struct Case {
        const char* pszWhat;
        std::string strOld;
        const char* pszLog;  // "" for a full batch, which is not damaged
    } cases[] = {
        {"1000 records", full, ""},
        {"last 5 bytes cut", one.substr(0, one.size() - 5), "left as it is: no trailer."},
        {"30 bytes", one.substr(0, 30), "left as it is: too short for a batch."},
        {"a record byte changed", one.substr(0, 30) + "?" + one.substr(31),
         "left as it is: trailer does not match"},
        {"count 0", miscounted, "left as it is: count 0 disagrees with its bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Each case starts with send/ holding only the old batch.
        fs::remove_all(m_strSend);
        m_Root.WriteFile("/data/Afc/Data/tran_data/send/TRX0301.01.20240501.501", c.strOld);
        const std::string record = Pattern(50, 5);
        // Serial 501 is asked for, but that batch cannot take a record, so the record goes to 502
        // and the old one is untouched.
        ASSERT_EQ(Save(record, 2, 501), 0);
        EXPECT_EQ(Batch("TRX0301.01.20240501.501"), c.strOld) << "left byte for byte";
        const std::string next = Batch("TRX0301.01.20240501.502");
        ASSERT_EQ(next.size(), 22u + 50 + 12);
        EXPECT_EQ(next.substr(16, 6), std::string("\xF6\x01\x01\x00\x00\x00", 6)) << "serial 502, count 1";
        EXPECT_EQ(next.substr(22, 50), record);
        // Only damaged batches are logged; the full one has an empty text.
        if (*c.pszLog) {
            EXPECT_NE(Log().find("TRX0301.01.20240501.501] " + std::string(c.pszLog)), std::string::npos);
        }
    }
    // A batch that cannot be opened: -4 with the open error, nothing else written.
    fs::remove_all(m_strSend);
    // A folder under the batch's name makes the open fail with EISDIR. Save returns -4 and no 502
    // is made.
    fs::create_directories(m_strSend + "/TRX0301.01.20240501.501");
    EXPECT_EQ(Save(Pattern(50, 5), 2, 501), -4);
    EXPECT_EQ(Names(m_strSend), Lines{"TRX0301.01.20240501.501"});
    EXPECT_NE(Log().find("[SaveUdToFile]"), std::string::npos);
    EXPECT_NE(Log().find("file Open Error is = [" + m_strSend +
                         "/TRX0301.01.20240501.501], error: [Is a directory]"),
              std::string::npos);
}

TEST_F(BatchTest, SerialsOverSendAndSentFolders) {
    const std::string trx = "TRX0301.01.20240501", tcd = "TCD0301.01.20240501";
    // With neither folder present, the lowest serial of the range comes back.
    EXPECT_EQ(Serial(trx, 1, 500), 1) << "empty day, no folders";
    EXPECT_EQ(Serial(trx, 501, 999), 501);
    EXPECT_EQ(Serial(tcd, 1, 999), 1);
    // errno 2 is ENOENT: send/ does not exist yet.
    EXPECT_NE(Log().find("Open Dir Error(" + m_strSend + "), errno 2."), std::string::npos);

    // Names from another day or station, a non-numeric serial, and 000 or 1000 (outside both
    // ranges) add nothing to the serials below.
    for (const char* pszName :
         {"sended/TRX0301.01.20240501.001", "send/TRX0301.01.20240501.501", "send/TRX0301.01.20240430.007",
          "send/TRX0301.01.20240430.777", "sended/TCD0301.01.20240430.005", "send/TRX0301.01.20240501.1000",
          "send/TRX0301.01.20240501.000", "send/TRX0301.01.20240501.x12", "send/TRX0302.01.20240501.009"})
        m_Root.WriteFile(std::string(kTran) + "/" + pszName, "b");
    // Highest serial in range plus one, across both folders: sended/'s 001 gives 2, send/'s 501
    // gives 502.
    EXPECT_EQ(Serial(trx, 1, 500), 2);
    EXPECT_EQ(Serial(trx, 501, 999), 502);
    EXPECT_EQ(Serial(tcd, 1, 999), 1) << "yesterday's TCD batch does not count";
    std::string send = std::string(kTran) + "/send", prefix = trx;
    // Looks at one folder only and returns the highest serial in range, or 0 when there is none.
    EXPECT_EQ(m_Process.CheckMaxFileNumber(&send[0], &prefix[0], 501, 999), 501);
    EXPECT_EQ(m_Process.CheckMaxFileNumber(&send[0], &prefix[0], 1, 500), 0) << "none in range";

    m_Root.WriteFile(std::string(kTran) + "/sended/TRX0301.01.20240501.500", "b");
    // 500 is the top of the range, so there is no next serial: -1, and the range is logged as used
    // up.
    EXPECT_EQ(Serial(trx, 1, 500), -1) << "range used up";
    EXPECT_NE(Log().find("Batch serials of [TRX0301.01.20240501] used up (1 to 500)."), std::string::npos);
}

TEST_F(BatchTest, CycleGivesEachKindItsBatchAndLeavesWhatItCannotRead) {
    const std::string card1 = Pattern(168, 1), card2 = Pattern(40, 2), qr = Pattern(80, 3),
                      tcd = Pattern(60, 4);
    Tmp("TRX.002.0301A001.20240501101000.001.ud", 2, card1);
    Tmp("TRX.003.0301A001.20240501101001.002.ud", 3, card2);
    Tmp("TRX.201.0301A001.20240501101002.003.ud", 201, qr);
    Tmp("TRX.016.0301A001.20240501101003.004.ud", 16, tcd);
    // Passes, while the 9-byte file on the next line is refused: a 6-byte record is taken, a
    // 5-byte one is not.
    Tmp("TRX.002.0301A001.20240501101004.005.ud", 2, "abcdef");  // 10 bytes: a 6-byte record
    m_Root.WriteFile("/data/Afc/Data/tran_data/TRX.002.short.ud", Le32(2) + "abcde");  // 9 bytes
    // A folder with a temp-file name is not read as a file.
    fs::create_directories(m_Root.Afc("Data/tran_data/TRX.folder.ud"));
    // Without TRX in its name the scan never touches it.
    m_Root.WriteFile("/data/Afc/Data/tran_data/other.ud", Le32(2) + "not a temp file");

    // Five records packed and their temp files removed; the short file and the folder stay.
    EXPECT_EQ(Pack(), 5);
    // Sources 2 and 3 share the card batch at 501, source 201 takes 001, and source 16 gets a TCD
    // batch.
    EXPECT_EQ(Names(m_strSend),
              (Lines{"TCD0301.01.20240501.001", "TRX0301.01.20240501.001", "TRX0301.01.20240501.501"}));
    EXPECT_EQ(TmpNames(), (Lines{"TRX.002.short.ud", "TRX.folder.ud"}));
    EXPECT_EQ(m_Root.ReadFile("/data/Afc/Data/tran_data/other.ud"), Le32(2) + "not a temp file");
    // Empty or absent: either way no journal or staged batch is left after the cycle.
    EXPECT_EQ(Names(m_Root.Afc("Data/tran_data/pack")), Lines{}) << "journal and staged batches gone";

    const std::string cards = Batch("TRX0301.01.20240501.501");
    ST_BATCH_HEADER st;
    ASSERT_EQ(BatchCheck(reinterpret_cast<const unsigned char*>(cards.data()), cards.size(), &st), BATCH_OK);
    EXPECT_EQ(st.iCount, 3);
    // 22 + 168 + 40 + 6 + 12 = 248.
    EXPECT_EQ(cards.size(), 22u + 168 + 40 + 6 + 12);
    // Record order inside the batch is not fixed, so each record is searched for from offset 22
    // and the results compared as multisets.
    std::multiset<std::string> got, want{card1, card2, std::string("abcdef")};
    for (const std::string& r : want) {
        const size_t nAt = cards.find(r, 22);
        ASSERT_NE(nAt, std::string::npos);
        got.insert(cards.substr(nAt, r.size()));
    }
    EXPECT_EQ(got, want);
    const std::string qrBatch = Batch("TRX0301.01.20240501.001");
    // Serial 1 as 01 00, then count 1.
    EXPECT_EQ(qrBatch.substr(16, 6), std::string("\x01\x00\x01\x00\x00\x00", 6));
    EXPECT_EQ(qrBatch.substr(22, 80), qr);
    EXPECT_EQ(Batch("TCD0301.01.20240501.001").substr(22, 60), tcd);
    // The ones refused stay, and are logged every cycle.
    const std::string strShort = std::string(kTran) + "/TRX.002.short.ud";
    // -2 is the read result the 9-byte file gives.
    EXPECT_NE(Log().find("Read tmp UD File [" + strShort + "] Error, iRet = -2."), std::string::npos);

    // The next cycle, with the card batch uploaded meanwhile: new serials, nothing appended to the old.
    fs::rename(m_strSend + "/TRX0301.01.20240501.501", m_strSent + "/TRX0301.01.20240501.501");
    const std::string qrBefore = qrBatch;
    // 501 sits in sended/ now and still counts, so cards take 502; QR and TCD take 002 instead of
    // appending to their 001 batches.
    Tmp("TRX.002.0301A001.20240501101500.006.ud", 2, card1);
    Tmp("TRX.201.0301A001.20240501101501.007.ud", 201, qr);
    Tmp("TRX.016.0301A001.20240501101502.008.ud", 16, tcd);
    EXPECT_EQ(Pack(), 3);
    EXPECT_EQ(Names(m_strSend),
              (Lines{"TCD0301.01.20240501.001", "TCD0301.01.20240501.002", "TRX0301.01.20240501.001",
                     "TRX0301.01.20240501.002", "TRX0301.01.20240501.502"}));
    // The first QR batch is unchanged byte for byte.
    EXPECT_EQ(Batch("TRX0301.01.20240501.001"), qrBefore);
    EXPECT_EQ(TmpNames(), (Lines{"TRX.002.short.ud", "TRX.folder.ud"}));
    const std::string strLog = Log();
    // Searching from just past the first match must find a second line, the one from this cycle.
    EXPECT_NE(strLog.find("Read tmp UD File [" + strShort + "] Error, iRet = -2.",
                          strLog.find("Error, iRet = -2.") + 1),
              std::string::npos)
        << "logged again";
}

// Each record goes into exactly one batch when the removal of its temp file fails once or keeps
// failing; a temp file that cannot be removed holds back no other.
TEST_F(BatchTest, APackedTempFileThatCannotBeRemovedIsNeverPackedAgain) {
    const std::string stuck = std::string(kTran) + "/TRX.002.0301A001.20240501101000.001.ud";
    const std::string stuckPath = m_Root.Afc("Data/tran_data/TRX.002.0301A001.20240501101000.001.ud");
    const std::string card1 = Pattern(60, 1), card2 = Pattern(61, 2), card3 = Pattern(62, 3);
    Tmp("TRX.002.0301A001.20240501101000.001.ud", 2, card1);
    Tmp("TRX.002.0301A001.20240501101001.002.ud", 2, card2);
    // With the immutable flag set, unlink fails. Setting the flag needs root, so without it the
    // test is skipped.
    if (!platform::testing::SetImmutable(stuckPath, true))
        GTEST_SKIP() << "the immutable flag cannot be set here (needs root)";
    // Clears the flag whenever the test leaves, skipped or failed, so the scratch root can still
    // be deleted.
    struct Unstick {
        std::string p;
        ~Unstick() { platform::testing::SetImmutable(p, false); }
    } unstick{stuckPath};

    // Both records go into 501 but only card2's temp file is removed, hence 1.
    EXPECT_EQ(Pack(), 1);
    EXPECT_EQ(Names(m_strSend), Lines{"TRX0301.01.20240501.501"});
    EXPECT_EQ(TmpNames(), Lines{"TRX.002.0301A001.20240501101000.001.ud"});
    // The stuck file is kept on pack/removals so later cycles know it is packed.
    EXPECT_EQ(Names(m_Root.Afc("Data/tran_data/pack")), Lines{"removals"});

    // Still undeletable, with a new record: the new one is packed, the stuck one is not packed again
    // (also by the start of a process).
    Tmp("TRX.002.0301A001.20240501101500.003.ud", 2, card3);
    // Runs as at process start and must honour the removals list too.
    EXPECT_EQ(m_Process.InitUdPacking(), 0);
    // Only card3 is new; it gets 502 while the stuck file is passed over and logged.
    EXPECT_EQ(Pack(), 1);
    EXPECT_EQ(Names(m_strSend), (Lines{"TRX0301.01.20240501.501", "TRX0301.01.20240501.502"}));
    EXPECT_NE(Log().find("tmp UD File [" + stuck + "] packed into [" + std::string(kTran) +
                         "/send/TRX0301.01.20240501.501] already, still not removed."),
              std::string::npos);

    // Deletable again: the next cycle removes it and makes no batch.
    ASSERT_TRUE(platform::testing::SetImmutable(stuckPath, false));
    // Removable again: deleted and dropped from the list, counted as 1, no batch made.
    EXPECT_EQ(Pack(), 1);
    EXPECT_EQ(TmpNames(), Lines{});
    EXPECT_EQ(Names(m_Root.Afc("Data/tran_data/pack")), Lines{});
    // Nothing left: 0 and no new batch.
    EXPECT_EQ(Pack(), 0);
    EXPECT_EQ(Names(m_strSend), (Lines{"TRX0301.01.20240501.501", "TRX0301.01.20240501.502"}));

    // Every batch verifies, and each card appears once across all of them.
    std::multiset<std::string> got;
    for (const std::string& name : Names(m_strSend)) {
        const std::string b = Batch(name);
        ST_BATCH_HEADER st;
        ASSERT_EQ(BatchCheck(reinterpret_cast<const unsigned char*>(b.data()), b.size(), &st), BATCH_OK);
        for (const std::string& r : {card1, card2, card3})
            if (b.find(r, 22) != std::string::npos) got.insert(r);
    }
    EXPECT_EQ(got, (std::multiset<std::string>{card1, card2, card3})) << "each record in exactly one batch";
}

// A packed temp file that cannot be looked at or read back once, as the packer removes it: it may
// still hold the packed record, so it stays on the removal list, skipped by the scan, and a later
// cycle removes it. Only a file read whole with other content holds another record.
TEST_F(BatchTest, APackedTempFileThatCannotBeReadBackIsNeverPackedAgain) {
    struct Case {
        const char* pszName;
        const char* pszStep;  // the read that fails once
        int iSkip;            // calls let through before it (the scan reads the file to its end: 2)
        bool bAtStart;        // the failure comes at the next start, the file listed already
    };
    const Case cases[] = {
        {"lstat as the cycle removes it", "lstat", 0, false},
        {"read as the cycle removes it", "read", 2, false},
        {"lstat at the next start", "lstat", 0, true},
        {"read at the next start", "read", 0, true},
    };
    // The fault hook is a lambda without captures, so the case state it reads lives in function
    // statics.
    static std::string s_strPath, s_strStep;
    static std::atomic<int> s_iSkip{0}, s_iFailed{0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each case starts from an empty tran_data, so send/ and pack/ from the previous case are
        // gone.
        fs::remove_all(m_Root.Afc("Data/tran_data"));
        const std::string name = "TRX.002.0301A001.20240501101000.001.ud";
        const std::string path = m_Root.Afc("Data/tran_data/" + name);
        const std::string card = Pattern(60, 7);
        Tmp(name, 2, card);
        if (c.bAtStart) {
            // Listed: packed while it could not be removed.
            if (!platform::testing::SetImmutable(path, true))
                GTEST_SKIP() << "the immutable flag cannot be set here (needs root)";
            // Immutable during an ordinary cycle puts the file on the removals list; nothing is
            // removed, so 0.
            EXPECT_EQ(Pack(), 0);
            ASSERT_TRUE(platform::testing::SetImmutable(path, false));
            ASSERT_EQ(Names(m_Root.Afc("Data/tran_data/pack")), Lines{"removals"});
        }
        s_strPath = path;
        s_strStep = c.pszStep;
        s_iSkip = c.iSkip;
        s_iFailed = 0;
        // Fails the chosen step on this path once, after iSkip calls have passed; every other call
        // gets 0 and runs normally.
        platform::SetFileStepFault([](const char* step, const std::string& p) {
            if (p != s_strPath || s_strStep != step || s_iFailed > 0) return 0;
            if (s_iSkip-- > 0) return 0;
            ++s_iFailed;
            return EIO;
        });
        if (c.bAtStart)
            EXPECT_EQ(m_Process.InitUdPacking(), 0);
        else
            EXPECT_EQ(Pack(), 0);
        // Cleared before the checks so the file steps they cause run normally.
        platform::SetFileStepFault(nullptr);
        EXPECT_EQ(s_iFailed.load(), 1);
        EXPECT_EQ(TmpNames(), Lines{name});
        EXPECT_EQ(Names(m_Root.Afc("Data/tran_data/pack")), Lines{"removals"});
        // The file is still there and still listed, yet send/ holds only the first batch: packed
        // once.
        EXPECT_EQ(Names(m_strSend), Lines{"TRX0301.01.20240501.501"}) << "packed once";

        // Readable again: removed by the next cycle (the start's own), never packed again.
        EXPECT_EQ(Pack(), 1);
        EXPECT_EQ(TmpNames(), Lines{});
        EXPECT_EQ(Names(m_Root.Afc("Data/tran_data/pack")), Lines{});
        EXPECT_EQ(Names(m_strSend), Lines{"TRX0301.01.20240501.501"});
        // The one batch still holds the record.
        EXPECT_NE(Batch("TRX0301.01.20240501.501").find(card), std::string::npos);
    }
}

// The removals of the listed files reach the disk before the list stops naming them.
TEST_F(BatchTest, ListedRemovalsAreFlushedBeforeTheListIsRewritten) {
    const Lines names = {"TRX.002.0301A001.20240501101000.001.ud", "TRX.002.0301A001.20240501101001.002.ud"};
    std::vector<std::string> paths;
    for (size_t i = 0; i < names.size(); ++i) {
        Tmp(names[i], 2, Pattern(40 + i, static_cast<int>(i)));
        paths.push_back(m_Root.Afc("Data/tran_data/" + names[i]));
        // Failing here skips the test; the flag may already be set on the first file, and the
        // Unstick guard is not built yet.
        if (!platform::testing::SetImmutable(paths.back(), true))
            GTEST_SKIP() << "the immutable flag cannot be set here (needs root)";
    }
    struct Unstick {
        std::vector<std::string> p;
        ~Unstick() {
            for (const std::string& s : p) platform::testing::SetImmutable(s, false);
        }
    } unstick{paths};
    // Neither file can be removed: 0 removed, both listed.
    EXPECT_EQ(Pack(), 0);
    ASSERT_EQ(Names(m_Root.Afc("Data/tran_data/pack")), Lines{"removals"});

    // One removable again: removed, and the list rewritten naming the other only.
    ASSERT_TRUE(platform::testing::SetImmutable(paths[0], false));
    Lines steps;
    {
        // Records every file step made while in scope, as strings such as "rename <path>".
        platform::testing::FileStepRecorder recorder;
        EXPECT_EQ(Pack(), 1);
        steps = recorder.Steps();
    }
    EXPECT_EQ(TmpNames(), Lines{names[1]});
    // The temp files' folder must be flushed before the list is renamed. Otherwise a crash could
    // leave a list that no longer names files whose removal never reached the disk.
    const std::string strFlush = "fsync-folder " + m_Root.Afc("Data/tran_data");
    const std::string strList = "rename " + m_Root.Afc("Data/tran_data/pack/removals");
    const auto flush = std::find(steps.begin(), steps.end(), strFlush);
    const auto list = std::find(steps.begin(), steps.end(), strList);
    ASSERT_NE(list, steps.end()) << testing::PrintToString(steps);
    // Iterator order stands for step order; a flush that never happened gives end(), which also
    // fails this check.
    EXPECT_LT(flush, list) << testing::PrintToString(steps);
}

TEST_F(BatchTest, OverAThousandRecordsFillBatchesOfAThousand) {
    for (int i = 0; i < 1001; ++i) {
        char szName[64];
        // Four-digit counters keep 1001 names distinct within one second.
        snprintf(szName, sizeof szName, "TRX.002.0301A001.20240501101000.%04d.ud", i);
        Tmp(szName, 2, Numbered(static_cast<uint32_t>(i)));
    }
    // All 1001 temp files removed.
    EXPECT_EQ(Pack(), 1001);
    // 1000 records fill 501, and the one over goes to 502.
    ASSERT_EQ(Names(m_strSend), (Lines{"TRX0301.01.20240501.501", "TRX0301.01.20240501.502"}));
    ST_BATCH_HEADER st;
    const std::string first = Batch("TRX0301.01.20240501.501"), second = Batch("TRX0301.01.20240501.502");
    ASSERT_EQ(BatchCheck(reinterpret_cast<const unsigned char*>(first.data()), first.size(), &st), BATCH_OK);
    EXPECT_EQ(st.iCount, 1000);
    ASSERT_EQ(BatchCheck(reinterpret_cast<const unsigned char*>(second.data()), second.size(), &st),
              BATCH_OK);
    EXPECT_EQ(st.iCount, 1);
    EXPECT_EQ(st.usSerial, 502);
}

TEST_F(BatchTest, UsedUpRangeLeavesItsTempFilesForALaterCycle) {
    // 999 is the top of the card range, so no card serial is left today.
    m_Root.WriteFile("/data/Afc/Data/tran_data/sended/TRX0301.01.20240501.999", "b");
    Tmp("TRX.002.0301A001.20240501101000.001.ud", 2, Pattern(30, 1));
    Tmp("TRX.201.0301A001.20240501101000.002.ud", 201, Pattern(30, 2));
    // The QR record still gets 001; the card record waits.
    EXPECT_EQ(Pack(), 1);
    EXPECT_EQ(Names(m_strSend), Lines{"TRX0301.01.20240501.001"});
    EXPECT_EQ(TmpNames(), Lines{"TRX.002.0301A001.20240501101000.001.ud"});
    EXPECT_NE(Log().find(
                  "No batch serial left for [TRX0301.01.20240501]: 1 tmp UD file(s) wait for a later cycle."),
              std::string::npos);
    // The next day has its serials again.
    m_Clock.Advance(86400000);
    EXPECT_EQ(Pack(), 1);
    EXPECT_EQ(Names(m_strSend), (Lines{"TRX0301.01.20240501.001", "TRX0301.01.20240502.501"}));
}

// The day's first batch made (and uploaded, or still waiting in send/); then a cycle whose look at a
// batch folder fails. A listing that cannot be opened or ends on an error tells no serial: the new
// record's temp file waits, the cycle counts nothing; a listing that misses the batch gives its serial,
// which the name's own lookup passes over. Each record ends in exactly one batch, none replaced.
TEST_F(BatchTest, AFailedLookAtABatchFolderNeverTakesTheSerialOfABatchThere) {
    struct Case {
        const char* pszName;
        const char* pszFolder;  // where the first batch is, and whose listing fails
        const char* pszStep;    // "opendir" or "readdir"
        int iErr;               // the errno, or kFolderEntryHidden: the batch left out of the listing
    };
    const Case cases[] = {
        {"sended/ cannot be opened", "sended", "opendir", EMFILE},
        {"sended/'s listing ends on a read error", "sended", "readdir", EIO},
        {"send/ cannot be opened, the batch waiting there", "send", "opendir", EMFILE},
        {"sended/'s listing misses the batch", "sended", "readdir", platform::kFolderEntryHidden},
        {"send/'s listing misses the batch", "send", "readdir", platform::kFolderEntryHidden},
    };
    // Statics for the same reason as above: the hook captures nothing.
    static std::string s_strStep, s_strFolder;
    static int s_iErr = 0;
    static std::atomic<int> s_iFailed{0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each case starts over from an empty Data folder.
        fs::remove_all(m_Root.Afc("Data"));
        // The log grows across cases, so CaseLog reads only what this case added.
        const size_t nLogFrom = Log().size();
        auto CaseLog = [&] { return Log().substr(nLogFrom); };
        const std::string first = Pattern(70, 1), second = Pattern(71, 2);
        const std::string batch = "TRX0301.01.20240501.501";
        const std::string folder = m_Root.Afc(std::string("Data/tran_data/") + c.pszFolder);
        Tmp("TRX.002.0301A001.20240501101000.001.ud", 2, first);
        // The first cycle makes 501 with the first record.
        ASSERT_EQ(Pack(), 1);
        // Moved as an upload would move it, for the sended/ cases.
        if (std::string(c.pszFolder) == "sended")
            fs::rename(m_strSend + "/" + batch, m_strSent + "/" + batch);
        const std::string firstBytes = platform::testing::ReadWholeFile(folder + "/" + batch);
        ASSERT_NE(firstBytes.find(first), std::string::npos);

        Tmp("TRX.002.0301A001.20240501101500.002.ud", 2, second);
        s_strStep = c.pszStep;
        s_strFolder = folder;
        s_iErr = c.iErr;
        s_iFailed = 0;
        // opendir is failed on the folder itself, readdir on any path under it.
        platform::SetFileStepFault([](const char* step, const std::string& p) {
            if (s_strStep != step) return 0;
            if (s_strStep == "opendir" ? p != s_strFolder
                                       : p.compare(0, s_strFolder.size() + 1, s_strFolder + "/") != 0)
                return 0;
            ++s_iFailed;
            // Either an errno or kFolderEntryHidden, which leaves the batch out of the listing.
            return s_iErr;
        });
        const int iPacked = Pack();
        platform::SetFileStepFault(nullptr);
        EXPECT_GT(s_iFailed.load(), 0);
        EXPECT_EQ(platform::testing::ReadWholeFile(folder + "/" + batch), firstBytes) << "never replaced";
        // A listing that misses the batch yields 501, but the lookup of that very name finds it
        // and moves on to 502.
        if (c.iErr == platform::kFolderEntryHidden) {
            EXPECT_EQ(iPacked, 1);
            EXPECT_NE(
                CaseLog().find("Batch [" + batch + "] there already, not listed: its serial passed over."),
                std::string::npos);
        } else {
            // A failed listing gives no serial: nothing is packed, the temp file is kept, and
            // nothing claims the batch was made.
            EXPECT_EQ(iPacked, 0) << "nothing reported packed";
            EXPECT_EQ(TmpNames(), Lines{"TRX.002.0301A001.20240501101500.002.ud"});
            EXPECT_NE(
                CaseLog().find("Batch serial of [TRX0301.01.20240501] not told: 1 tmp UD file(s) wait for a "
                               "later cycle."),
                std::string::npos);
            EXPECT_EQ(CaseLog().find("made already"), std::string::npos);
            // The folder listed again: packed under the next serial.
            EXPECT_EQ(Pack(), 1);
        }
        EXPECT_EQ(TmpNames(), Lines{});
        EXPECT_EQ(platform::testing::ReadWholeFile(folder + "/" + batch), firstBytes);
        const std::string next = Batch("TRX0301.01.20240501.502");
        EXPECT_NE(next.find(second), std::string::npos);
        EXPECT_EQ(next.find(first), std::string::npos);
        // Exactly two batches, 501 and 502, across send/ and sended/.
        EXPECT_EQ(Names(m_strSend).size() + Names(m_strSent).size(), 2u);
    }
}

// A cycle's journal names a batch whose name holds other bytes by the time it is made, in send/ or in
// sended/ (the serial was given from a listing that did not show it): that batch is left as it is, and
// its records are packed by the next cycle under a free serial, nothing lost or doubled.
TEST_F(BatchTest, AJournalBatchWhoseNameHoldsOtherBytesIsPackedAgainUnderAFreeSerial) {
    for (const char* pszFolder : {"send", "sended"}) {
        SCOPED_TRACE(pszFolder);
        fs::remove_all(m_Root.Afc("Data"));
        const std::string a = Pattern(30, 1), b = Pattern(40, 2);
        // A journal as a cut-short cycle leaves it: two batches, each with its temp file path,
        // source and record.
        ST_PACK_JOURNAL stJournal = StationJournal();
        const std::string tran = kTran;
        stJournal.batches.push_back(
            {tran + "/send/TRX0301.01.20240501.501", 501, {{tran + "/TRX.002.x.001.ud", 2, a}}});
        stJournal.batches.push_back(
            {tran + "/send/TRX0301.01.20240501.001", 1, {{tran + "/TRX.201.x.002.ud", 201, b}}});
        m_Root.WriteFile(tran + "/pack/journal", PackJournalEncode(stJournal));
        const std::string other = tran + "/" + pszFolder + "/TRX0301.01.20240501.501";
        // Another file has the name of the journal's card batch, in send/ or in sended/.
        m_Root.WriteFile(other, "another batch");
        Tmp("TRX.002.x.001.ud", 2, a);
        Tmp("TRX.201.x.002.ud", 201, b);

        // Only QR batch 001 is made and its temp file removed, hence 1.
        EXPECT_EQ(m_Process.InitUdPacking(), 1) << "only the batch made";
        EXPECT_EQ(m_Root.ReadFile(other), "another batch");
        EXPECT_EQ(TmpNames(), Lines{"TRX.002.x.001.ud"});
        EXPECT_NE(
            Log().find("Batch [TRX0301.01.20240501.501] holds other bytes than the pack journal's: left as "
                       "it is, its 1 tmp UD file(s) wait for a free serial."),
            std::string::npos);
        // The journal is cleared even though one of its batches was not made.
        EXPECT_EQ(Names(m_Root.Afc("Data/tran_data/pack")), Lines{});

        // The next cycle passes over the taken 501 and packs the card record into 502.
        EXPECT_EQ(Pack(), 1);
        EXPECT_EQ(TmpNames(), Lines{});
        EXPECT_EQ(m_Root.ReadFile(other), "another batch");
        EXPECT_NE(Batch("TRX0301.01.20240501.502").find(a), std::string::npos);
        EXPECT_NE(Batch("TRX0301.01.20240501.001").find(b), std::string::npos);
    }
}

TEST_F(BatchTest, CityFormRecordsEndInCrLfAndTcdGoesWithTheCards) {
    // With city code 5180 these records are written bare, each ended by CR LF, with no header or
    // trailer.
    Param(EM_SPEC_PARAM_KEY_CITY_CODE, "5180");
    ASSERT_EQ(SaveCity("abc", 2, 501), 0);
    // In this form source 16 lands in the card batch, not in a TCD one.
    ASSERT_EQ(SaveCity("defg", 16, 501), 0);
    EXPECT_EQ(Batch("TRX0301.01.20240501.501"), "abc\r\ndefg\r\n");
    fs::remove_all(m_strSend);

    for (int iCycle = 0; iCycle < 2; ++iCycle) {
        SCOPED_TRACE(iCycle);
        Tmp("TRX.016.0301A001.20240501101000.001.ud", 16, "tcd-record-" + std::to_string(iCycle));
        Tmp("TRX.002.0301A001.20240501101000.002.ud", 2, "card-record-" + std::to_string(iCycle));
        Tmp("TRX.201.0301A001.20240501101000.003.ud", 201, "qr-record-" + std::to_string(iCycle));
        // Three records, three temp files removed.
        EXPECT_EQ(Pack(), 3);
        // The first cycle's files moved to sended/ as an upload does.
        if (iCycle == 0)
            for (const std::string& n : Names(m_strSend))
                fs::rename(m_strSend + "/" + n, m_strSent + "/" + n);
    }
    // The first cycle's batches, now in sended/: QR 001, and 501 with cards and TCD.
    EXPECT_EQ(Names(m_strSent), (Lines{"TRX0301.01.20240501.001", "TRX0301.01.20240501.501"}));
    EXPECT_EQ(Names(m_strSend), (Lines{"TRX0301.01.20240501.002", "TRX0301.01.20240501.502"}));
    const std::string first = platform::testing::ReadWholeFile(m_strSent + "/TRX0301.01.20240501.501");
    const std::string second = Batch("TRX0301.01.20240501.502");
    // Order inside a batch is not fixed, so both orders are accepted.
    EXPECT_TRUE(first == "tcd-record-0\r\ncard-record-0\r\n" || first == "card-record-0\r\ntcd-record-0\r\n")
        << first;
    EXPECT_TRUE(second == "tcd-record-1\r\ncard-record-1\r\n" ||
                second == "card-record-1\r\ntcd-record-1\r\n")
        << second;
    EXPECT_EQ(Batch("TRX0301.01.20240501.002"), "qr-record-1\r\n");
}

TEST_F(BatchTest, JournalFirstThenEachBatchWholeThenRenamedIntoSend) {
    Tmp("TRX.002.0301A001.20240501101000.001.ud", 2, Pattern(30, 1));
    Tmp("TRX.201.0301A001.20240501101000.002.ud", 201, Pattern(30, 2));
    // Made beforehand, so the recorded steps begin with the journal's write.
    ASSERT_EQ(platform::MakeDirs(m_Root.Afc("Data/tran_data/pack")), 0);
    Lines steps;
    {
        platform::testing::FileStepRecorder recorder;
        EXPECT_EQ(Pack(), 2);
        steps = recorder.Steps();
    }
    const std::string pack = m_Root.Afc("Data/tran_data/pack");
    const std::string inProgress = pack + "/" + platform::kInProgressPrefix;
    // Four journal steps, seven for each of two batches, and two closing flushes: 20.
    ASSERT_EQ(steps.size(), 4u + 2 * 7 + 2) << testing::PrintToString(steps);
    // Each file is first written under an in-progress name in pack/ and only later renamed, so its
    // final name never points at half a file.
    EXPECT_EQ(steps[0].compare(0, 6 + inProgress.size(), "write " + inProgress), 0) << steps[0];
    EXPECT_EQ(steps[2], "rename " + pack + "/journal");
    EXPECT_EQ(steps[3], "fsync-folder " + pack);
    // Each batch: its staged file, then the rename into send/, flushing both folders.
    const char* apszBatches[] = {"TRX0301.01.20240501.001", "TRX0301.01.20240501.501"};
    for (int i = 0; i < 2; ++i) {
        // Batch i starts at step 4 + 7i, that is 4 and 11; QR 001 is staged and moved before card
        // batch 501.
        const size_t n = 4 + 7 * static_cast<size_t>(i);
        EXPECT_EQ(steps[n].compare(0, 6 + inProgress.size(), "write " + inProgress), 0) << steps[n];
        EXPECT_EQ(steps[n + 2], "rename " + pack + "/batch." + std::to_string(i));
        EXPECT_EQ(steps[n + 3], "fsync-folder " + pack);
        EXPECT_EQ(steps[n + 4], "rename " + m_strSend + "/" + apszBatches[i]);
        EXPECT_EQ(steps[n + 5], "fsync-folder " + m_strSend);
        EXPECT_EQ(steps[n + 6], "fsync-folder " + pack);
    }
    // The temp files removed, their folder flushed before the journal goes (and its folder after).
    EXPECT_EQ(steps[18], "fsync-folder " + m_Root.Afc("Data/tran_data"));
    EXPECT_EQ(steps[19], "fsync-folder " + pack);
    // No write ever targets a batch name: batches reach send/ only by rename.
    for (const std::string& s : steps)
        if (s.compare(0, 6, "write ") == 0) {
            EXPECT_EQ(s.find("TRX"), std::string::npos) << s;
            EXPECT_EQ(s.find("TCD"), std::string::npos) << s;
        }
}

// A cycle cut short after its journal: one batch already in send/ with its temp file still there,
// another not made yet, one temp file name taken meanwhile by another record.
TEST_F(BatchTest, UnfinishedCycleIsCompletedWithTheSameRecordsUnderTheSameNames) {
    const std::string a = Pattern(30, 1), b = Pattern(40, 2), c = Pattern(50, 3);
    ST_PACK_JOURNAL stJournal = StationJournal();
    const std::string tran = kTran;
    // The journal: QR batch 001 with record a, card batch 501 with b and c.
    stJournal.batches.push_back(
        {tran + "/send/TRX0301.01.20240501.001", 1, {{tran + "/TRX.201.x.001.ud", 201, a}}});
    stJournal.batches.push_back({tran + "/send/TRX0301.01.20240501.501",
                                 501,
                                 {{tran + "/TRX.002.x.002.ud", 2, b}, {tran + "/TRX.003.x.003.ud", 3, c}}});
    m_Root.WriteFile(tran + "/pack/journal", PackJournalEncode(stJournal));
    // Leftovers of the cut cycle, a staged batch and an in-progress journal, both discarded by the
    // start.
    m_Root.WriteFile(tran + "/pack/batch.1", "half a batch");
    m_Root.WriteFile(tran + "/pack/" + platform::kInProgressPrefix + "00ff", "half a journal");
    // Built as the cut cycle made it, with the journal's time 09:45:00 and serial 1, then uploaded
    // to sended/.
    const std::string uploaded = BatchBuild(StationHeader("20240501094500", 1, 0), {a});  // the journal's own
    m_Root.WriteFile(tran + "/sended/TRX0301.01.20240501.001", uploaded);
    Tmp("TRX.201.x.001.ud", 201, a);            // its batch is made: removed
    Tmp("TRX.002.x.002.ud", 2, b);              // its batch is not: made, then removed
    Tmp("TRX.003.x.003.ud", 2, "another one");  // the name holds another record now: stays

    // Two temp files removed: x.001, whose batch is found already made in sended/, and x.002.
    EXPECT_EQ(m_Process.InitUdPacking(), 2);
    EXPECT_EQ(platform::testing::ReadWholeFile(m_strSent + "/TRX0301.01.20240501.001"), uploaded);
    EXPECT_EQ(Names(m_strSend), Lines{"TRX0301.01.20240501.501"});
    // The remade batch carries the journal's time and both journal records, c included, although
    // c's temp file now holds other bytes.
    const ST_BATCH_HEADER st = StationHeader("20240501094500", 501, 2);
    unsigned char aucHead[BATCH_HEADER_LEN];
    BatchEncodeHeader(st, aucHead);
    const std::string content = std::string(reinterpret_cast<char*>(aucHead), sizeof aucHead) + b + c;
    EXPECT_EQ(Batch("TRX0301.01.20240501.501"), content + TrailerOf(content))
        << "the journal's time and records";
    EXPECT_EQ(TmpNames(), Lines{"TRX.003.x.003.ud"});
    // pack/ left empty: journal and leftovers cleared.
    EXPECT_EQ(Names(m_Root.Afc("Data/tran_data/pack")), Lines{});
    EXPECT_NE(Log().find("holds another record now: left."), std::string::npos);

    // The record left behind goes into the next cycle's batch.
    EXPECT_EQ(Pack(), 1);
    EXPECT_EQ(Names(m_strSend), (Lines{"TRX0301.01.20240501.501", "TRX0301.01.20240501.502"}));
}

TEST_F(BatchTest, DamagedJournalStopsPackingAndLosesNothing) {
    const std::string strJournal = std::string(kTran) + "/pack/journal";
    // 11 bytes that do not read as a journal.
    m_Root.WriteFile(strJournal, "QVPJ broken");
    Tmp("TRX.002.0301A001.20240501101000.001.ud", 2, Pattern(30, 1));
    // -1 at start, and every later cycle packs nothing while the journal stays.
    EXPECT_EQ(m_Process.InitUdPacking(), -1);
    EXPECT_EQ(Pack(), 0);
    EXPECT_EQ(Names(m_strSend), Lines{});
    EXPECT_EQ(TmpNames(), Lines{"TRX.002.0301A001.20240501101000.001.ud"});
    EXPECT_NE(Log().find("Pack journal [" + m_Root.Afc("Data/tran_data/pack/journal") +
                         "] damaged (11 bytes), packing waits."),
              std::string::npos);

    // A whole journal that names a batch outside the send folder writes nothing there.
    ST_PACK_JOURNAL st = StationJournal();
    // The '..' leads out of send/ into tran_data, so the journal is refused.
    st.batches.push_back(
        {std::string(kTran) + "/send/../TRX0301.01.20240501.501",
         501,
         {{std::string(kTran) + "/TRX.002.0301A001.20240501101000.001.ud", 2, Pattern(30, 1)}}});
    fs::remove(m_Root.Afc("Data/tran_data/pack/journal"));
    m_Root.WriteFile(strJournal, PackJournalEncode(st));
    EXPECT_EQ(Pack(), 0);
    // Only the temp file, pack/ and send/ are in tran_data: no batch was written outside send/.
    EXPECT_EQ(Names(m_Root.Afc("Data/tran_data")),
              (Lines{"TRX.002.0301A001.20240501101000.001.ud", "pack", "send"}));
    EXPECT_NE(Log().find("Pack journal names no batch of the send folder"), std::string::npos);
}

TEST_F(BatchTest, FolderThatCannotBeOpened) {
    std::string dir = "/data/Afc/Data/nowhere", text = "TRX";
    // -1 when the scanned folder cannot be opened; errno 2 is ENOENT.
    EXPECT_EQ(m_Process.PackTmpUdFiles(&dir[0], &text[0]), -1);
    EXPECT_NE(Log().find("Open Dir Error(" + m_Root.Afc("Data/nowhere") + "), errno 2."), std::string::npos);
}

// Packers killed at random moments while new temp files keep coming, 50 times, each followed by a
// restart; then one clean cycle. Every record is in exactly one batch, every batch verifies.
struct BatchKillTest : DataDbTest {};

namespace {

// The numbered records of a batch in send/ or sended/ (records of Numbered() back to back).
bool RecordsOfBatch(const std::string& strBytes, std::vector<uint32_t>* pOut) {
    ST_BATCH_HEADER st;
    if (BatchCheck(reinterpret_cast<const unsigned char*>(strBytes.data()), strBytes.size(), &st) != BATCH_OK)
        return false;
    // Records run from after the header to before the trailer; each record's length follows from
    // its own number.
    size_t nAt = BATCH_HEADER_LEN;
    const size_t nEnd = strBytes.size() - BATCH_TRAILER_LEN;
    int iCount = 0;
    // Stops once fewer than 4 bytes remain. The batch counts as good only if the walk ends exactly
    // at the trailer and finds as many records as the header's count.
    while (nAt + 4 <= nEnd) {
        const uint32_t n = static_cast<unsigned char>(strBytes[nAt]) |
                           static_cast<unsigned char>(strBytes[nAt + 1]) << 8 |
                           static_cast<unsigned char>(strBytes[nAt + 2]) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(strBytes[nAt + 3])) << 24;
        const std::string r = Numbered(n);
        if (strBytes.compare(nAt, r.size(), r) != 0) return false;
        pOut->push_back(n);
        nAt += r.size();
        ++iCount;
    }
    return nAt == nEnd && iCount == st.iCount;
}

int SourceOf(uint32_t n) {
    // Sources cycle by n mod 4: n = 5 is source 201.
    static const int aiSources[] = {2, 201, 16, 3};
    return aiSources[n % 4];
}

}  // namespace

TEST_F(BatchKillTest, PackersKilledNeverLoseNorDoubleARecord) {
    ASSERT_EQ(g_SpecParam.ParseSpecParam(
                  (platform::testing::SourceDir() + "/config/sample/Config/SleSpec.xml").c_str()),
              0);
    const std::string strTran = m_root.Afc("Data/tran_data");
    const std::string strSend = strTran + "/send", strSent = strTran + "/sended";
    g_cPubSleDb.CloseDb();
    std::set<uint32_t> reported;
    // Checks what is on the disk: every record in one batch or one temp file, never both, never twice.
    const auto check = [&](bool bAllPacked) {
        std::map<uint32_t, int> inBatches, inTemps;
        for (const std::string& strDir : {strSend, strSent})
            for (const std::string& name : Names(strDir)) {
                std::vector<uint32_t> numbers;
                EXPECT_TRUE(RecordsOfBatch(platform::testing::ReadWholeFile(strDir + "/" + name), &numbers))
                    << name;
                for (uint32_t n : numbers) ++inBatches[n];
            }
        for (const std::string& name : Names(strTran)) {
            if (name.find("TRX") == std::string::npos) continue;
            const std::string content = platform::testing::ReadWholeFile(strTran + "/" + name);
            // Four bytes of source, then at least the record's four-byte number.
            ASSERT_GE(content.size(), 8u) << name;
            // Three low bytes of the number; the whole file is then checked against
            // Le32(SourceOf(n)) + Numbered(n), so a wrong guess fails there.
            const uint32_t n = static_cast<unsigned char>(content[4]) |
                               static_cast<unsigned char>(content[5]) << 8 |
                               static_cast<unsigned char>(content[6]) << 16;
            EXPECT_EQ(content, Le32(SourceOf(n)) + Numbered(n)) << name;
            ++inTemps[n];
        }
        for (const auto& b : inBatches) {
            EXPECT_EQ(b.second, 1) << "record " << b.first << " in " << b.second << " batches";
            EXPECT_EQ(inTemps.count(b.first), 0u) << "record " << b.first << " packed and still a temp file";
        }
        for (const auto& t : inTemps) EXPECT_EQ(t.second, 1) << "record " << t.first;
        // A record reported stored must be in exactly one batch, or before the end in one batch or
        // one temp file, never neither.
        for (uint32_t n : reported)
            EXPECT_EQ(inBatches.count(n) + (bAllPacked ? 0 : inTemps.count(n)), 1u) << n;
    };
    int iCompleted = 0;
    // Stops early once any check has failed.
    for (int iRun = 0; iRun < 50 && !HasFailure(); ++iRun) {
        const std::set<uint32_t> got =
            StoreUntilKilled(m_strPath, 1, 6, 3000, [iRun](PubSleDb&, CLogOper&) -> StoreRecordFn {
                return [iRun](uint32_t n) {
                    // Built at its first call and reused for every record stored afterwards.
                    static CTicketProcess process;
                    // Each run shifts its numbers by 1000, so records of different runs differ as
                    // long as a run reports fewer than 1000.
                    n += static_cast<uint32_t>(iRun) * 1000;
                    std::string ud = Numbered(n);
                    TRANRESULT_VUR st;
                    memset(&st, 0, sizeof st);
                    st.TranResultCode = 7;  // refused: a temp file, no flow row
                    // The record is saved as a temp file and a packing cycle runs right away, so
                    // kills land inside cycles.
                    if (process.SaveUdToTmpFile(&ud[0], static_cast<int>(ud.size()), SourceOf(n), &st,
                                                true) != 0)
                        return false;
                    std::string dir = kTran, text = "TRX";
                    // A negative return counts as not stored.
                    return process.PackTmpUdFiles(&dir[0], &text[0]) >= 0;
                };
            });
        // Same shift as inside the store function, so reported numbers match the records on disk.
        for (uint32_t n : got) reported.insert(n + static_cast<uint32_t>(iRun) * 1000);
        // The restart.
        CTicketProcess restarted;
        // Restart order: InitUdRecords first, then InitUdPacking finishes any cycle the kill cut
        // short.
        ASSERT_GE(restarted.InitUdRecords(), 0);
        const int iPacked = restarted.InitUdPacking();
        ASSERT_GE(iPacked, 0);
        // Temp files removed by restarts, reported as a test property.
        iCompleted += iPacked;
        check(false);
        // Some batches are uploaded between runs.
        if (iRun % 3 == 0)
            for (const std::string& name : Names(strSend))
                fs::rename(strSend + "/" + name, strSent + "/" + name);
        // The clock moves 1 s per run.
        m_clock.Advance(1000);
    }
    CTicketProcess clean;
    std::string dir = kTran, text = "TRX";
    // One ordinary cycle packs every remaining temp file, after which check(true) needs each
    // reported record in a batch.
    EXPECT_GE(clean.PackTmpUdFiles(&dir[0], &text[0]), 0);
    check(true);
    // No journal, staged batch or removals list left.
    EXPECT_EQ(Names(strTran + "/pack"), Lines{});
    // More than 50 reported records in all, so the runs did store something.
    EXPECT_GT(reported.size(), 50u);
    RecordProperty("temp_files_packed_at_restart", iCompleted);
    g_SpecParam.Clear();
}
