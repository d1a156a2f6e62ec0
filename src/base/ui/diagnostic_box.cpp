#include "base/ui/diagnostic_box.h"

#include <QByteArray>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace quorlin {

namespace {
// Replies can be large and the box lives as long as the program: keep the latest lines only.
constexpr int kMaxBlocks = 20000;
} // namespace

DiagnosticBox::DiagnosticBox(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("_Debug"));
    setReadOnly(true);
    setMaximumBlockCount(kMaxBlocks);
    setFixedHeight(51);
    setVisible(false);
}

void DiagnosticBox::setVisible(bool visible) {
    QPlainTextEdit::setVisible(visible);
    m_visible.store(visible);
}

void DiagnosticBox::setSecrets(const std::vector<std::string>& secrets) {
    std::vector<std::string> all;
    for (const auto& secret : secrets) {
        if (secret.empty()) {
            continue;
        }
        all.push_back(secret);
        const QByteArray encoded = QByteArray::fromStdString(secret).toPercentEncoding();
        if (encoded.toStdString() != secret) {
            all.push_back(encoded.toStdString());
        }
    }
    // Longer first: a secret that contains another is masked whole.
    std::sort(all.begin(), all.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::lock_guard lock(m_secretsMutex);
    m_secrets = std::move(all);
}

std::string DiagnosticBox::masked(const std::string& text) const {
    std::lock_guard lock(m_secretsMutex);
    return maskSecrets(text, m_secrets);
}

void DiagnosticBox::append(const std::string& text) {
    const QString shown = QString::fromStdString(masked(text));
    if (QThread::currentThread() == thread()) {
        appendPlainText(shown);
        return;
    }
    // The context object drops the call when the box is gone before the queue gets to it.
    QMetaObject::invokeMethod(
        this, [this, shown] { appendPlainText(shown); }, Qt::QueuedConnection);
}

} // namespace quorlin
