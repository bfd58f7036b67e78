#!/usr/bin/env python3
"""Writes the sample parameter files of this folder, byte by byte, independently of the process's
codec: big-endian integers, versions and moments as packed BCD.

- Running parameters 0303 and 0306: the version as 7 bytes of packed BCD, an MD5 of the bytes before
  it as the last 16 bytes. Their values appear in Param_Standard after the gate started.
- Data-pack packets 0001 (lines), 0002 (stations), 0005 (ticket types) and 001A (communication
  settings): a 45-byte header, the body of the header's message type, a 4-byte trailer. Names are
  GBK, fixed-width and padded with spaces. The gate builds its station and product tables from them,
  writes Config/ProductInfoConfig.xml and the ticket light items of the light file.

Their names are registered in PARAM_VERSION_CURRENT by config/sample/seed.sql.

    config/sample/SoftUpdate/currentversion/make-param-files.py     # rewrites every file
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


# ---- data-pack packets ---------------------------------------------------------------------------
PACK_TIME = "20240501080000"      # header DateTime, 14 digits


def text(s, n, encoding="gbk"):
    """A fixed-width text of n bytes: the name, then spaces."""
    b = s.encode(encoding)
    assert len(b) <= n, s
    return b + b" " * (n - len(b))


def write_packet(name, message_type, body):
    header = struct.pack(
        ">I4s4sHI4s7sBIBBIBI",
        0x44504B54,                  # PackageTag
        bytes([0x00, 0x00, 0x00, 0x01]),   # SenderID: the fare-collection centre
        bytes([0x03, 0x01, 0xA0, 0x01]),   # ReceiverID: the sample gate
        message_type,
        1,                           # MessageSeq
        bytes(4),                    # CommunicationNodeID
        bcd(PACK_TIME),
        0,                           # NaturalSeq
        45 + len(body) + 4,          # PackageLength
        0,                           # AckFlag
        0,                           # ZipType: plain
        len(body),                   # OriginalLength
        0,                           # EncType: plain
        0,                           # CRC of the header (carried, not checked)
    )
    assert len(header) == 45
    data = header + body + struct.pack(">I", 0)   # trailer CRC (carried, not checked)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
    return len(data)


def moment(hhmmss):
    return bcd(hhmmss)


# 0001, lines: (operator, centre, LineID, name, English name, short name, four moments).
LINES = [
    (1, 1, 0x01, "一号线", "Line 1", "L1", "060000", "233000", "061500", "234500"),
    (1, 1, 0x03, "三号线", "Line 3", "L3", "063000", "230000", "064500", "231500"),
]
lines = b""
for op, centre, line_id, cn, en, short, *moments in LINES:
    lines += struct.pack(">BBB", op, centre, line_id) + text(cn, 40) + text(en, 40, "ascii") + text(short, 40, "ascii")
    lines += b"".join(moment(m) for m in moments)
body = bcd(VERSION) + struct.pack(">H", len(LINES)) + lines
assert len(lines) == 135 * len(LINES)
assert write_packet("PRM.0001.20240501.01", 0x0001, body) == 45 + 9 + 270 + 4

# 0002, stations: StationID (line, station), name, English name. In file order, not sorted.
STATIONS = [
    (0x01, 0x05, "南湖公园", "Nanhu Park"),
    (0x01, 0x01, "东站", "East Station"),
    (0x01, 0x02, "体育中心", "Sports Centre"),
    (0x03, 0x01, "新城", "New Town"),
    (0x03, 0x02, "大学城", "University Town"),
]
stations = b"".join(bytes([line, sta]) + text(cn, 40) + text(en, 40, "ascii") for line, sta, cn, en in STATIONS)
body = bcd(VERSION) + struct.pack(">H", len(STATIONS)) + stations
assert write_packet("PRM.0002.20240501.01", 0x0002, body) == 45 + 9 + 82 * len(STATIONS) + 4


# 0005, ticket types: one 177-byte record each (no accumulation steps).
def ticket(ticket_type, name, ticket_class, check2, check3, light, max_left, min_step, max_step, deposit,
           refund_fee, overtime_fee, enter_fee, cal_fee_method):
    rec = struct.pack(">H", ticket_type) + text(name, 50)
    rec += struct.pack(">BBBBB", ticket_class, 1, 1, 1, 1)          # class, four fee areas
    rec += struct.pack(">BBBB", 0, check2, check3, 0)               # Check1 to Check4
    rec += struct.pack(">iBBhiHHBIB", 0, light, 0, 0, 0, 0, 0, 0, 0, 0)
    rec += bcd("20240101") + bcd("20991231")                        # legal begin and end dates
    rec += struct.pack(">iiii", 0, 0, 0, max_left)                  # discount rate and value, min and max left
    rec += struct.pack(">II", min_step, max_step)
    rec += struct.pack(">iii", 0, 0, 0)                             # favourable money, transaction, recharges
    rec += struct.pack(">I", deposit)
    rec += struct.pack(">iiiiiii", refund_fee, 0, 0, 0, overtime_fee, enter_fee, 0)
    rec += struct.pack(">BBBHBIBBH", cal_fee_method, 0, 0, 0, 0, 0, 0, 0, 0)   # ... AccumulationInfo_len 0
    rec += struct.pack(">i", 0)                                     # SumMoney
    assert len(rec) == 177
    return rec


TICKETS = [
    # type, name, class, Check2, Check3, LightColor, MaxLeftNum, MinStepNum, MaxStepNum, deposit,
    # refund fee, over-time fee, entry add value, CalFeeMethod
    (0x0101, "单程票", 1, 0x80, 0x00, 1, 0, 0, 0, 0, 0, 200, 200, 1),
    (0x0201, "普通储值票", 2, 0x00, 0x20, 2, 100000, 1000, 50000, 2000, 500, 200, 200, 2),
    (0x0270, "学生储值票", 2, 0x00, 0x20, 4, 100000, 500, 5000, 2000, 500, 200, 200, 2),   # 624
    (0x0801, "员工票", 8, 0x00, 0x00, 3, 0, 0, 0, 0, 0, 0, 0, 3),
]
tickets = b"".join(ticket(*t) for t in TICKETS)
body = bcd(VERSION) + struct.pack(">H", len(TICKETS)) + tickets
assert write_packet("PRM.0005.20240501.01", 0x0005, body) == 45 + 9 + 177 * len(TICKETS) + 4

# 001A, communication settings (19 bytes, no version).
body = struct.pack(
    ">HHHH4sHBHH",
    500,                      # MaxFileNum                  -> 191
    15,                       # SubmitInterval              -> 192
    60,                       # AuditDataReportInterval     -> 193
    300,                      # DeviceStatusReportInterval  -> 194
    bytes([10, 1, 2, 3]),     # DeviceIP "10.1.2.3"         -> 161, 171
    8080,                     # DevicePort                  -> 196
    3,                        # MaxSendTimes                -> 197
    200,                      # ClearDateSwitchTime         -> 198
    300,                      # RunDateSwitchTime           -> 199
)
assert write_packet("PRM.001A.20240501.01", 0x001A, body) == 45 + 19 + 4
