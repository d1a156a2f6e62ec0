#pragma once

// The hidden diagnostic text box. Requests and replies are appended to it from the UI
// thread and from background work alike; appends from other threads are queued to the UI thread.
// The user code and app key never appear in clear: every text is masked before it is shown.

#include "base/diagnostics.h"

#include <QPlainTextEdit>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace quorlin {

class DiagnosticBox : public QPlainTextEdit, public DiagnosticSink {
    Q_OBJECT
  public:
    explicit DiagnosticBox(QWidget* parent = nullptr);

    // DiagnosticSink, callable from any thread.
    bool visible() const override { return m_visible.load(); }
    void append(const std::string& text) override;

    // The secrets to mask; their percent-encoded forms are masked as well.
    void setSecrets(const std::vector<std::string>& secrets);
    std::string masked(const std::string& text) const;

    void setVisible(bool visible) override;

  private:
    std::atomic<bool> m_visible{false};
    mutable std::mutex m_secretsMutex;
    std::vector<std::string> m_secrets;
};

} // namespace quorlin
