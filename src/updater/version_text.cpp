/*
 * Cleans, parses and compares dotted version numbers. Parsing is strict and gives no value for
 * text it cannot read, and a comparison passes this on, so callers must handle "not comparable"
 * apart from older, equal and newer.
 */
#include "updater/version_text.h"

#include <algorithm>
#include <limits>

namespace quorlin::updater {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

std::string trimVersionText(std::string_view text) {
    // A byte-order mark in front of the reply is as meaningless as a blank.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    // Removed once and before the blanks; a mark that follows a blank stays and makes parseVersion
    // fail.
    if (text.starts_with(bom)) {
        text.remove_prefix(bom.size());
    }
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::optional<std::vector<std::uint64_t>> parseVersion(std::string_view text) {
    std::vector<std::uint64_t> parts;
    std::uint64_t value = 0;
    bool inPart = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Tests before multiplying, as unsigned overflow would wrap silently. With value
            // 1844674407370955161 the digit 5 still fits and gives the maximum, while 6 is
            // refused.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                return std::nullopt;
            }
            value = value * 10 + digit;
            inPart = true;
        } else if (c == '.' && inPart) {
            // A dot closes a part only after a digit, so ".1" and "1..2" are refused.
            parts.push_back(value);
            value = 0;
            inPart = false;
        } else {
            return std::nullopt;
        }
    }
    if (!inPart) {
        return std::nullopt; // empty text or a trailing dot
    }
    parts.push_back(value);
    return parts;
}

std::optional<int> compareVersions(std::string_view left, std::string_view right) {
    const auto a = parseVersion(left);
    const auto b = parseVersion(right);
    if (!a || !b) {
        return std::nullopt;
    }
    const std::size_t count = std::max(a->size(), b->size());
    for (std::size_t i = 0; i < count; ++i) {
        // The shorter version is filled up with zeros, so 1.2 equals 1.2.0 and is older than
        // 1.2.1. Parts compare as numbers: 1.10 is newer than 1.9.
        const std::uint64_t x = i < a->size() ? (*a)[i] : 0;
        const std::uint64_t y = i < b->size() ? (*b)[i] : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

} // namespace quorlin::updater
