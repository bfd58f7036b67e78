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
