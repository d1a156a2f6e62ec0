/*
 * Converts text between character sets, splits and decodes URL queries, and escapes text for
 * markup. Nothing is kept between calls, so they can come in any order. Both GBK helpers run
 * through one iconv loop that puts a mark in place of what it cannot convert and goes on. A query
 * is cut at its separators first and decoded afterwards; the decoded bytes keep the charset they
 * were sent in, so converting them is a separate step.
 */
#include "text_codec.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iconv.h>
#include <optional>
#include <stdexcept>

namespace quorlin::service {

namespace {

// The byte two hex digits at the start of `digits` stand for, or nothing.
std::optional<char> hexByte(std::string_view digits) {
    // The caller must pass at least two characters, as the end pointer is set without looking at
    // the size.
    unsigned value = 0;
    const char* end = digits.data() + 2;
    const auto [at, error] = std::from_chars(digits.data(), end, value, 16);
    // Both characters must be used up: "4G" parses as 4 but stops at the G, so it is refused.
    if (error != std::errc() || at != end) {
        return std::nullopt;
    }
    return static_cast<char>(value);
}

// Length of the UTF-8 sequence that starts with this byte (1 for stray bytes).
size_t utf8Length(unsigned char lead) {
    // Tested from the highest range down, so 0xE4 gives 3; continuation bytes (0x80 to 0xBF) fall
    // through to 1.
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

} // namespace

std::string convertCharset(std::string_view text, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    std::string out;
    // iconv wants a pointer to non-const input, hence the copy.
    std::string input(text);
    char* in = input.data();
    size_t inLeft = input.size();
    char buffer[4096];
    const bool fromUtf8 = std::string_view(from) == "UTF-8";
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // Appended before the result is checked, because a call that fails has often converted
        // part of the text already.
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc == static_cast<size_t>(-1)) {
            // Only the buffer is full; iconv has moved `in` forward, so the next round goes on
            // from there.
            if (errno == E2BIG) {
                continue;
            }
            // Unconvertible or broken input: emit '?' and skip one character.
            out.push_back('?');
            // Skipping the whole UTF-8 character gives one '?' for it rather than one per byte.
            size_t skip = fromUtf8 ? utf8Length(static_cast<unsigned char>(*in)) : 1;
            // A sequence cut off at the end may promise more bytes than remain: lead 0xE4 with 2
            // bytes left skips 2. Without the limit inLeft would wrap around and the loop would
            // run past the input.
            skip = std::min(skip, inLeft);
            in += skip;
            inLeft -= skip;
        }
    }
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    // A call without input writes the closing sequence that a stateful target charset needs.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    iconv_close(cd);
    return out;
}

std::string utf8ToGbk(std::string_view text) {
    return convertCharset(text, "UTF-8", "GBK");
}

// GB18030 is the lossless superset of GBK, so it reads every GBK byte sequence.
std::string gbkToUtf8(std::string_view text) {
    return convertCharset(text, "GB18030", "UTF-8");
}

// Only a literal '+' can become a space; "%2B" is pushed as a decoded byte and stays '+'. A '%'
// without two hex digits after it is kept as text.
std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            if (const std::optional<char> byte = hexByte(text.substr(i + 1, 2))) {
                out.push_back(*byte);
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

QueryParams parseQuery(std::string_view query, bool plusIsSpace) {
    QueryParams params;
    size_t pos = 0;
    // After the last piece pos is size() + 1, which ends the loop. Empty pieces, as in "a=1&&b=2",
    // add no pair.
    while (pos <= query.size()) {
        size_t end = query.find('&', pos);
        if (end == std::string_view::npos) {
            end = query.size();
        }
        std::string_view pair = query.substr(pos, end - pos);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            std::string_view key = pair.substr(0, eq);
            std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
            // Decoding after the split keeps an encoded "%26" or "%3D" inside its value. A piece
            // without '=' becomes a key with an empty value, and "a=b=c" gives "a" and "b=c".
            params.emplace_back(percentDecode(key, plusIsSpace), percentDecode(value, plusIsSpace));
        }
        pos = end + 1;
    }
    return params;
}

// A missing parameter and one with an empty value look the same to the caller.
std::string queryValue(const QueryParams& params, std::string_view name) {
    for (const auto& [key, value] : params) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

// One pass over the bytes, so the '&' of an added entity is not escaped again. Quotes stay as they
// are, which suits element text but not attribute values.
std::string xmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Unlike xmlEscape it also replaces double quotes, for values inside double-quoted attributes.
std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '"') {
            out += "&quot;";
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Empty text is no number. The length is not limited, so a caller that converts the text must
// still handle overflow.
bool isDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace quorlin::service
