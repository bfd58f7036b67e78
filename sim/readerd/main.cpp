// readerd: the reader-service simulator as a program.
//
//   readerd [--port N] [--control-port N] [--hold MS] [--stamps FILE]
//
// Listens for the gate's readers on 127.0.0.1 (port: --port, else $AFC_READER_PORT, else 9666) and
// takes control commands (see ReaderSim.h) one per line on standard input and, with --control-port,
// on a TCP port of the loopback interface; each command is answered with one line. "quit" or
// SIGINT/SIGTERM ends it. --stamps appends one line to FILE for each card answer once it is written:
// "<monotonic nanoseconds> card entry|exit" (CLOCK_MONOTONIC, comparable with doord's stamps).
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ControlLines.h"
#include "Platform.h"
#include "ReaderSim.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void Usage() { fprintf(stderr, "usage: readerd [--port N] [--control-port N] [--hold MS] [--stamps FILE]\n"); }

}  // namespace

int main(int argc, char** argv) {
    int port = platform::Port("AFC_READER_PORT", 9666);
    int controlPort = -1;
    int holdMs = -1;
    std::string stampFile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--stamps" && i + 1 < argc) {
            stampFile = argv[++i];
        } else if ((a == "--port" || a == "--control-port" || a == "--hold") && i + 1 < argc) {
            const int v = atoi(argv[++i]);
            if (a == "--port") port = v;
            else if (a == "--control-port") controlPort = v;
            else holdMs = v;
        } else {
            Usage();
            return 2;
        }
    }

    signal(SIGPIPE, SIG_IGN);
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);

    readerd::ReaderSim sim;
    FILE* stamps = nullptr;
    if (!stampFile.empty()) {
        stamps = fopen(stampFile.c_str(), "a");
        if (stamps == nullptr) {
            fprintf(stderr, "readerd: cannot open %s: %s\n", stampFile.c_str(), strerror(errno));
            return 1;
        }
        sim.SetCardAnswerStamp([stamps](readerd::ReaderSim::Side side, uint64_t ns) {
            fprintf(stamps, "%llu card %s\n", static_cast<unsigned long long>(ns),
                    side == readerd::ReaderSim::ENTRY ? "entry" : "exit");
            fflush(stamps);
        });
    }
    if (!sim.Start(port)) {
        fprintf(stderr, "readerd: cannot listen on 127.0.0.1:%d: %s\n", port, strerror(errno));
        return 1;
    }
    if (holdMs >= 0) sim.Command("hold " + std::to_string(holdMs));
    int controlFd = -1;
    if (controlPort >= 0) {
        controlFd = simcontrol::ListenLoopback(controlPort);
        if (controlFd < 0) {
            fprintf(stderr, "readerd: cannot listen for control on 127.0.0.1:%d\n", controlPort);
            return 1;
        }
    }
    printf("readerd listening on 127.0.0.1:%d\n", sim.Port());
    fflush(stdout);

    simcontrol::ServeControlLines(controlFd, &g_stop, [&](const std::string& line) { return sim.Command(line); });
    if (controlFd >= 0) close(controlFd);
    sim.Stop();
    if (stamps != nullptr) fclose(stamps);
    return 0;
}
