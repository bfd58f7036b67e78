// doord --modbus: the digital-output door board on a pty (see DoorModbus.h).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ControlLines.h"
#include "DoorModbus.h"

namespace doord {

namespace {

// Set to 1 by the SIGINT and SIGTERM handler. ServeControlLines receives its address as the stop
// flag, so a signal ends the serving loop and main goes on to close the socket and stop the
// simulator.
volatile sig_atomic_t g_modbusStop = 0;
void OnModbusSignal(int) { g_modbusStop = 1; }

int ModbusUsage() {
    fprintf(stderr, "usage: doord --modbus [--standard-broadcast] [--control-port N]\n");
    return 2;
}

}  // namespace

// Every argument is scanned, not only the first, so --modbus may stand anywhere on the command
// line.
bool WantsModbus(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--modbus") == 0) return true;
    return false;
}

int RunModbusMain(int argc, char** argv) {
    bool standardBroadcast = false;
    int controlPort = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Both flags are accepted and skipped. A repeated --modbus is harmless, and the test
        // relies on that when it launches the program.
        if (a == "--modbus" || a == "--pty") {
            continue;
        } else if (a == "--standard-broadcast") {
            standardBroadcast = true;
        } else if (a == "--control-port" && i + 1 < argc) {
            char* end = nullptr;
            const long v = strtol(argv[++i], &end, 10);
            if (*end != '\0' || v < 0 || v > 65535) return ModbusUsage();
            controlPort = static_cast<int>(v);
        } else {
            return ModbusUsage();
        }
    }

    // Writes to a pty or socket whose other end has closed then fail with an error instead of
    // killing the process.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGINT, OnModbusSignal);
    signal(SIGTERM, OnModbusSignal);

    ModbusSim sim(standardBroadcast);
    if (!sim.StartPty()) {
        fprintf(stderr, "doord: cannot open a pty pair\n");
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
    // The first stdout line is "pty PATH". It is flushed at once because stdout on a pipe is
    // block-buffered, and a client waits for this line before it opens the pty.
    printf("pty %s\n", sim.PtyPath().c_str());
    fflush(stdout);
    // Each control line goes to sim.Command and its text result is returned. The call ends only
    // when serving stops, and only then are the control socket closed and the simulator stopped.
    simcontrol::ServeControlLines(controlFd, &g_modbusStop, [&](const std::string& line) { return sim.Command(line); });
    if (controlFd >= 0) close(controlFd);
    sim.Stop();
    return 0;
}

}  // namespace doord
