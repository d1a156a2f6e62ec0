#include "base/http_client.h"

#include "base/platform.h"
#include "base/text_utils.h"

#include <curl/curl.h>

#ifndef _WIN32
#include <pthread.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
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
    // The roots an https transfer trusts when QUORLIN2_CA_FILE adds some; libcurl reads them in
    // place, so they live as long as the transfer.
    std::shared_ptr<const std::string> trustedRoots;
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

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The roots an https call trusts when QUORLIN2_CA_FILE names a file: libcurl's own bundle (on
// Debian the system's CA bundle), the system store's roots where the TLS library would otherwise
// trust only the bundle it is handed (Windows), and the file's. Null without the variable. Made
// once per file, as every picture of a run would otherwise read it again.
std::shared_ptr<const std::string> extraTrustedRoots() {
    const std::filesystem::path file = environmentPath(kExtraCaFileVariable);
    if (file.empty()) {
        return nullptr;
    }
    static std::mutex mutex;
    static std::filesystem::path cachedFile;
    static std::shared_ptr<const std::string> cached;
    std::lock_guard lock(mutex);
    if (cached && file == cachedFile) {
        return cached;
    }
    std::string roots;
    if (CURL* probe = curl_easy_init()) {
        char* defaultBundle = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &defaultBundle) == CURLE_OK &&
            defaultBundle != nullptr) {
            roots = fileText(std::filesystem::path(defaultBundle));
        }
        curl_easy_cleanup(probe);
    }
    roots += "\n" + systemRootCertificatesPem() + "\n" + fileText(file) + "\n";
    cached = std::make_shared<const std::string>(std::move(roots));
    cachedFile = file;
    return cached;
}

// Peer and host name are always verified; there is no switch to turn that off.
void setSecurityOptions(State& t) {
    CURL* curl = t.curl;
    const bool secure = startsWithIgnoringAsciiCase(t.request.url, "https://");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A host asked over https may send us elsewhere only over https.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    if (!secure) {
        return;
    }
    // Where libcurl's TLS library is not the system's own (OpenSSL on Windows), the system store
    // is read too; elsewhere the option changes nothing.
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    t.trustedRoots = extraTrustedRoots();
    if (t.trustedRoots) {
        curl_blob blob{const_cast<char*>(t.trustedRoots->data()), t.trustedRoots->size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
}

// host[:port] of the address a transfer last went to, for messages.
std::string hostOf(CURL* curl, const std::string& fallbackUrl) {
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string url = effective != nullptr ? effective : fallbackUrl;
    std::string host = url;
    if (CURLU* parsed = curl_url()) {
        if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
            char* name = nullptr;
            if (curl_url_get(parsed, CURLUPART_HOST, &name, 0) == CURLUE_OK) {
                host = name;
                curl_free(name);
                char* port = nullptr;
                if (curl_url_get(parsed, CURLUPART_PORT, &port, 0) == CURLUE_OK) {
                    host += std::string(":") + port;
                    curl_free(port);
                }
            }
        }
        curl_url_cleanup(parsed);
    }
    return host;
}

// Why a certificate was refused, in the user's words: from the TLS library's verdict where it
// gives one (OpenSSL's X509_V_ERR_* numbers), otherwise from libcurl's message.
std::string certificateReason(long verifyResult, const std::string& detail) {
    switch (verifyResult) {
    case 2:  // unable to get issuer certificate
    case 18: // self-signed certificate
    case 19: // self-signed certificate in the chain
    case 20: // unable to get local issuer certificate
    case 21: // unable to verify the first certificate
        return "签发者不受信任";
    case 9:
        return "证书尚未生效";
    case 10:
        return "证书已过期";
    case 62: // host name mismatch
        return "证书与主机名不符";
    default:
        break;
    }
    const std::string lower = lowerAscii(detail);
    if (lower.find("host name") != std::string::npos || lower.find("hostname") != std::string::npos) {
        return "证书与主机名不符";
    }
    if (lower.find("untrusted") != std::string::npos || lower.find("self-signed") != std::string::npos ||
        lower.find("self signed") != std::string::npos || lower.find("issuer") != std::string::npos) {
        return "签发者不受信任";
    }
    if (lower.find("expired") != std::string::npos) {
        return "证书已过期";
    }
    return "证书无效";
}

// The failure text of a transfer that TLS ended, or nothing for any other failure.
std::string secureConnectionFailure(State& t, CURLcode rc, const std::string& detail) {
    if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE) {
        long verifyResult = 0;
        curl_easy_getinfo(t.curl, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        const std::string reason = rc == CURLE_SSL_CACERT_BADFILE ? "无法读取受信任的根证书"
                                                                  : certificateReason(verifyResult, detail);
        return std::string(kCertificateFailureLead) + hostOf(t.curl, t.request.url) + ": " + reason + " (" +
               detail + ")";
    }
    if (rc == CURLE_SSL_CONNECT_ERROR) {
        return std::string(kSecureConnectionFailureLead) + hostOf(t.curl, t.request.url) + ": " + detail;
    }
    return {};
}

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
        if (std::string secure = secureConnectionFailure(t, rc, response.failure); !secure.empty()) {
            response.failure = std::move(secure);
            response.secureConnectionRefused = true;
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
    setSecurityOptions(*m_state);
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
