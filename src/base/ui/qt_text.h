#pragma once

// The one crossing from the core's UTF-8 texts to Qt's strings. Header only, for widget files:
// the core never includes it.

#include <QString>

#include <string_view>

namespace quorlin {

inline QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace quorlin
