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

-- ---- parameter analysis: running-parameter files and the standard parameters they set ---------------
-- The sample files of SoftUpdate/currentversion/ (written by make-param-files.py there).
INSERT INTO PARAM_VERSION_CURRENT (paramtype, paramsubtype, ParamId, paramname, versiontype, innerversion,
    innersubversion, savefilepath, savefilename, downloaddate, downloadtime) VALUES
    ('0303', 0, '0303', '0303', 0, '20240501.01', '0', '/data/Afc/SoftUpdate/currentversion/',
     'PRM.0303.20240501.01', '20240501', '080000'),
    ('0306', 0, '0306', '0306', 0, '20240501.01', '0', '/data/Afc/SoftUpdate/currentversion/',
     'PRM.0306.20240501.01', '20240501', '080000');
-- The rows 0303 and 0306 write at start-up besides 88, 89 and 90 above; ticket-box values are counts x 10.
INSERT INTO Param_Standard (ParamId, ParamType, ParamSubType, DefaultValue, RunValue, ParamMinValue,
    ParamMaxValue, UpdateFlag, ParamDesc, UseFlag, UpdateDate, UpdateTime) VALUES
    (28, 1, 0, '4', '4', '1', '10', 0, 'TVM ticket read/write error limit', 1, '20240101', '000000'),
    (29, 1, 0, '30', '30', '0', '60', 0, 'TVM card write wait time', 1, '20240101', '000000'),
    (30, 1, 0, '8', '8', '1', '10', 0, 'TVM card write tries', 1, '20240101', '000000'),
    (31, 1, 0, '30', '30', '10', '300', 0, 'TVM password input time-out', 1, '20240101', '000000'),
    (32, 1, 0, '5', '5', '1', '10', 0, 'TVM login tries', 1, '20240101', '000000'),
    (33, 1, 0, '60', '60', '1', '255', 0, 'TVM logout after idle time', 1, '20240101', '000000'),
    (34, 1, 0, '60', '60', '1', '255', 0, 'TVM open door alarm time', 1, '20240101', '000000'),
    (75, 1, 0, '200', '200', '0', '2550', 0, 'TVM ticket box almost empty', 1, '20240101', '000000'),
    (76, 1, 0, '0', '0', '0', '2550', 0, 'TVM ticket box empty', 1, '20240101', '000000'),
    (77, 1, 0, '800', '800', '0', '2550', 0, 'TVM ticket box almost full', 1, '20240101', '000000'),
    (78, 1, 0, '950', '950', '0', '2550', 0, 'TVM ticket box full', 1, '20240101', '000000'),
    (79, 1, 0, '300', '300', '0', '2550', 0, 'TVM waste box almost full', 1, '20240101', '000000'),
    (80, 1, 0, '400', '400', '0', '2550', 0, 'TVM waste box full', 1, '20240101', '000000'),
    (83, 1, 0, '4', '4', '1', '10', 0, 'EQM ticket read/write error limit', 1, '20240101', '000000'),
    (84, 1, 0, '30', '30', '10', '300', 0, 'EQM password input time-out', 1, '20240101', '000000'),
    (85, 1, 0, '5', '5', '1', '10', 0, 'EQM login tries', 1, '20240101', '000000'),
    (86, 1, 0, '60', '60', '1', '255', 0, 'EQM logout after idle time', 1, '20240101', '000000'),
    (87, 1, 0, '60', '60', '1', '255', 0, 'EQM open door alarm time', 1, '20240101', '000000'),
    (91, 1, 0, '30', '30', '10', '300', 0, 'gate password input time-out', 1, '20240101', '000000'),
    (92, 1, 0, '5', '5', '1', '10', 0, 'gate login tries', 1, '20240101', '000000'),
    (93, 1, 0, '60', '60', '1', '255', 0, 'gate logout after idle time', 1, '20240101', '000000'),
    (94, 1, 0, '60', '60', '1', '255', 0, 'gate open door alarm time', 1, '20240101', '000000'),
    (95, 1, 0, '200', '200', '0', '2550', 0, 'gate ticket box almost empty', 1, '20240101', '000000'),
    (96, 1, 0, '0', '0', '0', '2550', 0, 'gate ticket box empty', 1, '20240101', '000000'),
    (97, 1, 0, '800', '800', '0', '2550', 0, 'gate ticket box almost full', 1, '20240101', '000000'),
    (98, 1, 0, '950', '950', '0', '2550', 0, 'gate ticket box full', 1, '20240101', '000000'),
    (99, 1, 0, '300', '300', '0', '2550', 0, 'gate waste box almost full', 1, '20240101', '000000'),
    (100, 1, 0, '400', '400', '0', '2550', 0, 'gate waste box full', 1, '20240101', '000000'),
    (101, 1, 0, '1', '1', '1', '10', 0, 'gate card count limit', 1, '20240101', '000000');
-- ---- end of parameter analysis section --------------------------------------------------------------

-- ---- station and product parameters: lines, stations, ticket types, communication settings ----------
-- The sample data-pack files of SoftUpdate/currentversion/ (written by make-param-files.py there): the
-- gate builds its station and product tables from 0001, 0002 and 0005 at start-up and writes
-- Config/ProductInfoConfig.xml; 001A is taken into Param_Standard only on request.
INSERT INTO PARAM_VERSION_CURRENT (paramtype, paramsubtype, ParamId, paramname, versiontype, innerversion,
    innersubversion, savefilepath, savefilename, downloaddate, downloadtime) VALUES
    ('0001', 0, '0001', '0001', 0, '20240501.01', '0', '/data/Afc/SoftUpdate/currentversion/',
     'PRM.0001.20240501.01', '20240501', '080000'),
    ('0002', 0, '0002', '0002', 0, '20240501.01', '0', '/data/Afc/SoftUpdate/currentversion/',
     'PRM.0002.20240501.01', '20240501', '080000'),
    ('0005', 0, '0005', '0005', 0, '20240501.01', '0', '/data/Afc/SoftUpdate/currentversion/',
     'PRM.0005.20240501.01', '20240501', '080000'),
    ('001A', 0, '001A', '001A', 0, '20240501.01', '0', '/data/Afc/SoftUpdate/currentversion/',
     'PRM.001A.20240501.01', '20240501', '080000');
-- ---- end of station and product section -------------------------------------------------------------
