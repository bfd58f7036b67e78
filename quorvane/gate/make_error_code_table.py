#!/usr/bin/env python3
"""Writes the built-in fault-code tables of the fault recorder.

    python3 make_error_code_table.py            # rewrites ErrorCodeTable.cpp and ErrorCodeEnum.h here
    python3 make_error_code_table.py --check    # exit 1 when the committed files differ from the output

Both outputs are committed; edit this file, run it, and commit the three together. The build does
not run it; the test "errorcode_table_generated" checks that the committed files are current.

A fault code is family << 24 | part type << 16 | running number. Each group below gives its codes as
ranges of running numbers (every number of a range is present, ascending). Rows carry the texts given
here; a row without one carries its enumerator name (gate groups) or its enumeration name and running
number, "TVM_COIN_ERROR_CODE 0x0012" (other groups), as both texts.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT_BYTES = 100  # szErrorCodeTxt / szMaintainCodeTxt, terminator included


class Group:
    def __init__(self, enum, family, part, ranges, names=None):
        self.enum = enum          # enumeration name
        self.family = family      # bits 31-24
        self.part = part          # (EC_PART_TYPE_SLE name, value): bits 23-16 and the part-type column
        self.ranges = ranges      # [(first, last)] running numbers
        self.names = names or {}  # running number -> enumerator name, where the group has names
        self.extra = []           # rows after the ranges: (code, name or None, fault text, maintenance text)

    def code(self, number):
        return (self.family << 24) | (self.part[1] << 16) | number


# ---- groups shared by the station equipment and of the ticket vending machine -----------------------

TVM_GROUPS = [
    Group("PUBLIC_ERROR_CODE", 0x06, ("EC_PART_TYPE_SLE_PUBLIC", 116), [(0x01, 0x12), (0x14, 0x35)]),
    Group("PARAMETER_ERROR_CODE", 0x06, ("EC_BUSINESS_TYPE_PARAMETER", 3), [(0x01, 0x12), (0x15, 0x1A)]),
    Group("PERMISSIION_ERROR_CODE", 0x06, ("EC_BUSINESS_TYPE_PERMISSION", 1),
          [(0x01, 0x11), (0x13, 0x1E), (0x20, 0x24)]),
    Group("DATA_ERROR_CODE", 0x06, ("EC_BUSINESS_TYPE_DATA", 4), [(0x01, 0x0D)]),
    Group("TPU_ERROR_CODE", 0x06, ("EC_PART_TYPE_SLE_TPU", 99), [(0x01, 0x1F)]),
    Group("TVM_CORE_ERROR_CODE", 0x0C, ("EC_PART_TYPE_TVM_CORE", 128), [(0x01, 0xA9)],
          {0x05: "EC_CORE_SC_TIME_SYNC", 0x0F: "EC_CORE_DEV_CON_ANA_ERR", 0x19: "EC_CORE_PROCESS_COMM_FAIL"}),
    Group("TVM_DIO_ERROR_CODE", 0x0C, ("EC_PART_TYPE_SLE_DIO", 101), [(0x01, 0x0F)]),
    Group("TVM_TICKET_ERROR_CODE", 0x0C, ("EC_PART_TYPE_TVM_TICKET", 129), [(0x01, 0x59)]),
    Group("TVM_MAINTAIN_ERROR_CODE", 0x0C, ("EC_PART_TYPE_SLE_MAINTAIN", 96), [(0x01, 0x15)]),
    Group("TVM_COIN_ERROR_CODE", 0x0C, ("EC_PART_TYPE_TVM_COIN_IDENF_UNIT", 131), [(0x01, 0x8B), (0x8E, 0x9D)]),
    Group("TVM_BILL_ERROR_CODE", 0x0C, ("EC_PART_TYPE_TVM_BILL_IDENF_UNIT", 133), [(0x01, 0xBB)]),
    Group("TVM_ISSUE_ERROR_CODE", 0x0C, ("EC_PART_TYPE_SLE_ISSUE", 110), [(0x01, 0x9F)]),
]

# The digital I/O group ends with three rows off the pattern: two enumerators share 0xC6500010 and
# 0x0C650002 comes again. A search takes the first match, so the second and third are never found.
DIO = TVM_GROUPS[6]
DIO.extra = [
    (0xC6500010, "EC_DIO_MAINPOWER_NOT_POST", "主备电源未到位", "主备电源未到位"),
    (0x0C650002, None, None, None),
    (0xC6500010, "EC_DIO_ISSUE_NOT_POST", "发行单元未到位", "发行单元未到位"),
]

# Bill-unit codes whose maintenance code is not the fault code.
MAINTAIN_CODES = {0x0C8500B0 + i: 0x000005CD + i for i in range(12)}

# ---- the gate's groups --------------------------------------------------------------------------------

AG_CORE = [
    "EC_AG_CORE_LAWLESS_TIME_ZONE", "EC_AG_CORE_UPDATA_DATE", "EC_AG_CORE_SYN_TIME", "EC_AG_CORE_SC_SIGN_IN",
    "EC_AG_CORE_SC_TIME_SYNC", "EC_AG_CORE_OPEN_ENTRY_UP_DOOR", "EC_AG_CORE_OPEN_ENTRY_DOWN_DOOR",
    "EC_AG_CORE_OPEN_EXIT_UP_DOOR", "EC_AG_CORE_OPEN_EXIT_DOWN_DOOR", "EC_AG_CORE_DIO_COMM_FAIL",
    "EC_AG_CORE_DEV_CON_SPEC_ERR", "EC_AG_CORE_DEV_CON_SYS_ERR", "EC_AG_CORE_AG_PAR_ANA_ERR",
    "EC_AG_CORE_DEV_PUB_ANA_ERR", "EC_AG_CORE_TRANSACTION_ERR", "EC_AG_CORE_SC_LOG_CONN_FAIL",
    "EC_AG_CORE_SC_PHY_CONN_FAIL", "EC_AG_CORE_SC_CON_COMM_ABNOR", "EC_AG_CORE_DEV_POWER_ABNOR",
    "EC_AG_CORE_UPS_ALARM", "EC_AG_CORE_PROCESS_COMM_FAIL", "EC_AG_CORE_FTP_CONN_FAIL",
    "EC_AG_CORE_FTP_UPLOAD_FAIL", "EC_AG_CORE_FTP_DOWNLOAD_FAIL",
]

SENSORS = ["I%d" % i for i in range(1, 14)] + ["E%d" % i for i in range(1, 14)] + \
    ["T1", "IDR", "IDL", "EDR", "EDL", "CDR", "CDL"]
DOOR_SENSORS = ["IDR", "IDL", "EDR", "EDL", "CDR", "CDL"]
BODY_CHECK = ["EC_AG_BODY_CHECK_SENSOR_" + s for s in SENSORS] + \
    ["EC_AG_BODY_CHECK_%s_NO_RUN" % s for s in DOOR_SENSORS] + \
    ["EC_AG_BODY_CHECK_SENSOR_%s_WARN" % s for s in SENSORS]

WD_SENSOR_NUMBERS = [1, 2, 3, 4, 5, 6, 8, 11, 21, 22, 23, 24, 25, 27, 31, 32, 33, 34, 35, 37, 41, 42, 43, 44, 45,
                     46, 47, 51, 52, 53, 54, 55, 56, 57, 58]
AG_WD = [
    "EC_WD_PRO_COMM_FAIL", "EC_WD_HW_UPDATE_FAIL", "EC_WD_HWSW_ABNORM", "EC_WD_SERIAL_COMM_FAIL", "EC_WD_CONN_FAIL",
    "EC_WD_STATUS_QUERY_FAIL", "EC_WD_STATE_QUE_FAIL", "EC_WD_BOX_1_REC_FAIL", "EC_WD_BOX_2_REC_FAIL",
    "EC_WD_RUBBOX_REC_FAIL", "EC_WD_BOX_1_UNLOCK_FAIL", "EC_WD_BOX_2_UNLOCK_FAIL", "EC_WD_BOX_3_UNLOCK_FAIL",
    "EC_WD_RUBBOX_UNLOCK_FAIL", "EC_WD_VERSION_QUE_FAIL", "EC_WD_LOG_DOWNLOAD_FAIL", "EC_WD_MONO_WORK_FAIL",
    "EC_WD_ERR_RESET_FAIL", "EC_WD_PH1_AND_PH2_PH3_JAM", "EC_WD_PH3_PH4_JAM", "EC_WD_PH4_PH5_JAM",
    "EC_WD_PH5_PH6_JAM", "EC_WD_PH4_PH11_JAM", "EC_WD_PH5_PH8_JAM", "EC_WD_BOX_1_ERROR_JAM",
    "EC_WD_BOX_2_ERROR_JAM", "EC_WD_RUBBOX_BOX_ERROR_JAM", "EC_WD_BOX_1_STAGE_DOWN_ABNORM",
    "EC_WD_BOX_2_STAGE_DOWN_ABNORM", "EC_WD_BOX_1_STAGE_UP_ABNORM", "EC_WD_BOX_2_STAGE_UP_ABNORM",
    "EC_WD_BOX_1_STAGE_ACTION_ERR", "EC_WD_BOX_2_STAGE_ACTION_ERR", "EC_WD_BOX_1_DISTR_ERR",
    "EC_WD_BOX_2_DISTR_ERR", "EC_WD_RUBBOX_DISTR_ERR", "EC_WD_BOX_1_LOCK_ABNORM", "EC_WD_BOX_2_LOCK_ABNORM",
    "EC_WD_BOX_3_LOCK_ABNORM", "EC_WD_RUBBOX_LOCK_ABNORM", "EC_WD_BOX_1_UNLOCK_ABNORM",
    "EC_WD_BOX_2_UNLOCK_ABNORM", "EC_WD_RUBBOX_UNLOCK_ABNORM",
] + ["EC_WD_PH%d_SENSER" % n for n in WD_SENSOR_NUMBERS] + [
    "EC_WD_SW_ABNORM", "EC_WD_DLL_ABNORM", "EC_WD_TRANS_ABNORM_1", "EC_WD_DC24V_POWER_ABNORM",
    "EC_WD_STOP_INIT_FOR_UP_LID_OPEN", "EC_WD_UP_LID_IN_OPEN", "EC_WD_BOX_1_RECSHOW_ABNORM1",
    "EC_WD_BOX_1_RECSHOW_ABNORM2", "EC_WD_BOX_1_RECSHOW_ABNORM3", "EC_WD_BOX_2_RECSHOW_ABNORM1",
    "EC_WD_BOX_2_RECSHOW_ABNORM2", "EC_WD_BOX_2_RECSHOW_ABNORM3", "EC_WD_RUBBOX_RECSHOW_ABNORM1",
    "EC_WD_RUBBOX_RECSHOW_ABNORM2", "EC_WD_RUBBOX_RECSHOW_ABNORM3", "EC_WD_BATT_LOW_TEST", "EC_WD_MONO_WORKING",
    "EC_WD_IN_INITIALIZING", "EC_WD_BOX_1_TAKEOUTING", "EC_WD_BOX_1_SHU_OPENSTA", "EC_WD_BOX_1_SHU_CLOSTA",
    "EC_WD_BOX_1_SHU_UNKNOWN", "EC_WD_BOX_1_SHU_UNLOCKING", "EC_WD_BOX_1_FULL_WARNING", "EC_WD_BOX_1_FULLED",
    "EC_WD_BOX_1_FORBID_REC", "EC_WD_BOX_2_TAKEOUTING", "EC_WD_BOX_2_SHU_OPENSTA", "EC_WD_BOX_2_SHU_CLOSTA",
    "EC_WD_BOX_2_SHU_UNKNOWN", "EC_WD_BOX_2_SHU_UNLOCKING", "EC_WD_BOX_2_FULLED", "EC_WD_BOX_2_FORBID_REC",
    "EC_WD_RUBBOX_TAKEOUTING", "EC_WD_RUBBOX_SHU_OPENSTA", "EC_WD_RUBBOX_SHU_CLOSTA", "EC_WD_RUBBOX_SHU_UNKNOWN",
    "EC_WD_RUBBOX_SHU_UNLOCKING", "EC_WD_RUBBOX_FULLED", "EC_WD_RUBBOX_FORBID_REC", "EC_WD_LGRAT_ERR",
    "EC_WD_BOX_1_NOT_EXIST", "EC_WD_BOX_2_NOT_EXIST",
]

QUOR_VANE = [
    "EC_QUOR_VANE_PROCESS_MSG", "EC_QUOR_VANE_SYN_TIME_WARN", "EC_QUOR_VANE_ENTRY_TPU_COMM_ERROR",
    "EC_QUOR_VANE_EXIT_TPU_COMM_ERROR", "EC_QUOR_VANE_SYN_TIME_ERROR", "EC_QUOR_VANE_WRITE_TICKET",
    "EC_QUOR_VANE_OUT_TICKET", "EC_QUOR_VANE_WITHDRAW_TICKET", "EC_QUOR_VANE_RETURN_YPT_CARD",
    "EC_QUOR_VANE_ISAM_ACC_LOST", "EC_QUOR_VANE_ISAM_ACC_ID_NOT_EQUAL", "EC_QUOR_VANE_ISAM_YKT_UNACTIVED",
    "EC_QUOR_VANE_ISAM_YKT_LOST", "EC_QUOR_VANE_ISAM_YKT_ID_NOT_EQUAL", "EC_QUOR_VANE_GET_TRANSACTION_SEQ",
    "EC_QUOR_VANE_GET_ACC_UDSN", "EC_QUOR_VANE_GET_YKT_UDSN", "EC_QUOR_VANE_GET_AFC_SEQ",
    "EC_QUOR_VANE_INSERT_TRANSACTION_SEQ", "EC_QUOR_VANE_INSERT_ACC_UDSN", "EC_QUOR_VANE_INSERT_YKT_UDSN",
    "EC_QUOR_VANE_INSERT_EVENT_UD", "EC_QUOR_VANE_INSERT_BIZ_UD", "EC_QUOR_VANE_GET_DEVICE_RUN",
    "EC_QUOR_VANE_GET_BOX_INFO", "EC_QUOR_VANE_UPDATE_DEVICE_RUN", "EC_QUOR_VANE_UPDATE_BOX_INFO",
    "EC_QUOR_VANE_UPDATE_AR", "EC_QUOR_VANE_SET_SERVICE_MODE", "EC_QUOR_VANE_OPEN_DOOR_FAIL",
]

AG_OPER = [
    "EC_AG_OPER_MAINTAIN_BOARD_COMM_FAIL", "EC_AG_OPER_LED_SETTING_FAIL", "EC_AG_OPER_GET_LED_STATUS_FAIL",
    "EC_AG_OPER_MAINTAIN_BOARD_INIT_FAIL", "EC_AG_OPER_PARSE_AG_OPERINFO_FAIL",
    "EC_AG_OPER_PARSE_AG_RIGHT_PARAM_FAIL",
]

AG_GATE = [
    "EC_AG_GATE_HOST_ACTION_ERR", "EC_AG_GATE_SUB_ACTION_ERR", "EC_AG_GATE_ACTION_ERR", "EC_AG_GATE_SENSOR_ERR",
    "EC_AG_GATE_FORCE_OPEN",
]

TPU = [
    "SUM", "PARAM", "STATUS", "LOG_IN", "READ_CARD", "WRITE_CARD", "NO_CARD_OPER_FINISH", "INVALID_CARD", "SIGN",
    "NO_TRANSACTION", "CARD_DATA", "NO_OPRA_KEY", "READER_ERR", "UNDEFINE_ERR", "HAVE_TRANS_DATA",
    "NO_TRANS_DATA", "SAM_ERROR", "COMM", "INIT", "GET_STATUS", "NO_YKT_ISAM", "NO_YPT_ISAM", "GET_INFO",
    "SOFT_DOWNLOAD", "SOFT_UPDATE", "PARAM_UPDATE", "SET_TIME", "GET_TIME", "SET_SERVICE_MODE", "ADD_BIZ_TIME",
    "GET_PRICE",
]


def named_group(enum, part, names):
    return Group(enum, 0x09, part, [(1, len(names))], {i + 1: n for i, n in enumerate(names)})


AG_GROUPS = [
    named_group("AG_CORE_ERROR_CODE", ("EC_PART_TYPE_AG_CORE", 138), AG_CORE),
    named_group("AG_BODY_CHECK_SENSOR_ERROR_CODE", ("EC_PART_TYPE_AG_MAN_CHECK_UNIT", 142), BODY_CHECK),
    named_group("AG_WD_ERROR_CODE", ("EC_PART_TYPE_AG_WITHDRAW_UNIT", 139), AG_WD),
    named_group("QUOR_VANE_ERROR_CODE", ("EC_PART_TYPE_QUOR_VANE", 144), QUOR_VANE),
    named_group("AG_OPER_ERROR_CODE", ("EC_PART_TYPE_AG_MAINTAIN_BOARD", 140), AG_OPER),
    named_group("AG_GATE_ERROR_CODE", ("EC_PART_TYPE_AG_GATE", 141), AG_GATE),
    named_group("AG_ENTRY_TPU_ERROR_CODE", ("EC_PART_TYPE_ENTRY_TPU", 145), ["EC_ENTRY_TPU_" + n for n in TPU]),
    named_group("AG_EXIT_TPU_ERROR_CODE", ("EC_PART_TYPE_EXIT_TPU", 146), ["EC_EXIT_TPU_" + n for n in TPU]),
]

# ---- texts ----------------------------------------------------------------------------------------------

# Fault and maintenance texts given code by code, spaces and commas included.
TEXTS = {
    0x0C800005: ("时钟同步错误 ", "时钟同步错误 "),
    0x0C80000F: ("设备配置参数解析错误 ", "设备配置参数解析错误,"),
    0x0C800019: ("进程间通讯失败  ", "进程间通讯失败"),
    0x098A0001: ("系统时区判断错误 ", "系统时区判断错误,"),
    0x098A0002: ("数据库更新错误 ", "数据库更新错误,"),
    0x098A0003: ("时钟同步偏差(通过参数获取时间配置) ", "时钟同步偏差"),
    0x098A0005: ("时钟同步错误(通过参数获取时间配置) ", "时钟同步错误"),
    0x098A000A: ("DIO模块通信失败 ", "DIO模块通信失败,"),
    0x098A0015: ("进程间通讯失败 ", "进程间通讯失败,"),
    0x098D0001: ("闸门动作异常（主机）", "闸门动作异常（主机）"),
    0x098D0005: ("门被强行打开", "门被强行打开"),
}


def gate_texts(group, number, name):
    """Texts of a gate row that has none of its own."""
    if group.enum == "AG_CORE_ERROR_CODE":  # fault text with a trailing space, maintenance text with a comma
        return name + " ", name + ","
    if group.enum == "AG_BODY_CHECK_SENSOR_ERROR_CODE":
        if name.endswith("_NO_RUN"):
            text = "人体检测器%s(未被启动)" % name[len("EC_AG_BODY_CHECK_"):-len("_NO_RUN")]
        elif name.endswith("_WARN"):
            text = "人体检测传感器%s异常预告" % name[len("EC_AG_BODY_CHECK_SENSOR_"):-len("_WARN")]
        else:
            text = "人体检测传感器%s异常" % name[len("EC_AG_BODY_CHECK_SENSOR_"):]
        return text, text
    return name, name


def rows_of(groups):
    """[(code, maintenance code, name or None, part name, fault text, maintenance text)] of the groups."""
    rows = []
    for g in groups:
        entries = []
        for first, last in g.ranges:
            for n in range(first, last + 1):
                entries.append((g.code(n), n, g.names.get(n)))
        for code, n, name in entries:
            if code in TEXTS:
                fault, maintain = TEXTS[code]
            elif g.family == 0x09:
                fault, maintain = gate_texts(g, n, name)
            else:
                fault = maintain = "%s 0x%04X" % (g.enum, n)
            rows.append((code, MAINTAIN_CODES.get(code, code), name, g.part[0], fault, maintain))
        for code, name, fault, maintain in g.extra:
            if fault is None:
                fault = maintain = "%s 0x%04X" % (g.enum, code & 0xFFFF)
            rows.append((code, code, name, g.part[0], fault, maintain))
    for row in rows:
        for text in row[4:]:
            assert len(text.encode("utf-8")) < TEXT_BYTES, text
    return rows


# ---- output ---------------------------------------------------------------------------------------------

HEADER = """// Generated by make_error_code_table.py from its group lists: edit the script and run it again."""


def c_row(row):
    code, maintain, name, part, fault, maint_text = row
    code_text = name if name else "0x%08X" % code
    maintain_text = code_text if maintain == code else "0x%08X" % maintain
    return '    {%s, %s, %s, ERROR_LEVEL_ERROR, "%s", "%s"},' % (code_text, maintain_text, part, fault, maint_text)


def table_source(tvm, ag):
    out = [HEADER, '#include "ErrorCode.h"', ""]
    for var, rows, size in (("stErrorCodeTable_TVM", tvm, "ERROR_CODE_TABLE_TVM_ROWS"),
                            ("stErrorCodeTable_AG", ag, "ERROR_CODE_TABLE_AG_ROWS")):
        out.append("const ST_ERROR_CODE %s[%s + 1] = {" % (var, size))
        out += [c_row(r) for r in rows]
        out.append('    {0xFFFFFFFF, 0xFFFFFFFF, 0, 0, "", ""},')
        out.append("};")
        out.append("")
    return "\n".join(out)


def enum_header(tvm, ag):
    out = [HEADER, "// Fault codes by part, and the row counts of the two built-in tables.", "#pragma once", ""]
    out.append("const int ERROR_CODE_TABLE_TVM_ROWS = %d;" % len(tvm))
    out.append("const int ERROR_CODE_TABLE_AG_ROWS = %d;" % len(ag))
    for g in TVM_GROUPS + AG_GROUPS:
        named = [(g.code(n), name) for n, name in sorted(g.names.items())]
        named += [(code, name) for code, name, _, _ in g.extra if name]
        if not named:
            continue
        out.append("")
        out.append("enum %s : unsigned int {" % g.enum)
        out += ["    %s = 0x%08X," % (name, code) for code, name in named]
        out.append("};")
    out.append("")
    return "\n".join(out)


def main():
    assert len(AG_CORE) == 24 and len(BODY_CHECK) == 72 and len(AG_WD) == 121 and len(QUOR_VANE) == 30
    assert len(AG_OPER) == 6 and len(AG_GATE) == 5 and len(TPU) == 31
    tvm, ag = rows_of(TVM_GROUPS), rows_of(AG_GROUPS)
    assert len(tvm) == 952 and len(ag) == 320, (len(tvm), len(ag))
    outputs = {"ErrorCodeTable.cpp": table_source(tvm, ag), "ErrorCodeEnum.h": enum_header(tvm, ag)}
    check = "--check" in sys.argv[1:]
    stale = []
    for name, text in outputs.items():
        path = os.path.join(HERE, name)
        if check:
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() != text:
                        stale.append(name)
            except OSError:
                stale.append(name)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    if stale:
        print("not current (run make_error_code_table.py): " + ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
