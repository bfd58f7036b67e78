// The variant of the gate reader unit for a reader service that answers a transaction with a 54-byte
// trade echo followed by the usage-data records and reports the reason of a refusal in the notice code.
//
//   CTpuUnitVur* pUnit = CTpuUnitFactory::Instance().CreateObject("CTpuUnitSzImpl", &log);
//
// Everything but the result conversion is the gate reader unit's; the conversion operations
// (FillVrGateTxnToTranResult ... SaveTxnResultAndUd) use the variant's converter CTpuSzTxnConvert,
// which holds an empty result with usage-data count 255 from construction.
#pragma once

#include "TpuUnitGzImpl.h"

class CTpuUnitSzImpl : public CTpuUnitGzImpl {
public:
    explicit CTpuUnitSzImpl(CLogOper* pLogOper);
    ~CTpuUnitSzImpl() override;
};
