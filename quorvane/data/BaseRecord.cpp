/*
 * Seeds the DeviceSeq table through g_DataProcess, inserting a zeroed row for each counter type
 * that has none.
 */
#include "BaseRecord.h"

#include <cstdio>
#include <cstdlib>

#include <sqlite3.h>

#include "DataProcess.h"

int CBaseRecord::Init() {
    InitDeviceSeq();
    InitDeviceError();
    return 0;
}

int CBaseRecord::InitDeviceSeq() {
    char szSql[256];
    for (int iSeqType = DEVICE_ACC_UDSN; iSeqType < DEVICE_SEQ_MAX; ++iSeqType) {
        snprintf(szSql, sizeof(szSql), "select count(*) from DeviceSeq where SeqType=%d;", iSeqType);
        char** ppResult = nullptr;
        int iRow = 0, iColumn = 0;
        int iRet = g_DataProcess.GetTable(szSql, &ppResult, &iRow, &iColumn);
        if (iRet != 0) {
            sqlite3_free_table(ppResult);
            return iRet;
        }
        long lCount = 0;
        // In the table from GetTable, row 0 holds the column names, so the count is at index
        // iColumn. A missing value counts as 0.
        if (iRow >= 1 && iColumn >= 1 && ppResult && ppResult[iColumn]) lCount = strtol(ppResult[iColumn], nullptr, 10);
        sqlite3_free_table(ppResult);
        // Only absent types are inserted, so running again never duplicates rows.
        if (lCount == 0) {
            snprintf(szSql, sizeof(szSql),
                     "insert into DeviceSeq (SeqType, SeqValue, UpdateDate,UpdateTime,SeqName)  values (%d, 0, ' ', "
                     "' ', ' ') ;",
                     iSeqType);
            iRet = g_DataProcess.Execute(szSql);
            if (iRet != 0) return iRet;
        }
    }
    return 0;
}

int CBaseRecord::InitDeviceError() { return -1; }
