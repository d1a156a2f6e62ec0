#include "catalog/data_service_client.h"

#include "base/host_address.h"
#include "base/http_client.h"
#include "base/secret_memory.h"
#include "base/text_utils.h"
#include "base/url_encoding.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace quorlin {

namespace {

constexpr long kRelayReadTimeoutMs = 3500;

std::string joined(const std::vector<std::string>& lines, const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += separator;
        }
        text += lines[i];
    }
    return text;
}

} // namespace

std::vector<std::string> serviceSecrets(const ServiceConnection& app) {
    // The encoded user code is listed first so that its longer form is masked before the plain one
    // could cut it in half.
    return {paramsEncodeCode(app.userCode), app.userCode, app.appKey};
}

namespace {

// The list is taken by value, so the caller's lines stay as they were. The two envelope fields
// follow the caller's parameters, and both the noted and the sent form of a call are built from
// this result.
std::vector<std::string> withEnvelope(const ServiceConnection& app, std::vector<std::string> lines) {
    lines.push_back("codeid=" + paramsEncodeCode(app.userCode));
    lines.push_back("nvversion=" + app.appVersion);
    return lines;
}

} // namespace

bool isPlaceholderServiceHost(const std::string& setting) {
    const std::string host = parseHostAddress(setting).hostPort;
    const std::string name =
        lowerAscii(host.substr(0, host.rfind(':') == std::string::npos ? host.size() : host.rfind(':')));
    return name == "example" || name.ends_with(".example");
}

std::string relayBody(const ServiceConnection& app, const std::vector<std::string>& lines) {
    // The service reads the form values as plain UTF-8 text, so they go out unencoded.
    return joined(withEnvelope(app, lines), "&");
}

namespace {

constexpr long kBrowserTimeoutMs = 10000;
constexpr long kQuotaReadTimeoutMs = 3000;

// A null flag counts as never set, so a client built without one runs its calls to their end.
bool flagSet(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load();
}

ServiceReply failed(std::string why) {
    return {ServiceReply::Outcome::Failed, {}, std::move(why)};
}

} // namespace

DataServiceClient::DataServiceClient(ServiceConnection app, DiagnosticSink* sink,
                                     const std::atomic<bool>* cancel)
    : m_app(std::move(app)), m_sink(sink), m_cancel(cancel) {}

// Does nothing without a sink or while the box is hidden, so the masking work is spent only on
// text that is shown. Request lines carry the user code, so they must go through here and not
// straight to the sink.
void DataServiceClient::note(const std::string& text) const {
    if (m_sink != nullptr && m_sink->visible()) {
        m_sink->append(maskSecrets(text, serviceSecrets(m_app)));
    }
}

ServiceReply DataServiceClient::replyOf(HttpResponse response, Accepted accepted, ErrorPage errorPage) const {
    // A transfer the flag aborted ends Cancelled, and so does one that finished just as the flag
    // was set: the caller has stopped waiting for it either way.
    if (flagSet(m_cancel) || response.cancelled()) {
        return {ServiceReply::Outcome::Cancelled, {}, {}};
    }
    const bool arrived = accepted == Accepted::AnySuccess
                             ? response.ok()
                             : response.outcome == HttpResponse::Outcome::Arrived &&
                                   (response.status == 200 || response.status == 206);
    if (arrived) {
        return {ServiceReply::Outcome::Arrived, std::move(response.body), {}};
    }
    if (errorPage == ErrorPage::ToBox && response.outcome == HttpResponse::Outcome::Arrived &&
        m_sink != nullptr) {
        // An HTTP error status: its page helps whoever looks at the box later, so it goes in even
        // while hidden.
        m_sink->append(maskSecrets(response.body, serviceSecrets(m_app)));
    }
    ServiceReply reply = failed(response.failureText());
    reply.secureConnectionRefused = response.secureConnectionRefused;
    return reply;
}

ServiceReply DataServiceClient::relayCall(const std::vector<std::string>& lines) const {
    const std::vector<std::string> all = withEnvelope(m_app, lines);
    const std::string address = m_app.openApiUrl();
    note(address + "?" + joined(all, "\r\n"));

    if (isPlaceholderServiceHost(m_app.serviceHost)) {
        return failed("no data service host is set");
    }

    HttpRequest request;
    request.method = "POST";
    request.url = address;
    request.body = joined(all, "&");
    // The body carries the app key.
    WipeOnExit wiped;
    wiped.add(request.body);
    // An HTTP/1.0 connection closes after the reply unless the request asks to keep it.
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Accept", "text/html, */*"},
                       {"Connection", "Keep-Alive"}};
    request.http10 = true;
    request.readTimeoutMs = kRelayReadTimeoutMs;
    request.cancel = m_cancel;

    try {
        return replyOf(httpRequest(request), Accepted::AnySuccess, ErrorPage::ToBox);
    } catch (const std::exception& error) {
        return failed(error.what());
    }
}

ServiceReply DataServiceClient::browserCall(const std::vector<std::string>& lines,
                                            const std::string& userAgent) const {
    HttpRequest request;
    request.method = "POST";
    request.url = m_app.openApiUrl();
    request.referer = m_app.serviceBaseUrl();
    request.userAgent = userAgent;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = relayBody(m_app, lines);
    request.connectTimeoutMs = kBrowserTimeoutMs;
    request.readTimeoutMs = kBrowserTimeoutMs;
    request.cancel = m_cancel;
    note(request.url + "?" + request.body);
    // The body carries the app key.
    WipeOnExit wiped;
    wiped.add(request.body);

    ServiceReply reply = replyOf(httpRequest(request), Accepted::WholeOrPartial, ErrorPage::Dropped);
    if (reply.arrived()) {
        note(reply.body);
    }
    return reply;
}

ServiceReply DataServiceClient::quotaCall() const {
    // The user code travels in the query string here, without the version field of the relay
    // envelope.
    const std::string address = m_app.flowUrl() + "?codeid=" + paramsEncodeCode(m_app.userCode);
    note(address);

    if (isPlaceholderServiceHost(m_app.serviceHost)) {
        return failed("no data service host is set");
    }

    HttpRequest request;
    request.url = address;
    request.readTimeoutMs = kQuotaReadTimeoutMs;
    request.cancel = m_cancel;
    try {
        return replyOf(httpRequest(request), Accepted::AnySuccess, ErrorPage::Dropped);
    } catch (const std::exception& error) {
        return failed(error.what());
    }
}

bool isErrorReply(const std::string& reply) {
    constexpr std::string_view tag = "<error_response";
    // The character after the tag name must end the name, so "<error_responses>" does not count.
    // After such a near match the search goes on one character later, and a reply cut off right
    // after the name is no error reply either.
    for (std::size_t at = reply.find(tag); at != std::string::npos; at = reply.find(tag, at + 1)) {
        const std::size_t next = at + tag.size();
        if (next < reply.size() && (reply[next] == '>' || reply[next] == '/' || reply[next] == ' ' ||
                                    reply[next] == '\t' || reply[next] == '\r' || reply[next] == '\n')) {
            return true;
        }
    }
    return false;
}

std::string errorReplyText(const std::string& reply) {
    const std::string msg = xmlText(textBetween(reply, "<msg>", "</msg>"));
    const std::string subCode = xmlText(textBetween(reply, "<sub_code>", "</sub_code>"));
    const std::string subMsg = xmlText(textBetween(reply, "<sub_msg>", "</sub_msg>"));
    // The three parts are tested together, so one that says something is enough for the normal
    // form. With only msg present the result is the message followed by two commas.
    if (trimControls(msg + subCode + subMsg).empty()) {
        // ",," tells the user nothing; say that the service gave no reason.
        return kUnexplainedError;
    }
    return msg + "," + subCode + "," + subMsg;
}

namespace {

// Writes one code point as one to four UTF-8 bytes, six bits in each byte after the first. U+4E2D
// takes the three-byte branch and becomes E4 B8 AD. The range is not checked here;
// referencedCharacter has already refused values above 0x10FFFF and surrogates.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character a reference's name (between "&" and ";") stands for, or nothing.
std::optional<char32_t> referencedCharacter(std::string_view name) {
    static constexpr std::pair<std::string_view, char32_t> entities[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entity, c] : entities) {
        if (name == entity) {
            return c;
        }
    }
    // Anything that is not one of the five entities must be "#" followed by at least one more
    // character, which makes reading name[1] below valid.
    if (name.size() < 2 || name[0] != '#') {
        return std::nullopt;
    }
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // Eight digits at most keep the sum within 32 bits even in hexadecimal, so the loop below
    // cannot overflow before the range check.
    if (digits.empty() || digits.size() > 8) {
        return std::nullopt;
    }
    char32_t c = 0;
    for (const char d : digits) {
        int value = -1;
        if (d >= '0' && d <= '9') {
            value = d - '0';
        } else if (hex && d >= 'a' && d <= 'f') {
            value = d - 'a' + 10;
        } else if (hex && d >= 'A' && d <= 'F') {
            value = d - 'A' + 10;
        }
        if (value < 0) {
            return std::nullopt;
        }
        // For "#x4E2D" the value runs 4, 78, 1250, 20013, the same character as "#20013".
        c = c * (hex ? 16 : 10) + static_cast<char32_t>(value);
    }
    // Zero, surrogate halves and values past the end of Unicode name no character that UTF-8 may
    // carry, so the reference stays as written.
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return std::nullopt;
    }
    return c;
}

} // namespace

std::string xmlText(std::string_view content) {
    constexpr std::string_view cdataStart = "<![CDATA[";
    std::string text;
    text.reserve(content.size());
    // Each pass consumes a CDATA section, a reference or a single byte. Decoded text is never read
    // again, which is what keeps "&amp;lt;" at "&lt;".
    for (std::size_t i = 0; i < content.size();) {
        if (content.substr(i).starts_with(cdataStart)) {
            const std::size_t start = i + cdataStart.size();
            // A section without its closing mark runs to the end of the content; both limits to
            // content.size() keep i from passing the end.
            const std::size_t end = std::min(content.find("]]>", start), content.size());
            text.append(content.substr(start, end - start));
            i = std::min(end + 3, content.size());
            continue;
        }
        if (content[i] == '&') {
            const std::size_t semicolon = content.find(';', i);
            // The longest reference that can be decoded, "&#x" with eight digits, has its
            // semicolon 11 places after the "&". A semicolon farther off belongs to other text,
            // and the "&" is then copied as an ordinary character.
            if (semicolon != std::string_view::npos && semicolon - i <= 12) {
                if (const std::optional<char32_t> c =
                        referencedCharacter(content.substr(i + 1, semicolon - i - 1))) {
                    appendUtf8(text, *c);
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        text += content[i];
        ++i;
    }
    return text;
}

} // namespace quorlin
