// Printing decoded records by field name.
#include "AdpDump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "AdpRecords.h"
#include "AdpTestRecords.h"
#include "PlatformTesting.h"

namespace {

using Bytes = std::vector<uint8_t>;
using platform::testing::TempRoot;

// Collects what is written to a FILE*.
class CCapture {
  public:
    // open_memstream grows m_buf and updates m_len. Both are declared before m_file, so their
    // initializers have already run when this one takes their addresses.
    CCapture() : m_file(open_memstream(&m_buf, &m_len)) {}
    // The stream is closed before the buffer it grew is freed.
    ~CCapture() {
        if (m_file) fclose(m_file);
        free(m_buf);
    }
    FILE* File() const { return m_file; }
    // Flushing brings m_buf and m_len up to date with everything written so far. The stream stays
    // open, so Text can be called again.
    std::string Text() {
        fflush(m_file);
        return std::string(m_buf, m_len);
    }

  private:
    char* m_buf = nullptr;
    size_t m_len = 0;
    FILE* m_file;
};

// A gate-run parameter file: the record's bytes followed by the 16-byte Md5 block.
Bytes Gate() { return CBeWriter().Append(GateRunParameters()).Append(TestMd5()).Data(); }

const char* const kGateDump =
    "# Vev3105File_t, 38 bytes\n"
    "ParaVer = 20240131120000\n"
    "EffectiveTime = 1706680512\n"
    "MaxCardTimes = 3\n"
    "ReleaseTime = 10\n"
    "StrandTime = 120\n"
    "BlackListLight = 258\n"
    "BlackListSound = 772\n"
    "BrokeLight = 1286\n"
    "BrokeSound = 41136\n"
    "Md5 = 00112233445566778899AABBCCDDEEFF\n";

TEST(AdpDump, GateFileByFieldNames) {
    TempRoot root;
    Bytes gate = Gate();
    // The file is written under the path that root.Afc resolves to, and the dump then reads it
    // back through that path.
    root.WriteFile("/data/Afc/SoftUpdate/currentversion/PRM.0306", std::string(gate.begin(), gate.end()));
    CCapture out, err;
    EXPECT_EQ(AdpDumpFile(out.File(), err.File(), AdpFindType("Vev3105File_t"),
                          root.Afc("SoftUpdate/currentversion/PRM.0306").c_str()),
              0);
    EXPECT_EQ(out.Text(), kGateDump);
    EXPECT_EQ(err.Text(), "");
}

TEST(AdpDump, ShortFilePrintsWhatWasReadAndTheFailingField) {
    TempRoot root;
    Bytes gate = Gate();
    // Keeps only the first 12 bytes. That is enough for the fields up to MaxCardTimes, so
    // ReleaseTime and later fields keep the zero from calloc.
    root.WriteFile("PRM.short", std::string(gate.begin(), gate.begin() + 12));
    std::string path = root.Path() + "/PRM.short";
    CCapture out, err;
    EXPECT_EQ(AdpDumpFile(out.File(), err.File(), AdpFindType("Vev3105File_t"), path.c_str()), 2);
    // The fields read before the failure are still printed, which shows the dump runs after a
    // failed decode.
    EXPECT_NE(out.Text().find("MaxCardTimes = 3\nReleaseTime = 0\n"), std::string::npos) << out.Text();
    EXPECT_EQ(err.Text(), path + ": decode as Vev3105File_t failed at field 00000814\n");

    CCapture out2, err2;
    std::string missing = root.Path() + "/PRM.none";
    // A file that cannot be opened returns 1 before anything is written to out, and err names the
    // path along with the system error text.
    EXPECT_EQ(AdpDumpFile(out2.File(), err2.File(), AdpFindType("Vev3105File_t"), missing.c_str()), 1);
    EXPECT_EQ(out2.Text(), "");
    EXPECT_NE(err2.Text().find(missing), std::string::npos);
}

TEST(AdpDump, DataPackFilePrintsTheHeaderThenTheBodyOfItsType) {
    TempRoot root;
    const Bytes lines = GoldenLinePacket();
    root.WriteFile("PRM.0001", std::string(lines.begin(), lines.end()));
    const std::string path = root.Path() + "/PRM.0001";
    CCapture out, err;
    EXPECT_EQ(AdpDumpFile(out.File(), err.File(), AdpFindType("DLPacket_t"), path.c_str()), 0);
    EXPECT_EQ(out.Text(),
              "# DLPacket_t, 193 bytes\n"
              "PacketHeader.PackageTag = 42330\n"
              "PacketHeader.SenderID = 01020304\n"
              "PacketHeader.ReceiverID = 05060708\n"
              "PacketHeader.MessageType = 1\n"
              "PacketHeader.MessageSeq = 66051\n"
              "PacketHeader.CommunicationNodeID = 090A0B0C\n"
              "PacketHeader.DateTime = 20240630235958\n"
              "PacketHeader.NaturalSeq = 17\n"
              "PacketHeader.PackageLength = 144\n"
              "PacketHeader.AckFlag = 1\n"
              "PacketHeader.ZipType = 0\n"
              "PacketHeader.OriginalLength = 144\n"
              "PacketHeader.EncType = 0\n"
              "PacketHeader.CRC = 2309737967\n"
              "PacketBody.F0001.ParaVer = 20240701000000\n"
              "PacketBody.F0001.LineInfo_len = 1\n"
              "PacketBody.F0001.LineInfo_val[0].CarrieroperatorCode = 2\n"
              "PacketBody.F0001.LineInfo_val[0].LineCenterID = 3\n"
              "PacketBody.F0001.LineInfo_val[0].LineID = 1\n"
              "PacketBody.F0001.LineInfo_val[0].LineName = \"\xE4\xB8\x80\xE5\x8F\xB7\xE7\xBA\xBF\"\n"
              "PacketBody.F0001.LineInfo_val[0].LineEnName = \"Line 1\"\n"
              "PacketBody.F0001.LineInfo_val[0].LineShortEnName = \"L1\"\n"
              "PacketBody.F0001.LineInfo_val[0].UpBeginMoment = 053000\n"
              "PacketBody.F0001.LineInfo_val[0].UpEndMoment = 230000\n"
              "PacketBody.F0001.LineInfo_val[0].DownBeginMoment = 054500\n"
              "PacketBody.F0001.LineInfo_val[0].DownEndMoment = 231500\n"
              "CRC = 16909060\n");
    EXPECT_EQ(err.Text(), "");

    // A type without a body and a type whose body is not coded yet say so.
    struct Other {
        uint16_t type;
        std::string line;
        int result;
    };
    // Type 0x0003 has no body row, so the dump prints the notice and returns 0. A pending body,
    // when one exists, has a row without a record type; its decode fails, so the result is 2.
    std::vector<Other> others = {{0x0003, "PacketBody = (no body for type 0003)\n", 0}};
    if (const AdpBody* pending = PendingDataPackBody())
        others.push_back({uint16_t(pending->value),
                          std::string("PacketBody = (") + pending->member + " not decoded)\n", 2});
    for (const Other& o : others) {
        // A packet header naming the type, followed by four zero bytes.
        Bytes wire = CBeWriter().Append(DataPackHeader(o.type)).U32(0).Data();
        // Each case overwrites the same file before it is dumped.
        root.WriteFile("PRM.other", std::string(wire.begin(), wire.end()));
        CCapture out2, err2;
        std::string other = root.Path() + "/PRM.other";
        EXPECT_EQ(AdpDumpFile(out2.File(), err2.File(), AdpFindType("DLPacket_t"), other.c_str()), o.result);
        EXPECT_NE(out2.Text().find(o.line), std::string::npos) << out2.Text();
    }
}

TEST(AdpDump, EveryBodyOfAPacketByFieldNames) {
    TempRoot root;
    const std::string path = root.Path() + "/PRM.body";
    for (const AdpBody* row : CodedDataPackBodies()) {
        SCOPED_TRACE(row->member);
        CTestRecord rec(&kAdpType_DLPacket_t);
        DLPacket_t& p = *static_cast<DLPacket_t*>(rec.Get());
        // Fills the packet with seed 3 and the body this row names.
        FillDataPackPacket(&p, *row, 3);
        // One element in every list of the body, so that its fields are printed too.
        std::vector<std::pair<std::string, uint32_t>> lists;
        // Only the body's own list fields are collected, and each is given one element.
        for (uint32_t i = 0; i < row->record->fieldCount; ++i)
            if (row->record->fields[i].kind == ADP_K_LIST) lists.push_back({row->record->fields[i].name, 1});
        SetLists(row->record, &p.PacketBody, lists);
        // The encoded size serves as the expected byte count in the header line.
        const Bytes wire = EncodeRecord(&kAdpType_DLPacket_t, &p);
        ASSERT_FALSE(wire.empty());
        root.WriteFile("PRM.body", std::string(wire.begin(), wire.end()));
        CCapture out, err;
        EXPECT_EQ(AdpDumpFile(out.File(), err.File(), AdpFindType("DLPacket_t"), path.c_str()), 0);
        EXPECT_EQ(err.Text(), "");
        const std::string text = out.Text();
        // rfind starting at position 0 can only match at the start, so this checks the first line.
        // Its byte count must equal the encoded size, meaning the decode consumed the whole
        // packet.
        EXPECT_EQ(text.rfind("# DLPacket_t, " + std::to_string(wire.size()) + " bytes\n", 0), 0u) << text;
        for (uint32_t i = 0; i < row->record->fieldCount; ++i) {
            const AdpField& f = row->record->fields[i];
            // A list field prints no line of its own, only its elements, so the expected text for
            // it is "name[0]." rather than "name = ".
            const std::string line = std::string("\nPacketBody.") + row->member + "." + f.name +
                                     (f.kind == ADP_K_LIST ? "[0]." : " = ");
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        }
        // The packet's trailing CRC prints after the body.
        EXPECT_NE(text.find("\nCRC = "), std::string::npos);
    }
}

// Signed kinds print as negative numbers: 0xFFFE read as int16 is -2, 0xFFFFFC18 read as int32 is
// -1000, and 0x80 read as int8 is -128. The two U32 values 1 and 2, read as one uint64 with the
// high half first, give 4294967298.
TEST(AdpDump, ListsNestedRecordsSignedValuesAndTexts) {
    // "中文" in GBK, then a text with a control byte and a quote.
    Bytes wire = CBeWriter()
                     .U32(7)
                     .Bytes({0x20, 0x24, 0x01, 0x31, 0x12, 0x00, 0x3F})
                     .U16(0xFFFE)
                     .U32(0xFFFFFC18)
                     .U32(1)
                     .U32(2)
                     .Bytes({1, 2, 3, 4, 5, 0xAB})
                     .U32(4)
                     .Bytes({0xD6, 0xD0, 0xCE, 0xC4})
                     .U16(1)
                     .U32(1)
                     .U8(0x80)
                     .U8(1)
                     .U16(7)
                     .Bytes({'a', '"', 0x01, 0, 0, 0})
                     .U16(9)
                     .Bytes({0xFF, 'z', 0, 0, 0, 0})
                     .Zeros(16)
                     .Data();
    CTestRecord rec(&kAdpType_TstAll_t);
    ADP adp;
    // On failure the message shows the error number in hex.
    ASSERT_EQ(DecodeRecord(&kAdpType_TstAll_t, rec.Get(), wire, &adp), 1) << std::hex << adp.iErrNo;
    CCapture out;
    // AdpDumpRecord prints only the field lines; the "#" header line comes from AdpDumpFile alone.
    AdpDumpRecord(out.File(), &kAdpType_TstAll_t, rec.Get());
    EXPECT_EQ(out.Text(),
              "Head.Tag = 7\n"
              "Head.When = 2024013112003?\n"
              "Delta = -2\n"
              "Amount = -1000\n"
              "Total = 4294967298\n"
              "Mac = 0102030405AB\n"
              "Note = \"\xE4\xB8\xAD\xE6\x96\x87\"\n"
              "Item_len = 1\n"
              "Leaf_len = 1\n"
              "Item_val[0].Angle = -128\n"
              "Item_val[0].Leaf_len = 1\n"
              "Item_val[0].Leaf_val[0].Code = 7\n"
              "Item_val[0].Leaf_val[0].Name = \"a\\\"\\x01\"\n"
              "Leaf_val[0].Code = 9\n"
              "Leaf_val[0].Name = \"\\xFFz\"\n"
              "Md5 = 00000000000000000000000000000000\n");
}

}  // namespace
