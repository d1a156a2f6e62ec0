#include "catalog/quota_query.h"

#include "base/http_client.h"
#include "base/url_encoding.h"
#include "catalog/data_service_client.h"

namespace quorlin {

namespace {

constexpr long kFlowReadTimeoutMs = 3000;
constexpr const char* kFlowLead = "当月淘宝API剩余流量:";
constexpr const char* kFlowNone = "当月淘宝API剩余流量: - ";

} // namespace

std::string flowCaption(const std::string& reply) {
    // Some hosts append a counter script to every page; only the text before it is the figure.
    const std::string figure = reply.substr(0, reply.find("<script"));
    return figure.empty() ? std::string(kFlowNone) : kFlowLead + figure;
}

FlowState readQuota(const ServiceConnection& app, DiagnosticSink* sink) {
    const std::string address = app.flowUrl() + "?codeid=" + ParamsEncodeCode(app.userCode);
    if (sink != nullptr && sink->visible()) {
        sink->append(maskSecrets(address, serviceSecrets(app)));
    }

    if (isPlaceholderServiceHost(app.serviceHost)) {
        return {kFlowNone, false};
    }

    HttpRequest request;
    request.url = address;
    request.readTimeoutMs = kFlowReadTimeoutMs;
    try {
        HttpResponse response = httpRequest(request);
        if (response.ok()) {
            return {flowCaption(response.body), true};
        }
    } catch (const std::exception&) {
        // A failed query only hides the pane.
    }
    return {kFlowNone, false};
}

} // namespace quorlin
