#pragma once

#include "test_paths.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quorlin::test {

struct ServiceOptions {
    std::filesystem::path dataDir = demoDataDir();
    int latencyMs = 0;
    std::string fault;                  // --fault SPEC (see service/README.md)
    bool log = false;                   // --log: one line per request, readable with requestLog()
    std::vector<std::string> extraArgs; // anything else, e.g. {"--seed", "7"}
    // --tls-cert and --tls-key: the service speaks https only, with this certificate and key.
    std::filesystem::path tlsCert;
    std::filesystem::path tlsKey;
};

// Runs quorlin2-service on a free loopback port for the length of a test. The service ends when
// this object goes away (SIGTERM), and also by itself if the test process dies (stdin EOF). Under
// Wine the build machine's launcher (tests/support/host_launcher.py) runs it on the test's behalf
// for as long as the test keeps its connection to the launcher open.
class ServiceProcess {
  public:
    ServiceProcess();
    explicit ServiceProcess(ServiceOptions options);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Spawns the service and waits (at most 10 s) for its "port N" line; throws on failure.
    void start();
    void stop();
    bool running() const { return m_pid > 0; }

    int port() const { return m_port; }
    // The address the program is given. A TLS service is named "localhost" on Windows: Schannel,
    // which libcurl uses there, matches a certificate's DNS names only, never its IP addresses.
    std::string host() const {
#ifdef _WIN32
        if (!m_options.tlsCert.empty()) {
            return "localhost:" + std::to_string(m_port);
        }
#endif
        return "127.0.0.1:" + std::to_string(m_port);
    }
    std::string baseUrl() const {
        return scheme() + "://" + host();
    }
    // "https" when the service was started with a certificate.
    std::string scheme() const {
        return m_options.tlsCert.empty() ? "http" : "https";
    }
    // The service also answers for the marketplace's shop and picture hosts: use this as http_proxy.
    std::string proxyUrl() const {
        return baseUrl();
    }

    // The request lines logged so far ("METHOD TARGET STATUS BYTES[ fault=KIND]"); needs log = true.
    std::vector<std::string> requestLog() const;
    // How many logged requests contain the text.
    size_t countRequests(std::string_view containing) const;
    // How many connections the service has accepted so far; needs log = true.
    size_t connectionCount() const;
    // Everything the service wrote to stderr.
    std::string stderrText() const;

  private:
    // What follows "--data DIR --port 0" on the service's command line: latency, fault, log, extras.
    std::vector<std::string> optionArguments() const;

    ServiceOptions m_options;
    pid_t m_pid = -1;
#ifdef _WIN32
    std::uintptr_t m_launcherSocket = ~std::uintptr_t{0}; // a SOCKET; the service lives while it is open
#else
    int m_stdinFd = -1;
#endif
    int m_port = 0;
    std::filesystem::path m_stderrPath;
};

} // namespace quorlin::test
