#include "base/http_pool.h"

#include <curl/curl.h>

#include <memory>
#include <unordered_map>

namespace quorlin {

namespace {

struct Transfer {
    std::string host;
    HttpPool::DoneFn done;
    std::unique_ptr<HttpTransfer> transfer;
};

// The scheme, host and port a request goes to, as the per-host limit counts them. libcurl's own
// limit counts the proxy as the host, so behind a proxy every picture host would share one
// handful of connections.
std::string hostKey(const std::string& url) {
    std::string key;
    CURLU* parsed = curl_url();
    if (!parsed) {
        return key;
    }
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
            char* text = nullptr;
            if (curl_url_get(parsed, part, &text, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0) ==
                CURLUE_OK) {
                key += text;
                curl_free(text);
            }
            key += '|';
        }
    }
    curl_url_cleanup(parsed);
    return key;
}

// A caller's DoneFn runs on the pool's thread: whatever it throws stays here, so that the thread
// goes on serving the other requests.
void deliver(HttpPool::DoneFn& done, HttpResponse&& response) {
    try {
        done(std::move(response));
    } catch (...) {
    }
}

} // namespace

HttpPool::HttpPool(PoolLimits limits) : m_limits(limits) {
    prepareHttpLibrary();
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, m_limits.total);
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, m_limits.total);
    m_multi = multi;
    m_thread = std::thread([this] {
        try {
            loop();
        } catch (...) {
            // Only memory can run out here; the process must not end with it.
        }
    });
}

HttpPool::~HttpPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    m_thread.join();
    curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

void HttpPool::get(HttpRequest request, DoneFn done) {
    std::string host = hostKey(request.url);
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(Job{std::move(request), std::move(done), std::move(host)});
    }
    curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

void HttpPool::loop() {
    auto* multi = static_cast<CURLM*>(m_multi);
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> running;
    const auto cancelAll = [](std::deque<Job>& jobs) {
        for (Job& job : jobs) {
            HttpResponse response;
            response.outcome = HttpResponse::Outcome::Cancelled;
            response.failure = "cancelled";
            deliver(job.done, std::move(response));
        }
    };
    // Requests beyond the limits wait here, not in libcurl: a handle libcurl holds back for want of
    // a connection may only be looked at again on its next internal timer.
    std::deque<Job> waiting;
    std::unordered_map<std::string, long> perHost;
    for (;;) {
        std::deque<Job> incoming;
        bool stopping = false;
        {
            std::lock_guard lock(m_mutex);
            incoming.swap(m_pending);
            stopping = m_stopping;
        }
        if (stopping) {
            cancelAll(waiting);
            cancelAll(incoming);
            break;
        }
        for (Job& job : incoming) {
            waiting.push_back(std::move(job));
        }
        for (auto it = waiting.begin();
             it != waiting.end() && static_cast<long>(running.size()) < m_limits.total;) {
            if (perHost[it->host] >= m_limits.perHost) {
                ++it;
                continue;
            }
            Job job = std::move(*it);
            it = waiting.erase(it);
            auto t = std::make_unique<Transfer>();
            t->host = std::move(job.host);
            t->done = std::move(job.done);
            t->transfer = std::make_unique<HttpTransfer>(std::move(job.request), HttpTransfer::RunsIn::Pool);
            auto* easy = static_cast<CURL*>(t->transfer->handle());
            if (!easy) {
                deliver(t->done, t->transfer->finish(CURLE_FAILED_INIT));
                continue;
            }
            curl_multi_add_handle(multi, easy);
            ++perHost[t->host];
            running.emplace(easy, std::move(t));
        }

        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int left = 0;
        bool freed = false;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            CURL* easy = message->easy_handle;
            const CURLcode rc = message->data.result;
            auto found = running.find(easy);
            curl_multi_remove_handle(multi, easy);
            if (found == running.end()) {
                continue;
            }
            std::unique_ptr<Transfer> t = std::move(found->second);
            running.erase(found);
            --perHost[t->host];
            freed = true;
            deliver(t->done, t->transfer->finish(rc));
        }
        // A freed connection lets a waiting request start at once.
        if (!freed || waiting.empty()) {
            curl_multi_poll(multi, nullptr, 0, 50, nullptr);
        }
    }
    for (auto& [easy, t] : running) {
        curl_multi_remove_handle(multi, easy);
        HttpResponse response;
        response.outcome = HttpResponse::Outcome::Cancelled;
        response.failure = "cancelled";
        deliver(t->done, std::move(response));
    }
    std::deque<Job> rest;
    {
        std::lock_guard lock(m_mutex);
        rest.swap(m_pending);
    }
    cancelAll(rest);
}

} // namespace quorlin
