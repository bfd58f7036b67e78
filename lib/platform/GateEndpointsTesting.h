// Every endpoint a gate started by a test reaches, on ports of the test's own (PlatformTesting.h): the
// exchange, door and discovery ports where the gate listens, and the reader service, device monitor, QR
// ticket service, SLE web service, time source and FTP server, held closed (a connect is refused) until
// the test starts a service on one (Release() it first). A gate under test so never reaches the fixed
// ports of a real gate's neighbours (8001, 9666, 10010, 10020, 8080 to 8082, 123, 21), where another
// gate or a user's service may listen. Tests only.
//
//   platform::testing::GateEndpoints ports;
//   ASSERT_EQ(ports.PointRoot(root), "");          // the root's service addresses name the test's ports
//   for (const auto& e : ports.Environment()) setenv(e.first.c_str(), e.second.c_str(), 1);  // a child
//   platform::testing::GateEndpoints::Scope env(ports);  // or, in process, until the end of the scope
#pragma once

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "PlatformTesting.h"

namespace platform {
namespace testing {

class GateEndpoints {
public:
    const int exchange = OwnPort();
    const int door = OwnPort();
    const int discovery = OwnPort();
    ClosedPort reader;
    ClosedPort monitor;
    ClosedPort qr;
    ClosedPort sle;
    ClosedPort time;
    ClosedPort ftp;

    // The settings of the environment the gate takes its ports (and its own address) from.
    std::vector<std::pair<std::string, std::string>> Environment() const {
        return {{"AFC_EXCHANGE_PORT", std::to_string(exchange)},
                {"AFC_READER_PORT", std::to_string(reader.Port())},
                {"AFC_LOCAL_IP", "127.0.0.1"},
                {"AFC_DOOR_PORT", std::to_string(door)},
                {"AFC_DISCOVERY_PORT", std::to_string(discovery)},
                {"AFC_FTP_PORT", std::to_string(ftp.Port())}};
    }

    // The service addresses of the root's configuration (Run/SysRuntime.cfg, Config/SleSpec.xml, those
    // of the two the root holds) name the test's ports; "" when done, else what was not found.
    std::string PointRoot(const TempRoot& root) const {
        std::string strMissing;
        const struct {
            const char* pszFile;
            const char* pszText;
            int iPort;
        } aAt[] = {
            {"Run/SysRuntime.cfg", "WebServiceServerDM=http://127.0.0.1:", monitor.Port()},
            {"Config/SleSpec.xml", "<WebServiceServer>http://127.0.0.1:", qr.Port()},
            {"Config/SleSpec.xml", "<WebServiceServerGz>http://127.0.0.1:", sle.Port()},
            {"Config/SleSpec.xml", "<TimeSourcePort>", time.Port()},
        };
        for (const auto& at : aAt) {
            const std::string strPath = root.Afc(at.pszFile);
            std::string s = ReadWholeFile(strPath);
            if (s.empty()) continue;  // no such file: the root names no such service
            size_t i = s.find(at.pszText);
            if (i == std::string::npos) {
                strMissing += std::string(at.pszFile) + ": " + at.pszText + "\n";
                continue;
            }
            i += strlen(at.pszText);
            size_t end = i;
            while (end < s.size() && isdigit(static_cast<unsigned char>(s[end]))) ++end;
            root.WriteFile(std::string("/data/Afc/") + at.pszFile, s.replace(i, end - i, std::to_string(at.iPort)));
        }
        return strMissing;
    }

    // While it lives, this process's environment holds the settings (those before come back at its end).
    class Scope {
    public:
        explicit Scope(const GateEndpoints& ports) {
            for (const auto& e : ports.Environment()) {
                const char* pszOld = getenv(e.first.c_str());
                m_old.push_back({e.first, pszOld != nullptr, pszOld != nullptr ? pszOld : ""});
                setenv(e.first.c_str(), e.second.c_str(), 1);
            }
        }
        ~Scope() {
            for (const auto& o : m_old) {
                if (o.bHad)
                    setenv(o.strName.c_str(), o.strValue.c_str(), 1);
                else
                    unsetenv(o.strName.c_str());
            }
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        struct Old {
            std::string strName;
            bool bHad;
            std::string strValue;
        };
        std::vector<Old> m_old;
    };
};

}  // namespace testing
}  // namespace platform
