// doord: the door-unit simulator as a program.
//
//   doord [--pty] [--udp PORT [--bind ADDR]] [--peer HOST:PORT] [--from ADDR] [--listen-announce]
//         [--control-port N] [--stamps FILE]
//   doord --modbus [--standard-broadcast] [--control-port N]     the digital-output board (DoorModbus.h)
//
// --pty opens a pty pair and prints "pty /dev/pts/N" as the first line: the path to give the gate as
// the "Door" device. --udp serves the unit over UDP on ADDR (default 127.0.0.1) and PORT (0: any
// free port) and prints "udp ADDR:PORT". At least one of the two is needed; with both the pty line
// comes first. Control commands (see DoorSim.h) come one per line on standard input and, with
// --control-port, over TCP connections to 127.0.0.1:N; each is answered with one line. "quit" or
// SIGINT/SIGTERM ends it. --stamps appends one line to FILE for every frame received, once the whole
// frame is read: "<monotonic nanoseconds> frame <hex bytes>" (CLOCK_MONOTONIC, comparable with
// readerd's stamps).
//
// --peer, --from and --listen-announce add a paired gate and a door-server announcer (DoorPeer.h): its
// requests go from ADDR (default 127.0.0.1) to the door server at HOST:PORT, its announcements from
// ADDR, and --listen-announce hears announcements sent to the broadcast address of ADDR. Its commands
// ("peer ...", "announce ...", "announcements") come on the same control lines.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ControlLines.h"
#include "DoorModbus.h"
#include "DoorPeer.h"
#include "DoorSim.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage() {
    fprintf(stderr,
            "usage: doord [--pty] [--udp PORT [--bind ADDR]] [--peer HOST:PORT] [--from ADDR] [--listen-announce] "
            "[--control-port N] [--stamps FILE]\n       doord --modbus [--standard-broadcast] [--control-port N]\n");
    return 2;
}

bool ParsePort(const char* text, int* port) {
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 65535) return false;
    *port = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (doord::WantsModbus(argc, argv)) return doord::RunModbusMain(argc, argv);
    bool pty = false;
    int udpPort = -1;
    int controlPort = -1;
    std::string bindAddress = "127.0.0.1";
    std::string stampFile;
    doord::DoorPeerOptions peerOptions;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        bool peerError = false;
        if (doord::ParsePeerOption(argc, argv, &i, &peerOptions, &peerError)) {
            if (peerError) return Usage();
        } else if (a == "--pty") {
            pty = true;
        } else if (a == "--udp" && i + 1 < argc) {
            if (!ParsePort(argv[++i], &udpPort)) return Usage();
        } else if (a == "--stamps" && i + 1 < argc) {
            stampFile = argv[++i];
        } else if (a == "--bind" && i + 1 < argc) {
            bindAddress = argv[++i];
        } else if (a == "--control-port" && i + 1 < argc) {
            if (!ParsePort(argv[++i], &controlPort)) return Usage();
        } else {
            return Usage();
        }
    }
    if (!pty && udpPort < 0 && !peerOptions.Any()) return Usage();

    signal(SIGPIPE, SIG_IGN);
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);

    doord::DoorSim sim;
    FILE* stamps = nullptr;
    if (!stampFile.empty()) {
        stamps = fopen(stampFile.c_str(), "a");
        if (stamps == nullptr) {
            fprintf(stderr, "doord: cannot open %s\n", stampFile.c_str());
            return 1;
        }
        sim.SetFrameStamp([stamps](const doord::DoorRequest& req, uint64_t ns) {
            std::string hex;
            char sz[4];
            for (uint8_t b : req.raw) {
                snprintf(sz, sizeof sz, "%02X", b);
                hex += sz;
            }
            fprintf(stamps, "%llu frame %s\n", static_cast<unsigned long long>(ns), hex.c_str());
            fflush(stamps);
        });
    }
    if (pty && !sim.StartPty()) {
        fprintf(stderr, "doord: cannot open a pty pair\n");
        return 1;
    }
    if (udpPort >= 0 && !sim.StartUdp(udpPort, bindAddress)) {
        fprintf(stderr, "doord: cannot bind UDP %s:%d\n", bindAddress.c_str(), udpPort);
        return 1;
    }
    doord::DoorPeer peer;
    std::string peerError;
    if (peerOptions.Any() && !peer.Start(peerOptions, &peerError)) {
        fprintf(stderr, "doord: %s\n", peerError.c_str());
        return 1;
    }
    int controlFd = -1;
    if (controlPort >= 0) {
        controlFd = simcontrol::ListenLoopback(controlPort);
        if (controlFd < 0) {
            fprintf(stderr, "doord: cannot listen for control on 127.0.0.1:%d\n", controlPort);
            return 1;
        }
    }
    if (pty) printf("pty %s\n", sim.PtyPath().c_str());
    if (udpPort >= 0) printf("udp %s:%d\n", bindAddress.c_str(), sim.UdpPort());
    fflush(stdout);

    simcontrol::ServeControlLines(controlFd, &g_stop, [&](const std::string& line) {
        return doord::DoorPeer::Handles(line) ? peer.Command(line) : sim.Command(line);
    });
    if (controlFd >= 0) close(controlFd);
    peer.Stop();
    sim.Stop();
    if (stamps != nullptr) fclose(stamps);
    return 0;
}
