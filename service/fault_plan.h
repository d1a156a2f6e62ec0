#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorlin::service {

enum class FaultKind { Http500, Stall, Close, Truncate, Garbage, CallLimit };

const char* faultName(FaultKind kind);

struct FaultRule {
    FaultKind kind = FaultKind::Http500;
    std::string pathPrefix;  // request path without scheme and host
    std::string host;        // exact host, without port
    std::string offerId;     // offer.get calls for this offer
    double rate = 1.0;       // share of matching requests hit, decided by the seed
    long long times = -1;    // at most this many hits; -1 for no limit
    int stallSeconds = 15;   // how long a stall holds the reply back
    int callsPerSecond = 10; // a call limit: relay calls answered within any one second
};

// What a request looks like to the fault rules.
struct FaultSubject {
    std::string host;
    std::string path;
    std::string offerId;
};

// Parses and applies --fault SPEC:
//   SPEC := RULE { ';' RULE }
//   RULE := KIND { ',' KEY '=' VALUE }
//   KIND := http500 | stall | close | truncate | garbage | calllimit
//   KEY  := path | host | offer | rate | times | seconds | calls
// Each rule counts the requests it matches; the n-th match is hit when a hash of (seed, rule, n)
// falls below the rate, so a client that sends its requests in the same order meets the same faults.
class FaultPlan {
  public:
    FaultPlan() = default;
    FaultPlan(const std::string& spec, std::uint64_t seed);

    // The fault that hits a request after it was handled (every kind but calllimit).
    std::optional<FaultRule> pick(const FaultSubject& subject);
    // Whether a call limit refuses this relay call before it is carried out: more than `calls`
    // matching calls were answered within the second before `now`. A refused call is not counted.
    bool callLimited(const FaultSubject& subject, std::chrono::steady_clock::time_point now);
    bool empty() const { return m_rules.empty(); }

  private:
    struct Entry {
        FaultRule rule;
        std::uint64_t matched = 0;
        long long hits = 0;
        std::deque<std::chrono::steady_clock::time_point> answered; // a call limit's last second
    };
    static bool matches(const FaultRule& rule, const FaultSubject& subject);
    std::vector<Entry> m_rules;
    std::uint64_t m_seed = 0;
    std::mutex m_mutex;
};

std::uint64_t mixBits(std::uint64_t value);

} // namespace quorlin::service
