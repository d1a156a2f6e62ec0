#include "catalog/data_service_client.h"

#include "base/http_client.h"
#include "base/text_utils.h"
#include "base/url_encoding.h"

#include <cctype>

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
    return {ParamsEncodeCode(app.userCode), app.userCode, app.appKey};
}

namespace {

std::vector<std::string> withEnvelope(const ServiceConnection& app, std::vector<std::string> lines) {
    lines.push_back("codeid=" + ParamsEncodeCode(app.userCode));
    lines.push_back("nvversion=" + app.appVersion);
    return lines;
}

} // namespace

bool isPlaceholderServiceHost(const std::string& host) {
    const std::string name =
        lowerAscii(host.substr(0, host.rfind(':') == std::string::npos ? host.size() : host.rfind(':')));
    return name == "example" || name.ends_with(".example");
}

std::string relayBody(const ServiceConnection& app, const std::vector<std::string>& lines) {
    // The service reads the form values as plain UTF-8 text, so they go out unencoded.
    return joined(withEnvelope(app, lines), "&");
}

std::string postHttps(const ServiceConnection& app, const std::vector<std::string>& lines,
                      DiagnosticSink* sink, const std::atomic<bool>* cancel) {
    const std::vector<std::string> all = withEnvelope(app, lines);

    const std::string address = app.openApiUrl();
    if (sink != nullptr && sink->visible()) {
        sink->append(maskSecrets(address + "?" + joined(all, "\r\n"), serviceSecrets(app)));
    }

    if (isPlaceholderServiceHost(app.serviceHost)) {
        return kRelayFailureReply;
    }

    HttpRequest request;
    request.method = "POST";
    request.url = address;
    request.body = joined(all, "&");
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "text/html, */*"}};
    request.http10 = true;
    request.closeConnection = true;
    request.readTimeoutMs = kRelayReadTimeoutMs;
    request.cancel = cancel;

    try {
        HttpResponse response = httpRequest(request);
        if (response.ok()) {
            return response.body;
        }
        if (response.error.empty() && sink != nullptr) {
            // An HTTP error status: its page helps whoever looks at the box later, so it goes in even while
            // hidden.
            sink->append(maskSecrets(response.body, serviceSecrets(app)));
        }
    } catch (const std::exception&) {
        // Every failure of the call is the same reply to the caller.
    }
    return kRelayFailureReply;
}

bool isErrorReply(const std::string& reply) {
    return reply.find("<error_response>") != std::string::npos;
}

std::string errorReplyText(const std::string& reply) {
    return textBetween(reply, "<msg>", "</msg>") + "," + textBetween(reply, "<sub_code>", "</sub_code>") +
           "," + textBetween(reply, "<sub_msg>", "</sub_msg>");
}

} // namespace quorlin
