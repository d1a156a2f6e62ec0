#include "base/http_pool.h"

#include <curl/curl.h>

#include <memory>
#include <unordered_map>

namespace quorlin {

namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    CURL* easy = nullptr;
    std::string host;
    PoolRequest request;
    HttpPool::DoneFn done;
    HttpResponse response;
    bool tooLarge = false;
    bool stoppedByCaller = false;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->response.body.size() + n > t->request.maxBytes) {
        t->tooLarge = true;
        return 0;
    }
    t->response.body.append(data, n);
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->request.cancel && t->request.cancel->load()) {
        t->stoppedByCaller = true;
        return 1;
    }
    return 0;
}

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

void finish(Transfer& t, CURLcode rc) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = static_cast<int>(status);
    if (rc != CURLE_OK) {
        if (t.tooLarge) {
            t.response.error = "reply larger than " + std::to_string(t.request.maxBytes) + " bytes";
        } else if (t.stoppedByCaller) {
            t.response.error = "cancelled";
        } else if (rc == CURLE_OPERATION_TIMEDOUT) {
            t.response.error = "Read timed out";
        } else if (t.errorBuffer[0]) {
            t.response.error = t.errorBuffer;
        } else {
            t.response.error = curl_easy_strerror(rc);
        }
    } else if (t.response.status == 0) {
        t.response.error = "no reply";
    }
}

} // namespace

HttpPool::HttpPool(PoolLimits limits) : m_limits(limits) {
    initCurlOnce();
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

void HttpPool::get(PoolRequest request, DoneFn done) {
    std::string host = hostKey(request.url);
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(Job{std::move(request), std::move(done), std::move(host)});
    }
    ++m_queued;
    curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

void HttpPool::loop() {
    auto* multi = static_cast<CURLM*>(m_multi);
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> running;
    const auto cancelAll = [](std::deque<Job>& jobs) {
        for (Job& job : jobs) {
            HttpResponse response;
            response.error = "cancelled";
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
            t->request = std::move(job.request);
            t->done = std::move(job.done);
            CURL* easy = curl_easy_init();
            if (!easy) {
                t->response.error = "could not create an HTTP client";
                deliver(t->done, std::move(t->response));
                continue;
            }
            t->easy = easy;
            curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
            curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
            curl_easy_setopt(easy, CURLOPT_URL, t->request.url.c_str());
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t.get());
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, t->request.connectTimeoutMs);
            if (t->request.readTimeoutMs > 0) {
                // The classic read time-out: no byte for that long. libcurl measures it only while
                // the transfer runs, not while it waits for a free connection.
                curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
                curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, (t->request.readTimeoutMs + 999) / 1000);
            }
            curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, t->request.followRedirects ? 1L : 0L);
            curl_easy_setopt(easy, CURLOPT_MAXREDIRS, t->request.maxRedirects);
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
                curl_easy_cleanup(easy);
                continue;
            }
            std::unique_ptr<Transfer> t = std::move(found->second);
            running.erase(found);
            --perHost[t->host];
            freed = true;
            finish(*t, rc);
            curl_easy_cleanup(easy);
            t->easy = nullptr;
            deliver(t->done, std::move(t->response));
        }
        // A freed connection lets a waiting request start at once.
        if (!freed || waiting.empty()) {
            curl_multi_poll(multi, nullptr, 0, 50, nullptr);
        }
    }
    for (auto& [easy, t] : running) {
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        HttpResponse response;
        response.error = "cancelled";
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
