#pragma once

// The diagnostic box: core code appends request and reply texts to it while it is
// visible. The sink is thread-safe in every implementation, because network calls run off the
// UI thread. Secrets (user code, app key) never reach it in clear: masked() replaces them.

#include <string>
#include <vector>

namespace quorlin {

class DiagnosticSink {
  public:
    virtual ~DiagnosticSink() = default;
    // Whether the box is shown now; texts that are only appended "while visible" check this.
    virtual bool visible() const = 0;
    // Appends a text (callers mask secrets first, see maskSecrets).
    virtual void append(const std::string& text) = 0;
};

// Replaces every occurrence of each non-empty secret (and of its percent-encoded form, if given
// separately in the list) by "***".
std::string maskSecrets(std::string text, const std::vector<std::string>& secrets);

} // namespace quorlin
