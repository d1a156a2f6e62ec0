#pragma once

// The one HTTP client of the program (libcurl). Every request goes through httpRequest(), so
// time-outs, size caps, proxies (the standard http_proxy variable), certificate checks and
// cancellation behave the same everywhere. An https address is always verified (peer and host
// name) and never retried or redirected over plain http. Calls block their thread; callers keep them off the
// UI thread. Connections stay open after a call and carry the next call to the same host, from whichever
// thread it comes.

#include "base/result.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorlin {

struct HttpRequest {
    std::string method = "GET"; // GET, POST or HEAD
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers; // name, value
    std::string body;                                         // POST body, sent as is
    std::string userAgent;                                    // empty: no User-Agent header
    std::string referer;                                      // empty: none
    long connectTimeoutMs = 10000;
    // Fails when no byte arrives for this long (the classic "read time-out"); 0 = never.
    long readTimeoutMs = 0;
    // Fails when the whole transfer takes longer; 0 = never.
    long totalTimeoutMs = 0;
    bool http10 = false; // HTTP/1.0 instead of HTTP/1.1
    // The connection closes after the call instead of waiting for the next call to the same host.
    bool closeConnection = false;
    bool followRedirects = false;
    long maxRedirects = 10;
    std::size_t maxBytes = 64u * 1024u * 1024u; // a larger body fails the request
    // Called as bytes arrive (received, expected or -1); return false to abort.
    std::function<bool(std::int64_t received, std::int64_t expected)> onProgress;
    // Polled while the transfer runs; set means abort.
    const std::atomic<bool>* cancel = nullptr;
};

struct [[nodiscard]] HttpResponse {
    // Arrived: a whole reply came (whatever its status). Failed: none did, `failure` says why.
    // Cancelled: the caller stopped the transfer (cancel flag or onProgress).
    enum class Outcome { Arrived, Failed, Cancelled };
    Outcome outcome = Outcome::Failed;
    std::string failure; // for Failed and Cancelled: why no whole reply arrived (curl's message)
    int status = 0;      // HTTP status, 0 when no reply arrived
    std::string body;    // bytes as received
    std::string statusLine;
    std::string contentType;
    std::int64_t contentLength = -1; // from the header, -1 when absent
    std::vector<std::pair<std::string, std::string>> headers;
    // For Failed: the https host's certificate could not be verified, or no secure connection
    // could be made with it; `failure` then says so in Chinese, with the host and the reason.
    bool secureConnectionRefused = false;

    // A reply arrived and its status is 2xx.
    bool ok() const { return outcome == Outcome::Arrived && status >= 200 && status < 300; }
    bool cancelled() const { return outcome == Outcome::Cancelled; }
    // Why the request failed, for messages: the transport error, or "HTTP/1.1 404 Not Found".
    std::string failureText() const;
};

HttpResponse httpRequest(const HttpRequest& request);

// GET address + "?" + query without cookies, failing when no byte arrives for 3500 ms. The body as
// received, or on any failure (an HTTP error status included) the text "网络错误:" + why + "\r\n" +
// address + "?" + query.
Result<std::string> fetchTextByQuery(std::string_view address, std::string_view query);
// fetchTextByQuery in two halves, for a caller that runs the request elsewhere (a pool): the
// request, and the result of its reply (url: the request's).
HttpRequest textQueryRequest(std::string_view address, std::string_view query);
Result<std::string> textQueryResult(const HttpResponse& response, const std::string& url);

inline constexpr std::string_view kNetworkErrorPrefix = "网络错误:";

// The environment variable naming a PEM file of further trusted roots for https calls (for tests,
// and for offices whose proxy re-signs traffic). The system's roots stay trusted beside them.
inline constexpr const char* kExtraCaFileVariable = "QUORLIN2_CA_FILE";
// The lead of every failure of an https call whose certificate could not be verified.
inline constexpr std::string_view kCertificateFailureLead = "证书无法验证: ";
// The lead of an https call that failed in the handshake for another reason.
inline constexpr std::string_view kSecureConnectionFailureLead = "安全连接失败: ";

// Makes libcurl ready for use; every part that creates a libcurl handle calls it first.
void prepareHttpLibrary();

// One transfer set up from a request, ready for libcurl to run: httpRequest() runs it at once,
// HttpPool hands it to its shared connections. Every option a request sets on libcurl is set here.
class HttpTransfer {
  public:
    // Where libcurl runs the transfer: on the calling thread, with a handle that keeps its open
    // connections for the next such transfer; or in a pool's multi handle, which keeps connections
    // of its own (a handle that enters one drops the connections it had).
    enum class RunsIn { CallingThread, Pool };
    explicit HttpTransfer(HttpRequest request, RunsIn runsIn = RunsIn::CallingThread);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // The libcurl easy handle (CURL*); null when libcurl could not create one.
    void* handle() const;
    const HttpRequest& request() const;
    // The reply, once libcurl has ended the transfer with this result code (CURLcode). Without a
    // handle, the reply says that no client could be created.
    HttpResponse finish(int curlCode);

    // What libcurl's callbacks fill in while the transfer runs; only the client's own code sees
    // inside it.
    struct State;

  private:
    std::unique_ptr<State> m_state;
};

} // namespace quorlin
