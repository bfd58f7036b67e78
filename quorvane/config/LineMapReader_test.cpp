// The line-map reader on files written byte by byte.
#include "LineMapReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LineMapTesting.h"

using namespace linemap_testing;

namespace {

// Reads a whole string, giving its own length as the file size.
EM_LINEMAP_RESULT Read(const std::string& strBytes, F0013_t* pst, ST_LINEMAP_FAULT* pFault = nullptr) {
    CLineMapMemorySource src(strBytes.data(), strBytes.size());
    return ReadLineMap(src, strBytes.size(), pst, pFault);
}

// A source that tells how much was asked of it each time.
class CRecordingSource : public CLineMapMemorySource {
  public:
    using CLineMapMemorySource::CLineMapMemorySource;
    // Records every size asked before delegating, so a test can check the exact order and size of
    // the reads.
    size_t Read(void* pBuf, size_t nWant) override {
        m_wants.push_back(nWant);
        return CLineMapMemorySource::Read(pBuf, nWant);
    }
    std::vector<size_t> m_wants;
};

// Compares every byte of the record with a zero-initialised one, which is the state ReadLineMap
// leaves on failure.
bool Cleared(const F0013_t& st) {
    const F0013_t zero = {};
    return memcmp(&st, &zero, sizeof st) == 0;
}

}  // namespace

// Two maps: one with a 6-byte picture holding a zero byte and two buttons, and one with neither.
TEST(LineMapReader, DecodesTheVersionMapsPicturesAndSignedButtons) {
    const std::string strPicture("\x89PNG\0\x01", 6);
    const std::string strFile = LineMapFile({
        {3, 2, strPicture, {{1, 0x0105, 10, 20, 30, 40}, {2, 0xFFFE, -1, -2147483647 - 1, 0x7FFFFFFF, 0}}},
        {0, 1, "", {}},
    });
    F0013_t st = {};
    ASSERT_EQ(Read(strFile, &st), LINEMAP_OK);
    // The 7 version bytes written by LineMapFile come back as two lower-case hex digits each.
    EXPECT_EQ(std::string(st.ParaVer, sizeof st.ParaVer), "20240501083abc");
    ASSERT_EQ(st.MainCirculation_len, 2);
    const MainCirculation_t& m = st.MainCirculation_val[0];
    EXPECT_EQ(m.LinePicID, 3);
    EXPECT_EQ(m.LinePicLanguage, 2);
    ASSERT_EQ(m.PicContentLen, 6);
    EXPECT_EQ(std::string(m.PicContent, 6), strPicture);
    ASSERT_EQ(m.SecondCirculation_len, 2u);
    const SecondCirculation_t& b = m.SecondCirculation_val[1];
    EXPECT_EQ(b.NodeType, 2);
    // 0x5A is the NodeID that the Button helper writes for every button.
    EXPECT_EQ(b.NodeID, 0x5A);
    EXPECT_EQ(b.AttributeNO, 0xFFFE);
    EXPECT_EQ(b.x, -1);
    // Extreme signed values check that the four big-endian bytes are reinterpreted, not clamped.
    EXPECT_EQ(b.y, -2147483647 - 1);
    EXPECT_EQ(b.ButtonWidth, 0x7FFFFFFF);
    EXPECT_EQ(m.SecondCirculation_val[0].ButtonHeight, 40);
    // A map without picture or buttons holds no allocation.
    EXPECT_EQ(st.MainCirculation_val[1].PicContent, nullptr);
    EXPECT_EQ(st.MainCirculation_val[1].SecondCirculation_val, nullptr);

    // Releasing one picture nulls only that pointer; the later ReleaseLineMap frees the null
    // picture and the buttons.
    ReleaseLineMapPicture(&st.MainCirculation_val[0]);
    EXPECT_EQ(st.MainCirculation_val[0].PicContent, nullptr);
    ReleaseLineMap(&st);
    ReleaseLineMap(&st);  // twice is harmless
    EXPECT_EQ(st.MainCirculation_val, nullptr);
    // The count survives the release; only the pointers are reset.
    EXPECT_EQ(st.MainCirculation_len, 2);
}

TEST(LineMapReader, APictureIsReadInPiecesOfAtMost10240Bytes) {
    const struct {
        size_t nPicture;
        std::vector<size_t> pieces;
    } cases[] = {
        {1, {1}}, {10239, {10239}}, {10240, {10240}}, {10241, {10240, 1}}, {25000, {10240, 10240, 4520}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nPicture);
        std::string strPicture(c.nPicture, '\0');
        for (size_t i = 0; i < strPicture.size(); ++i) strPicture[i] = static_cast<char>(i * 7 + i / 251);
        const std::string strFile = LineMapFile({{1, 1, strPicture, {}}});
        CRecordingSource src(strFile.data(), strFile.size());
        F0013_t st = {};
        ASSERT_EQ(ReadLineMap(src, strFile.size(), &st, nullptr), LINEMAP_OK);
        EXPECT_EQ(std::string(st.MainCirculation_val[0].PicContent, c.nPicture), strPicture);
        // Header, version and count, the map's first bytes, the picture, the button count.
        std::vector<size_t> wants = {45, 8, 6};
        wants.insert(wants.end(), c.pieces.begin(), c.pieces.end());
        // No button reads follow the count, since the map here has no buttons.
        wants.push_back(4);
        EXPECT_EQ(src.m_wants, wants);
        ReleaseLineMap(&st);
    }
}

// The file below, piece by piece: header and version to 53; map 4 (its first bytes to 59, picture to
// 67, button count to 71, buttons to 111); map 5 (to 117, 119, 123, 143); the trailer, not read.
TEST(LineMapReader, EveryCutOfAFileIsRefusedWithWhereItEnded) {
    const std::string strFile =
        LineMapFile({{4, 1, "ABCDEFGH", {{1, 0x0101, 1, 2, 3, 4}, {1, 0x0102, 5, 6, 7, 8}}},
                     {5, 2, "XY", {{1, 0x0103, 1, 1, 1, 1}}}});
    // The 4-byte packet trailer is left out because the decoder never reads it, so nEnd is where
    // the last map ends.
    const size_t nEnd = strFile.size() - 4;
    struct ST_PIECE {
        size_t nUntil;
        EM_LINEMAP_RESULT em;
    };
    // A cut file: its size tells, so lengths are refused before they are read.
    const ST_PIECE cut[] = {
        {53, LINEMAP_SHORT_HEAD},          {73, LINEMAP_BAD_MAP_COUNT},  // 2 maps, 10 bytes each
        {111, LINEMAP_BAD_BUTTON_COUNT},   {117, LINEMAP_SHORT_MAP_HEAD},  {119, LINEMAP_BAD_PICTURE_LEN},
        {123, LINEMAP_SHORT_BUTTON_COUNT}, {143, LINEMAP_BAD_BUTTON_COUNT}};
    // A file whose bytes end before its size says (it shrank while read): each piece ends short.
    const ST_PIECE shrunk[] = {
        {53, LINEMAP_SHORT_HEAD},         {59, LINEMAP_SHORT_MAP_HEAD},      {67, LINEMAP_SHORT_PICTURE},
        {71, LINEMAP_SHORT_BUTTON_COUNT}, {111, LINEMAP_SHORT_BUTTONS},      {117, LINEMAP_SHORT_MAP_HEAD},
        {119, LINEMAP_SHORT_PICTURE},     {123, LINEMAP_SHORT_BUTTON_COUNT}, {143, LINEMAP_SHORT_BUTTONS}};
    // The cut table must reach the end of the last map, or the search below would run past it.
    ASSERT_EQ(cut[6].nUntil, nEnd);
    // Every prefix shorter than nEnd is tried twice: once with its true size and once claiming the
    // full file size.
    for (size_t n = 0; n < nEnd; ++n) {
        SCOPED_TRACE(n);
        const std::string strCut = strFile.substr(0, n);
        for (const bool bShrunk : {false, true}) {
            // The expected piece is the first whose end lies beyond n. For example, n = 63 in a
            // shrunk file lands in the picture and gives LINEMAP_SHORT_PICTURE.
            const ST_PIECE* p = bShrunk ? shrunk : cut;
            while (n >= p->nUntil) ++p;
            CLineMapMemorySource src(strCut.data(), strCut.size());
            F0013_t st = {};
            ST_LINEMAP_FAULT fault;
            const EM_LINEMAP_RESULT em = ReadLineMap(src, bShrunk ? strFile.size() : n, &st, &fault);
            // Only a true size of 0 gives LINEMAP_EMPTY; the same 0 bytes with the full size
            // claimed end short in the head.
            EXPECT_EQ(em, !bShrunk && n == 0 ? LINEMAP_EMPTY : p->em) << bShrunk;
            EXPECT_EQ(fault.emResult, em);
            if (n >= 53) {
                // Map 5 starts at byte 111, so from there on faults point at map index 1.
                EXPECT_EQ(fault.uiMap, n < 111 ? 0u : 1u);
            }
            if (em == LINEMAP_SHORT_PICTURE) {
                // This counts the picture bytes present: map 4's picture starts at 59 and map 5's
                // at 117, so n = 63 reports 4.
                EXPECT_EQ(fault.uiGot, n < 111 ? n - 59 : n - 117);
            }
            EXPECT_TRUE(Cleared(st));
        }
    }
    F0013_t st = {};
    // Without the trailer the file still decodes, which shows that nothing after the last map is
    // read.
    EXPECT_EQ(Read(strFile.substr(0, nEnd), &st), LINEMAP_OK);
    ReleaseLineMap(&st);
}

TEST(LineMapReader, LengthsAndCountsThatCannotFitAreRefusedBeforeAnyAllocation) {
    // A button count of 1 and one 20-byte button, to be appended after a map's first bytes.
    const std::string strButtons = CBe().U32(1).Bytes(std::string(20, '\x01')).Str();
    const struct {
        const char* pszWhat;
        std::string strFile;
        EM_LINEMAP_RESULT em;
        uint32_t uiMap;
        int64_t llValue;
    } cases[] = {
        {"picture length -1", LineMapHead(1, CBe().U8(1).U8(1).I32(-1).Bytes(strButtons).Str()),
         LINEMAP_BAD_PICTURE_LEN, 0, -1},
        {"picture length 0x7FFFFFFF",
         LineMapHead(1, CBe().U8(1).U8(1).I32(0x7FFFFFFF).Bytes(strButtons).Str()), LINEMAP_BAD_PICTURE_LEN,
         0, 0x7FFFFFFF},
        {"picture one byte over the rest",
         LineMapHead(1, CBe().U8(1).U8(1).I32(30).Bytes(std::string(25, 'p')).Str()), LINEMAP_BAD_PICTURE_LEN,
         0, 30},
        {"button count 0xFFFFFFFF in the second map",
         LineMapHead(2, MapBytes({1, 1, "P", {}}) + CBe().U8(2).U8(1).I32(0).U32(0xFFFFFFFFu).Str()),
         LINEMAP_BAD_BUTTON_COUNT, 1, 0xFFFFFFFFll},
        {"two buttons where 39 bytes are left",  // the 4-byte trailer among them
         LineMapHead(1, CBe().U8(1).U8(1).I32(0).U32(2).Bytes(std::string(35, 'b')).Str()),
         LINEMAP_BAD_BUTTON_COUNT, 0, 2},
        {"255 maps in a short file", LineMapHead(255, MapBytes({1, 1, "P", {}})), LINEMAP_BAD_MAP_COUNT, 0,
         255},
    };
    // Each file must be refused with the named map and value and leave the record cleared; for
    // example, 255 maps need 2550 bytes, far more than the one small map supplies.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        F0013_t st = {};
        ST_LINEMAP_FAULT fault;
        EXPECT_EQ(Read(c.strFile, &st, &fault), c.em);
        EXPECT_EQ(fault.uiMap, c.uiMap);
        // llValue carries the refused figure itself, including the negative length -1 and
        // 0xFFFFFFFF widened to 64 bits without sign.
        EXPECT_EQ(fault.llValue, c.llValue);
        EXPECT_TRUE(Cleared(st));
    }
}
