#pragma once

// Many GET requests side by side over a bounded set of reused connections (libcurl's multi
// interface on one thread of its own). A pool lives as long as the work it serves (a download
// run), so the connections opened for one offer's pictures carry the next offer's pictures too.
// Per host (the one in the address, also when a proxy carries the request) only a few requests
// run at once, as browsers do; further requests wait in the pool for one of them to end.

#include "base/http_client.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quorlin {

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
    // Aborts what is still running (each DoneFn still runs, with a cancelled outcome) and joins.
    ~HttpPool();
    HttpPool(const HttpPool&) = delete;
    HttpPool& operator=(const HttpPool&) = delete;

    // Queues a GET request, set up as httpRequest() would set it up. A request that should share
    // the pool's connections leaves closeConnection off. Its cancel flag, when set, aborts it (the
    // reply then has the cancelled outcome).
    void get(HttpRequest request, DoneFn done);

  private:
    struct Job {
        HttpRequest request;
        DoneFn done;
        std::string host; // what the per-host limit counts
    };
    void loop();

    PoolLimits m_limits;
    void* m_multi = nullptr; // CURLM*, kept out of the header
    std::mutex m_mutex;
    std::deque<Job> m_pending;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace quorlin
