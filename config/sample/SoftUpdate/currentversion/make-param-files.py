#!/usr/bin/env python3
"""Writes the sample running-parameter files of this folder, byte by byte, independently of the
process's codec: big-endian integers, the version as 7 bytes of packed BCD, an MD5 of the bytes
before it as the last 16 bytes. Their names are registered in PARAM_VERSION_CURRENT by
config/sample/seed.sql; the values appear in Param_Standard after the gate started.

    config/sample/SoftUpdate/currentversion/make-param-files.py     # rewrites both files
"""
import hashlib
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
VERSION = "20240501000000"        # ParaVer, 14 digits
EFFECTIVE = 1714521600            # EffectiveTime: 2024-05-01 00:00:00 UTC


def bcd(digits):
    return bytes(int(digits[i:i + 2], 16) for i in range(0, len(digits), 2))


def write(name, body):
    head = bcd(VERSION) + struct.pack(">I", EFFECTIVE)
    data = head + body
    data += hashlib.md5(data).digest()
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
    return len(data)


# 0303, running parameters of the station equipment (42 bytes).
sle = struct.pack(
    ">BBBHBBBBBBBBBB",
    5,       # MaxTicketFault      -> 28, 83, 88
    20,      # WaitTimeCard        -> 29, 89
    3,       # RetryTimes          -> 30, 90
    0x0101,  # TicketType (not written)
    60,      # PwdTime             -> 31, 84, 91
    3,       # LoginTimes          -> 32, 85, 92
    30,      # LoginOutTime        -> 33, 86, 93
    120,     # AlarmTime           -> 34, 87, 94
    25,      # TBoxWillEmpty x 10  -> 75, 95
    5,       # TBoxAlreadyEmpty    -> 76, 96
    90,      # TBoxWillFull        -> 77, 97
    100,     # TBoxAlreadyFull     -> 78, 98
    40,      # InvalidWillFull     -> 79, 99
    50,      # InvalidAlreadyFull  -> 80, 100
)
assert write("PRM.0303.20240501.01", sle) == 42

# 0306, running parameters of the gate (38 bytes).
gate = struct.pack(
    ">BBBHHHH",
    3,       # MaxCardTimes        -> 101
    10,      # ReleaseTime
    30,      # StrandTime
    0x0102,  # BlackListLight
    0x0201,  # BlackListSound
    0x0103,  # BrokeLight
    0x0301,  # BrokeSound
)
assert write("PRM.0306.20240501.01", gate) == 38
