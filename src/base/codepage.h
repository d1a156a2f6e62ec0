#pragma once

// Code-page conversions at the program's edges (glibc iconv). Inside the program every text is
// UTF-8; the Chinese ANSI code page appears only in files and requests that other programs or
// sites expect in it, and there we use GB18030, the superset of GBK that holds every character.
// No conversion ever fails: bytes that cannot be converted are replaced, as each function says.

#include <string>
#include <string_view>

namespace quorlin {

// UTF-8 to GB18030. Invalid UTF-8 bytes become '?'.
std::string utf8ToGb18030(std::string_view utf8);

// GB18030 (and so GBK and GB2312) to UTF-8. Invalid or cut-off sequences become U+FFFD.
std::string gb18030ToUtf8(std::string_view bytes);

// UTF-8 to UTF-16 little-endian bytes, no byte-order mark, no terminating zero. Invalid UTF-8
// bytes become U+FFFD.
std::string utf8ToUtf16Le(std::string_view utf8);

// UTF-16 little-endian bytes (no mark) to UTF-8. Unpaired surrogates and a cut-off last byte
// become U+FFFD.
std::string utf16LeToUtf8(std::string_view bytes);

// Valid UTF-8 with every invalid byte replaced by U+FFFD.
std::string cleanUtf8(std::string_view bytes);

// A web page's bytes to UTF-8 by its declared charset: gbk, gb2312, gb18030 (and their common
// aliases) are read as GB18030; utf-8 and every other or missing name as UTF-8. Names match
// without regard to case.
std::string decodePageText(std::string_view bytes, std::string_view charset);

} // namespace quorlin
