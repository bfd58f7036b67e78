/*
 * Builds kTypes by including the record list inside its initializer, so the table's order follows
 * that list. AdpTypeCount, AdpTypeAt and AdpFindType read only this table.
 */
#include "AdpRecords.h"

#include <cstddef>
#include <cstring>

#include "AdpDefCodec.inc"
#include "AdpRecordFiles.inc"
#include "AdpDefEnd.inc"

namespace {

const AdpType* const kTypes[] = {
#include "AdpDefRegistry.inc"
#include "AdpRecordFiles.inc"
#include "AdpDefEnd.inc"
};

}  // namespace

// Passes kAdpType_DLPacket_t and the expected message type on to adp_record_expect unchanged.
int adp_DLPacket_expect(ADP* adp, DLPacket_t* packet, uint16_t expectedType) {
    return adp_record_expect(adp, &kAdpType_DLPacket_t, packet, expectedType);
}

size_t AdpTypeCount() { return sizeof kTypes / sizeof kTypes[0]; }

const AdpType* AdpTypeAt(size_t index) { return index < AdpTypeCount() ? kTypes[index] : nullptr; }

// Linear strcmp search in which the first match in table order wins. name must not be null.
const AdpType* AdpFindType(const char* name) {
    for (const AdpType* t : kTypes)
        if (strcmp(t->name, name) == 0) return t;
    return nullptr;
}
