/*
 * Starts with no gates counted, and InitPcmVirtual always reports failure.
 */
#include "PcmVirtualUnit.h"

CPcmVirtualUnit::CPcmVirtualUnit() : m_bEntryFlag(0), m_bExitFlag(0), m_bNormalCount(0) {}
CPcmVirtualUnit::~CPcmVirtualUnit() = default;

bool CPcmVirtualUnit::InitPcmVirtual() { return false; }
