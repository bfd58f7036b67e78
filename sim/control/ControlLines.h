// The control side of a simulator program: command lines from standard input and from TCP
// connections on the loopback interface, each answered with one line.
//
//   int listenFd = simcontrol::ListenLoopback(controlPort);      // -1 when the port cannot be had
//   simcontrol::ServeControlLines(listenFd, &g_stop, [&](const std::string& line) { return sim.Command(line); });
//
// "quit" is answered "OK bye" and ends the loop, as does *stop turning non-zero (a signal handler's
// flag). Standard input reaching its end only stops reading it. Lines may end in "\r\n"; empty lines
// are passed over.
#pragma once

#include <signal.h>

#include <functional>
#include <string>

namespace simcontrol {

// A TCP socket listening on 127.0.0.1:port; -1 on failure.
int ListenLoopback(int port);

void ServeControlLines(int listenFd, volatile sig_atomic_t* stop,
                       const std::function<std::string(const std::string&)>& command);

}  // namespace simcontrol
