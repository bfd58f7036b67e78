// peer: stands for one of the gate's other processes on the exchange socket.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "Peer.h"
#include "Platform.h"

namespace {

// Printed for --help and after argument errors; its output section lists the line shapes that the
// program test in Peer_test.cpp searches for.
const char* const USAGE =
    "usage: peer --module ID [options]\n"
    "\n"
    "Connects to the ticket process's exchange as module ID (boot 153, communication 2, maintenance 49,\n"
    "user interface 120), retrying every few milliseconds until the server is up, registers, answers the\n"
    "requests it is told to answer and prints every frame it receives as one line.\n"
    "\n"
    "options:\n"
    "  --module ID          module id to register with (required)\n"
    "  --host ADDR          server address (default 127.0.0.1)\n"
    "  --port PORT          server port (default $AFC_EXCHANGE_PORT, else 8001)\n"
    "  --answer CMD=CODE    answer requests of command CMD with answer code CODE (0 ok, -1 format error,\n"
    "                       -2 execution error, ...); CMD decimal, 0x-hexadecimal or * for every command\n"
    "  --answer CMD=silent  never answer requests of command CMD\n"
    "                       requests without a rule are not answered\n"
    "  --send 'REQUEST'     send a request once registered (may be repeated), REQUEST being\n"
    "                         DEST CMD [P0 .. P5] [noack] [text=TEXT TO END | hex=HEXBYTES]\n"
    "                       e.g. --send '1 0x3107 1'   --send '1 0x91210 noack text={mode:1}'\n"
    "  --stdin              also read requests from standard input, one per line\n"
    "  --wait-ms MS         how long to wait for the answer of a request (default 60000)\n"
    "  --quit               quit once every request given (command line, then standard input up to its\n"
    "                       end) was sent and answered or timed out; without it peer runs until stopped\n"
    "                       (SIGINT or SIGTERM)\n"
    "  --retry-ms MS        pause between connection attempts (default 5)\n"
    "  --help               this text\n"
    "\n"
    "output, one line each, flushed at once:\n"
    "  RECV from=1 to=49 seq=3 net=0 needack=1 cmd=0x3106 params=1,0,0,0,0,0 len=5 data=68656c6c6f\n"
    "  EVENT registered module=49 | EVENT answered seq=3 cmd=0x3106 code=0 | EVENT connection ended\n"
    "  SENT seq=4 to=1 cmd=0x3107             (a request sent with noack)\n"
    "  ANSWER code=0 from=1 to=49 seq=5 net=1 ...   (the answer to a request given)\n"
    "  NOANSWER to=1 cmd=0x3107                  (no answer within --wait-ms)\n"
    "  ERROR text\n"
    "exit status: 0, or 1 for bad arguments or (with --quit) a request that got no answer.\n";

// Serializes output lines, because the frame and event callbacks run on the peer's thread while
// requests are reported from the main thread. Without the lock, lines could interleave. The flush
// lets a reader on a pipe see each line at once.
std::mutex g_mutexOut;
void Line(const std::string& s) {
    std::lock_guard<std::mutex> lock(g_mutexOut);
    fputs(s.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// Set only by the SIGINT/SIGTERM handler, which touches nothing but this atomic flag; the main
// loops poll it.
std::atomic<bool> g_bQuit{false};
void OnSignal(int) { g_bQuit = true; }

// Sends one request and, when it asks for an answer, waits for it. False when it could not be sent or
// no answer came.
bool Run(CPeer& peer, const CPeerRequest& req, int iWaitMs) {
    char sz[96];
    // A noack request is only written. Send returns the sequence id at once, or -1 when not
    // registered or the write failed, and nothing is awaited.
    if (!req.bNeedAck) {
        const int iSeq = peer.Send(req);
        snprintf(sz, sizeof sz, "SENT seq=%d to=%d cmd=0x%x", iSeq, req.iDest, static_cast<unsigned>(req.iCmd));
        Line(iSeq < 0 ? "ERROR request not sent" : sz);
        return iSeq >= 0;
    }
    CPeerFrame ans;
    // Request blocks for up to iWaitMs for the frame carrying this request's sequence id; any
    // false return is reported as NOANSWER.
    if (!peer.Request(req, &ans, iWaitMs)) {
        snprintf(sz, sizeof sz, "NOANSWER to=%d cmd=0x%x", req.iDest, static_cast<unsigned>(req.iCmd));
        Line(sz);
        return false;
    }
    // The answer code travels in the answer frame's first parameter, so a peer answering with code
    // 0 prints "ANSWER code=0" followed by the whole frame line.
    Line("ANSWER code=" + std::to_string(ans.aiParam[0]) + " " + ans.ToLine());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int iModule = -1;
    std::string strHost = "127.0.0.1";
    int iPort = platform::Port("AFC_EXCHANGE_PORT", 8001);
    std::vector<std::pair<int, CPeerRule>> rules;
    std::vector<CPeerRequest> requests;
    bool bStdin = false;
    bool bQuit = false;
    int iWaitMs = 60000;
    int iRetryMs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the option's value and advances i past it; a missing value prints the usage and
        // exits with status 1.
        auto next = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                fprintf(stderr, "peer: %s needs a value\n%s", what, USAGE);
                exit(1);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            fputs(USAGE, stdout);
            return 0;
        } else if (a == "--module") {
            // atoi gives 0 for text that is not a number, and the range check below rejects 0 for
            // both module and port.
            iModule = atoi(next("--module"));
        } else if (a == "--host") {
            strHost = next("--host");
        } else if (a == "--port") {
            iPort = atoi(next("--port"));
        } else if (a == "--answer") {
            int iCmd = 0;
            CPeerRule rule;
            const char* v = next("--answer");
            if (!PeerParseRule(v, &iCmd, &rule)) {
                fprintf(stderr, "peer: bad rule \"%s\" (CMD=CODE or CMD=silent)\n", v);
                return 1;
            }
            rules.emplace_back(iCmd, rule);
        } else if (a == "--send") {
            CPeerRequest req;
            std::string strError;
            const char* v = next("--send");
            if (!PeerParseRequest(v, &req, &strError)) {
                fprintf(stderr, "peer: bad request \"%s\": %s\n", v, strError.c_str());
                return 1;
            }
            requests.push_back(req);
        } else if (a == "--stdin") {
            bStdin = true;
        } else if (a == "--quit") {
            bQuit = true;
        } else if (a == "--wait-ms") {
            iWaitMs = atoi(next("--wait-ms"));
        } else if (a == "--retry-ms") {
            iRetryMs = atoi(next("--retry-ms"));
        } else {
            fprintf(stderr, "peer: unknown argument \"%s\"\n%s", a.c_str(), USAGE);
            return 1;
        }
    }
    // Checked only after every option is read, so --module may come anywhere on the command line.
    if (iModule < 1 || iModule > 255 || iPort <= 0 || iPort > 65535) {
        fprintf(stderr, "peer: --module 1..255 and a port 1..65535 are needed\n%s", USAGE);
        return 1;
    }
    // Ignoring SIGPIPE makes a write to a closed connection fail with an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);

    CPeer peer(iModule, strHost, iPort);
    peer.SetRetryMs(iRetryMs);
    // Rules and callbacks are set before Start, so the first request the peer serves is already
    // covered.
    for (const auto& r : rules) peer.SetRule(r.first, r.second);
    peer.SetFrameCallback([](const CPeerFrame& f) { Line("RECV " + f.ToLine()); });
    peer.SetEventCallback([](const std::string& s) { Line("EVENT " + s); });
    peer.Start();
    // Waits for registration in 100 ms slices, so a signal still ends the wait while the server is
    // not up.
    while (!g_bQuit && !peer.WaitRegistered(100)) {
    }

    bool bAllAnswered = true;
    for (const CPeerRequest& req : requests) {
        if (g_bQuit) break;
        // Run is evaluated first, so every request is sent even after one has failed; a single
        // failure keeps bAllAnswered false.
        bAllAnswered = Run(peer, req, iWaitMs) && bAllAnswered;
    }
    if (bStdin) {
        std::string strLine;
        while (!g_bQuit && std::getline(std::cin, strLine)) {
            // Blank lines and lines starting with # are skipped. A line that fails to parse prints
            // ERROR but does not change the exit status.
            if (strLine.empty() || strLine[0] == '#') continue;
            CPeerRequest req;
            std::string strError;
            if (!PeerParseRequest(strLine, &req, &strError)) {
                Line("ERROR " + strError);
                continue;
            }
            bAllAnswered = Run(peer, req, iWaitMs) && bAllAnswered;
        }
    }
    // Without --quit the process stays registered and serving. pause returns once a signal handler
    // has run, and the loop then rechecks the flag.
    if (!bQuit) {
        while (!g_bQuit) pause();
    }
    peer.Stop();
    // Status 1 comes only with --quit and at least one request unsent or unanswered; without
    // --quit this return is always 0.
    return bQuit && !bAllAnswered ? 1 : 0;
}
