// Any datagram's request served by the door server of a recording door unit (no socket: answers fail
// quietly). The first input byte sets the length of the stored register reply (the bytes after the
// next one), the second the sender; the rest is the request. Checks what taking a request in promises
// (only the poll or a whole checked frame), that the paired gate is the one place of the table, and
// that repacking stays within its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "GlbPcmFrame.h"
#include "PcmApp.h"
#include "PcmVirtualUnit.h"
#include "RecordingDoorUnit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CPcmApp s_App;
    static CRecordingDoorUnit s_Unit;
    static CDoorUnitInstall s_Install(&s_Unit, s_App);
    if (size < 2) return 0;
    const int iStored = data[0] % 130;  // 129 is cut to 128
    const int iSender = static_cast<int>(0x0000007Fu | (static_cast<uint32_t>(data[1]) << 24));
    data += 2;
    size -= 2;
    const int iLen = static_cast<int>(size > 2000 ? 2000 : size);

    int iStart = -1, iReqLen = -1;
    const EM_PCM_REQUEST_KIND emKind = PcmTakeRequest(data, iLen, &iStart, &iReqLen);
    if (emKind == PCM_REQUEST_NONE) {
        if (iReqLen != 0) abort();
    } else {
        // The whole datagram is the request: the poll alone or a frame whose check bytes match.
        if (iStart != 0 || iReqLen != iLen) abort();
        if (emKind == PCM_REQUEST_POLL && (iReqLen != 1 || data[0] != 0x01)) abort();
        if (emKind != PCM_REQUEST_POLL &&
            (iReqLen < 5 || data[0] != 0x21 || data[iReqLen - 1] != 0xC0 || !GlbCheckSum(data, iReqLen)))
            abort();
    }

    memset(s_Unit.m_szLastStatus, 0, sizeof s_Unit.m_szLastStatus);
    const int iCopy = iStored < iLen ? iStored : iLen;
    if (iCopy > 0) memcpy(s_Unit.m_szLastStatus, data, static_cast<size_t>(iCopy > 128 ? 128 : iCopy));
    s_Unit.m_szLastStatusLength = static_cast<unsigned int>(iStored);
    unsigned char abRepacked[130];
    abRepacked[129] = 0xA5;
    CPcmVirtualUnit::RepackRegData(s_Unit.m_szLastStatus, iStored, abRepacked);
    if (abRepacked[129] != 0xA5 || abRepacked[128] != 0) abort();

    UdpPacketHeader stHeader = {size > 0 ? data[0] & 3u : 0u, 0};
    s_App.PcmVirtualUnit.ServeRequest(iSender, stHeader, data, iLen);
    if (s_App.PcmVirtualUnit.SlaveCount() > CPcmVirtualUnit::SLAVE_MAX) abort();
    s_Unit.ClearCalls();
    return 0;
}
