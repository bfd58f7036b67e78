// Fuzz target of the register reply decoding: the walk over any bytes, then the door driver's
// ParseRegState on the same bytes (the first input byte chooses a serial or a UDP link), with the
// internal queues bound on a scratch data root and drained after each input. The driver has no link:
// the writes a decoded reply asks for fail at once.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "GlbPcm.h"
#include "GlbPcmFrame.h"
#include "InnerComm.h"
#include "MsgApp.h"
#include "Platform.h"

namespace {

struct Rig {
    CGlbPcm door;
    CInnerComm reader22;
    CInnerComm reader23;
    Rig() {
        char szRoot[] = "/tmp/glbpcm-parse-fuzz-XXXXXX";
        if (mkdtemp(szRoot) != nullptr) platform::SetDataRoot(szRoot);
        MsgInitLock();
        g_InnerBizComm.Init(g_InnerBizComm.GetKey(INNER_COMM_MARKER_BIZ), 0);
        g_InnerShareComm.Init(g_InnerShareComm.GetKey(INNER_COMM_MARKER_SHARE), 0);
        reader22.Init(reader22.GetKey(INNER_COMM_MARKER_BIZ), SLE_INNER_MODULE_ID_TICKETBIZ);
        reader23.Init(reader23.GetKey(INNER_COMM_MARKER_SHARE), SLE_INNER_MODULE_ID_TICKETSHARE);
        door.InitInnerComm();
    }
    void Drain() {
        ST_INNER_COMM_MSG msg;
        while (reader22.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETBIZ, &msg, 0) > 0) {
        }
        while (reader23.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETSHARE, &msg, 0) > 0) {
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size == 0) return 0;
    const unsigned char* p = data + 1;
    const int n = static_cast<int>(size - 1);

    std::vector<ST_GLB_REGISTER_VALUE> regs(static_cast<size_t>(n / 2 + 1));
    const int iCount = GlbWalkRegisters(p, n, regs.data(), static_cast<int>(regs.size()));
    for (int i = 0; i < iCount; ++i) {
        const int r = regs[static_cast<size_t>(i)].iReg;
        if (r < 0 || r > GLB_REGISTER_LAST || (r >= 5 && r <= 9)) abort();
        const int iBits = 8 * GlbRegisterSize(r);
        if (iBits < 32 && (regs[static_cast<size_t>(i)].uiValue >> iBits) != 0) abort();
    }

    rig.door.m_IsNetComm = (data[0] & 1) != 0;
    rig.door.ParseRegState(p, n);
    rig.Drain();
    return 0;
}
