// The SOAP service simulator as a program, for the demo and for trying the gate by hand.
//
//   soapsim --service NAME --port N [--answer OP=SCRIPT]...
//
// Serves the service on 127.0.0.1:N (0: any free port, printed) until SIGINT or SIGTERM and prints
// a line per request: its connection number and operation, "(refused)" when it could not be read,
// and for a passenger-flow upload its items and their passengers:
//   soapsim: connection 3 uploadAgFlow flows 2 passengers 2
// The scripts are those of SoapSim.h.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "SoapSim.h"
#include "SoapSimServices.h"

namespace {
volatile std::sig_atomic_t g_bStop = 0;
void OnSignal(int) { g_bStop = 1; }

// The passenger counts of a flow upload's items (its "flowNum" elements), in order.
std::vector<long> FlowNumbers(const std::string& strBody) {
    std::vector<long> v;
    for (size_t at = strBody.find("<flowNum>"); at != std::string::npos; at = strBody.find("<flowNum>", at + 1))
        v.push_back(strtol(strBody.c_str() + at + 9, nullptr, 10));
    return v;
}

int Usage(const char* pszProgram) {
    std::string names;
    for (const std::string& n : SoapSimServiceNames()) names += (names.empty() ? "" : "|") + n;
    fprintf(stderr, "usage: %s --service %s --port N [--answer OP=SCRIPT]...\n", pszProgram, names.c_str());
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    std::string strService;
    int iPort = -1;
    std::vector<std::pair<std::string, std::string>> vAnswers;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool bHasValue = i + 1 < argc;
        if (a == "--service" && bHasValue) {
            strService = argv[++i];
        } else if (a == "--port" && bHasValue) {
            iPort = atoi(argv[++i]);
        } else if (a == "--answer" && bHasValue) {
            const std::string v = argv[++i];
            const size_t eq = v.find('=');
            if (eq == std::string::npos) return Usage(argv[0]);
            vAnswers.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else {
            return Usage(argv[0]);
        }
    }
    if (strService.empty() || iPort < 0 || iPort > 65535) return Usage(argv[0]);

    CSoapSimServer sim(strService);
    if (!sim.Valid()) {
        fprintf(stderr, "soapsim: no service \"%s\"\n", strService.c_str());
        return Usage(argv[0]);
    }
    for (const auto& a : vAnswers) {
        std::string problem;
        if (sim.SetScript(a.first, a.second, &problem) != 0) {
            fprintf(stderr, "soapsim: --answer %s=%s: %s\n", a.first.c_str(), a.second.c_str(), problem.c_str());
            return 2;
        }
    }
    sim.SetObserver([](const ST_SOAP_SIM_REQUEST& r) {
        printf("soapsim: connection %d %s%s", r.iConnection, r.strOperation.empty() ? "-" : r.strOperation.c_str(),
               r.bRead ? "" : " (refused)");
        const std::vector<long> vFlows = FlowNumbers(r.strBody);
        if (!vFlows.empty()) {
            long lPassengers = 0;
            for (long l : vFlows) lPassengers += l;
            printf(" flows %zu passengers %ld", vFlows.size(), lPassengers);
        }
        printf("\n");
        fflush(stdout);
    });
    // The signals stay blocked (also in the serving threads) but while main waits for them.
    sigset_t stop, before;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, &before);
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    if (sim.Start(iPort) != 0) {
        fprintf(stderr, "soapsim: cannot listen on 127.0.0.1:%d\n", iPort);
        return 1;
    }
    printf("soapsim: service %s on http://127.0.0.1:%d%s\n", strService.c_str(), sim.Port(), sim.Service()->pszPath);
    fflush(stdout);
    while (!g_bStop) sigsuspend(&before);
    sim.Stop();
    printf("soapsim: %zu requests\n", sim.RequestCount());
    return 0;
}
