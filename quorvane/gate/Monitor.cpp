#include "Monitor.h"

Monitor g_cMonitor;

Monitor::Monitor() = default;
Monitor::~Monitor() = default;
