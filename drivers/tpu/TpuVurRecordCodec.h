// The reader information and reader parameter records as they leave the process (maintenance answers,
// display notices): fixed byte layouts, written and read field by field.
//
//   uint8_t abyPayload[TPUINFO_VUR_WIRE_SIZE];
//   EncodeTpuInfo(stTpuInfo, abyPayload, sizeof abyPayload);        // 339 bytes
//   TPUINFO_VUR stBack;
//   DecodeTpuInfo(abyPayload, sizeof abyPayload, &stBack);
//
// _TPUINFO_VUR (339 bytes):
//   0 DeviceCode 4 | 4 SoftWareVer 21 | 25 TpuSoftWareOriginVer 21 | 46 FirmwareVer 21 | 67 HardwareVer 21
//   88 BMACPSAMID 10 | 98 BMACISAMID 10 | 108 ACCPSAMID 10 | 118 ACCISAMID 10 | 128 ucSamCount 1
//   129 arSamInfoList: 10 x (CHANNEL_NUM 1, SAM_ID 20)
// _PARAINFO_VUR_ (81 bytes):
//   0 ParaID 10 | 10 ParaVer 50 | 60 TakeEffectTime 20 | 80 VerType 1
//
// A decoded text field is always terminated within its field (its last byte is forced to zero).
#pragma once

#include <cstddef>
#include <cstdint>

#include "TpuVurRecords.h"

const size_t TPUINFO_VUR_WIRE_SIZE = 339;
const size_t PARAINFO_VUR_WIRE_SIZE = 81;

// Each Encode returns the bytes written, or 0 (nothing written) when the buffer is too small.
size_t EncodeTpuInfo(const TPUINFO_VUR& stInfo, uint8_t* pOut, size_t nCap);
size_t EncodeParaInfo(const PARAINFO_VUR& stInfo, uint8_t* pOut, size_t nCap);
// Each Decode returns false (record untouched) when fewer bytes are given than the layout holds.
bool DecodeTpuInfo(const uint8_t* pIn, size_t nLen, TPUINFO_VUR* pInfo);
bool DecodeParaInfo(const uint8_t* pIn, size_t nLen, PARAINFO_VUR* pInfo);
