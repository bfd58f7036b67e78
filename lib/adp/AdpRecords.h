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
//   DLPacket_t packet = {};                           // decoding a data-pack parameter file
//   adpstdio_create(&adp, file, ADP_DECODE);
//   if (adp_DLPacket_expect(&adp, &packet, 0x0001)) use(packet.PacketBody.body_u.F0001);
//   adp_free(adp_DLPacket_t, &packet);
//
// Adding record types: write their field lists into a .def file of this folder and name it in
// AdpRecordFiles.inc; nothing else. A data-pack body also turns its pending row in DataPack.def into
// an ADP_BODY row.
#pragma once

#include <cstddef>

#include "AdpRecord.h"

#include "AdpDefDeclare.inc"
#include "AdpRecordFiles.inc"
#include "AdpDefStruct.inc"
#include "AdpRecordFiles.inc"
#include "AdpDefEnd.inc"

// Codes a data-pack packet of one message type: the header is coded, then a packet whose
// MessageType is not expectedType fails with the header's MessageType error number (0x2AC4) before
// any body byte; otherwise as adp_DLPacket_t. A parameter file is decoded through this form, so that
// a file of another table is refused instead of filling another member of the body union.
int adp_DLPacket_expect(ADP* adp, DLPacket_t* packet, uint16_t expectedType);

// Every record type, in the order of the field lists.
size_t AdpTypeCount();
const AdpType* AdpTypeAt(size_t index);
// The record type of that name, or null.
const AdpType* AdpFindType(const char* name);
