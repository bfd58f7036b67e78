// The system monitor of the station equipment: the gate builds it and gives it nothing to do.
#pragma once

class Monitor {
public:
    Monitor();
    virtual ~Monitor();
};

extern Monitor g_cMonitor;
