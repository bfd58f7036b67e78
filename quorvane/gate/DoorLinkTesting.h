// Helpers of the door link tests: the door port for a scope, plain loopback UDP sockets, a pty pair.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "LogOper.h"
#include "PlatformTesting.h"
#include "ProcessGlobals.h"

namespace doorlink_testing {

// Sets AFC_DOOR_PORT (or clears it for 0) for the scope.
class ScopedDoorPort {
public:
    explicit ScopedDoorPort(int iPort) {
        const char* old = getenv("AFC_DOOR_PORT");
        m_bHad = old != nullptr;
        if (m_bHad) m_strOld = old;
        if (iPort > 0)
            setenv("AFC_DOOR_PORT", std::to_string(iPort).c_str(), 1);
        else
            unsetenv("AFC_DOOR_PORT");
    }
    ~ScopedDoorPort() {
        if (m_bHad)
            setenv("AFC_DOOR_PORT", m_strOld.c_str(), 1);
        else
            unsetenv("AFC_DOOR_PORT");
    }

private:
    bool m_bHad;
    std::string m_strOld;
};

// A plain UDP socket on a loopback address (127.0.0.1 unless told), on the given port or a free one.
class CUdpTestSocket {
public:
    explicit CUdpTestSocket(const char* pszAddress = "127.0.0.1", int iPort = 0) {
        m_iFd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in st{};
        st.sin_family = AF_INET;
        st.sin_port = htons(static_cast<uint16_t>(iPort));
        inet_pton(AF_INET, pszAddress, &st.sin_addr);
        m_bBound = bind(m_iFd, reinterpret_cast<sockaddr*>(&st), sizeof st) == 0;
        socklen_t n = sizeof st;
        getsockname(m_iFd, reinterpret_cast<sockaddr*>(&st), &n);
        m_iPort = ntohs(st.sin_port);
        m_uiAddress = st.sin_addr.s_addr;
    }
    ~CUdpTestSocket() { close(m_iFd); }
    CUdpTestSocket(const CUdpTestSocket&) = delete;
    CUdpTestSocket& operator=(const CUdpTestSocket&) = delete;

    bool Bound() const { return m_bBound; }
    int Port() const { return m_iPort; }
    uint32_t Address() const { return m_uiAddress; }  // network byte order

    bool SendTo(int iPort, const std::string& strBytes, const char* pszAddress = "127.0.0.1") const {
        sockaddr_in st{};
        st.sin_family = AF_INET;
        st.sin_port = htons(static_cast<uint16_t>(iPort));
        inet_pton(AF_INET, pszAddress, &st.sin_addr);
        return sendto(m_iFd, strBytes.data(), strBytes.size(), 0, reinterpret_cast<sockaddr*>(&st), sizeof st) ==
               static_cast<ssize_t>(strBytes.size());
    }
    // One datagram, waiting up to the real time-out; false when none came. *piFromPort: its sender's port.
    bool Receive(std::string* pstrBytes, int* piFromPort = nullptr, int iRealTimeoutMs = platform::testing::kEventWaitMs) const {
        pollfd stPoll = {m_iFd, POLLIN, 0};
        if (poll(&stPoll, 1, iRealTimeoutMs) != 1) return false;
        char ab[2048];
        sockaddr_in stFrom{};
        socklen_t n = sizeof stFrom;
        const ssize_t len = recvfrom(m_iFd, ab, sizeof ab, 0, reinterpret_cast<sockaddr*>(&stFrom), &n);
        if (len < 0) return false;
        pstrBytes->assign(ab, static_cast<size_t>(len));
        if (piFromPort) *piFromPort = ntohs(stFrom.sin_port);
        return true;
    }
    // True when a datagram waits, without taking it.
    bool Pending() const {
        pollfd stPoll = {m_iFd, POLLIN, 0};
        return poll(&stPoll, 1, 0) == 1;
    }

private:
    int m_iFd;
    bool m_bBound;
    int m_iPort;
    uint32_t m_uiAddress;
};

// A pty pair: the link opens the slave by its name, the test plays the door unit on the master.
class CPtyPair {
public:
    CPtyPair() {
        char szName[128] = {0};
        m_bOpen = openpty(&m_iMaster, &m_iSlave, szName, nullptr, nullptr) == 0;
        m_strName = szName;
    }
    ~CPtyPair() {
        if (m_bOpen) {
            close(m_iMaster);
            close(m_iSlave);
        }
    }
    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;

    bool Open() const { return m_bOpen; }
    const std::string& Name() const { return m_strName; }
    int Master() const { return m_iMaster; }
    int Slave() const { return m_iSlave; }
    // Bytes that reached the slave side and wait to be read there.
    int SlaveQueued() const {
        int n = 0;
        return ioctl(m_iSlave, FIONREAD, &n) == 0 ? n : -1;
    }
    bool WriteMaster(const std::string& strBytes) const {
        return write(m_iMaster, strBytes.data(), strBytes.size()) == static_cast<ssize_t>(strBytes.size());
    }
    // What the link wrote, waiting up to the real time-out for the first byte.
    std::string ReadMaster(int iRealTimeoutMs = platform::testing::kEventWaitMs) const {
        std::string str;
        pollfd stPoll = {m_iMaster, POLLIN, 0};
        if (poll(&stPoll, 1, iRealTimeoutMs) != 1) return str;
        char ab[4096];
        const ssize_t n = read(m_iMaster, ab, sizeof ab);
        if (n > 0) str.assign(ab, static_cast<size_t>(n));
        return str;
    }
    bool MasterPending() const {
        pollfd stPoll = {m_iMaster, POLLIN, 0};
        return poll(&stPoll, 1, 0) == 1;
    }

private:
    int m_iMaster = -1;
    int m_iSlave = -1;
    bool m_bOpen = false;
    std::string m_strName;
};

// The process log under the test's data root; its whole text.
inline void BindProcessLog(const platform::testing::TempRoot& root) {
    g_LogOper.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "quorvane", root.Afc("Log/quorvane.log").c_str(),
                               10485760, 10, "DEBUG");
}
inline std::string ProcessLog(const platform::testing::TempRoot& root) {
    return platform::testing::ReadWholeFile(root.Afc("Log/quorvane.log"));
}

}  // namespace doorlink_testing
