#include "base/http_client.h"

#include "base/text_utils.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

namespace quorlin {

namespace {

struct Transfer {
    const HttpRequest* request = nullptr;
    HttpResponse* response = nullptr;
    bool tooLarge = false;
    bool stoppedByCaller = false;
    std::int64_t lastReceived = 0;
    std::chrono::steady_clock::time_point lastData;
};

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->response->body.size() + n > t->request->maxBytes) {
        t->tooLarge = true;
        return 0;
    }
    t->response->body.append(data, n);
    return n;
}

std::string trimLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string line = trimLineEnd(std::string(data, n));
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line starts a new header block (redirects, 100 Continue).
        t->response->statusLine = line;
        t->response->headers.clear();
        return n;
    }
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') {
            value.erase(value.begin());
        }
        t->response->headers.emplace_back(std::move(name), std::move(value));
    }
    return n;
}

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (dlnow != t->lastReceived) {
        t->lastReceived = dlnow;
        t->lastData = now;
    }
    if (t->request->cancel && t->request->cancel->load()) {
        t->stoppedByCaller = true;
        return 1;
    }
    if (t->request->onProgress && !t->request->onProgress(dlnow, dltotal > 0 ? dltotal : -1)) {
        t->stoppedByCaller = true;
        return 1;
    }
    if (t->request->readTimeoutMs > 0 &&
        std::chrono::duration_cast<std::chrono::milliseconds>(now - t->lastData).count() >
            t->request->readTimeoutMs) {
        return 1; // reported as a read time-out below
    }
    return 0;
}

} // namespace

std::string HttpResponse::failureText() const {
    if (!error.empty()) {
        return error;
    }
    if (!statusLine.empty()) {
        return statusLine;
    }
    return "HTTP " + std::to_string(status);
}

namespace {

// Everything about the transfer except its method and headers.
void setTransferOptions(CURL* curl, const HttpRequest& request, Transfer& t, char* errorBuffer) {
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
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

// The request's header lines; the caller frees the list after the transfer.
curl_slist* headerLines(const HttpRequest& request) {
    curl_slist* headerList = nullptr;
    // libcurl adds "Expect: 100-continue" to larger POSTs; plain servers do not expect it.
    headerList = curl_slist_append(headerList, "Expect:");
    for (const auto& [name, value] : request.headers) {
        headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
    }
    return headerList;
}

void readReply(CURL* curl, CURLcode rc, const Transfer& t, const char* errorBuffer, HttpResponse& response) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    response.contentLength = length;
    for (const auto& [name, value] : response.headers) {
        if (equalsIgnoringAsciiCase(name, "Content-Type")) {
            response.contentType = value;
        }
    }

    if (rc != CURLE_OK) {
        if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
            response.error = "reply larger than " + std::to_string(t.request->maxBytes) + " bytes";
        } else if (t.stoppedByCaller) {
            response.error = "cancelled";
            response.cancelled = true;
        } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
            response.error = "Read timed out";
        } else if (errorBuffer[0]) {
            response.error = errorBuffer;
        } else {
            response.error = curl_easy_strerror(rc);
        }
        if (response.status == 0 && response.error.empty()) {
            response.error = "no reply";
        }
    } else if (response.status == 0) {
        response.error = "no reply";
    }
}

} // namespace

HttpResponse httpRequest(const HttpRequest& request) {
    initCurlOnce();
    HttpResponse response;
    CURL* curl = curl_easy_init();
    if (!curl) {
        response.error = "could not create an HTTP client";
        return response;
    }

    Transfer t;
    t.request = &request;
    t.response = &response;
    t.lastData = std::chrono::steady_clock::now();

    char errorBuffer[CURL_ERROR_SIZE] = {0};
    setTransferOptions(curl, request, t, errorBuffer);
    setMethod(curl, request);
    curl_slist* headerList = headerLines(request);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);

    const CURLcode rc = curl_easy_perform(curl);
    readReply(curl, rc, t, errorBuffer, response);

    curl_slist_free_all(headerList);
    curl_easy_cleanup(curl);
    return response;
}

} // namespace quorlin
