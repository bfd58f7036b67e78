// Test support: the test-only record types of TestRecords.def, and generic helpers that fill,
// compare, encode and decode any record by its field list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "AdpRecord.h"
#include "AdpRecords.h"

#include "AdpDefDeclare.inc"
#include "TestRecords.def"
#include "AdpDefStruct.inc"
#include "TestRecords.def"
#include "AdpDefEnd.inc"

// The test-only record types.
std::vector<const AdpType*> TestTypes();
// The registered record types followed by the test-only ones.
std::vector<const AdpType*> AllTypes();

// A zeroed record of the type, released (adp_free) and deleted by its destructor.
class CTestRecord {
  public:
    explicit CTestRecord(const AdpType* type);
    ~CTestRecord();
    CTestRecord(const CTestRecord&) = delete;
    CTestRecord& operator=(const CTestRecord&) = delete;
    void* Get() const { return m_rec; }
    const AdpType* Type() const { return m_type; }

  private:
    const AdpType* m_type;
    void* m_rec;
};

// Fills every field with values drawn from seed: lists get 0 to 3 elements, texts 0 up to their
// bound (counted texts at most 40 bytes), BCD digits any of '0' to '?'. Storage comes from the
// allocator the codec releases with.
void FillRecord(const AdpType* type, void* rec, uint32_t seed);
// Field-by-field equality; a null text equals an empty one. On a difference, *where names it.
bool SameRecord(const AdpType* type, const void* a, const void* b, std::string* where);

// Replaces every list of the record by as many filled elements as counts names for it (lists not
// named get none).
void SetLists(const AdpType* type, void* rec, const std::vector<std::pair<std::string, uint32_t>>& counts);

std::vector<uint8_t> EncodeRecord(const AdpType* type, void* rec);
// Decodes bytes from memory; returns the codec's result, the context left in *adp.
int DecodeRecord(const AdpType* type, void* rec, const std::vector<uint8_t>& bytes, ADP* adp);
// The same through a stdio stream over a temporary file; *endPos receives the stream's position
// after the decode.
int DecodeRecordFromFile(const AdpType* type, void* rec, const std::vector<uint8_t>& bytes, ADP* adp,
                         long* endPos = nullptr);
// Runs decode on a stdio stream of a temporary file holding the bytes (-1 when there is no file).
int DecodeFromFile(const std::vector<uint8_t>& bytes, const std::function<int(FILE*)>& decode,
                   long* endPos = nullptr);

// A decode from a stream of a temporary file and what it must give.
struct CStreamCase {
    const char* what;
    const AdpType* type;
    std::vector<uint8_t> bytes;
    uint32_t errNo;                              // 0: decodes
    long end;                                    // the stream's position after the decode
    std::function<void(const void* rec)> check;  // of the decoded record, may be empty
};
// Runs each case (GoogleTest expectations): the result, the error number and the stream position;
// a decode that succeeds has read all the bytes and encodes back to them.
void ExpectStreamCases(const std::vector<CStreamCase>& cases);

// A record of the type filled from a seed, with as many elements in its lists as named (lists not
// named: none), and its wire size.
struct CSizeCase {
    const char* type;
    std::vector<std::pair<std::string, uint32_t>> lists;
    uint32_t size;
};
// Runs each case (GoogleTest expectations): adp_sizeof and the encoded length give the size.
void ExpectWireSizes(const std::vector<CSizeCase>& cases);

// Every error number a decode of the type can report (its fields and those of its elements).
std::vector<uint32_t> ErrorNumbers(const AdpType* type);
// Whether every field of the type (nested records included) has a fixed wire size.
bool FixedLayout(const AdpType* type);
// For a fixed layout: the error number of the innermost field that holds wire byte at.
uint32_t FieldAt(const AdpType* type, uint32_t at);

// A big-endian byte writer independent of the codec, for golden byte vectors.
class CBeWriter {
  public:
    CBeWriter& U8(uint32_t v);
    CBeWriter& U16(uint32_t v);
    CBeWriter& U32(uint32_t v);
    CBeWriter& Bytes(std::initializer_list<int> bytes);
    CBeWriter& Text(const std::string& s);
    // The text, then zero bytes up to n (a fixed text of n bytes).
    CBeWriter& Fixed(const std::string& s, size_t n);
    CBeWriter& Zeros(size_t n);
    CBeWriter& Append(const std::vector<uint8_t>& bytes);
    const std::vector<uint8_t>& Data() const { return m_data; }

  private:
    std::vector<uint8_t> m_data;
};

// A data-pack header of that message type: PackageTag 0xA55A, SenderID 01020304, ReceiverID
// 05060708, MessageSeq 0x10203, CommunicationNodeID 090A0B0C, DateTime 20240630235958, NaturalSeq
// 0x11, PackageLength 144, AckFlag 1, OriginalLength 144, the given ZipType, EncType and CRC.
std::vector<uint8_t> DataPackHeader(uint16_t messageType, uint8_t zipType = 0, uint8_t encType = 0,
                                    uint32_t crc = 0x89ABCDEF);
// A packet of that message type around the body: DataPackHeader(messageType), the body, the trailer.
std::vector<uint8_t> DataPackPacket(uint16_t messageType, const std::vector<uint8_t>& body,
                                    uint32_t trailer = 0x01020304);
// The gate's run parameters as the running-parameter file (3105, before its Md5) and the data-pack
// body (0306) lay them out, 22 bytes: version 20240131120000, 0x65B9E0C0 (the file's EffectiveTime,
// the body's Reserve), MaxCardTimes 3, ReleaseTime 10, StrandTime 120, BlackListLight 0x0102,
// BlackListSound 0x0304, BrokeLight 0x0506, BrokeSound 0xA0B0.
std::vector<uint8_t> GateRunParameters();
// The Md5 block of the test files: 00 11 22 .. FF.
std::vector<uint8_t> TestMd5();
// One station with one device as the station configuration file (3101) and body (0301) lay it out,
// 187 bytes, the device from byte 149: station 00000123, map "map0123.bmp", servers 172.16.0.1 and
// 172.16.0.2, port 9000, group 7 "Group A" ("Group A East Hall"); device 01230405 "AG05" of type 3 at
// 172.16.1.5, MAC bytes 001A2B3C4D5E0000, port 10010, group 2, at 640 and 480, then the byte given
// (the file's Display, the body's Angle) and 0; runs from 0x00053000 (delay 15) to 0x00233000
// (delay 30).
std::vector<uint8_t> StationWithOneDevice(uint8_t display);
// A line table packet (0001) of one line: ParaVer 20240701000000; line 1 of operator 2 and centre
// 3, named "一号线" (GBK), "Line 1" and "L1", up 053000-230000, down 054500-231500; trailer
// 0x01020304.
std::vector<uint8_t> GoldenLinePacket();
// The row of a data-pack message type whose body is not coded yet, or null when every body is.
const AdpBody* PendingDataPackBody();
// The rows of the data-pack message types whose bodies are coded.
std::vector<const AdpBody*> CodedDataPackBodies();
// Fills a cleared packet from seed with the body of that row: every header field, MessageType the
// row's value, the body (lists of 0 to 3 elements), the trailer.
void FillDataPackPacket(DLPacket_t* packet, const AdpBody& row, uint32_t seed);
