#pragma once

// Property and value ids come from the data service's table queries. A conversion asks many of
// them, most of them the same from offer to offer of one category, so answers are kept for the
// length of a download run (same query, same answer) and the independent queries of one offer
// are sent side by side. The record never depends on which request finished first: requests only
// fill the cache, and the conversion then reads its answers in its own fixed order.

#include "base/http_pool.h"
#include "base/result.h"
#include "catalog/service_settings.h"

#include <atomic>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorlin {

// One table query: the reply text of xmlServiceUrl + "?" + query, or the failure fetchTextByQuery gives
// (its text starts with "网络错误:").
class TableQueryClient {
  public:
    virtual ~TableQueryClient() = default;
    virtual Result<std::string> get(const std::string& query) = 0;
    // The answers of several queries, in their order. By default one after the other.
    virtual std::vector<Result<std::string>> getAll(const std::vector<std::string>& queries);
};

// The data service's table queries over HTTP. The conversion writes its own trace lines for
// them, in its own order, so the requests themselves add none. getAll sends its queries side by
// side through a pool of its own (opened with the first of them), whose connections stay open
// for the next offer's queries: with `connections` at least the queries of one round, a round
// costs one round trip.
class ServiceTableQueries : public TableQueryClient {
  public:
    explicit ServiceTableQueries(ServiceConnection app, long connections = 16);
    ~ServiceTableQueries() override;
    Result<std::string> get(const std::string& query) override;
    std::vector<Result<std::string>> getAll(const std::vector<std::string>& queries) override;

  private:
    ServiceConnection m_app;
    long m_connections;
    std::mutex m_poolMutex;
    std::unique_ptr<HttpPool> m_pool;
};

// Answers of one run, shared by every offer of it. Thread-safe; two askers of the same query at
// the same time share one request. Only complete answers are kept: after a network failure or
// a truncated or garbled answer the next asker tries again.
class LookupCache {
  public:
    // The answer to the query, from the cache or from the client; counts a request when one is sent.
    Result<std::string> answer(TableQueryClient& client, const std::string& query,
                               bool* sentRequest = nullptr);
    // Sends the queries the cache neither holds nor waits for, all at once (getAll), and keeps
    // their answers as answer() does; the number of requests sent.
    std::size_t fill(TableQueryClient& client, const std::vector<std::string>& queries);
    bool contains(const std::string& query) const;
    std::size_t requestsSent() const { return m_requests.load(); }

  private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::shared_future<Result<std::string>>> m_answers;
    std::atomic<std::size_t> m_requests{0};
};

struct LookupCounts {
    std::size_t lookups = 0;  // look-ups the conversion made, in its own order
    std::size_t requests = 0; // of them, the ones that needed a request to the service
    std::size_t failed = 0;   // of them, the ones that got no answer (network failure, HTTP error)
    std::size_t fromCache() const { return lookups - requests; }
};

// Every look-up of the offer failed: its row has no sale properties, and says so.
inline bool allLookupsFailed(const LookupCounts& counts) {
    return counts.lookups > 0 && counts.failed == counts.lookups;
}

// The look-ups of one offer: prefetch() sends a set of independent queries at once (through the
// client's getAll), lookup() gives one answer in the conversion's order.
class OfferLookups {
  public:
    OfferLookups(TableQueryClient& client, LookupCache& cache, int parallel)
        : m_client(client), m_cache(cache), m_parallel(parallel) {}

    // Fills the cache with the answers of the queries that it does not hold yet, sent side by side
    // as the client allows. With parallel <= 1 nothing is fetched ahead: every look-up is sent
    // when the conversion makes it.
    void prefetch(const std::vector<std::string>& queries);
    Result<std::string> lookup(const std::string& query);
    // The answer the cache already holds, or empty text (used to plan the next prefetch).
    std::string peek(const std::string& query);
    // Requests sent ahead count for this offer as well: each of them answers one of its look-ups.
    LookupCounts counts() const;

  private:
    TableQueryClient& m_client;
    LookupCache& m_cache;
    int m_parallel;
    std::size_t m_lookups = 0;
    std::size_t m_sentByLookup = 0;
    std::size_t m_failed = 0;
    std::atomic<std::size_t> m_prefetched{0};
};

// True for a whole, well-formed answer: "<rsp>" ... "</rsp>" with every <pid> and <vid> closed.
bool isCompleteTableAnswer(const std::string& answer);

} // namespace quorlin
