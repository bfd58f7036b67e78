// Golden frames of the reader service protocol for the tests, and the fixed clock they are made
// under: 2024-05-20 08:30:15, local time UTC, control byte 0x01, first request of a link (sequence
// number 1). The check sums were computed apart from the code under test.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Platform.h"
#include "PlatformTesting.h"

namespace golden {

using Bytes = std::vector<unsigned char>;

// Entry transaction request (18 bytes, no data).
const Bytes kEntryRequest = {0xAA, 0x00, 0x01, 0x01, 0x34, 0x00, 0x01, 0x20, 0x24,
                             0x05, 0x20, 0x08, 0x30, 0x15, 0x00, 0x00, 0xEB, 0x03};
// Initialisation request: station 0x01 0x23, device type 4, device 0x04 0x56, antennas 1 and 0
// (25 bytes, data length 0x07 0x00).
const Bytes kInitRequest = {0xAA, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x20, 0x24, 0x05, 0x20, 0x08, 0x30,
                            0x15, 0x07, 0x00, 0x01, 0x23, 0x04, 0x04, 0x56, 0x01, 0x00, 0x6A, 0xE6};
// "No card" (status 2, status only) to the entry poll with sequence number 1.
const Bytes kNoCardAnswer = {0xBB, 0x00, 0x01, 0x01, 0x34, 0x05, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x95, 0x1D};

const time_t kFixedTime = 1716193815;  // 2024-05-20 08:30:15 UTC

// Drives the platform clock, sets local time to UTC and the wall clock to kFixedTime.
class FixedClock {
public:
    FixedClock() {
        const char* tz = getenv("TZ");
        m_hadTz = tz != nullptr;
        if (tz) m_tz = tz;
        setenv("TZ", "UTC", 1);
        tzset();
        platform::SetWallClock(kFixedTime);
    }
    ~FixedClock() {
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    platform::testing::DrivenClock& Driven() { return m_driven; }

private:
    platform::testing::DrivenClock m_driven;
    bool m_hadTz = false;
    std::string m_tz;
};

}  // namespace golden
