#pragma once

// Code-page conversions at the program's edges (CharsetConverter: glibc iconv, ICU on Windows).
// Inside the program every text is UTF-8; the Chinese ANSI code page appears only in files and
// requests that other programs or sites expect in it, and there we use GB18030, the superset of GBK
// that holds every character. No conversion ever fails: bytes that cannot be converted are
// replaced, as each function says.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorlin {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF, no cut-off sequence).
bool isValidUtf8(std::string_view bytes);

// One character of UTF-8 text, as its lead byte announces it.
struct Utf8Char {
    char32_t codePoint = 0xFFFD; // U+FFFD for a byte that starts no character
    std::size_t length = 1;      // the bytes it takes
    bool wellFormed = false;     // no overlong form, no surrogate, nothing above U+10FFFF
};

// The character at the start of text, which must not be empty: an ASCII byte, or a lead byte
// C2-F4 with the continuation bytes it announces (wellFormed tells whether UTF-8 allows the
// value). Any other byte, a lead byte among them whose sequence is cut off, stands alone.
Utf8Char decodeUtf8Char(std::string_view text);

// UTF-8 to GB18030. Invalid UTF-8 bytes become '?'.
std::string utf8ToGb18030(std::string_view utf8);

// GB18030 (and so GBK and GB2312) to UTF-8; the single byte 0x80 is the euro sign, as in code
// page 936. Invalid or cut-off sequences become U+FFFD.
std::string gb18030ToUtf8(std::string_view bytes);

// UTF-8 to UTF-16 little-endian bytes, no byte-order mark, no terminating zero. Invalid UTF-8
// bytes become U+FFFD.
std::string utf8ToUtf16Le(std::string_view utf8);

// UTF-16 little-endian bytes (no mark) to UTF-8. Unpaired surrogates and a cut-off last byte
// become U+FFFD.
std::string utf16LeToUtf8(std::string_view bytes);

// Valid UTF-8 with every invalid byte replaced by U+FFFD.
std::string cleanUtf8(std::string_view bytes);

// UTF-8 to code page 936, the Chinese ANSI code page of Windows (GBK with 0x80 for the euro
// sign). A character the code page lacks, and each invalid UTF-8 byte, becomes one '?'.
std::string utf8ToCp936(std::string_view utf8);

// The iconv name for a charset label from outside (an HTTP header, a page's meta tag), or empty
// text when iconv knows no charset by that name. Labels of the GBK family (gbk, gb2312, ...)
// name GB18030, their superset. Quotes and blanks around the label are ignored, so is case.
std::string iconvCharsetName(std::string_view label);

struct DecodedText {
    std::string text;     // UTF-8; bytes the charset cannot decode are U+FFFD
    bool complete = true; // every byte was decoded
};
// Bytes in the labelled charset to UTF-8; nullopt when the label names no charset iconv knows.
std::optional<DecodedText> decodeCharset(std::string_view bytes, std::string_view label);

} // namespace quorlin
