/*
 * Serves a line-based command interface over standard input and loopback TCP connections from one
 * poll loop. ListenLoopback makes the listening socket that ServeControlLines then accepts on.
 * Each complete line goes to the command callback, and the reply returns to the source the line
 * came from. Partial lines wait per descriptor in one map.
 */
#include "ControlLines.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <vector>

namespace simcontrol {

int ListenLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    // SO_REUSEADDR lets a restarted program bind the port again while old connections are still
    // closing.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // The port is checked only after the socket exists, so an out-of-range port still closes that
    // descriptor.
    if (port < 0 || port > 65535 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void ServeControlLines(int listenFd, volatile sig_atomic_t* stop,
                       const std::function<std::string(const std::string&)>& command) {
    bool stdinOpen = true;
    bool quit = false;
    std::map<int, std::string> pending;  // partial lines: standard input (0) and the connections
    while (!*stop && !quit) {
        std::vector<pollfd> fds;
        if (stdinOpen) fds.push_back({0, POLLIN, 0});
        if (listenFd >= 0) fds.push_back({listenFd, POLLIN, 0});
        for (const auto& c : pending)
            if (c.first != 0) fds.push_back({c.first, POLLIN, 0});
        // The 200 ms timeout, and a poll interrupted by a signal, both bring the loop back to test
        // *stop even when no input arrives.
        if (poll(fds.data(), fds.size(), 200) <= 0) continue;
        for (const pollfd& p : fds) {
            if (quit || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (p.fd == listenFd) {
                const int c = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                // An empty entry is enough, because the map's keys are what the next pass polls.
                if (c >= 0) pending[c];
                continue;
            }
            char buf[512];
            const ssize_t n = read(p.fd, buf, sizeof buf);
            if (n <= 0) {
                // Standard input is never closed, only no longer polled; any unfinished partial
                // line is dropped along with its entry.
                if (p.fd == 0) {
                    stdinOpen = false;
                } else {
                    close(p.fd);
                }
                pending.erase(p.fd);
                continue;
            }
            std::string& text = pending[p.fd];
            text.append(buf, static_cast<size_t>(n));
            for (size_t nl; !quit && (nl = text.find('\n')) != std::string::npos;) {
                std::string line = text.substr(0, nl);
                text.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty()) continue;
                // After quit, the rest of this buffer and the other ready descriptors of this pass
                // are left untouched.
                quit = line == "quit";
                const std::string reply = (quit ? std::string("OK bye") : command(line)) + "\n";
                if (p.fd == 0) {
                    fputs(reply.c_str(), stdout);
                    fflush(stdout);
                } else if (send(p.fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {
                    break;
                }
            }
        }
    }
    // Connections still open at the end are closed; the listening socket is left to the caller.
    for (const auto& c : pending)
        if (c.first != 0) close(c.first);
}

}  // namespace simcontrol
