// Network-shared door unit (stand-in until the door server lands): it never starts, knows no paired
// gate and counts no gate in service.
#pragma once

#include <ctime>
#include <map>

#include "GlbSocketApi.h"

// What the door server keeps of one paired gate.
struct _PCM_STATUS_DATA_ {
    unsigned char m_szLastStatus[128];
    UdpPacketHeader stUdpPacketHeader;
    time_t iLastUpdateTime;
};
typedef _PCM_STATUS_DATA_ PCM_STATUS_DATA;

class CPcmVirtualUnit {
  public:
    CPcmVirtualUnit();
    virtual ~CPcmVirtualUnit();
    CPcmVirtualUnit(const CPcmVirtualUnit&) = delete;
    CPcmVirtualUnit& operator=(const CPcmVirtualUnit&) = delete;

    // Starts the door server: false, there is none yet.
    bool InitPcmVirtual();

    // The paired gates, keyed by their IPv4 address.
    std::map<int, PCM_STATUS_DATA> m_mapSocketSlave;
    // Gates of the pair in normal service: entry gates, exit gates, all of them.
    int m_bEntryFlag;
    int m_bExitFlag;
    int m_bNormalCount;
};
