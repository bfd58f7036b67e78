/*
 * Registers the variant under its name and builds it as the gate reader unit that converts results
 * with CTpuSzTxnConvert.
 */
#include "TpuUnitSzImpl.h"

#include "TpuSzTxnConvert.h"

QV_REGISTER_CLASS(CTpuUnitFactory, CTpuUnitSzImpl, "CTpuUnitSzImpl");

CTpuUnitSzImpl::CTpuUnitSzImpl(CLogOper* pLogOper)
    : CTpuUnitGzImpl(pLogOper, new CTpuSzTxnConvert(pLogOper)) {}

CTpuUnitSzImpl::~CTpuUnitSzImpl() = default;
