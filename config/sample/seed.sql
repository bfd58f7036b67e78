-- Sample rows of a station's database, applied after schema.sql (scripts/sample-root; in tests
-- db::testing::CreateSampleDb). One section per table; every statement is plain SQL.

-- ---- configuration: environment and standard parameters ---------------------------------------------
-- ---- end of configuration section -------------------------------------------------------------------

-- ---- gate status: device status rows -----------------------------------------------------------------
-- ---- end of gate status section ---------------------------------------------------------------------
