-- Sample rows of a station's database, applied after schema.sql (scripts/sample-root; in tests
-- db::testing::CreateSampleDb). One section per table; every statement is plain SQL.

-- ---- configuration: environment and standard parameters ---------------------------------------------
-- ---- end of configuration section -------------------------------------------------------------------

-- ---- gate status: device status rows -----------------------------------------------------------------
-- The statuses the gate sets and reads: value 0, not restored, reported to the maintenance process.
INSERT INTO DeviceStatusInfo (VURID, VURValue, VURErrorCode, VurErrorLevel, SPID, SPValue, SPErrorCode,
    SPErrorLevel, bLoad, bGenError, bLand, bNotifySC, ValidTime, LastSetTime, bModify, EffectAG, EffectTVM,
    EffectEQM, EffectBOM) VALUES
    ('0101', 0, '0000', 0, '0101', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('0A01', 0, '0000', 0, '0A01', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('0E01', 0, '0000', 0, '0E01', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('0F01', 0, '0000', 0, '0F01', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('1001', 0, '0000', 0, '1001', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('1101', 0, '0000', 0, '1101', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('1201', 0, '0000', 0, '1201', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('1301', 0, '0000', 0, '1301', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('1802', 0, '0000', 0, '1802', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('2201', 0, '0000', 0, '2201', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('2301', 0, '0000', 0, '2301', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('2401', 0, '0000', 0, '2401', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('2601', 0, '0000', 0, '2601', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('2701', 0, '0000', 0, '2701', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('2A01', 0, '0000', 0, '2A01', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('2B01', 0, '0000', 0, '2B01', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('3701', 0, '0000', 0, '3701', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('3C05', 0, '0000', 0, '3C05', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('4A01', 0, '0000', 0, '4A01', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0),
    ('4B01', 0, '0000', 0, '4B01', 0, '0000', 0, 0, 0, 0, 1, 0, NULL, 0, 1, 0, 0, 0);

-- The device-specific parameters the operation log reads: station code (paramid 0), then device code
-- (paramid 1); and one version row for the door unit and each card-reader key.
INSERT INTO specparam (paramid, szparamvalue) VALUES (0, '0301'), (1, '0301A001');
INSERT INTO DEV_PART_VERSION (DevPartID, MainVer, SubVer, Update_date, Update_time) VALUES
    ('C1', '0', '0', NULL, NULL),
    ('D1', '0', '0', NULL, NULL),
    ('D2', '0', '0', NULL, NULL),
    ('D3', '0', '0', NULL, NULL),
    ('D4', '0', '0', NULL, NULL);
-- ---- end of gate status section ---------------------------------------------------------------------
