#include "service_server.h"

#include "shop_page.h"
#include "text_codec.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace quorlin::service {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which plain
    // char can give for UTF-8 bytes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
    // The size test must come first: without it the subtraction would wrap around for a text
    // shorter than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string pictureContentType(const std::string& name) {
    const std::string lowered = lower(name);
    if (endsWith(lowered, ".png")) {
        return "image/png";
    }
    if (endsWith(lowered, ".jpg") || endsWith(lowered, ".jpeg")) {
        return "image/jpeg";
    }
    if (endsWith(lowered, ".gif")) {
        return "image/gif";
    }
    return "application/octet-stream";
}

Reply notFound(const std::string& what) {
    Reply reply;
    reply.status = 404;
    reply.contentType = "text/html; charset=utf-8";
    // The text comes partly from the request's own host and path, so it is escaped before it goes
    // into the markup.
    reply.body = "<html><body><h1>404 Not Found</h1><p>" + xmlEscape(what) + "</p></body></html>\n";
    return reply;
}

} // namespace

RequestTarget parseTarget(const std::string& target, const std::string& hostHeader) {
    RequestTarget out;
    std::string rest = target;
    std::string host = hostHeader;
    for (const char* scheme : {"http://", "https://"}) {
        const std::string s(scheme);
        if (lower(rest.substr(0, s.size())) == s) {
            size_t end = rest.find_first_of("/?#", s.size());
            host = rest.substr(s.size(), end == std::string::npos ? std::string::npos : end - s.size());
            rest = end == std::string::npos ? "/" : rest.substr(end);
            if (rest[0] != '/') {
                rest = "/" + rest;
            }
            break;
        }
    }
    // The fragment goes before the query is looked for, so a '?' behind the '#' is not taken as
    // the start of a query.
    if (size_t hash = rest.find('#'); hash != std::string::npos) {
        rest.resize(hash);
    }
    size_t question = rest.find('?');
    out.path = rest.substr(0, question);
    out.query = question == std::string::npos ? std::string() : rest.substr(question + 1);
    host = lower(host);
    // Drops a "user:password@" part. This has to happen before the port is cut, since that part
    // can hold a colon too.
    if (size_t at = host.rfind('@'); at != std::string::npos) {
        host = host.substr(at + 1);
    }
    // A host with a ']' is a bracketed IPv6 address, whose last colon may lie inside the address;
    // such a host is kept whole, port included.
    if (size_t colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos) {
        host.resize(colon);
    }
    out.host = host;
    return out;
}

void StopSignal::request() {
    {
        // The flag changes under the mutex, so a waiter cannot miss it between testing the flag
        // and going to sleep. Nothing sets it back: once requested, a stop is final.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
}

bool StopSignal::requested() const {
    std::lock_guard lock(m_mutex);
    return m_stop;
}

bool StopSignal::sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    // wait_for returns the predicate's value, so the negation gives true for a full sleep and
    // false for a stop. After a stop it returns false at once, and spurious wake-ups do not
    // shorten the sleep.
    return !m_cv.wait_for(lock, duration, [this] { return m_stop; });
}

void StopSignal::wait() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_stop; });
}

// The status stays at Reply's default of 200: the error is told in the XML alone. The code goes in
// unescaped, so callers must pass plain text such as "27"; the other three parts are escaped.
Reply errorReply(const std::string& code, const std::string& msg, const std::string& subCode,
                 const std::string& subMsg) {
    Reply reply;
    reply.contentType = "text/xml; charset=utf-8";
    reply.body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response><code>" + code + "</code><msg>" +
                 xmlEscape(msg) + "</msg><sub_code>" + xmlEscape(subCode) + "</sub_code><sub_msg>" +
                 xmlEscape(subMsg) + "</sub_msg></error_response>";
    return reply;
}

// Options are copied, but data and stop are held by reference and must outlive the app.
ServiceApp::ServiceApp(DataSet& data, const ServeOptions& options, StopSignal& stop)
    : m_data(data), m_options(options), m_stop(stop), m_faults(options.faultSpec, options.seed) {}

// The tests run in order and the first match wins. The host is tested before any path, so a shop
// host asking for "/openapi/getdata.aspx" still gets shopPage. Paths are compared
// case-sensitively, and whatever matches nothing is treated as a picture request. Only relay fills
// offerId; for the other routes it stays as the caller passed it.
Reply ServiceApp::route(const std::string& method, const RequestTarget& target, const std::string& body,
                        std::string& offerId) {
    const std::string& path = target.path;
    if (m_data.shop(target.host) != nullptr || endsWith(target.host, ".1688.com")) {
        return shopPage(target);
    }
    if (path == "/openapi/getdata.aspx") {
        if (method != "POST") {
            Reply reply = errorReply("40", "Missing required arguments", "isv.method-not-allowed",
                                     "请使用POST方式提交");
            return reply;
        }
        return relay(target, body, offerId);
    }
    if (path == "/xml/getxml.asp") {
        return tableQuery(target);
    }
    if (path == "/Quorlin/getflow.asp") {
        return flow(target);
    }
    if (endsWith(path, "/QRL2TIPS.asp")) {
        return tips();
    }
    if (path.rfind("/Quorlin2/", 0) == 0) {
        return updateHost(target);
    }
    return picture(target);
}

Reply ServiceApp::relay(const RequestTarget& target, const std::string& body, std::string& offerId) {
    QueryParams params = parseQuery(body);
    for (auto& pair : parseQuery(target.query)) {
        params.push_back(std::move(pair));
    }
    const std::string method = queryValue(params, "method");
    const std::string codeid = queryValue(params, "codeid");
    const std::string appKey = queryValue(params, "app_key");
    offerId = queryValue(params, "offerId");

    // The open platform's limit on calls a second, checked before anything is counted.
    if (m_faults.callLimited(FaultSubject{target.host, target.path, offerId},
                             std::chrono::steady_clock::now())) {
        Reply reply = errorReply("7", "App Call Limited", "accesscontrol.limited-by-app-access-count",
                                 "This ban will last for 1 more seconds");
        reply.fault = faultName(FaultKind::CallLimit);
        return reply;
    }
    switch (m_data.useQuota(codeid, appKey)) {
    case AccessResult::UnknownUser:
        return errorReply("27", "Invalid codeid", "isv.invalid-codeid",
                          codeid.empty() ? "缺少用户代码(codeid)" : "用户代码无效或未注册");
    case AccessResult::WrongAppKey:
        return errorReply("29", "Invalid app Key", "isv.invalid-app-key", "app_key与用户代码不匹配");
    case AccessResult::QuotaExhausted:
        return errorReply("7", "App Call Limited", "isv.quota-exhausted", "当月API流量已用完,请续费后再试");
    case AccessResult::Granted:
        break;
    }

    if (method == "offer.get") {
        std::optional<std::string> offer = m_data.offerText(offerId);
        if (!offer) {
            return errorReply("15", "Remote service error", "isv.offer-not-exist",
                              "该产品不存在或已下架(offerId=" + offerId + ")");
        }
        Reply reply;
        reply.contentType = "application/json; charset=utf-8";
        reply.body = "{\"result\":{\"success\":true,\"total\":1,\"toReturn\":[" + *offer + "]}}";
        return reply;
    }
    if (method == "user.itemcats.get") {
        Reply reply;
        reply.contentType = "text/xml; charset=utf-8";
        reply.body = m_data.itemcatsXml();
        return reply;
    }
    return errorReply("22", "Invalid method", "isv.invalid-method", "不支持的方法:" + method);
}

// A lookup without a hit is no error: the reply is still status 200, with an empty rsp element.
// Only an unknown table name yields an error element.
Reply ServiceApp::tableQuery(const RequestTarget& target) {
    const QueryParams params = parseQuery(target.query);
    const std::string table = queryValue(params, "tablename");
    const std::string cid = queryValue(params, "cid");
    const std::string name = queryValue(params, "name");
    Reply reply;
    reply.contentType = "text/xml; charset=utf-8";
    std::string inner;
    if (table == "TB_ItemProps") {
        if (auto pid = m_data.propertyId(cid, name)) {
            inner = "<pid>" + *pid + "</pid>";
        }
    } else if (table == "TB_ItemPropValue") {
        if (auto value = m_data.valueId(cid, queryValue(params, "pid"), name)) {
            inner = "<pid>" + value->pid + "</pid><vid>" + value->vid + "</vid>";
        }
    } else {
        inner = "<error>unknown table</error>";
    }
    reply.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rsp>" + inner + "</rsp>";
    return reply;
}

// Without a quota for the codeid the body stays empty, with status 200. Otherwise it starts with
// the number, and for some users a script tag follows directly, as in "120<script ...", so the
// whole body is not always a bare number.
Reply ServiceApp::flow(const RequestTarget& target) {
    const std::string codeid = queryValue(parseQuery(target.query), "codeid");
    Reply reply;
    reply.contentType = "text/html; charset=utf-8";
    if (auto remaining = m_data.remainingQuota(codeid)) {
        reply.body = std::to_string(*remaining);
        if (m_data.appendsFlowScript(codeid)) {
            reply.body += "<script type=\"text/javascript\">var _hmt = _hmt || [];</script>";
        }
    }
    return reply;
}

Reply ServiceApp::tips() {
    auto path = m_data.tipsFile();
    if (!path) {
        return notFound("tips");
    }
    Reply reply;
    reply.body = readFile(*path);
    return reply;
}

Reply ServiceApp::updateHost(const RequestTarget& target) {
    std::string name = percentDecode(target.path.substr(std::string("/Quorlin2/").size()), false);
    // Mapped after decoding, so a percent-encoded spelling of the name is caught as well. The
    // content type below is chosen by the mapped name, which makes both names come out as
    // text/plain.
    if (name == "versioninfo.asp") {
        name = "versioninfo.txt";
    }
    auto path = m_data.updateFile(name);
    if (!path) {
        return notFound(target.path);
    }
    Reply reply;
    reply.contentType = name == "versioninfo.txt" ? "text/plain" : "application/octet-stream";
    reply.body = readFile(*path);
    return reply;
}

Reply ServiceApp::shopPage(const RequestTarget& target) {
    const Shop* shop = m_data.shop(target.host);
    // The shop can be null here because route sends every host ending in ".1688.com" this way,
    // known or not.
    if (shop == nullptr || target.path != "/page/offerlist.htm") {
        return notFound(target.host + target.path);
    }
    // The keyword arrives as GBK bytes, percent-encoded.
    const QueryParams params = parseQuery(target.query);
    const std::string keyword = gbkToUtf8(queryValue(params, "keywords"));
    int page = 1;
    const std::string pageText = queryValue(params, "pageNum");
    // At most eight digits reach stoi, so the largest value, 99999999, fits an int and cannot
    // throw for overflow. Longer or non-numeric text leaves page 1; renderShopPage clamps the
    // rest, 0 included.
    if (isDigits(pageText) && pageText.size() < 9) {
        page = std::stoi(pageText);
    }
    Reply reply;
    reply.contentType =
        shop->headerCharset.empty() ? "text/html" : "text/html; charset=" + shop->headerCharset;
    // The page is built in UTF-8 and converted last. The charset used for the bytes and the one
    // named in the header are separate settings of the shop, so the two can differ.
    reply.body = convertCharset(renderShopPage(*shop, keyword, page), "UTF-8", shop->charset.c_str());
    return reply;
}

Reply ServiceApp::picture(const RequestTarget& target) {
    // Only the last path segment counts: "/a/b/c.png" looks up "c.png". Without any slash rfind
    // gives npos, and adding 1 wraps to 0, which takes the whole path.
    const std::string name = percentDecode(target.path.substr(target.path.rfind('/') + 1), false);
    auto path = m_data.picture(name);
    if (!path) {
        return notFound(target.host + target.path);
    }
    Reply reply;
    reply.contentType = pictureContentType(name);
    reply.body = readFile(*path);
    return reply;
}

void ServiceApp::applyFault(const FaultRule& rule, Reply reply, httplib::Response& res) {
    switch (rule.kind) {
    case FaultKind::CallLimit: // answered by the relay itself (see callLimited)
        res.status = reply.status;
        res.set_content(reply.body, reply.contentType);
        return;
    case FaultKind::Http500:
        res.status = 500;
        res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>\n", "text/html");
        return;
    case FaultKind::Stall:
        if (!m_stop.sleepFor(std::chrono::seconds(rule.stallSeconds))) {
            res.status = 503;
            return;
        }
        res.status = reply.status;
        res.set_content(reply.body, reply.contentType);
        return;
    case FaultKind::Truncate:
        res.status = reply.status;
        res.set_content(reply.body.substr(0, reply.body.size() / 2), reply.contentType);
        return;
    case FaultKind::Garbage: {
        std::uint64_t state;
        {
            std::lock_guard lock(m_seqMutex);
            state = mixBits(m_options.seed ^ ++m_sequence);
        }
        std::string noise(std::max<size_t>(64, reply.body.size()), '\0');
        for (char& c : noise) {
            state = mixBits(state);
            c = static_cast<char>(state & 0xFF);
        }
        res.status = 200;
        res.set_content(noise, reply.contentType);
        return;
    }
    case FaultKind::Close: {
        // Promise the whole body, send half of it, then drop the connection.
        auto body = std::make_shared<std::string>(reply.body.empty() ? std::string(64, ' ') : reply.body);
        const size_t half = body->size() / 2;
        res.status = reply.status;
        res.set_content_provider(body->size(), reply.contentType,
                                 [body, half](size_t offset, size_t length, httplib::DataSink& sink) {
                                     if (offset >= half) {
                                         return false;
                                     }
                                     sink.write(body->data() + offset, std::min(length, half - offset));
                                     return true;
                                 });
        return;
    }
    }
}

// The lock covers the whole write, so lines from parallel handlers do not mix. The caller supplies
// the line feed.
void ServiceApp::logLine(const std::string& line) {
    std::lock_guard lock(m_logMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void ServiceApp::tlsRefused(const std::string& why) {
    if (m_options.log) {
        logLine("tls refused: " + why + "\n");
    }
}

void ServiceApp::connectionOpened() {
    // The atomic increment returns this connection's own number even when several open at the same
    // moment.
    const std::uint64_t number = ++m_connections;
    if (m_options.log) {
        logLine("connection " + std::to_string(number) + "\n");
    }
    if (m_options.connectLatencyMs > 0) {
        m_stop.sleepFor(std::chrono::milliseconds(m_options.connectLatencyMs));
    }
}

void ServiceApp::handle(const httplib::Request& req, httplib::Response& res) {
    const RequestTarget target = parseTarget(req.target, req.get_header_value("Host"));
    if (m_options.latencyMs > 0) {
        m_stop.sleepFor(std::chrono::milliseconds(m_options.latencyMs));
    }
    std::string offerId;
    Reply reply;
    try {
        reply = route(req.method, target, req.body, offerId);
    } catch (const std::exception& e) {
        reply.status = 500;
        reply.body = std::string("internal error: ") + e.what() + "\n";
    }

    std::optional<FaultRule> fault = m_faults.pick(FaultSubject{target.host, target.path, offerId});
    if (fault) {
        applyFault(*fault, reply, res);
    } else {
        res.status = reply.status;
        res.set_content(reply.body, reply.contentType);
    }
    if (m_options.log) {
        size_t bytes = res.content_provider_ ? res.content_length_ : res.body.size();
        std::string line =
            req.method + " " + req.target + " " + std::to_string(res.status) + " " + std::to_string(bytes);
        if (fault) {
            line += std::string(" fault=") + faultName(fault->kind);
        } else if (reply.fault != nullptr) {
            line += std::string(" fault=") + reply.fault;
        }
        logLine(line + "\n");
    }
}

namespace {

// True means that poll reported something, which includes a hang-up or a socket error; the next
// recv or send tells which. A signal restarts the wait with the full timeout.
bool waitForSocket(int fd, short events, int timeoutMs) {
    pollfd pfd{fd, events, 0};
    for (;;) {
        const int ready = poll(&pfd, 1, timeoutMs);
        if (ready >= 0) {
            return ready > 0;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

void socketAddress(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    // On failure, or for an address that is not IPv4, ip and port keep the values the caller gave
    // them.
    if ((peer ? getpeername(fd, raw, &length) : getsockname(fd, raw, &length)) != 0 ||
        address.ss_family != AF_INET) {
        return;
    }
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(v4->sin_port);
}

// The bytes of one accepted connection, for as long as it stays open. The HTTP library reads a
// request through a stream of its own that it makes anew for every request, and what that stream
// read ahead is lost with it: a request that arrived in the same packet as the one before
// (pipelined, or right behind a body) was never answered. Reading every request of a connection
// through this one stream keeps such bytes for the next request.
// Over TLS the same stream reads and writes through the connection's TLS session.
class ConnectionStream final : public httplib::Stream {
  public:
    ConnectionStream(int fd, SSL* tls, int readTimeoutMs, int writeTimeoutMs)
        : m_fd(fd), m_tls(tls), m_readTimeoutMs(readTimeoutMs), m_writeTimeoutMs(writeTimeoutMs) {}

    // Bytes read but not yet handed out, here or inside the TLS session (a record holds more than
    // one read takes).
    bool buffered() const {
        return m_begin < m_buffer.size() || (m_tls != nullptr && SSL_pending(m_tls) > 0);
    }
    bool is_readable() const override { return buffered() || waitForSocket(m_fd, POLLIN, m_readTimeoutMs); }
    bool is_writable() const override { return waitForSocket(m_fd, POLLOUT, m_writeTimeoutMs); }

    ssize_t read(char* ptr, size_t size) override {
        if (!buffered()) {
            if (!waitForSocket(m_fd, POLLIN, m_readTimeoutMs)) {
                return -1;
            }
            m_buffer.resize(kChunk);
            ssize_t n;
            do {
                n = receive(m_buffer.data(), m_buffer.size());
            } while (n < 0 && errno == EINTR);
            m_begin = 0;
            m_buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
            if (n <= 0) {
                return n;
            }
        }
        const size_t n = std::min(size, m_buffer.size() - m_begin);
        std::memcpy(ptr, m_buffer.data() + m_begin, n);
        m_begin += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        if (m_tls != nullptr) {
            const int n = SSL_write(m_tls, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
            return n > 0 ? n : -1;
        }
        ssize_t n;
        do {
            n = send(m_fd, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        socketAddress(m_fd, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        socketAddress(m_fd, false, ip, port);
    }
    socket_t socket() const override { return m_fd; }

  private:
    ssize_t receive(char* into, size_t size) {
        if (m_tls == nullptr) {
            return recv(m_fd, into, size, 0);
        }
        const int n = SSL_read(m_tls, into, static_cast<int>(std::min<size_t>(size, INT_MAX)));
        if (n > 0) {
            return n;
        }
        // A close_notify from the client ends the connection like a plain EOF.
        return SSL_get_error(m_tls, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }

    static constexpr size_t kChunk = 16 * 1024;
    int m_fd;
    SSL* m_tls;
    int m_readTimeoutMs;
    int m_writeTimeoutMs;
    // Bytes from m_begin to the end are received but not yet handed out.
    std::string m_buffer;
    size_t m_begin = 0;
};

// The HTTP library's server, serving each connection through one ConnectionStream: requests are
// answered in turn for as long as the client keeps the connection (no cap on their number), and
// every new connection is announced to the app before its first byte is read.
// With a TLS context every connection first completes a TLS handshake; one that fails is logged
// ("tls refused: ..."; a client that spoke plain http to the port reads "tls refused: plain http")
// and closed without a request being read.
class ServiceServer final : public httplib::Server {
  public:
    ServiceServer(ServiceApp& app, SSL_CTX* tls) : m_app(app), m_tls(tls) {}

  private:
    bool process_and_close_socket(socket_t sock) override {
        m_app.connectionOpened();
        const int readTimeoutMs = static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
        SSL* tls = nullptr;
        if (m_tls != nullptr) {
            tls = handshake(sock, readTimeoutMs);
            if (tls == nullptr) {
                shutdown(sock, SHUT_RDWR);
                close(sock);
                return false;
            }
        }
        ConnectionStream stream(sock, tls, readTimeoutMs,
                                static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));
        bool served = false;
        while (awaitRequest(stream)) {
            bool closed = false;
            served = process_request(stream, false, closed, nullptr);
            if (!served || closed) {
                break;
            }
        }
        if (tls != nullptr) {
            SSL_shutdown(tls);
            SSL_free(tls);
        }
        shutdown(sock, SHUT_RDWR);
        close(sock);
        return served;
    }

    // The server's side of the handshake, bounded by the read time-out so that a client that
    // connects and says nothing does not hold a worker. Null when it fails.
    SSL* handshake(socket_t sock, int timeoutMs) {
        timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* tls = SSL_new(m_tls);
        if (tls != nullptr && SSL_set_fd(tls, sock) == 1 && SSL_accept(tls) == 1) {
            const timeval none{0, 0};
            setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
            return tls;
        }
        const unsigned long error = ERR_get_error();
        std::string why = "handshake failed";
        if (ERR_GET_REASON(error) == SSL_R_HTTP_REQUEST) {
            why = "plain http";
        } else if (const char* reason = ERR_reason_error_string(error); reason != nullptr) {
            why = reason;
        }
        ERR_clear_error();
        m_app.tlsRefused(why);
        SSL_free(tls);
        return nullptr;
    }

    // Whether a further request starts before the keep-alive time runs out (or the server stops).
    bool awaitRequest(const ConnectionStream& stream) const {
        // Bytes already taken from the kernel are invisible to poll, so a buffered request would
        // otherwise wait until more data came.
        if (stream.buffered()) {
            return true;
        }
        // Waiting in slices lets an idle connection notice a stopped server within about 100 ms.
        // With a keep-alive time of 30 seconds that makes up to 300 slices.
        constexpr int kSliceMs = 100;
        for (time_t waited = 0; waited < keep_alive_timeout_sec_ * 1000; waited += kSliceMs) {
            if (svr_sock_ == INVALID_SOCKET) {
                return false;
            }
            if (waitForSocket(stream.socket(), POLLIN, kSliceMs)) {
                return true;
            }
        }
        return false;
    }

    ServiceApp& m_app;
    SSL_CTX* m_tls;
};

// The TLS context of --tls-cert and --tls-key: the certificate file may hold the chain after the
// server's own certificate.
struct TlsContext {
    SSL_CTX* context = nullptr;
    TlsContext(const std::string& certFile, const std::string& keyFile) {
        if (certFile.empty() && keyFile.empty()) {
            return;
        }
        if (certFile.empty() || keyFile.empty()) {
            throw std::invalid_argument("--tls-cert and --tls-key go together");
        }
        context = SSL_CTX_new(TLS_server_method());
        if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(context) != 1) {
            SSL_CTX_free(context);
            throw std::runtime_error("cannot use the certificate " + certFile + " with the key " + keyFile);
        }
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    }
    ~TlsContext() { SSL_CTX_free(context); }
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;
};

// The HTTP library listens with a queue of 5. A client that opens many connections at once
// (pictures side by side, parallel look-ups) overflows it, and TCP retries a dropped connect only
// after a second, a stall no real host causes. The library keeps its socket to itself, so the
// listening socket on our port is found among the process's descriptors and given a longer queue.
void widenListenQueue(int port) {
    for (int fd = 0; fd < 1024; ++fd) {
        int listening = 0;
        socklen_t length = sizeof listening;
        // Fails for closed numbers and for descriptors that are not sockets, so these are skipped
        // along with sockets that do not listen.
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening) {
            continue;
        }
        sockaddr_in address{};
        socklen_t addressLength = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
            // Calling listen again on a listening socket changes only its queue length; the system
            // may cap the value.
            listen(fd, 256);
        }
    }
}

void watchSignals(StopSignal& stop, sigset_t signals) {
    while (!stop.requested()) {
        timespec timeout{0, 200 * 1000 * 1000};
        // Needs the signals to be blocked in all threads, or one of them could take the signal
        // first. The 200 ms limit lets the loop see a stop that came from elsewhere, so that the
        // thread can be joined.
        if (sigtimedwait(&signals, nullptr, &timeout) > 0) {
            stop.request();
        }
    }
}

void watchStdin(StopSignal& stop) {
    char buffer[256];
    while (!stop.requested()) {
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&pfd, 1, 200);
        if (ready < 0 && errno != EINTR) {
            stop.request();
            return;
        }
        if (ready > 0) {
            // Input is read and thrown away; only the end of the stream, or a read error, counts
            // as a stop.
            ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                stop.request();
                return;
            }
        }
    }
}

} // namespace

int runService(const ServeOptions& options) {
    // Signals are taken by one watcher thread; every other thread (including the server's pool,
    // created below) inherits the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    DataSet data{fs::path(options.dataDir)};
    StopSignal stop;
    ServiceApp app(data, options, stop);

    const TlsContext tls(options.tlsCertFile, options.tlsKeyFile);
    ServiceServer server(app, tls.context);
    // Stalled and slow replies each hold a worker, and so does every kept-alive connection while
    // it waits for its next request; a generous pool keeps parallel clients moving.
    server.new_task_queue = [] { return new httplib::ThreadPool(256); };
    // Real hosts keep an idle connection open for many seconds; a client that keeps its
    // connections must find them open between one offer's requests and the next's.
    server.set_keep_alive_timeout(30);
    // A reply goes out as a header write and a body write; with Nagle on, the body waits for the
    // client's delayed ACK (40 ms on Linux) on every reused connection, a delay no real host adds.
    server.set_tcp_nodelay(true);
    server.set_payload_max_length(16 * 1024 * 1024);
    auto handler = [&app](const httplib::Request& req, httplib::Response& res) { app.handle(req, res); };
    server.Get(".*", handler);
    server.Post(".*", handler);

    const int port = options.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                       : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0) {
        std::cerr << "quorlin2-service: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    widenListenQueue(port);
    std::printf("port %d\n", port);
    std::fflush(stdout);
    if (options.log) {
        std::cerr << "serving " << options.dataDir << " (" << data.categoryCount() << " categories)\n";
    }

    std::thread signalThread(watchSignals, std::ref(stop), signals);
    std::thread stdinThread;
    if (options.stdinEof) {
        stdinThread = std::thread(watchStdin, std::ref(stop));
    }
    std::thread timerThread;
    if (options.exitAfterSeconds > 0) {
        timerThread = std::thread([&stop, seconds = options.exitAfterSeconds] {
            if (stop.sleepFor(std::chrono::seconds(seconds))) {
                stop.request();
            }
        });
    }
    std::thread stopper([&stop, &server] {
        stop.wait();
        server.stop();
        // Replies in flight get a moment to finish; idle keep-alive connections are not waited for.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::fflush(nullptr);
        std::_Exit(0);
    });
    stopper.detach();

    server.listen_after_bind();
    stop.request();
    signalThread.join();
    if (stdinThread.joinable()) {
        stdinThread.join();
    }
    if (timerThread.joinable()) {
        timerThread.join();
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace quorlin::service
