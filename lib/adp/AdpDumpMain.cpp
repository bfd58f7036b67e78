// adpdump: prints a fare-collection parameter file by field names.
//
//   adpdump Vev3105File_t PRM.0306     decodes the file as that record type and prints it
//   adpdump DLPacket_t PRM.0001        a data-pack file: its header, then the body of its type
//   adpdump -l                         lists the record types: name, type number, minimum size
#include <cstdio>
#include <cstring>

#include "AdpDump.h"
#include "AdpRecords.h"

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "-l") == 0) {
        for (size_t i = 0; i < AdpTypeCount(); ++i) {
            const AdpType* t = AdpTypeAt(i);
            printf("%-24s %3X %6u\n", t->name, t->number, t->minWireSize);
        }
        return 0;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: adpdump TYPE FILE\n       adpdump -l\n");
        return 64;
    }
    const AdpType* type = AdpFindType(argv[1]);
    if (type == nullptr) {
        fprintf(stderr, "adpdump: no record type %s (adpdump -l lists them)\n", argv[1]);
        return 64;
    }
    return AdpDumpFile(stdout, stderr, type, argv[2]);
}
