#include "SleProcessCfg.h"

SleProcessCfg::SleProcessCfg() : szMainProcName{}, szSubProcName{}, m_iIsWatchdog(0), m_ibackupCoretype(0) {}
SleProcessCfg::~SleProcessCfg() {}
int SleProcessCfg::init() { return -1; }
bool SleProcessCfg::IsProcStart(unsigned int) { return false; }
int SleProcessCfg::getInterface(const char*, char*, size_t) { return 0; }
