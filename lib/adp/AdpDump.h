// Prints decoded records by field name, for people reading a parameter file and for tests.
//
//   AdpDumpFile(stdout, stderr, AdpFindType("Vev3105File_t"), "PRM.0306");
//
//   # Vev3105File_t, 38 bytes
//   ParaVer = 20240131120000
//   EffectiveTime = 1706673600
//   ...
//   Md5 = 00112233445566778899AABBCCDDEEFF
//
// Lists print one line per element field ("ParaInfo_val[1].MessageType = 3"), nested records with
// their member name in front ("Header.Tag = 7"), a union body as the member its discriminant
// chooses ("PacketBody.F0001.ParaVer = 20240131120000"; a type without a body, or whose body is
// not coded yet, prints one line saying so). Integers are decimal, BCD digits as they stand, blocks
// as hexadecimal, texts quoted (GBK texts shown in UTF-8; other bytes outside printable ASCII as
// \xNN).
#pragma once

#include <cstdio>

#include "AdpRecord.h"

void AdpDumpRecord(FILE* out, const AdpType* type, const void* rec);

// Decodes the file as one record of the type and prints it. A decode that fails prints what it
// read, then the failing field's error number on err. Returns 0 on success, 1 when the file cannot
// be opened, 2 when the decode fails.
int AdpDumpFile(FILE* out, FILE* err, const AdpType* type, const char* path);
