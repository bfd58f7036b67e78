// Records coded by their field lists: error numbers, lists, nested records, storage the record
// already holds, the tracing decode.
#include "AdpRecord.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "AdpTestRecords.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each case is {type number, field number, expected}. The field number's decimal digits are
// appended as hex digits, so type 0x75 with field 17 gives 0x7517, and type 0x67 with field 7
// gives 0x677.
TEST(AdpErrNo, TypeDigitsFollowedByFieldDigits) {
    const uint32_t cases[][3] = {{0x67, 7, 0x677},     {0x75, 17, 0x7517},   {0x5F, 39, 0x5F39},
                                 {0x2B0, 10, 0x2B010}, {0x2AC, 18, 0x2AC18}, {0x7F, 17, 0x7F17}};
    for (const auto& c : cases) EXPECT_EQ(AdpErrNo(c[0], c[1]), c[2]) << std::hex << c[0] << " " << c[1];
}

// A bag of leaves on the wire: Kind, the count, then each leaf (Code, 6-byte Name).
Bytes Bag(uint32_t count, uint32_t leaves) {
    // count and leaves are separate so that a test can announce more elements than the bytes hold.
    // Bag(3, 3) is 5 header bytes plus 3 leaves of 8 bytes, 29 in all.
    CBeWriter w;
    w.U8(9).U32(count);
    for (uint32_t i = 0; i < leaves; ++i) {
        // A name longer than 6 bytes is cut to 6, and the zeros after it pad a shorter name out to
        // 6.
        std::string name = ("leaf" + std::to_string(i)).substr(0, 6);
        w.U16(100 + i).Text(name).Zeros(6 - name.size());
    }
    return w.Data();
}

// With a count of zero, the decode reads only the 5 header bytes and leaves Leaf_val null.
// Releasing a record whose list pointers are null still returns 1, both for the flat bag and for
// the zeroed TstAll_t with its nested lists.
TEST(AdpList, CountZeroAllocatesNothingAndFreeOfNullPointersSucceeds) {
    TstBag_t bag = {};
    ADP adp;
    ASSERT_EQ(DecodeRecord(&kAdpType_TstBag_t, &bag, Bag(0, 0), &adp), 1);
    EXPECT_EQ(bag.Leaf_val, nullptr);
    EXPECT_EQ(adp.iBufCurLen, 5u);
    EXPECT_EQ(adp_free(adp_TstBag_t, &bag), 1);
    TstAll_t all = {};
    EXPECT_EQ(adp_free(adp_TstAll_t, &all), 1);
}

TEST(AdpList, DecodesEveryElement) {
    TstBag_t bag = {};
    ADP adp;
    ASSERT_EQ(DecodeRecord(&kAdpType_TstBag_t, &bag, Bag(3, 3), &adp), 1);
    ASSERT_EQ(bag.Leaf_len, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bag.Leaf_val[i].Code, 100 + i);
        EXPECT_EQ(std::string(bag.Leaf_val[i].Name), "leaf" + std::to_string(i));
    }
    // Releasing resets both the pointer and the count, so the record is left as a zeroed one would
    // be.
    adp_free(adp_TstBag_t, &bag);
    EXPECT_EQ(bag.Leaf_val, nullptr);
    EXPECT_EQ(bag.Leaf_len, 0u);
}

// The wire is 29 bytes. Dropping 3 leaves the third leaf's Code and 3 of its 6 Name bytes, so the
// failure number belongs to TstLeaf_t's second field. The memory path and the file path must agree
// on it.
TEST(AdpList, FailureInsideTheThirdElementKeepsTheElementFieldsNumber) {
    Bytes wire = Bag(3, 3);
    wire.resize(wire.size() - 3);  // the third Name is cut
    for (bool file : {false, true}) {
        SCOPED_TRACE(file ? "file" : "memory");
        TstBag_t bag = {};
        ADP adp;
        int ok = file ? DecodeRecordFromFile(&kAdpType_TstBag_t, &bag, wire, &adp)
                      : DecodeRecord(&kAdpType_TstBag_t, &bag, wire, &adp);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(adp.iErrNo, 0x1A2u);  // TstLeaf_t field 2, not the list 0x5E3
        ASSERT_EQ(bag.Leaf_len, 3u);    // the elements read so far stay in the record
        EXPECT_STREQ(bag.Leaf_val[1].Name, "leaf1");
        // Releasing after a failed decode must free the elements already stored.
        adp_free(adp_TstBag_t, &bag);
    }
}

// Writes the whole input into a pipe before reading, so it must fit the pipe's buffer or the write
// blocks. Closing the write end gives the reader end of input, and the stream offers no size in
// advance. Returns -1 if the pipe cannot be made or filled, otherwise the codec's 0 or 1.
int DecodeThroughPipe(const Bytes& bytes, TstBag_t* bag, ADP* adp) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    if (write(fds[1], bytes.data(), bytes.size()) != ssize_t(bytes.size())) return -1;
    close(fds[1]);
    FILE* f = fdopen(fds[0], "rb");
    // The stream context is bound to f, so fclose must wait until the codec has returned.
    adpstdio_create(adp, f, ADP_DECODE);
    int ok = adp_TstBag_t(adp, bag);
    fclose(f);
    return ok;
}

// The count claims 0xFFFFFFFF elements, yet only four bytes of one leaf follow: its Code and two
// Name bytes. The decode must fail on that first Name without allocating for the claimed count.
// maxStored is the most elements each way may hold when it stops: one where the input size is
// known, up to 64 through the pipe.
TEST(AdpList, HugeCountFromASmallInputFailsFastWithBoundedStorage) {
    // Nine bytes: Kind, a count of 0xFFFFFFFF, then four bytes of a first leaf.
    Bytes wire = Bag(0xFFFFFFFF, 1);
    wire.resize(9);
    struct Way {
        const char* what;
        int (*decode)(const Bytes&, TstBag_t*, ADP*);
        uint32_t maxStored;
    };
    const Way ways[] = {
        {"memory",
         [](const Bytes& b, TstBag_t* r, ADP* a) { return DecodeRecord(&kAdpType_TstBag_t, r, b, a); }, 1},
        {"file",
         [](const Bytes& b, TstBag_t* r, ADP* a) {
             return DecodeRecordFromFile(&kAdpType_TstBag_t, r, b, a);
         },
         1},
        {"pipe, size unknown", DecodeThroughPipe, 64},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        TstBag_t bag = {};
        ADP adp;
        EXPECT_EQ(w.decode(wire, &bag, &adp), 0);
        EXPECT_EQ(adp.iErrNo, 0x1A2u);  // the first leaf's Name, as a walk of the whole count would say
        // The count member says how many elements the storage holds, so the release walk fits it.
        EXPECT_GE(bag.Leaf_len, 1u);
        EXPECT_LE(bag.Leaf_len, w.maxStored);
        EXPECT_NE(bag.Leaf_val, nullptr);
        EXPECT_EQ(adp_free(adp_TstBag_t, &bag), 1);
    }
}

// 200 leaves of 8 bytes plus the 5-byte header make 1605 bytes, read from a stream of unknown
// size. The storage must grow as elements arrive and end holding all 200.
TEST(AdpList, LongListFromAStreamOfUnknownSizeGrowsAsItIsRead) {
    Bytes wire = Bag(200, 200);
    TstBag_t bag = {};
    ADP adp;
    ASSERT_EQ(DecodeThroughPipe(wire, &bag, &adp), 1);
    ASSERT_EQ(bag.Leaf_len, 200u);
    // Code is 100 plus the index, so element 199 holds 299.
    EXPECT_EQ(bag.Leaf_val[199].Code, 299);
    EXPECT_STREQ(bag.Leaf_val[150].Name, "leaf15");  // "leaf150" cut to its 6 bytes
    adp_free(adp_TstBag_t, &bag);
}

// Calls the list primitive directly. Its arguments after the element pointer are the count, the
// maximum, the element size and the element codec. The input is one whole 8-byte leaf and the Code
// of a second, 10 bytes, copied into a malloc buffer of exactly that size.
TEST(AdpList, PlainArrayPrimitiveReleasesACutStorageItCannotReport) {
    // One leaf, then two bytes of a second.
    Bytes wire = CBeWriter().U16(5).Text("abc").Zeros(3).U16(6).Data();
    uint8_t* copy = static_cast<uint8_t*>(malloc(wire.size()));
    memcpy(copy, wire.data(), wire.size());
    TstLeaf_t* leaves = nullptr;
    // adp_array sets and clears the caller's pointer through this void** view of leaves.
    void** elements = reinterpret_cast<void**>(&leaves);
    const adp_codec leaf = kAdpType_TstLeaf_t.codec;
    ADP adp;

    // The caller's count cannot be cut, so nothing stays allocated behind it.
    adpmem_create(&adp, copy, uint32_t(wire.size()), ADP_DECODE);
    // The count is passed by value, so the primitive cannot shrink it to the one leaf it stored.
    // On failure it frees that storage and leaves the pointer null, reporting the second leaf's
    // missing Name.
    EXPECT_EQ(adp_array(&adp, elements, 0xFFFFFFFF, 0xFFFFFFFF, sizeof(TstLeaf_t), leaf), 0);
    EXPECT_EQ(adp.iErrNo, 0x1A2u);
    EXPECT_EQ(leaves, nullptr);

    // Each call rebinds the context to the start of the same buffer.
    adpmem_create(&adp, copy, uint32_t(wire.size()), ADP_DECODE);
    // A count of 2 against a maximum of 1 is refused before any byte is read.
    EXPECT_EQ(adp_array(&adp, elements, 2, 1, sizeof(TstLeaf_t), leaf), 0);  // above its max
    EXPECT_EQ(adp.iBufCurLen, 0u);

    adpmem_create(&adp, copy, uint32_t(wire.size()), ADP_DECODE);
    ASSERT_EQ(adp_array(&adp, elements, 1, 0xFFFFFFFF, sizeof(TstLeaf_t), leaf), 1);
    ASSERT_NE(leaves, nullptr);
    EXPECT_STREQ(leaves[0].Name, "abc");
    ADP release;
    // adp_nobytes_create returns the context it sets up, here in release mode with no buffer. The
    // maximum of 0 does not stop a release, which frees the element storage and nulls the pointer.
    EXPECT_EQ(adp_array(adp_nobytes_create(&release, ADP_FREE), elements, 1, 0, sizeof(TstLeaf_t), leaf), 1);
    EXPECT_EQ(leaves, nullptr);
    free(copy);
}

// A nonzero count with a null element pointer cannot be encoded. The codec fails with the list's
// own number, TstBag_t field 3, and adp_sizeof reports 0.
TEST(AdpList, EncodeOfACountWithoutElementsFails) {
    TstBag_t bag = {};
    bag.Leaf_len = 2;
    uint8_t buf[64];
    ADP adp;
    adpmem_create(&adp, buf, sizeof buf, ADP_ENCODE);
    EXPECT_EQ(adp_TstBag_t(&adp, &bag), 0);
    EXPECT_EQ(adp.iErrNo, 0x5E3u);
    EXPECT_EQ(adp_sizeof(adp_TstBag_t, &bag), 0u);
}

// One TstAll_t with two items (the second holding one leaf), one leaf and a note.
Bytes All(uint32_t itemLeaves, const std::string& note, uint16_t tag) {
    // itemLeaves sets the second item's leaf count, note is the counted text and tag fills
    // Head.Tag. Delta 0xFFFE and Amount 0xFFFFFC18 decode as the signed -2 and -1000, and Total is
    // the two words 1 and 2 read as one 64-bit value.
    CBeWriter w;
    w.U32(tag).Bytes({0x20, 0x24, 0x01, 0x31, 0x12, 0x00, 0x00});  // Head
    w.U16(0xFFFE).U32(0xFFFFFC18).U32(1).U32(2).Bytes({1, 2, 3, 4, 5, 6});
    // Text is padded to a multiple of 4: "hello" (5 bytes) gets 3 zero bytes, and a 4-byte note
    // gets none.
    w.U32(uint32_t(note.size())).Text(note).Zeros((4 - note.size() % 4) % 4);
    w.U16(2).U32(1);         // Item_len, Leaf_len
    // 0x80 read as a signed byte is -128.
    w.U8(0x80).U8(0);        // item 0: Angle -128, no leaves
    w.U8(5).U8(itemLeaves);  // item 1
    for (uint32_t i = 0; i < itemLeaves; ++i) w.U16(7 + i).Text("in").Zeros(4);
    w.U16(9).Text("solo").Zeros(2);  // Leaf_val[0]
    w.Zeros(16);                     // Md5
    return w.Data();
}

// Decodes every member shape at once and checks that the wire is consumed to its last byte. Then
// it requires the re-encode to equal the input and the release to null the note and every list.
TEST(AdpRecordForms, NestedRecordsListsInListsAndSignedMembers) {
    Bytes wire = All(1, "hello", 7);
    TstAll_t all = {};
    ADP adp;
    ASSERT_EQ(DecodeRecord(&kAdpType_TstAll_t, &all, wire, &adp), 1);
    EXPECT_EQ(adp.iBufCurLen, wire.size());
    EXPECT_EQ(all.Head.Tag, 7u);
    EXPECT_EQ(std::string(all.Head.When, 14), "20240131120000");
    EXPECT_EQ(all.Delta, -2);
    EXPECT_EQ(all.Amount, -1000);
    EXPECT_EQ(all.Total, 0x100000002u);
    EXPECT_STREQ(all.Note, "hello");
    ASSERT_EQ(all.Item_len, 2);
    EXPECT_EQ(all.Item_val[0].Angle, -128);
    EXPECT_EQ(all.Item_val[0].Leaf_val, nullptr);
    ASSERT_EQ(all.Item_val[1].Leaf_len, 1);
    EXPECT_EQ(all.Item_val[1].Leaf_val[0].Code, 7);
    EXPECT_STREQ(all.Item_val[1].Leaf_val[0].Name, "in");
    ASSERT_EQ(all.Leaf_len, 1u);
    EXPECT_STREQ(all.Leaf_val[0].Name, "solo");

    EXPECT_EQ(EncodeRecord(&kAdpType_TstAll_t, &all), wire);
    adp_free(adp_TstAll_t, &all);
    EXPECT_EQ(all.Note, nullptr);
    EXPECT_EQ(all.Item_val, nullptr);
    EXPECT_EQ(all.Leaf_val, nullptr);
}

// The 6 bytes hold the 4-byte Tag and two When bytes. The failure is reported with the nested head
// record's own number for When, not with TstAll_t's number for Head.
TEST(AdpRecordForms, FailingNestedRecordReportsItsOwnField) {
    Bytes wire = All(1, "x", 1);
    wire.resize(6);  // inside Head.When
    TstAll_t all = {};
    ADP adp;
    EXPECT_EQ(DecodeRecord(&kAdpType_TstAll_t, &all, wire, &adp), 0);
    EXPECT_EQ(adp.iErrNo, 0x3C2u);
}

// The codec's name differs from the record's name. The static_assert pins the codec's signature to
// TstCommand_t, while the type descriptor keeps the record's name.
TEST(AdpRecordForms, CodecNamedOtherwiseThanItsRecord) {
    static_assert(std::is_same<decltype(&adp_TstCmd_t), int (*)(ADP*, TstCommand_t*)>::value,
                  "adp_TstCmd_t codes TstCommand_t");
    Bytes wire = CBeWriter().U8(4).Text("go").Zeros(2).Data();
    TstCommand_t cmd = {};
    ADP adp;
    adpmem_create(&adp, wire.data(), uint32_t(wire.size()), ADP_DECODE);
    ASSERT_EQ(adp_TstCmd_t(&adp, &cmd), 1);
    EXPECT_EQ(cmd.Code, 4);
    EXPECT_STREQ(cmd.Arg, "go");
    EXPECT_STREQ(kAdpType_TstCommand_t.name, "TstCommand_t");
    EXPECT_EQ(EncodeRecord(&kAdpType_TstCommand_t, &cmd), wire);
    adp_free(adp_TstCmd_t, &cmd);
}

// A frame: Kind, the body Kind chooses, End.
Bytes Frame(uint16_t kind, const Bytes& body) { return CBeWriter().U16(kind).Append(body).U8(0xEE).Data(); }

// Each case wraps a body in the 2-byte Kind and the 1-byte End. For the leaf body, iBufCurLen is 2
// + 8 + 1 = 11. For the cut leaf it is 2 + 2 + 6 = 10, since Name counts its 6 bytes though only 2
// are there. Kind 0x0100 fails with the body field's number after Kind's 2 bytes.
TEST(AdpUnion, TheDiscriminantChoosesTheBody) {
    const struct {
        const char* what;
        uint16_t kind;
        Bytes body;
        uint32_t errNo;  // 0: decodes
        uint32_t coded;  // iBufCurLen: a field counts its bytes before it reads them
    } cases[] = {
        {"a record", 0x0001, CBeWriter().U16(77).Text("abcdef").Data(), 0, 11},
        {"a record with its own codec name", 0x0101, CBeWriter().U8(1).Text("stop").Data(), 0, 8},
        {"a list", 0x0200, Bag(2, 2), 0, 3 + 5 + 16},
        {"no body", 0x0002, {}, 0, 3},
        {"a pending body", 0x0100, CBeWriter().U16(77).Text("abcdef").Data(), 0x8B3, 2},
        {"a body cut short", 0x0001, CBeWriter().U16(77).Text("ab").Data(), 0x1A2, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes wire = Frame(c.kind, c.body);
        // For failing cases End is dropped, so no byte follows the body.
        if (c.errNo != 0) wire.resize(2 + c.body.size());  // nothing after the body
        TstFrame_t frame = {};
        ADP adp;
        EXPECT_EQ(DecodeRecord(&kAdpType_TstFrame_t, &frame, wire, &adp), c.errNo == 0 ? 1 : 0);
        EXPECT_EQ(adp.iErrNo, c.errNo) << std::hex << adp.iErrNo;
        EXPECT_EQ(adp.iBufCurLen, c.coded);
        // After a decode, the context points at the record's discriminant member.
        EXPECT_EQ(adp.pMsgType, &frame.Kind);
        if (c.errNo == 0) {
            EXPECT_EQ(frame.End, 0xEE);
            EXPECT_EQ(EncodeRecord(&kAdpType_TstFrame_t, &frame), wire);
        }
        // Release must succeed after every case, the failed and pending ones included.
        EXPECT_EQ(adp_free(adp_TstFrame_t, &frame), 1);
    }

    TstFrame_t frame = {};
    ADP adp;
    // The bag body is reached through the union member that Kind 0x0200 chooses, and the release
    // nulls its list.
    ASSERT_EQ(DecodeRecord(&kAdpType_TstFrame_t, &frame, Frame(0x0200, Bag(2, 2)), &adp), 1);
    EXPECT_EQ(frame.Body.body_u.Bag.Leaf_len, 2u);
    EXPECT_STREQ(frame.Body.body_u.Bag.Leaf_val[1].Name, "leaf1");
    adp_free(adp_TstFrame_t, &frame);
    EXPECT_EQ(frame.Body.body_u.Bag.Leaf_val, nullptr);
}

// Kind 0x0100 chooses a body that cannot be coded, so adp_sizeof gives 0, yet release still
// succeeds. Kind 0x0002 has no body, leaving Kind and End, 3 bytes.
TEST(AdpUnion, EncodeOfAPendingBodyFailsAndFreeSucceeds) {
    TstFrame_t frame = {};
    frame.Kind = 0x0100;
    EXPECT_EQ(adp_sizeof(adp_TstFrame_t, &frame), 0u);
    EXPECT_EQ(adp_free(adp_TstFrame_t, &frame), 1);
    frame.Kind = 0x0002;
    EXPECT_EQ(adp_sizeof(adp_TstFrame_t, &frame), 3u);
}

// adp_record_expect compares the decoded discriminant with the expected one before any body byte.
// A mismatch fails with Kind's number after 2 bytes and leaves the body unset.
TEST(AdpUnion, ExpectedDiscriminantIsComparedBeforeTheBody) {
    const Bytes wire = Frame(0x0101, CBeWriter().U8(1).Text("stop").Data());
    TstFrame_t frame = {};
    ADP adp;
    adpmem_create(&adp, const_cast<uint8_t*>(wire.data()), uint32_t(wire.size()), ADP_DECODE);
    EXPECT_EQ(adp_record_expect(&adp, &kAdpType_TstFrame_t, &frame, 0x0001), 0);
    EXPECT_EQ(adp.iErrNo, 0x8B1u);  // Kind's own number
    EXPECT_EQ(adp.iBufCurLen, 2u);
    EXPECT_EQ(frame.Body.body_u.Command.Arg, nullptr);

    adpmem_create(&adp, const_cast<uint8_t*>(wire.data()), uint32_t(wire.size()), ADP_DECODE);
    ASSERT_EQ(adp_record_expect(&adp, &kAdpType_TstFrame_t, &frame, 0x0101), 1);
    EXPECT_STREQ(frame.Body.body_u.Command.Arg, "stop");
    // Releasing compares nothing.
    EXPECT_EQ(adp_record_expect(adp_nobytes_create(&adp, ADP_FREE), &kAdpType_TstFrame_t, &frame, 0x0001), 1);
    EXPECT_EQ(frame.Body.body_u.Command.Arg, nullptr);
}

// A frame already holding a bag body refuses a frame of another kind with the body field's number,
// after reading only Kind. It keeps Kind and the list pointer, so the held storage can still be
// released.
TEST(AdpUnion, ABodyHeldIsKeptAgainstAnotherDiscriminant) {
    TstFrame_t frame = {};
    ADP adp;
    ASSERT_EQ(DecodeRecord(&kAdpType_TstFrame_t, &frame, Frame(0x0200, Bag(1, 1)), &adp), 1);
    TstLeaf_t* leaves = frame.Body.body_u.Bag.Leaf_val;
    // The leaf body would read the bag's list pointer as its name.
    EXPECT_EQ(DecodeRecord(&kAdpType_TstFrame_t, &frame,
                           Frame(0x0001, CBeWriter().U16(1).Text("abcdef").Data()), &adp),
              0);
    EXPECT_EQ(adp.iErrNo, 0x8B3u);
    EXPECT_EQ(adp.iBufCurLen, 2u);
    EXPECT_EQ(frame.Kind, 0x0200);
    EXPECT_EQ(frame.Body.body_u.Bag.Leaf_val, leaves);
    // A frame cut inside Kind changes nothing either.
    EXPECT_EQ(DecodeRecord(&kAdpType_TstFrame_t, &frame, Bytes{0x00}, &adp), 0);
    EXPECT_EQ(frame.Kind, 0x0200);
    EXPECT_EQ(adp_free(adp_TstFrame_t, &frame), 1);
    EXPECT_EQ(frame.Body.body_u.Bag.Leaf_val, nullptr);
    // Released, it takes another body.
    ASSERT_EQ(DecodeRecord(&kAdpType_TstFrame_t, &frame,
                           Frame(0x0001, CBeWriter().U16(1).Text("abcdef").Data()), &adp),
              1);
    EXPECT_STREQ(frame.Body.body_u.Leaf.Name, "abcdef");
    adp_free(adp_TstFrame_t, &frame);
}

// ---- storage the record already holds ----------------------------------------------------------

TEST(AdpHeldStorage, SecondDecodeOfTheSameShapeReusesTheStorage) {
    TstAll_t all = {};
    ADP adp;
    // The pointers kept here are compared after a second decode of the same shape with a longer
    // note.
    ASSERT_EQ(DecodeRecord(&kAdpType_TstAll_t, &all, All(1, "first note", 1), &adp), 1);
    TstItem_t* items = all.Item_val;
    string_t* note = all.Note;
    ASSERT_EQ(DecodeRecord(&kAdpType_TstAll_t, &all, All(1, std::string(500, 'n'), 2), &adp), 1);
    EXPECT_EQ(all.Item_val, items);
    EXPECT_EQ(all.Note, note);  // a text holds max + 1 bytes, whatever its first length
    EXPECT_EQ(strlen(all.Note), 500u);
    EXPECT_EQ(all.Head.Tag, 2u);
    adp_free(adp_TstAll_t, &all);  // the leak checker sees anything left behind
}

// The second wire gives an item a leaf count that differs from the held storage. The decode fails
// with TstItem_t's leaf-list number and keeps the item storage.
TEST(AdpHeldStorage, DifferentCountFailsAndKeepsTheStorageWhole) {
    TstAll_t all = {};
    ADP adp;
    ASSERT_EQ(DecodeRecord(&kAdpType_TstAll_t, &all, All(1, "n", 1), &adp), 1);
    TstItem_t* items = all.Item_val;
    // The second item now has two leaves where the record holds storage for one.
    EXPECT_EQ(DecodeRecord(&kAdpType_TstAll_t, &all, All(2, "n", 1), &adp), 0);
    EXPECT_EQ(adp.iErrNo, 0x2B2u);
    EXPECT_EQ(all.Item_val, items);
    EXPECT_EQ(all.Item_val[1].Leaf_len, 1);  // the count again describes the storage
    EXPECT_EQ(adp_free(adp_TstAll_t, &all), 1);
}

// Storage the caller placed in the record is filled in place when the wire count equals the held
// count. A count of 3 or 0 against the held 2 fails and leaves both the pointer and the count as
// they were.
TEST(AdpHeldStorage, CallersListStorageIsNeverFreedOrReallocated) {
    TstLeaf_t mine[2] = {};
    TstBag_t bag = {};
    bag.Leaf_val = mine;
    bag.Leaf_len = 2;
    ADP adp;
    ASSERT_EQ(DecodeRecord(&kAdpType_TstBag_t, &bag, Bag(2, 2), &adp), 1);
    EXPECT_EQ(bag.Leaf_val, mine);
    EXPECT_STREQ(mine[1].Name, "leaf1");

    EXPECT_EQ(DecodeRecord(&kAdpType_TstBag_t, &bag, Bag(3, 3), &adp), 0);
    EXPECT_EQ(adp.iErrNo, 0x5E3u);
    EXPECT_EQ(bag.Leaf_val, mine);
    EXPECT_EQ(bag.Leaf_len, 2u);
    EXPECT_EQ(DecodeRecord(&kAdpType_TstBag_t, &bag, Bag(0, 0), &adp), 0);
    EXPECT_EQ(bag.Leaf_val, mine);
    for (TstLeaf_t& leaf : mine) adp_free(adp_TstLeaf_t, &leaf);  // the texts were the decode's
}

// ---- the tracing decode ------------------------------------------------------------------------

// Feeds text to standard input for the duration of a scope.
class CStdinText {
  public:
    // Keeps a duplicate of the original standard input and puts a pipe holding text on descriptor
    // 0. Closing the write end makes reads stop at the text's end. If the pipe cannot be made,
    // standard input stays as it was. clearerr drops any end-of-file mark set earlier.
    explicit CStdinText(const std::string& text) {
        fflush(stdin);
        m_saved = dup(0);
        int fds[2];
        if (pipe(fds) == 0) {
            if (write(fds[1], text.data(), text.size()) < 0) perror("write");
            close(fds[1]);
            dup2(fds[0], 0);
            close(fds[0]);
        }
        clearerr(stdin);
    }
    // Puts the saved descriptor back on 0 and clears the stream's marks, so later reads see the
    // original input again.
    ~CStdinText() {
        dup2(m_saved, 0);
        close(m_saved);
        clearerr(stdin);
    }

  private:
    // Duplicate of descriptor 0 taken at construction and closed by the destructor.
    int m_saved;
};

// In ADP_CHECK mode the decode prints each field's bytes in hex, in groups of two bytes. Before
// each list element it prints a prompt and reads an answer from standard input. Both "y" and "yes"
// let it go on. "q" at the second element stops the decode, which then fails with the list's
// number.
TEST(AdpCheck, TracesEveryFieldAndAsksBeforeEachElement) {
    Bytes wire = Bag(2, 2);
    // The one copy serves both runs, each starting from a fresh adpmem_create, so both read the
    // same bytes.
    uint8_t* copy = static_cast<uint8_t*>(malloc(wire.size()));
    memcpy(copy, wire.data(), wire.size());
    TstBag_t bag = {};
    ADP adp;
    std::string out;
    {
        CStdinText answers("y\nyes\n");
        ::testing::internal::CaptureStdout();
        adpmem_create(&adp, copy, uint32_t(wire.size()), ADP_CHECK);
        EXPECT_EQ(adp_TstBag_t(&adp, &bag), 1);
        out = ::testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(out,
              "09\n"
              "0000 0002\n"
              "Decode Array[0] ? (y:execute q:quit) : 0064\n"
              "6C65 6166 3000\n"
              "Decode Array[1] ? (y:execute q:quit) : 0065\n"
              "6C65 6166 3100\n");
    EXPECT_STREQ(bag.Leaf_val[1].Name, "leaf1");
    adp_free(adp_TstBag_t, &bag);

    {
        CStdinText answers("y\nq\n");
        ::testing::internal::CaptureStdout();
        adpmem_create(&adp, copy, uint32_t(wire.size()), ADP_CHECK);
        EXPECT_EQ(adp_TstBag_t(&adp, &bag), 0);
        ::testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(adp.iErrNo, 0x5E3u);
    adp_free(adp_TstBag_t, &bag);
    free(copy);
}

// A counted text traces its 4-byte length on its own line after "string len : ", then the text and
// its padding byte together as hex groups.
TEST(AdpCheck, CountedTextTraceShowsItsLengthThenTextAndPadding) {
    Bytes wire = CBeWriter().U16(1).U32(3).Text("abc").Zeros(1).U8(2).Data();
    uint8_t* copy = static_cast<uint8_t*>(malloc(wire.size()));
    memcpy(copy, wire.data(), wire.size());
    TstNote_t note = {};
    ADP adp;
    ::testing::internal::CaptureStdout();
    adpmem_create(&adp, copy, uint32_t(wire.size()), ADP_CHECK);
    EXPECT_EQ(adp_TstNote_t(&adp, &note), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "0001\nstring len : 0000 0003\n6162 6300\n02\n");
    EXPECT_STREQ(note.Text, "abc");
    adp_free(adp_TstNote_t, &note);
    free(copy);
}

}  // namespace
