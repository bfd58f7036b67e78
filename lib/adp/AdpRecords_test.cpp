// The registry and its record types: generic checks over every type, and the gate's two
// running-parameter files against byte vectors written independently of the codec.
#include "AdpRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "AdpTestRecords.h"
#include "PlatformTesting.h"

namespace {

using Bytes = std::vector<uint8_t>;
using platform::testing::TempRoot;

// ---- every type --------------------------------------------------------------------------------

class AdpEveryType : public ::testing::TestWithParam<const AdpType*> {};

// A zeroed record codes to the type's minimum wire size, both by adp_sizeof and by an actual
// encode, and those bytes decode back.
TEST_P(AdpEveryType, ZeroedRecordIsTheMinimumWireSize) {
    const AdpType* t = GetParam();
    CTestRecord rec(t);
    EXPECT_EQ(adp_sizeof(t->codec, rec.Get()), t->minWireSize);
    Bytes wire = EncodeRecord(t, rec.Get());
    EXPECT_EQ(wire.size(), t->minWireSize);
    CTestRecord back(t);
    ADP adp;
    EXPECT_EQ(DecodeRecord(t, back.Get(), wire, &adp), 1);
}

// Twenty-five filled records per type are encoded, then decoded from memory and from a file. Each
// decode must read every byte, give an equal record and encode to the same bytes again.
TEST_P(AdpEveryType, RoundTripThroughMemoryAndFile) {
    const AdpType* t = GetParam();
    for (uint32_t seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(seed);
        CTestRecord rec(t);
        FillRecord(t, rec.Get(), seed);
        Bytes wire = EncodeRecord(t, rec.Get());
        ASSERT_FALSE(wire.empty());
        ASSERT_GE(wire.size(), t->minWireSize);
        for (bool file : {false, true}) {
            CTestRecord back(t);
            ADP adp;
            int ok = file ? DecodeRecordFromFile(t, back.Get(), wire, &adp)
                          : DecodeRecord(t, back.Get(), wire, &adp);
            ASSERT_EQ(ok, 1) << std::hex << adp.iErrNo;
            EXPECT_EQ(adp.iBufCurLen, wire.size());
            std::string where;
            EXPECT_TRUE(SameRecord(t, rec.Get(), back.Get(), &where)) << where;
            EXPECT_EQ(EncodeRecord(t, back.Get()), wire);
        }
    }
}

// Every proper prefix of a filled record's wire, the empty one included, must fail with one of the
// type's own error numbers. For a fixed layout it must be the number of the field holding the
// first missing byte: for Vev3105File_t, a cut at 12 falls in ReleaseTime, 0x814.
TEST_P(AdpEveryType, EveryCutFailsInsideTheRecordAndReleasesCleanly) {
    const AdpType* t = GetParam();
    const std::vector<uint32_t> numbers = ErrorNumbers(t);
    for (uint32_t seed : {3u, 4u, 5u}) {
        CTestRecord full(t);
        FillRecord(t, full.Get(), seed);
        Bytes wire = EncodeRecord(t, full.Get());
        for (size_t cut = 0; cut < wire.size(); ++cut) {
            SCOPED_TRACE(cut);
            Bytes part(wire.begin(), wire.begin() + cut);
            CTestRecord rec(t);
            ADP adp;
            ASSERT_EQ(DecodeRecord(t, rec.Get(), part, &adp), 0);
            EXPECT_NE(std::find(numbers.begin(), numbers.end(), adp.iErrNo), numbers.end())
                << std::hex << adp.iErrNo;
            if (FixedLayout(t)) {
                EXPECT_EQ(adp.iErrNo, FieldAt(t, uint32_t(cut))) << std::hex << adp.iErrNo;
            }
        }
    }
}

// The four trailing bytes are never read: iBufCurLen stops at the record's end, and the record
// equals the original.
TEST_P(AdpEveryType, BytesAfterTheRecordAreNotRead) {
    const AdpType* t = GetParam();
    CTestRecord rec(t);
    FillRecord(t, rec.Get(), 11);
    Bytes wire = EncodeRecord(t, rec.Get());
    Bytes longer = wire;
    longer.insert(longer.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    CTestRecord back(t);
    ADP adp;
    ASSERT_EQ(DecodeRecord(t, back.Get(), longer, &adp), 1);
    EXPECT_EQ(adp.iBufCurLen, wire.size());
    std::string where;
    EXPECT_TRUE(SameRecord(t, rec.Get(), back.Get(), &where)) << where;
}

// The buffer has one sentinel byte past the record's n bytes. Encoding into exactly n succeeds
// without touching it. Encoding into n - 1 fails, and for a fixed layout it fails with the number
// of the field holding the last byte.
TEST_P(AdpEveryType, EncodeNeedsExactlyTheSizeOfTheRecord) {
    const AdpType* t = GetParam();
    CTestRecord rec(t);
    FillRecord(t, rec.Get(), 12);
    uint32_t n = adp_sizeof(t->codec, rec.Get());
    Bytes buf(n + 1, 0xEE);
    ADP adp;
    adpmem_create(&adp, buf.data(), n, ADP_ENCODE);
    EXPECT_EQ(t->codec(&adp, rec.Get()), 1);
    EXPECT_EQ(buf[n], 0xEE);
    adpmem_create(&adp, buf.data(), n - 1, ADP_ENCODE);
    EXPECT_EQ(t->codec(&adp, rec.Get()), 0);
    if (FixedLayout(t)) {
        EXPECT_EQ(adp.iErrNo, FieldAt(t, n - 1));
    }
}

// Each instance is named after its type, so a failure names the record type.
std::string TypeName(const ::testing::TestParamInfo<const AdpType*>& info) { return info.param->name; }

INSTANTIATE_TEST_SUITE_P(Types, AdpEveryType, ::testing::ValuesIn(AllTypes()), TypeName);

// Names are unique and each finds its own entry. An index equal to the count gives null, and so
// does an unknown name.
TEST(AdpRegistry, NamesAreUniqueAndFindable) {
    std::set<std::string> names;
    for (size_t i = 0; i < AdpTypeCount(); ++i) {
        const AdpType* t = AdpTypeAt(i);
        EXPECT_TRUE(names.insert(t->name).second) << t->name;
        EXPECT_EQ(AdpFindType(t->name), t);
    }
    EXPECT_EQ(AdpTypeAt(AdpTypeCount()), nullptr);
    EXPECT_EQ(AdpFindType("NoSuchFile_t"), nullptr);
}

// ---- the gate's running-parameter files ----------------------------------------------------------

struct FieldRow {
    uint32_t offset;
    uint32_t size;
    const char* name;
    uint32_t errNo;
};

struct FileLayout {
    // number is the type number that leads each field's error number. size is the whole record's
    // wire size.
    const char* type;
    uint32_t number;
    uint32_t size;
    std::vector<FieldRow> rows;
};

// The layouts are written out by hand rather than taken from the field lists, so the test below
// checks the lists against them. Field numbers follow AdpErrNo, so field 10 of type 0x7F is
// 0x7F10. The last offset plus Md5's 16 bytes gives 42 and 38.
const std::vector<FileLayout>& Layouts() {
    static const std::vector<FileLayout> layouts = {
        {"Vev3103File_t",
         0x7F,
         42,
         {{0, 7, "ParaVer", 0x7F1},
          {7, 4, "EffectiveTime", 0x7F2},
          {11, 1, "MaxTicketFault", 0x7F3},
          {12, 1, "WaitTimeCard", 0x7F4},
          {13, 1, "RetryTimes", 0x7F5},
          {14, 2, "TicketType", 0x7F6},
          {16, 1, "PwdTime", 0x7F7},
          {17, 1, "LoginTimes", 0x7F8},
          {18, 1, "LoginOutTime", 0x7F9},
          {19, 1, "AlarmTime", 0x7F10},
          {20, 1, "TBoxWillEmpty", 0x7F11},
          {21, 1, "TBoxAlreadyEmpty", 0x7F12},
          {22, 1, "TBoxWillFull", 0x7F13},
          {23, 1, "TBoxAlreadyFull", 0x7F14},
          {24, 1, "InvalidWillFull", 0x7F15},
          {25, 1, "InvalidAlreadyFull", 0x7F16},
          {26, 16, "Md5", 0x7F17}}},
        {"Vev3105File_t",
         0x81,
         38,
         {{0, 7, "ParaVer", 0x811},
          {7, 4, "EffectiveTime", 0x812},
          {11, 1, "MaxCardTimes", 0x813},
          {12, 1, "ReleaseTime", 0x814},
          {13, 1, "StrandTime", 0x815},
          {14, 2, "BlackListLight", 0x816},
          {16, 2, "BlackListSound", 0x817},
          {18, 2, "BrokeLight", 0x818},
          {20, 2, "BrokeSound", 0x819},
          {22, 16, "Md5", 0x8110}}},
    };
    return layouts;
}

// offset is summed from the field sizes in order, so matching each row's offset also checks that
// the fields lie end to end with no gaps.
TEST(AdpParameterFiles, FieldListsMatchTheFileLayouts) {
    for (const FileLayout& l : Layouts()) {
        SCOPED_TRACE(l.type);
        const AdpType* t = AdpFindType(l.type);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->number, l.number);
        EXPECT_EQ(t->minWireSize, l.size);
        ASSERT_EQ(t->fieldCount, l.rows.size());
        uint32_t offset = 0;
        for (uint32_t i = 0; i < t->fieldCount; ++i) {
            const AdpField& f = t->fields[i];
            EXPECT_STREQ(f.name, l.rows[i].name);
            EXPECT_EQ(offset, l.rows[i].offset) << f.name;
            EXPECT_EQ(f.size, l.rows[i].size) << f.name;
            EXPECT_EQ(f.errNo, l.rows[i].errNo) << f.name;
            offset += f.size;
        }
    }
}

const Bytes& Golden3105() {
    static const Bytes bytes = CBeWriter().Append(GateRunParameters()).Append(TestMd5()).Data();
    return bytes;
}

// 7 BCD bytes of ParaVer, the 4-byte EffectiveTime, 3 single bytes, the 2-byte TicketType, 10
// single bytes, then 16 Md5 bytes: 42 in all.
const Bytes& Golden3103() {
    static const Bytes bytes = CBeWriter()
                                   .Bytes({0x20, 0x23, 0x12, 0x31, 0x23, 0x59, 0x59})
                                   .U32(0x658FFFFF)
                                   .Bytes({5, 30, 3})
                                   .U16(0xBEEF)
                                   .Bytes({60, 3, 15, 20, 50, 10, 200, 250, 90, 100})
                                   .Bytes({0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA,
                                           0xFB, 0xFC, 0xFD, 0xFE, 0xFF})
                                   .Data();
    return bytes;
}

// Decodes a parameter file the way the loader does: open, stream context, codec, close.
template <typename T>
int LoadFile(const std::string& path, int (*codec)(ADP*, T*), T* rec, ADP* adp, long* endPos = nullptr) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    adpstdio_create(adp, f, ADP_DECODE);
    int ok = codec(adp, rec);
    if (endPos) *endPos = ftell(f);
    fclose(f);
    return ok;
}

// Writes beneath the temporary root and returns the path that root.Afc gives for the same name.
std::string Write(const TempRoot& root, const std::string& name, const Bytes& bytes) {
    root.WriteFile("/data/Afc/SoftUpdate/currentversion/" + name, std::string(bytes.begin(), bytes.end()));
    return root.Afc("SoftUpdate/currentversion/" + name);
}

TEST(AdpParameterFiles, GateFileDecodesFromGoldenBytesAndEncodesBack) {
    TempRoot root;
    Vev3105File_t rec = {};
    ADP adp;
    ASSERT_EQ(LoadFile(Write(root, "PRM.0306", Golden3105()), adp_Vev3105File_t, &rec, &adp), 1);
    EXPECT_EQ(std::string(rec.ParaVer, sizeof rec.ParaVer), "20240131120000");
    EXPECT_EQ(rec.EffectiveTime, 0x65B9E0C0u);
    EXPECT_EQ(rec.MaxCardTimes, 3);
    EXPECT_EQ(rec.ReleaseTime, 10);
    EXPECT_EQ(rec.StrandTime, 120);
    EXPECT_EQ(rec.BlackListLight, 0x0102);
    EXPECT_EQ(rec.BlackListSound, 0x0304);
    EXPECT_EQ(rec.BrokeLight, 0x0506);
    EXPECT_EQ(rec.BrokeSound, 0xA0B0);
    EXPECT_EQ(rec.Md5[0], 0x00);
    EXPECT_EQ(rec.Md5[15], 0xFF);
    EXPECT_EQ(adp.iBufCurLen, 38u);
    EXPECT_EQ(EncodeRecord(&kAdpType_Vev3105File_t, &rec), Golden3105());
}

TEST(AdpParameterFiles, SleFileDecodesFromGoldenBytesAndEncodesBack) {
    TempRoot root;
    Vev3103File_t rec = {};
    ADP adp;
    ASSERT_EQ(LoadFile(Write(root, "PRM.0303", Golden3103()), adp_Vev3103File_t, &rec, &adp), 1);
    EXPECT_EQ(std::string(rec.ParaVer, sizeof rec.ParaVer), "20231231235959");
    EXPECT_EQ(rec.EffectiveTime, 0x658FFFFFu);
    EXPECT_EQ(rec.MaxTicketFault, 5);
    EXPECT_EQ(rec.WaitTimeCard, 30);
    EXPECT_EQ(rec.RetryTimes, 3);
    EXPECT_EQ(rec.TicketType, 0xBEEF);
    EXPECT_EQ(rec.PwdTime, 60);
    EXPECT_EQ(rec.LoginTimes, 3);
    EXPECT_EQ(rec.LoginOutTime, 15);
    EXPECT_EQ(rec.AlarmTime, 20);
    EXPECT_EQ(rec.TBoxWillEmpty, 50);
    EXPECT_EQ(rec.TBoxAlreadyEmpty, 10);
    EXPECT_EQ(rec.TBoxWillFull, 200);
    EXPECT_EQ(rec.TBoxAlreadyFull, 250);
    EXPECT_EQ(rec.InvalidWillFull, 90);
    EXPECT_EQ(rec.InvalidAlreadyFull, 100);
    EXPECT_EQ(rec.Md5[0], 0xF0);
    EXPECT_EQ(rec.Md5[15], 0xFF);
    EXPECT_EQ(EncodeRecord(&kAdpType_Vev3103File_t, &rec), Golden3103());
}

// Each length fails with the number of the field holding the first missing byte. For
// Vev3105File_t, 21 bytes end inside BrokeSound (offsets 20 and 21), and 22 bytes stop just before
// Md5 at 22. Full lengths decode.
TEST(AdpParameterFiles, ShortFilesFailAtTheFieldTheyEndIn) {
    struct Cut {
        const char* type;
        size_t length;
        uint32_t errNo;  // 0: decodes
    };
    const Cut cuts[] = {
        {"Vev3105File_t", 38, 0},      {"Vev3105File_t", 37, 0x8110}, {"Vev3105File_t", 22, 0x8110},
        {"Vev3105File_t", 21, 0x819},  {"Vev3105File_t", 12, 0x814},  {"Vev3105File_t", 11, 0x813},
        {"Vev3105File_t", 3, 0x811},   {"Vev3105File_t", 0, 0x811},   {"Vev3103File_t", 42, 0},
        {"Vev3103File_t", 41, 0x7F17}, {"Vev3103File_t", 15, 0x7F6},  {"Vev3103File_t", 19, 0x7F10},
    };
    TempRoot root;
    for (const Cut& c : cuts) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.length));
        const Bytes& golden = std::string(c.type) == "Vev3105File_t" ? Golden3105() : Golden3103();
        std::string path = Write(root, "PRM.cut", Bytes(golden.begin(), golden.begin() + c.length));
        const AdpType* t = AdpFindType(c.type);
        CTestRecord rec(t);
        FILE* f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ADP adp;
        adpstdio_create(&adp, f, ADP_DECODE);
        int ok = t->codec(&adp, rec.Get());
        fclose(f);
        EXPECT_EQ(ok, c.errNo == 0 ? 1 : 0);
        EXPECT_EQ(adp.iErrNo, c.errNo) << std::hex << adp.iErrNo;
    }
}

// ftell shows the stream left at 38, the record's end, and the record matches one decoded from the
// exact file.
TEST(AdpParameterFiles, BytesAfterMd5AreIgnoredAndNotRead) {
    TempRoot root;
    Bytes longer = Golden3105();
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    Vev3105File_t a = {}, b = {};
    ADP adp;
    long end = 0;
    ASSERT_EQ(LoadFile(Write(root, "PRM.long", longer), adp_Vev3105File_t, &a, &adp, &end), 1);
    EXPECT_EQ(end, 38);
    ASSERT_EQ(LoadFile(Write(root, "PRM.0306", Golden3105()), adp_Vev3105File_t, &b, &adp), 1);
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
}

// The 'x' fill reveals every byte the decode writes. ParaVer gets its 14 digit characters and no
// terminator, and the bytes between it and EffectiveTime keep the fill.
TEST(AdpParameterFiles, VersionDigitsFillTheMemberWithoutATerminator) {
    Vev3105File_t rec;
    memset(&rec, 'x', sizeof rec);
    ADP adp;
    ASSERT_EQ(DecodeRecord(&kAdpType_Vev3105File_t, &rec, Golden3105(), &adp), 1);
    static_assert(sizeof rec.ParaVer == 14, "14 digit characters");
    EXPECT_EQ(std::string(rec.ParaVer, 14), "20240131120000");
    // The bytes between ParaVer and EffectiveTime are untouched.
    const char* raw = reinterpret_cast<const char*>(&rec);
    for (size_t i = 14; i < offsetof(Vev3105File_t, EffectiveTime); ++i) EXPECT_EQ(raw[i], 'x');
}

TEST(AdpParameterFiles, SecondDecodeOverwritesTheRecord) {
    Vev3105File_t rec = {};
    ADP adp;
    ASSERT_EQ(DecodeRecord(&kAdpType_Vev3105File_t, &rec, Golden3105(), &adp), 1);
    Bytes other = Golden3105();
    // Offset 11 is MaxCardTimes. The second decode replaces it and rewrites every other field with
    // the same values.
    other[11] = 9;  // MaxCardTimes
    ASSERT_EQ(DecodeRecord(&kAdpType_Vev3105File_t, &rec, other, &adp), 1);
    EXPECT_EQ(rec.MaxCardTimes, 9);
    EXPECT_EQ(rec.BrokeSound, 0xA0B0);
}

// With 41 bytes the encode fails at Md5, 0x7F17, but the 26 bytes before Md5 are already written
// as in the golden file.
TEST(AdpParameterFiles, EncodeOneByteShortKeepsTheEarlierFieldsInTheBuffer) {
    Vev3103File_t rec = {};
    ADP adp;
    ASSERT_EQ(DecodeRecord(&kAdpType_Vev3103File_t, &rec, Golden3103(), &adp), 1);
    Bytes buf(41, 0);
    adpmem_create(&adp, buf.data(), 41, ADP_ENCODE);
    EXPECT_EQ(adp_Vev3103File_t(&adp, &rec), 0);
    EXPECT_EQ(adp.iErrNo, 0x7F17u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 26, Golden3103().begin()));
}

}  // namespace
