#include "base/text_utils.h"

#include "base/platform.h"

namespace quorlin {

std::string textBetween(std::string_view source, std::string_view start, std::string_view end) {
    std::size_t begin = 0;
    if (!start.empty()) {
        const auto at = source.find(start);
        if (at == std::string_view::npos) {
            return {};
        }
        begin = at + start.size();
    }
    std::size_t stop = source.size();
    if (!end.empty()) {
        // Searching from begin lets both markers be the same: "a|b|c" with "|" twice has begin 2
        // and stop 3, giving "b".
        const auto at = source.find(end, begin);
        if (at == std::string_view::npos) {
            return {};
        }
        stop = at;
    }
    return std::string(source.substr(begin, stop - begin));
}

std::vector<std::string> splitText(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (;;) {
        const auto at = text.find(separator);
        if (at == std::string_view::npos) {
            break;
        }
        parts.emplace_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    // Added even when nothing is left, so "a," gives "a" and "", and an empty text gives one empty
    // entry.
    parts.emplace_back(text);
    return parts;
}

std::vector<std::string> splitTextLimit(std::string_view text, std::string_view separator, int limit,
                                        const std::function<bool()>& beforeSplit) {
    std::vector<std::string> parts;
    int splits = 0;
    while (!separator.empty() && (limit <= 0 || splits < limit)) {
        const auto at = text.find(separator);
        if (at == std::string_view::npos) {
            break;
        }
        // Asked only after a separator is found, so a text without one never calls it.
        if (beforeSplit && !beforeSplit()) {
            return {};
        }
        parts.emplace_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
        ++splits;
    }
    // With limit 2, "a,b,c,d" split at "," ends as "a", "b" and "c,d".
    parts.emplace_back(text);
    return parts;
}

bool isNumberText(std::string_view text) {
    // The empty test must stay first, since front() and back() need at least one character.
    if (text.empty() || text.front() == '.' || text.back() == '.') {
        return false;
    }
    int points = 0;
    for (char c : text) {
        if (c == '.') {
            ++points;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return points <= 1;
}

std::string trimBlanks(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::string trimControls(std::string_view text) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and would
    // be trimmed as controls.
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && isControl(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isControl(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = lowerAsciiChar(c);
    }
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // With equal sizes, the prefix test covers both texts whole.
    return a.size() == b.size() && startsWithIgnoringAsciiCase(a, b);
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lowerAsciiChar(text[i]) != lowerAsciiChar(prefix[i])) {
            return false;
        }
    }
    return true;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return;
    }
    std::size_t at = text.find(from);
    if (at == std::string::npos) {
        return;
    }
    // Built in one pass: replacing in place moves the whole tail once per match, which makes a
    // text with many matches (a description of countless &nbsp;) cost the square of its length.
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    // Matches never overlap: "aaa" with "aa" replaced by "b" matches at 0, resumes at 2 and gives
    // "ba".
    for (; at != std::string::npos; at = text.find(from, pos)) {
        out.append(text, pos, at - pos);
        out.append(to);
        pos = at + from.size();
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

std::string localTimeText(std::chrono::system_clock::time_point when, const char* format) {
    const std::tm local = localTime(when);
    char text[80];
    // The formats are the callers' own constants, never outside text.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    const std::size_t length = std::strftime(text, sizeof text, format, &local);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    return std::string(text, length);
}

} // namespace quorlin
