// The record types of the fare-collection interfaces, from their field lists, and the registry of
// them all.
//
//   Vev3103File_t rec = {};
//   ADP adp;
//   adpmem_create(&adp, bytes, size, ADP_DECODE);
//   if (adp_Vev3103File_t(&adp, &rec)) use(rec.MaxTicketFault);
//
//   const AdpType* t = AdpFindType("Vev3105File_t");   // t->minWireSize == 38, t->fields[9].name == "Md5"
//
// Adding record types: write their field lists into a .def file of this folder and name it in
// AdpRecordFiles.inc; nothing else.
#pragma once

#include <cstddef>

#include "AdpRecord.h"

#include "AdpDefDeclare.inc"
#include "AdpRecordFiles.inc"
#include "AdpDefStruct.inc"
#include "AdpRecordFiles.inc"
#include "AdpDefEnd.inc"

// Every record type, in the order of the field lists.
size_t AdpTypeCount();
const AdpType* AdpTypeAt(size_t index);
// The record type of that name, or null.
const AdpType* AdpFindType(const char* name);
