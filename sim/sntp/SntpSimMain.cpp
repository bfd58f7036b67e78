// The time-server simulator as a program, for the demo and for trying the gate by hand.
//
//   sntp_sim [--bind ADDR] [--port N] [--offset SECONDS] [--silent] [--length BYTES]
//            [--zero-transmit] [--no-echo] [--mode M] [--stratum S]
//
// Runs until SIGINT or SIGTERM and prints its counters on exit.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform.h"
#include "SntpSimServer.h"

namespace {
volatile std::sig_atomic_t g_bStop = 0;
void OnSignal(int) { g_bStop = 1; }
}  // namespace

int main(int argc, char** argv) {
    std::string strBind = "127.0.0.1";
    int iPort = 123;
    ST_SNTP_SIM_SETTING st;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool bHasValue = i + 1 < argc;
        if (a == "--bind" && bHasValue) {
            strBind = argv[++i];
        } else if (a == "--port" && bHasValue) {
            iPort = atoi(argv[++i]);
        } else if (a == "--offset" && bHasValue) {
            st.iOffsetSeconds = atoi(argv[++i]);
        } else if (a == "--length" && bHasValue) {
            st.iAnswerLength = atoi(argv[++i]);
        } else if (a == "--mode" && bHasValue) {
            st.ucMode = static_cast<uint8_t>(atoi(argv[++i]));
        } else if (a == "--stratum" && bHasValue) {
            st.ucStratum = static_cast<uint8_t>(atoi(argv[++i]));
        } else if (a == "--silent") {
            st.bSilent = true;
        } else if (a == "--zero-transmit") {
            st.bZeroTransmit = true;
        } else if (a == "--no-echo") {
            st.bEchoOriginate = false;
        } else {
            fprintf(stderr,
                    "usage: %s [--bind ADDR] [--port N] [--offset SECONDS] [--silent] [--length BYTES] "
                    "[--zero-transmit] [--no-echo] [--mode M] [--stratum S]\n",
                    argv[0]);
            return 2;
        }
    }
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);

    CSntpSimServer sim;
    sim.Set(st);
    if (sim.Start(iPort, strBind.c_str()) != 0) {
        fprintf(stderr, "sntp_sim: cannot bind %s:%d\n", strBind.c_str(), iPort);
        return 1;
    }
    printf("sntp_sim: listening on %s:%d offset %d s\n", strBind.c_str(), sim.Port(), st.iOffsetSeconds);
    fflush(stdout);
    while (!g_bStop) platform::SleepMs(100);
    sim.Stop();
    printf("sntp_sim: requests %u answers %u bad requests %u\n", sim.Requests(), sim.Answers(), sim.BadRequests());
    return 0;
}
