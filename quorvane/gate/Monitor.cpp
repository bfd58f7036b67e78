/*
 * Defaulted constructor and virtual destructor of the empty monitor class.
 */
#include "Monitor.h"


Monitor::Monitor() = default;
Monitor::~Monitor() = default;
