// Makes sure the base rows of the process database exist: one DeviceSeq row for every counter type
// below DEVICE_SEQ_MAX (1 to 11), with the value 0 and a single space in each text column. Existing
// rows are never changed. Statements run through g_DataProcess, so g_DataProcess.InitDataBase comes
// first.
//
//   CBaseRecord stBaseRecord;
//   stBaseRecord.Init();
#pragma once

class CBaseRecord {
public:
    CBaseRecord() = default;
    virtual ~CBaseRecord() = default;

    // Runs InitDeviceSeq and InitDeviceError, ignoring their results. 0.
    int Init();
    // 0, or the database result code of the first statement that failed.
    int InitDeviceSeq();
    // Nothing to do on a gate. -1.
    int InitDeviceError();
};
