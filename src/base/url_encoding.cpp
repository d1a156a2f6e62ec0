/*
 * Turns bytes into percent-encoded request text in two ways: queryEncode keeps a listed set of
 * characters and escapes the rest, while paramsEncodeCode escapes a listed set and keeps the rest.
 * Both write their escapes through appendEscaped, and no state outlives a call.
 */
#include "base/url_encoding.h"

#include "base/codepage.h"
#include "base/text_utils.h"

namespace quorlin {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The byte is unsigned, so the shift gives an index from 0 to 15: 0xE4 becomes "%E4".
void appendEscaped(std::string& out, unsigned char byte) {
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
}

// Independent of the locale, unlike std::isalnum.
bool isAsciiAlnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

std::string queryEncode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (isAsciiAlnum(c)) {
            out.push_back(ch);
            continue;
        }
        switch (c) {
        case '!':
        case '$':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '-':
        case '.':
        case '@':
        case '_':
            out.push_back(ch);
            break;
        case ' ':
            out.push_back('+');
            break;
        default:
            appendEscaped(out, c);
        }
    }
    return out;
}

std::string queryEncodeGbk(std::string_view utf8) {
    // Conversion must come first because escaping works on single bytes: "中" becomes D6 D0, then
    // "%D6%D0".
    return queryEncode(utf8ToCp936(utf8));
}

std::string paramsEncodeCode(std::string_view userCode) {
    const std::string code = trimControls(userCode);
    std::string out;
    out.reserve(code.size() * 3);
    for (char ch : code) {
        const auto c = static_cast<unsigned char>(ch);
        // "%" is escaped too, so already encoded input is encoded again: "%41" becomes "%2541".
        const bool escaped = c < 0x20 || c >= 0x80 || c == ' ' || c == '#' || c == '%' || c == '*' ||
                             c == '+' || c == '<' || c == '>';
        if (escaped) {
            appendEscaped(out, c);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

} // namespace quorlin
