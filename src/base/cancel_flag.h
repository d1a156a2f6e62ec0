#pragma once

// cancelFlag: set by the busy panel's cancel button on the UI thread, polled by long
// operations on whatever thread they run. An operation clears it when it starts.

#include <atomic>
#include <memory>

namespace quorlin {

class CancelFlag {
  public:
    void request() { m_flag.store(true); }
    void clear() { m_flag.store(false); }
    bool requested() const { return m_flag.load(); }
    // For HttpRequest::cancel, so that a transfer in progress stops as well.
    const std::atomic<bool>* atomic() const { return &m_flag; }

  private:
    std::atomic<bool> m_flag{false};
};

// Shared between the window that shows the cancel button and the work that polls it, so the
// flag outlives whichever of them goes first.
using CancelFlagPtr = std::shared_ptr<CancelFlag>;

} // namespace quorlin
