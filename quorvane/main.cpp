// The ticket process of the gate.
//
//   quorvane [--root DIR]     DIR holds data/Afc/... (default "/", or $AFC_ROOT)
//   quorvane --help | --version
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "Platform.h"
#include "ProcessGlobals.h"
#include "StartUp.h"

namespace {

void Usage(FILE* out) {
    fprintf(out,
            "usage: quorvane [--root DIR]\n"
            "  --root DIR   data root: every /data/Afc/... path is taken under DIR (default /, or $AFC_ROOT)\n"
            "  --help       this text\n"
            "  --version    the module version\n"
            "environment: AFC_ROOT (data root, default /), AFC_EXCHANGE_PORT (exchange port, default 8001),\n"
            "  AFC_READER_PORT (reader service port, default 9666), AFC_USB_BACKEND (QR scanners: libusb,\n"
            "  or fifo:kbd:PATH / fifo:pos:PATH)\n"
            "Ctrl-C (SIGINT) is ignored, as on the device; SIGTERM stops the process in order (status 143).\n");
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            Usage(stdout);
            return 0;
        }
        if (!strcmp(argv[i], "--version")) {
            printf("quorvane %d.%d.%d\n", g_iModuleVersion / 10000, (g_iModuleVersion / 100) % 100,
                   g_iModuleVersion % 100);
            return 0;
        }
        if (!strcmp(argv[i], "--root") || !strncmp(argv[i], "--root=", 7)) {
            // An empty or missing folder would silently mean "/", the device's own root.
            const char* pszRoot = argv[i][6] == '=' ? argv[i] + 7 : (i + 1 < argc ? argv[++i] : "");
            if (pszRoot[0] == '\0') {
                fprintf(stderr, "quorvane: --root needs a folder: --root DIR\n");
                Usage(stderr);
                return 2;
            }
            platform::SetDataRoot(pszRoot);
            continue;
        }
        fprintf(stderr, "quorvane: unknown argument %s\n", argv[i]);
        Usage(stderr);
        return 2;
    }
    // Large blocks (128 KiB and up: database sorts, a packing cycle's lists) are mapped for themselves
    // and given back when freed. Left to itself, the allocator raises this bound to the largest block
    // freed so far, and the periodic jobs whose blocks grow with the data (the passenger-flow query
    // sorts every row not yet uploaded) would keep the memory of their largest run for good.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    InstallProcessExit();
    if (QuorvaneStartUp() != 0) {
        StopProcessThreads();  // the exchange may have started
        // Left early for an exit asked for meanwhile (SIGTERM: 143), or failed (255).
        return ProcessExitRequested() ? ProcessExitStatus() : -1;
    }
    CMainLoop loop;
    loop.Run();
    StopProcessThreads();
    return ProcessExitStatus();
}
