#pragma once

// The user's remaining monthly quota at the data service, as the quota pane shows it.

#include "base/diagnostics.h"
#include "catalog/service_settings.h"

#include <string>

namespace quorlin {

// What the quota pane shows before the reply arrives.
inline constexpr const char* kFlowLoadingCaption = "Loading...";

struct FlowState {
    std::string caption;
    bool visible = true; // a failed query hides the pane
};

// Reads the quota: GET flowUrl + "?codeid=" + the encoded user code. Blocks for up to the 3000 ms
// read time-out; call it off the UI thread. sink may be null.
FlowState readQuota(const ServiceConnection& app, DiagnosticSink* sink);

// The caption for a reply body: cut before the first "<script", then the lead text with the
// reply, or " - " for an empty one.
std::string flowCaption(const std::string& reply);

} // namespace quorlin
