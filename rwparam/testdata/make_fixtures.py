#!/usr/bin/env python3
"""Writes the reader parameter fixture files and the seeds of the parameter file fuzz target.

    make_fixtures.py            writes testdata/PRM.*.00000001.01 and ../ParamFile_fuzz_corpus/*
    make_fixtures.py --check    exits 1 when a committed file differs from what it would write

Each record line is put together field by field; every field is checked against its width, so the
positions the tests expect follow from the order of the fields. Lines end with CR LF; the check line
"CRC:" and eight hexadecimal digits (a CRC-32 of the lines before it) comes last, without a line end.
"""
import os
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(os.path.dirname(HERE), "ParamFile_fuzz_corpus")
VERSION = "00000001.01"

# The fuzz target picks the table by its first byte: the index in this list.
FUZZ_IDS = ["0101", "0201", "0203", "0204", "0301", "0302", "0303", "0400",
            "0501", "0601", "0602", "0603", "0604", "0801"]


def record(prefix, *fields):
    """A record line: the prefix, then (text, width) fields one after the other."""
    line = prefix + ":"
    for text, width in fields:
        assert len(text) == width, (prefix, text, width)
        line += text
    return line


def param_file(lines):
    body = "".join(line + "\r\n" for line in lines).encode("ascii")
    return body + b"CRC:%08X" % zlib.crc32(body)


def r0101(idle, retry, logoff, timeout, days, limits):
    return record("0101", (idle, 4), (retry, 4), (logoff, 4), (timeout, 4), (days, 2),
                  *[(v, 8) for v in limits])


def r0301(main, sub, residence_flag, residence, recharge, usable, local):
    return record("0301", (main, 2), (sub, 2), ("100000", 6), ("1", 1), ("050000", 6), ("2", 1), ("1", 1),
                  ("005", 3), ("1", 1), ("20", 2), ("0", 1), ("000010", 6), ("0365", 4), ("0030", 4),
                  ("000500", 6), ("000300", 6), ("1", 1), ("1", 1), ("1", 1), ("1", 1), ("0", 1), ("1", 1),
                  ("1", 1), ("0", 1), ("0", 1), (residence_flag, 1), (residence, 3), (recharge, 3),
                  (usable, 3), (local, 1))


FILES = {
    # The last record line wins.
    "0101": [r0101("0001", "0002", "0003", "0004", "05", ["00000006"] * 6),
             r0101("0300", "0060", "0120", "0030", "07",
                   ["00100000", "00000050", "00000200", "00000100", "00000005", "00000010"])],
    # Station lines carry more than the station: padded to the record length.
    "0201": [record("0201", (s, 4), ("0" * 24, 24)) for s in ("0415", "0312", "0101")],
    "0203": [record("0203", ("0312000000000001", 16), ("1", 1), ("0312", 4), ("0401", 4), ("04", 2)),
             record("0203", ("0415000000000002", 16), ("2", 1), ("0415", 4), ("0102", 4), ("02", 2))],
    "0204": [record("0204", ("0312", 4), ("0415", 4)),
             record("0204", ("0415", 4), ("0312", 4)),
             record("0204", ("0312", 4), ("0520", 4))],
    "0301": [r0301("01", "00", "1", "030", "012", "008", "1"),
             r0301("02", "00", "0", "120", "255", "000", "0"),
             r0301("01", "01", "0", "000", "000", "000", "0")],
    # Rows for the own station 0312 and one for another station.
    "0302": [record("0302", ("0312", 4), ("0100", 4), ("9", 1), ("1", 1)),
             record("0302", ("0415", 4), ("0100", 4), ("8", 1), ("0", 1)),
             record("0302", ("0312", 4), ("0200", 4), ("5", 1), ("0", 1))],
    "0303": [record("0303", ("02", 2), ("01", 2), ("005000", 6), ("0030", 4), ("01", 2), ("28", 2),
                    ("01", 2), ("0200", 4), ("02", 2), ("0300", 4), ("SU01", 4), ("1800", 4),
                    ("RESERVED", 8))],
    "0400": [record("0401", ("0415", 4), ("0312", 4), ("002", 3), ("00090", 5), ("0200", 4)),
             record("0401", ("0312", 4), ("0415", 4), ("001", 3), ("00120", 5), ("0300", 4)),
             record("0401", ("0312", 4), ("0312", 4), ("001", 3), ("00060", 5), ("0100", 4)),
             record("0402", ("0200", 4), ("0", 1), ("003", 3), ("000", 3), ("999", 3)),
             record("0402", ("0100", 4), ("3", 1), ("002", 3), ("000", 3), ("999", 3)),
             record("0402", ("0100", 4), ("0", 1), ("001", 3), ("000", 3), ("999", 3)),
             record("0403", ("001", 3), ("02", 2), ("0000000300", 10)),
             record("0403", ("001", 3), ("01", 2), ("0000000200", 10)),
             record("0403", ("002", 3), ("01", 2), ("0000070000", 10)),
             record("0404", ("1", 1), ("20180101", 8), ("20180103", 8)),
             record("0405", ("1", 1), ("0900", 4), ("1100", 4))],
    "0501": [record("0501", ("0312", 4), ("002", 3), ("20180101060000", 14), ("20180101235959", 14),
                    ("000001", 6), ("000002", 6))],
    # Black list lines carry two more characters after the logical id.
    "0601": [record("0601", (i, 16), ("00", 2)) for i in ("3100000000000300", "1100000000000100",
                                                        "2100000000000200")],
    "0602": [record("0602", ("5100000000000000", 16), ("5100000000000999", 16)),
             record("0602", ("4100000000000000", 16), ("4100000000000999", 16))],
    "0603": [record("0603", (i, 16), ("00", 2)) for i in ("9000000000000002", "8000000000000001")],
    "0604": [record("0604", ("7000000000000000", 16), ("7000000000000500", 16))],
    "0801": [record("0801", ("01", 2), ("0500", 4), ("0312", 4), ("0100", 4)),
             record("0801", ("02", 2), ("0700", 4), ("0415", 4), ("0100", 4)),
             record("0801", ("03", 2), ("1000", 4), ("0312", 4), ("0200", 4))],
}


def outputs():
    out = {}
    for pid, lines in FILES.items():
        out[os.path.join(HERE, "PRM.%s.%s" % (pid, VERSION))] = param_file(lines)
    for index, pid in enumerate(FUZZ_IDS):
        out[os.path.join(CORPUS, pid)] = bytes([index]) + param_file(FILES[pid])
    return out


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for path, content in sorted(outputs().items()):
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() == content:
                        continue
            except OSError:
                pass
            stale.append(path)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
    if stale:
        print("not as make_fixtures.py writes them (run it):\n  " + "\n  ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
