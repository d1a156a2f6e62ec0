#pragma once

#include "data_set.h"
#include "fault_plan.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
class Server;
} // namespace httplib

namespace quorlin::service {

struct ServeOptions {
    std::string dataDir;
    int port = 0;
    int latencyMs = 0;
    // Held before a new connection's first request is read: what a handshake costs on a real
    // network. Further requests on a kept-alive connection pay nothing.
    int connectLatencyMs = 0;
    std::string faultSpec;
    std::uint64_t seed = 1;
    bool log = false;
    int exitAfterSeconds = 0;
    bool stdinEof = false;
    // With both: every connection speaks TLS with this certificate (PEM, the chain may follow) and
    // key; plain http is refused.
    std::string tlsCertFile;
    std::string tlsKeyFile;
};

// A reply before faults and transport: what the outside host would answer.
struct Reply {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    const char* fault = nullptr; // a fault that answered in place of the handler
};

// The request as the routes see it: host and path split out of an origin-form or absolute-form
// target (a client going through http_proxy sends the latter).
struct RequestTarget {
    std::string host; // lower case, without port
    std::string path; // raw, without query and fragment
    std::string query;
};

RequestTarget parseTarget(const std::string& target, const std::string& hostHeader);

// Lets sleeping handlers (latency, stalls) and the control threads end promptly on shutdown.
class StopSignal {
  public:
    void request();
    bool requested() const;
    // Sleeps for the duration; false when a stop came first.
    bool sleepFor(std::chrono::milliseconds duration);
    void wait();

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
};

class ServiceApp {
  public:
    ServiceApp(DataSet& data, const ServeOptions& options, StopSignal& stop);

    // The single entry point for every request the server receives.
    void handle(const httplib::Request& req, httplib::Response& res);
    // Called once for every accepted connection before anything is read from it: counts it (a
    // "connection N" line with --log) and holds it for the connect latency.
    void connectionOpened();
    // A connection whose TLS handshake failed, and why ("plain http" when the client spoke plain
    // http to the TLS port): a "tls refused: WHY" line with --log.
    void tlsRefused(const std::string& why);

    Reply route(const std::string& method, const RequestTarget& target, const std::string& body,
                std::string& offerId);

  private:
    Reply relay(const RequestTarget& target, const std::string& body, std::string& offerId);
    Reply tableQuery(const RequestTarget& target);
    Reply flow(const RequestTarget& target);
    Reply tips();
    Reply updateHost(const RequestTarget& target);
    Reply shopPage(const RequestTarget& target);
    Reply picture(const RequestTarget& target);
    void applyFault(const FaultRule& rule, Reply reply, httplib::Response& res);
    void logLine(const std::string& line);

    DataSet& m_data;
    ServeOptions m_options;
    StopSignal& m_stop;
    FaultPlan m_faults;
    std::mutex m_logMutex;
    std::mutex m_seqMutex;
    std::uint64_t m_sequence = 0;
    std::atomic<std::uint64_t> m_connections{0};
};

// Runs the server until SIGTERM/SIGINT, stdin EOF (when asked) or the exit-after time.
int runService(const ServeOptions& options);

Reply errorReply(const std::string& code, const std::string& msg, const std::string& subCode,
                 const std::string& subMsg);

} // namespace quorlin::service
