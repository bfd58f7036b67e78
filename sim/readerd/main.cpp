// readerd: the reader-service simulator as a program.
//
//   readerd [--port N] [--control-port N] [--hold MS]
//
// Listens for the gate's readers on 127.0.0.1 (port: --port, else $AFC_READER_PORT, else 9666) and
// takes control commands (see ReaderSim.h) one per line on standard input and, with --control-port,
// on a TCP port of the loopback interface; each command is answered with one line. "quit" or
// SIGINT/SIGTERM ends it.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Platform.h"
#include "ReaderSim.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int ListenLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void Usage() { fprintf(stderr, "usage: readerd [--port N] [--control-port N] [--hold MS]\n"); }

}  // namespace

int main(int argc, char** argv) {
    int port = platform::Port("AFC_READER_PORT", 9666);
    int controlPort = -1;
    int holdMs = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--port" || a == "--control-port" || a == "--hold") && i + 1 < argc) {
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
    if (!sim.Start(port)) {
        fprintf(stderr, "readerd: cannot listen on 127.0.0.1:%d: %s\n", port, strerror(errno));
        return 1;
    }
    if (holdMs >= 0) sim.Command("hold " + std::to_string(holdMs));
    int controlFd = -1;
    if (controlPort >= 0) {
        controlFd = ListenLoopback(controlPort);
        if (controlFd < 0) {
            fprintf(stderr, "readerd: cannot listen for control on 127.0.0.1:%d\n", controlPort);
            return 1;
        }
    }
    printf("readerd listening on 127.0.0.1:%d\n", sim.Port());
    fflush(stdout);

    bool stdinOpen = true;
    std::string stdinLine;
    std::map<int, std::string> clients;  // control connections and their partial lines
    while (!g_stop) {
        std::vector<pollfd> fds;
        if (stdinOpen) fds.push_back({0, POLLIN, 0});
        if (controlFd >= 0) fds.push_back({controlFd, POLLIN, 0});
        for (const auto& c : clients) fds.push_back({c.first, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 200) <= 0) continue;
        for (const pollfd& p : fds) {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (p.fd == controlFd) {
                const int c = accept4(controlFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) clients[c];
                continue;
            }
            char buf[512];
            const ssize_t n = read(p.fd, buf, sizeof buf);
            std::string& pending = p.fd == 0 ? stdinLine : clients[p.fd];
            if (n <= 0) {
                if (p.fd == 0) {
                    stdinOpen = false;
                } else {
                    close(p.fd);
                    clients.erase(p.fd);
                }
                continue;
            }
            pending.append(buf, static_cast<size_t>(n));
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty()) continue;
                const std::string reply = line == "quit" ? std::string("OK bye") : sim.Command(line) ;
                if (p.fd == 0) {
                    printf("%s\n", reply.c_str());
                    fflush(stdout);
                } else {
                    const std::string out = reply + "\n";
                    if (send(p.fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) break;
                }
                if (line == "quit") g_stop = 1;
            }
        }
    }
    for (const auto& c : clients) close(c.first);
    if (controlFd >= 0) close(controlFd);
    sim.Stop();
    return 0;
}
