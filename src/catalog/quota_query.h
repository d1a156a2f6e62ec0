#pragma once

// The user's remaining monthly quota at the data service, as the quota pane shows it.

#include "base/diagnostics.h"
#include "catalog/service_settings.h"

#include <optional>
#include <string>

namespace quorlin {

// What the quota pane shows before the reply arrives.
inline constexpr const char* kFlowLoadingCaption = "正在查询...";
// The pane's hint: a click reads the quota again.
inline constexpr const char* kFlowPaneHint = "单击刷新剩余次数";

struct FlowState {
    std::string caption;
    bool visible = true; // a failed query hides the pane
    // The remaining units when the reply is a plain figure (the start question compares them with
    // the checked rows).
    std::optional<long long> remaining;
    // Why a failed query failed, when the https host's certificate was refused; empty otherwise.
    std::string refusal;
};

// Reads the quota: GET flowUrl + "?codeid=" + the encoded user code. Blocks for up to the 3000 ms
// read time-out; call it off the UI thread. sink may be null.
FlowState readQuota(const ServiceConnection& app, DiagnosticSink* sink);

// The caption for a reply body: cut before the first "<script", then the lead text with the
// reply, or " - " for an empty one.
std::string flowCaption(const std::string& reply);

// The figure of a reply body (before any "<script"), when it is digits only around blanks.
std::optional<long long> flowFigure(const std::string& reply);

} // namespace quorlin
