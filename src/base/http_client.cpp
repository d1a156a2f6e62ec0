#include "base/http_client.h"

#include "base/text_utils.h"

#include <curl/curl.h>

#ifndef _WIN32
#include <pthread.h>
#endif

#include <chrono>
#include <mutex>
#include <vector>

namespace quorlin {

struct HttpTransfer::State {
    HttpRequest request;
    HttpResponse response;
    CURL* curl = nullptr;
    bool shelved = false; // the handle goes back to the HandleShelf
    curl_slist* headerList = nullptr;
    bool tooLarge = false;
    bool stoppedByCaller = false;
    // The read time-out's clock starts with libcurl's first call for this transfer, so that time a
    // transfer spends waiting for a connection does not count.
    bool started = false;
    std::int64_t lastReceived = 0;
    std::chrono::steady_clock::time_point lastData;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
};

void prepareHttpLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

// Every libcurl easy handle keeps the connections its transfers opened, and a handle may move
// between threads as long as only one uses it at a time. So the handles of finished transfers wait
// here for the next transfer, on whatever thread it runs, and it goes out over a connection the
// last one left open instead of paying a new handshake. (A connection cache shared between handles
// in use at once would need libcurl's share interface, which does not support sharing connections
// between concurrent threads.) The most recently used handle goes out first: its connections are
// the least likely to have been closed by the host for idleness.
class HandleShelf {
  public:
    static HandleShelf& instance() {
        // Never destroyed: a transfer may still end on some thread while the process exits, and
        // the operating system closes the connections then anyway.
        static HandleShelf* shelf = new HandleShelf;
        return *shelf;
    }

    CURL* take() {
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                CURL* handle = m_idle.back();
                m_idle.pop_back();
                return handle;
            }
        }
        return curl_easy_init();
    }

    // Takes the handle back; its options are cleared, its open connections stay.
    void give(CURL* handle) {
        curl_easy_reset(handle);
        {
            std::lock_guard lock(m_mutex);
            if (m_idle.size() < kMaxIdle) {
                m_idle.push_back(handle);
                return;
            }
        }
        curl_easy_cleanup(handle);
    }

  private:
    HandleShelf() {
#ifndef _WIN32
        // A child made by fork shares the parent's sockets: a request it sends over one of the
        // shelved connections would leave its reply for whichever of the two reads next. The child
        // leaves them to the parent (without closing them) and opens its own. The shelf is held
        // across the fork, so that the child's copy is neither locked nor half changed.
        pthread_atfork([] { instance().m_mutex.lock(); }, [] { instance().m_mutex.unlock(); },
                       [] {
                           instance().m_idle.clear();
                           instance().m_mutex.unlock();
                       });
#endif
    }

    // More calls than this at once are rare; the handles beyond it close their connections when
    // their transfer ends.
    static constexpr std::size_t kMaxIdle = 32;
    std::mutex m_mutex;
    std::vector<CURL*> m_idle;
};

using State = HttpTransfer::State;

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<State*>(user);
    const std::size_t n = size * count;
    if (t->response.body.size() + n > t->request.maxBytes) {
        t->tooLarge = true;
        return 0;
    }
    t->response.body.append(data, n);
    return n;
}

std::string trimLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<State*>(user);
    const std::size_t n = size * count;
    std::string line = trimLineEnd(std::string(data, n));
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line starts a new header block (redirects, 100 Continue).
        t->response.statusLine = line;
        t->response.headers.clear();
        return n;
    }
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') {
            value.erase(value.begin());
        }
        t->response.headers.emplace_back(std::move(name), std::move(value));
    }
    return n;
}

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* t = static_cast<State*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (!t->started || dlnow != t->lastReceived) {
        t->started = true;
        t->lastReceived = dlnow;
        t->lastData = now;
    }
    if (t->request.cancel && t->request.cancel->load()) {
        t->stoppedByCaller = true;
        return 1;
    }
    if (t->request.onProgress && !t->request.onProgress(dlnow, dltotal > 0 ? dltotal : -1)) {
        t->stoppedByCaller = true;
        return 1;
    }
    if (t->request.readTimeoutMs > 0 &&
        std::chrono::duration_cast<std::chrono::milliseconds>(now - t->lastData).count() >
            t->request.readTimeoutMs) {
        return 1; // reported as a read time-out below
    }
    return 0;
}

// Everything about the transfer except its method and headers.
void setTransferOptions(State& t) {
    CURL* curl = t.curl;
    const HttpRequest& request = t.request;
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    if (request.totalTimeoutMs > 0) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
    }
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                     request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, request.closeConnection ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, request.maxRedirects);
    // No cookie engine is ever switched on: requests carry no cookies.
    if (!request.userAgent.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
    }
    if (!request.referer.empty()) {
        curl_easy_setopt(curl, CURLOPT_REFERER, request.referer.c_str());
    }
}

void setMethod(CURL* curl, const HttpRequest& request) {
    if (request.method != "HEAD") {
        // Refuses a too large reply up front when the host announces its length; a HEAD request
        // only asks for that length, so the cap does not apply to it.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
    }
    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

// The request's header lines; the transfer frees the list when it ends.
curl_slist* headerLines(const HttpRequest& request) {
    curl_slist* headerList = nullptr;
    // libcurl adds "Expect: 100-continue" to larger POSTs; plain servers do not expect it.
    headerList = curl_slist_append(headerList, "Expect:");
    for (const auto& [name, value] : request.headers) {
        headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
    }
    return headerList;
}

void readReply(State& t, CURLcode rc) {
    HttpResponse& response = t.response;
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    curl_off_t length = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    response.contentLength = length;
    for (const auto& [name, value] : response.headers) {
        if (equalsIgnoringAsciiCase(name, "Content-Type")) {
            response.contentType = value;
        }
    }

    using Outcome = HttpResponse::Outcome;
    if (rc != CURLE_OK) {
        response.outcome = Outcome::Failed;
        if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
            response.failure = "reply larger than " + std::to_string(t.request.maxBytes) + " bytes";
        } else if (t.stoppedByCaller) {
            response.failure = "cancelled";
            response.outcome = Outcome::Cancelled;
        } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
            response.failure = "Read timed out";
        } else if (t.errorBuffer[0]) {
            response.failure = t.errorBuffer;
        } else {
            response.failure = curl_easy_strerror(rc);
        }
        if (response.failure.empty()) {
            response.failure = "no reply";
        }
    } else if (response.status == 0) {
        response.outcome = Outcome::Failed;
        response.failure = "no reply";
    } else {
        response.outcome = Outcome::Arrived;
    }
}

} // namespace

std::string HttpResponse::failureText() const {
    if (outcome != Outcome::Arrived) {
        return failure;
    }
    if (!statusLine.empty()) {
        return statusLine;
    }
    return "HTTP " + std::to_string(status);
}

HttpTransfer::HttpTransfer(HttpRequest request, RunsIn runsIn) : m_state(std::make_unique<State>()) {
    prepareHttpLibrary();
    m_state->request = std::move(request);
    m_state->shelved = runsIn == RunsIn::CallingThread;
    m_state->curl = m_state->shelved ? HandleShelf::instance().take() : curl_easy_init();
    if (!m_state->curl) {
        return;
    }
    setTransferOptions(*m_state);
    setMethod(m_state->curl, m_state->request);
    m_state->headerList = headerLines(m_state->request);
    curl_easy_setopt(m_state->curl, CURLOPT_HTTPHEADER, m_state->headerList);
}

HttpTransfer::~HttpTransfer() {
    if (m_state->curl && m_state->shelved) {
        HandleShelf::instance().give(m_state->curl);
    } else if (m_state->curl) {
        curl_easy_cleanup(m_state->curl);
    }
    curl_slist_free_all(m_state->headerList);
}

void* HttpTransfer::handle() const {
    return m_state->curl;
}

const HttpRequest& HttpTransfer::request() const {
    return m_state->request;
}

HttpResponse HttpTransfer::finish(int curlCode) {
    if (!m_state->curl) {
        HttpResponse response;
        response.failure = "could not create an HTTP client";
        return response;
    }
    readReply(*m_state, static_cast<CURLcode>(curlCode));
    return std::move(m_state->response);
}

HttpResponse httpRequest(const HttpRequest& request) {
    HttpTransfer transfer(request);
    if (!transfer.handle()) {
        return transfer.finish(CURLE_FAILED_INIT);
    }
    return transfer.finish(curl_easy_perform(static_cast<CURL*>(transfer.handle())));
}

HttpRequest textQueryRequest(std::string_view address, std::string_view query) {
    std::string url(address);
    url += '?';
    url += query;
    HttpRequest request;
    request.url = std::move(url);
    request.readTimeoutMs = 3500;
    return request;
}

Result<std::string> textQueryResult(const HttpResponse& response, const std::string& url) {
    if (response.ok()) {
        return response.body;
    }
    return Failure{std::string(kNetworkErrorPrefix) + response.failureText() + "\r\n" + url};
}

Result<std::string> fetchTextByQuery(std::string_view address, std::string_view query) {
    const HttpRequest request = textQueryRequest(address, query);
    return textQueryResult(httpRequest(request), request.url);
}

} // namespace quorlin
