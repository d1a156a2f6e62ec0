#pragma once

// Many GET requests side by side over a bounded set of reused connections (libcurl's multi
// interface on one thread of its own). A pool lives as long as the work it serves (a download
// run), so the connections opened for one offer's pictures carry the next offer's pictures too.
// Per host (the one in the address, also when a proxy carries the request) only a few requests
// run at once, as browsers do; further requests wait in the pool for one of them to end.

#include "base/http_client.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quorlin {

struct PoolRequest {
    std::string url;
    long connectTimeoutMs = 10000;
    // Fails when no byte arrives for this long; 0 = never.
    long readTimeoutMs = 10000;
    bool followRedirects = true;
    long maxRedirects = 10;
    std::size_t maxBytes = 64u * 1024u * 1024u;
    // Polled while the transfer runs; set means abort (the reply then carries the error "cancelled").
    const std::atomic<bool>* cancel = nullptr;
};

struct PoolLimits {
    long perHost = 6;
    long total = 16;
};

class HttpPool {
  public:
    // Runs on the pool's thread when the request has ended, whatever the outcome. It may queue
    // further requests; it must not wait for the pool.
    using DoneFn = std::function<void(HttpResponse&& response)>;

    explicit HttpPool(PoolLimits limits = {});
    // Aborts what is still running (each DoneFn still runs, with the error "cancelled") and joins.
    ~HttpPool();
    HttpPool(const HttpPool&) = delete;
    HttpPool& operator=(const HttpPool&) = delete;

    void get(PoolRequest request, DoneFn done);

    // Requests queued so far (the benchmark counts them).
    std::size_t requestsQueued() const { return m_queued.load(); }

  private:
    struct Job {
        PoolRequest request;
        DoneFn done;
        std::string host; // what the per-host limit counts
    };
    void loop();

    PoolLimits m_limits;
    void* m_multi = nullptr; // CURLM*, kept out of the header
    std::mutex m_mutex;
    std::deque<Job> m_pending;
    bool m_stopping = false;
    std::atomic<std::size_t> m_queued{0};
    std::thread m_thread;
};

} // namespace quorlin
