#include "catalog/quota_query.h"

#include "catalog/data_service_client.h"

namespace quorlin {

namespace {

constexpr const char* kFlowLead = "当月淘宝API剩余流量:";
constexpr const char* kFlowNone = "当月淘宝API剩余流量: - ";

} // namespace

std::string flowCaption(const std::string& reply) {
    // Some hosts append a counter script to every page; only the text before it is the figure.
    const std::string figure = reply.substr(0, reply.find("<script"));
    return figure.empty() ? std::string(kFlowNone) : kFlowLead + figure;
}

std::optional<long long> flowFigure(const std::string& reply) {
    std::string figure = reply.substr(0, reply.find("<script"));
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!figure.empty() && blank(figure.back())) {
        figure.pop_back();
    }
    std::size_t start = 0;
    while (start < figure.size() && blank(figure[start])) {
        ++start;
    }
    figure.erase(0, start);
    // More than 15 digits is no quota figure (and would not fit).
    if (figure.empty() || figure.size() > 15 || figure.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoll(figure);
}

FlowState readQuota(const ServiceConnection& app, DiagnosticSink* sink) {
    const ServiceReply reply = DataServiceClient(app, sink).quotaCall();
    if (!reply.arrived()) {
        // A failed query only hides the pane.
        return {kFlowNone, false, std::nullopt,
                reply.secureConnectionRefused ? reply.failure : std::string()};
    }
    return {flowCaption(reply.body), true, flowFigure(reply.body), {}};
}

} // namespace quorlin
