-- Sample rows of a station's database, applied after schema.sql (scripts/sample-root; in tests
-- db::testing::CreateSampleDb). One section per table; every statement is plain SQL.

-- ---- configuration: environment and standard parameters ---------------------------------------------
-- Share thread count 0 (the gate's physical type decides), reader antenna mark 1.
INSERT INTO PARAM_SLE_ENV (ParamId, ParamValue, Disc) VALUES
    (34, '0', 'share thread count, 0: by gate type'),
    (89, '1', 'reader antenna mark');
-- Clock difference thresholds in seconds, reader error and card-write limits.
INSERT INTO Param_Standard (ParamId, ParamType, ParamSubType, DefaultValue, RunValue, ParamMinValue,
    ParamMaxValue, UpdateFlag, ParamDesc, UseFlag, UpdateDate, UpdateTime) VALUES
    (7, 1, 0, '3', '3', '0', '60', 0, 'clock difference corrected without alarm', 1, '20240101', '000000'),
    (9, 1, 0, '60', '60', '0', '3600', 0, 'clock difference alarm threshold', 1, '20240101', '000000'),
    (88, 1, 0, '4', '4', '1', '10', 0, 'gate ticket read/write error limit', 1, '20240101', '000000'),
    (89, 1, 0, '30', '30', '0', '60', 0, 'gate card write wait time', 1, '20240101', '000000'),
    (90, 1, 0, '8', '8', '1', '10', 0, 'gate card write tries', 1, '20240101', '000000');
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
