-- Tables of the local database "/data/Afc/Data/sledb.db".
--
-- On the device these tables are created outside the ticket process; this file lays them for tests and
-- the demo (scripts and tests run it whole with one sqlite3_exec). Each subsystem adds its tables in its
-- own section below, headed by a comment naming it; edit only your own section. Every statement must
-- be safe to run on an empty database; keep "IF NOT EXISTS" so that the file can be applied twice.

-- ---- database wrapper: device sequence counters ---------------------------------------------------
-- One row per counter type; GetDeviceSeq advances SeqValue. The rows themselves are created by the
-- process at start-up (one per type that is missing).
CREATE TABLE IF NOT EXISTS DeviceSeq (
    SeqType    INTEGER NOT NULL PRIMARY KEY,
    SeqValue   INTEGER NOT NULL DEFAULT 0,
    UpdateDate TEXT,
    UpdateTime TEXT,
    SeqName    TEXT
);

-- ---- data: device run row, business counters, usage-data tables ----------------------------------
-- DeviceRun: one row (created by the process at start-up when missing) with the business date, the
-- row's creation date, its creation time (later the date of the last business-date change) and its
-- creation date and time.
CREATE TABLE IF NOT EXISTS DeviceRun (
    BusinessDate    TEXT,
    LastBalanceDate TEXT,
    LastBalanceTime TEXT,
    LastArTime      TEXT
);

-- Serial-number counters of the business tables: ids up to 2999 in BusiDt_Ar_Afc, 3000 and above in
-- BusiDt_Ar_Dev. A counter read without a row is created by the process with the value 1.
CREATE TABLE IF NOT EXISTS BusiDt_Ar_Afc (
    Ar_Id    INTEGER NOT NULL PRIMARY KEY,
    Ar_Value INTEGER NOT NULL DEFAULT 0,
    Ar_Name  TEXT
);
CREATE TABLE IF NOT EXISTS BusiDt_Ar_Dev (
    Ar_Id    INTEGER NOT NULL PRIMARY KEY,
    Ar_Value INTEGER NOT NULL DEFAULT 0,
    Ar_Name  TEXT
);

-- Usage-data rows, one per usage-data record. DATA_YPT_TRAN is also the passenger-flow table: the
-- ticket process adds one row per record of a passed transaction (RECORD_SN and UD_CONTENT left empty,
-- TEST_FLAG -1 until the flow upload counts it, then 1); the usage-data save path fills every column
-- (TEST_FLAG 0).
CREATE TABLE IF NOT EXISTS DATA_YPT_TRAN (
    RECORD_SN    INTEGER,
    TRANS_ID     INTEGER,
    BUSI_TYPE    INTEGER,
    BUSI_TYPE_CN TEXT,
    BUSI_DATE    TEXT,
    BUSI_TIME    TEXT,
    OPERATOR_ID  TEXT,
    CARD_SN      TEXT,
    UD_CATEGORY  INTEGER,
    UDSN         INTEGER,
    UD_TYPE      INTEGER,
    UD_SUB_TYPE  INTEGER,
    UD_LENGTH    INTEGER,
    BUSI_PUB_SN  INTEGER,
    TEST_FLAG    INTEGER,
    UD_CONTENT   BLOB
);
CREATE TABLE IF NOT EXISTS DATA_YKT_TRAN (
    RECORD_SN    INTEGER,
    TRANS_ID     INTEGER,
    BUSI_TYPE    INTEGER,
    BUSI_TYPE_CN TEXT,
    BUSI_DATE    TEXT,
    BUSI_TIME    TEXT,
    OPERATOR_ID  TEXT,
    CARD_SN      TEXT,
    UD_CATEGORY  INTEGER,
    UDSN         INTEGER,
    UD_TYPE      INTEGER,
    UD_SUB_TYPE  INTEGER,
    UD_LENGTH    INTEGER,
    BUSI_PUB_SN  INTEGER,
    TEST_FLAG    INTEGER,
    UD_CONTENT   BLOB
);
CREATE TABLE IF NOT EXISTS DATA_YHK_TRAN (
    RECORD_SN    INTEGER,
    TRANS_ID     INTEGER,
    BUSI_TYPE    INTEGER,
    BUSI_TYPE_CN TEXT,
    BUSI_DATE    TEXT,
    BUSI_TIME    TEXT,
    OPERATOR_ID  TEXT,
    CARD_SN      TEXT,
    UD_CATEGORY  INTEGER,
    UDSN         INTEGER,
    UD_TYPE      INTEGER,
    UD_SUB_TYPE  INTEGER,
    UD_LENGTH    INTEGER,
    BUSI_PUB_SN  INTEGER,
    TEST_FLAG    INTEGER,
    UD_CONTENT   BLOB
);

-- Packing, upload and audit bookkeeping of each usage-data row (-1: not yet done).
CREATE TABLE IF NOT EXISTS DATA_YPT_TRAN_DEAL_INFO (
    RECORD_SN    INTEGER,
    BUSI_TYPE    INTEGER,
    BUSI_TYPE_CN TEXT,
    BUSI_DATE    TEXT,
    BUSI_TIME    TEXT,
    BUILD_FLAG   INTEGER,
    UD_TYPE      INTEGER,
    UD_SUB_TYPE  INTEGER,
    UD_CATEGORY  INTEGER,
    UP_FLAG      INTEGER,
    AUDIT_FLAG   INTEGER
);
CREATE TABLE IF NOT EXISTS DATA_YKT_TRAN_DEAL_INFO (
    RECORD_SN    INTEGER,
    BUSI_TYPE    INTEGER,
    BUSI_TYPE_CN TEXT,
    BUSI_DATE    TEXT,
    BUSI_TIME    TEXT,
    BUILD_FLAG   INTEGER,
    UD_TYPE      INTEGER,
    UD_SUB_TYPE  INTEGER,
    UD_CATEGORY  INTEGER,
    UP_FLAG      INTEGER,
    AUDIT_FLAG   INTEGER
);
CREATE TABLE IF NOT EXISTS DATA_YHK_TRAN_DEAL_INFO (
    RECORD_SN    INTEGER,
    BUSI_TYPE    INTEGER,
    BUSI_TYPE_CN TEXT,
    BUSI_DATE    TEXT,
    BUSI_TIME    TEXT,
    BUILD_FLAG   INTEGER,
    UD_TYPE      INTEGER,
    UD_SUB_TYPE  INTEGER,
    UD_CATEGORY  INTEGER,
    UP_FLAG      INTEGER,
    AUDIT_FLAG   INTEGER
);
-- ---- end of data section ----------------------------------------------------------------------------

-- ---- gate status: fault table, operation log, device-specific parameter copy -------------------------
-- DeviceStatusInfo: one row per status id and device family, read once at start-up. Ids and codes are
-- hexadecimal texts ("2A01"), the other columns decimal; LastSetTime is "YYYYMMDDhhmmss".
CREATE TABLE IF NOT EXISTS DeviceStatusInfo (
    VURID         TEXT,
    VURValue      INTEGER,
    VURErrorCode  TEXT,
    VurErrorLevel INTEGER,
    SPID          TEXT,
    SPValue       INTEGER,
    SPErrorCode   TEXT,
    SPErrorLevel  INTEGER,
    bLoad         INTEGER,
    bGenError     INTEGER,
    bLand         INTEGER,
    bNotifySC     INTEGER,
    ValidTime     INTEGER,
    LastSetTime   TEXT,
    bModify       INTEGER,
    EffectAG      INTEGER,
    EffectTVM     INTEGER,
    EffectEQM     INTEGER,
    EffectBOM     INTEGER
);
CREATE TABLE IF NOT EXISTS DeviceFault (
    StationId    TEXT,
    DeviceCode   TEXT,
    ErrorDate    TEXT,
    ErrorTime    TEXT,
    MaintainCode TEXT,
    ErrorType    INTEGER,
    ErrorCode    TEXT,
    ErrorRemark  TEXT,
    OperRemark   TEXT,
    KeyContent1  TEXT,
    KeyContent2  TEXT,
    bPackFlag    INTEGER DEFAULT 0,
    FaultUdsn    INTEGER,
    PartType     INTEGER
);
CREATE TABLE IF NOT EXISTS Operlog (
    StationId   TEXT,
    DeviceCode  TEXT,
    OperDate    TEXT,
    OperTime    TEXT,
    OperCode    TEXT,
    OperSn      INTEGER,
    OperId      TEXT,
    OperResult  INTEGER,
    KeyContent1 TEXT,
    KeyContent2 TEXT,
    bPackFlag   INTEGER DEFAULT 0,
    OperLevel   INTEGER
);
CREATE TABLE IF NOT EXISTS specparam (
    paramid      INTEGER,
    szparamvalue TEXT
);
-- DEV_PART_VERSION: the version of each device part, keyed by the part key as 2 upper-case hexadecimal
-- digits ("D1"); the rows exist beforehand, the process only updates them.
CREATE TABLE IF NOT EXISTS DEV_PART_VERSION (
    DevPartID   TEXT,
    MainVer     TEXT,
    SubVer      TEXT,
    Update_date TEXT,
    Update_time TEXT
);
-- ---- end of gate status section ---------------------------------------------------------------------

-- ---- configuration: parameter version registry -------------------------------------------------------
-- The installed version of each parameter file and of the reader software package ("0016"), and which
-- parameters the card readers use.
CREATE TABLE IF NOT EXISTS PARAM_VERSION_CURRENT (
    paramtype       TEXT,
    paramsubtype    INTEGER,
    ParamId         TEXT,
    paramname       TEXT,
    versiontype     INTEGER,
    innerversion    TEXT,
    innersubversion TEXT,
    savefilepath    TEXT,
    savefilename    TEXT,
    downloaddate    TEXT,
    downloadtime    TEXT,
    downloadresult  TEXT,
    dependversion   TEXT
);
CREATE TABLE IF NOT EXISTS PARAM_EFFECTIVE_TYPE (
    Param_id    TEXT,
    IS_TPU_USED INTEGER
);
-- ---- end of configuration section -------------------------------------------------------------------

-- ---- configuration: environment and standard parameters ---------------------------------------------
-- PARAM_SLE_ENV: environment parameters, read by column position (id, value as decimal text, description).
-- Param_Standard: standard operating parameters; a read gives RunValue, or DefaultValue when RunValue is
-- outside ParamMinValue..ParamMaxValue. Values and range are decimal texts. Neither table has a unique
-- key: the process takes the first row of an id.
CREATE TABLE IF NOT EXISTS PARAM_SLE_ENV (
    ParamId    INTEGER,
    ParamValue TEXT,
    Disc       TEXT
);
CREATE TABLE IF NOT EXISTS Param_Standard (
    ParamId       INTEGER,
    ParamType     INTEGER,
    ParamSubType  INTEGER,
    DefaultValue  TEXT,
    RunValue      TEXT,
    ParamMinValue TEXT,
    ParamMaxValue TEXT,
    UpdateFlag    INTEGER,
    ParamDesc     TEXT,
    UseFlag       INTEGER,
    UpdateDate    TEXT,
    UpdateTime    TEXT
);
-- ---- end of configuration section -------------------------------------------------------------------
-- ---- reader start-up: security-module ids ----------------------------------------------------------------
-- SamInfo: the security-module id last seen per reader type and module type (kept by other kinds of
-- station equipment; nothing in the gate writes it).
CREATE TABLE IF NOT EXISTS SamInfo (
    READER_TYPE INTEGER,
    SAM_TYPE    INTEGER,
    SAMID       TEXT,
    UPDATE_DATE TEXT,
    UPDATE_TIME TEXT
);
-- ---- end of reader start-up section ----------------------------------------------------------------------

-- ---- configuration: operator rights ----------------------------------------------------------------------
-- Written whole by the operator-rights import (parameter 0302) in one transaction; nothing in the gate
-- reads them. Ids are upper-case hexadecimal texts (operator and station 8 digits, function and device
-- type 2), roles decimal; UPDATE_DATE is YYYYMMDD and UPDATE_TIME hhmmss. The device and function lists
-- of an operator are only emptied by the import.
CREATE TABLE IF NOT EXISTS PRIV_ROLE_INFO (
    ROLE_ID     INTEGER NOT NULL PRIMARY KEY,
    ROLE_STATUS INTEGER,
    ROLE_NAME   TEXT,
    UPDATE_DATE TEXT,
    UPDATE_TIME TEXT
);
CREATE TABLE IF NOT EXISTS PRIV_ROLE_FUNCTION_INFO (
    ROLE_ID     INTEGER,
    FUNCTION_ID TEXT,
    UPDATE_DATE TEXT,
    UPDATE_TIME TEXT,
    UNIQUE (ROLE_ID, FUNCTION_ID)
);
CREATE TABLE IF NOT EXISTS PRIV_OPERATOR_INFO (
    OPERATOR_ID           TEXT NOT NULL PRIMARY KEY,
    PASSWORD              TEXT,
    VALIDITY_DATE_START   INTEGER,
    VALIDITY_DATE_END     INTEGER,
    PWD_VALIDITY_DATE_END INTEGER,
    OPERATOR_STATUS       INTEGER,
    UPDATE_DATE           TEXT,
    UPDATE_TIME           TEXT
);
CREATE TABLE IF NOT EXISTS PRIV_OPERATOR_STATION_INFO (
    OPERATOR_ID TEXT,
    STATION_ID  TEXT,
    UPDATE_DATE TEXT,
    UPDATE_TIME TEXT,
    UNIQUE (OPERATOR_ID, STATION_ID)
);
CREATE TABLE IF NOT EXISTS PRIV_OPERATOR_ROLE_INFO (
    OPERATOR_ID TEXT,
    ROLE_ID     INTEGER,
    UPDATE_DATE TEXT,
    UPDATE_TIME TEXT,
    UNIQUE (OPERATOR_ID, ROLE_ID)
);
CREATE TABLE IF NOT EXISTS PRIV_OPERATOR_DEVICE_TYPE_INFO (
    OPERATOR_ID TEXT,
    DEVICE_TYPE TEXT,
    UPDATE_DATE TEXT,
    UPDATE_TIME TEXT,
    UNIQUE (OPERATOR_ID, DEVICE_TYPE)
);
CREATE TABLE IF NOT EXISTS PRIV_OPERATOR_DEVICE_INFO (
    OPERATOR_ID TEXT,
    DEVICE_ID   TEXT,
    UPDATE_DATE TEXT,
    UPDATE_TIME TEXT,
    UNIQUE (OPERATOR_ID, DEVICE_ID)
);
CREATE TABLE IF NOT EXISTS PRIV_OPERATOR_FUNCTION_INFO (
    OPERATOR_ID TEXT,
    FUNCTION_ID TEXT,
    UPDATE_DATE TEXT,
    UPDATE_TIME TEXT,
    UNIQUE (OPERATOR_ID, FUNCTION_ID)
);
-- ---- end of operator rights section -----------------------------------------------------------------------
-- ---- data: business records ----------------------------------------------------------------------------
-- DATA_BIZ_INFO: one row per business record (parameter download or switch, box changes, settlements,
-- audits and others), the encoded record in DATA_CONTENT. DATA_BIZ_DEAL_INFO: its packing, upload and
-- audit bookkeeping (-1 and zero dates until done). Both rows of a record carry the same RECORD_SN.
CREATE TABLE IF NOT EXISTS DATA_BIZ_INFO (
    RECORD_SN    INTEGER,
    BUSI_TYPE    INTEGER,
    BUSI_TYPE_CN TEXT,
    BUSI_DATE    TEXT,
    BUSI_TIME    TEXT,
    OPERATOR_ID  TEXT,
    DATA_LENGTH  INTEGER,
    DATA_CONTENT BLOB,
    BUSI_PUB_SN  INTEGER,
    TEST_FLAG    INTEGER
);
CREATE TABLE IF NOT EXISTS DATA_BIZ_DEAL_INFO (
    RECORD_SN     INTEGER,
    BUILD_FLAG    INTEGER,
    BUILD_DATE    TEXT,
    BUILD_TIME    TEXT,
    FILE_SN       INTEGER,
    BUSI_TYPE     INTEGER,
    BUSI_TYPE_CN  TEXT,
    BUSI_DATE     TEXT,
    BUSI_TIME     TEXT,
    UP_FLAG       INTEGER,
    UP_DATE       TEXT,
    UP_TIME       TEXT,
    UP_NUM        INTEGER,
    ERROR_CODE    INTEGER,
    AUDIT_FLAG    INTEGER,
    AUDIT_DATE    TEXT,
    AUDIT_TIME    TEXT,
    AUDIT_DATA_SN INTEGER
);
-- ---- end of business records section ---------------------------------------------------------------------
-- ---- run control: passage counts of the business day --------------------------------------------------
-- One row per counter id (0 entries, 1 exits, ...); updatetime is the business date the value belongs to.
CREATE TABLE IF NOT EXISTS Ar (
    id         INTEGER,
    value      INTEGER,
    updatetime TEXT,
    reserve1   INTEGER,
    reserve2   INTEGER
);
-- ---- end of run control section ---------------------------------------------------------------------------
