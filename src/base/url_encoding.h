#pragma once

// Percent-encodings of the requests the program sends. Hexadecimal digits are upper-case.

#include <string>
#include <string_view>

namespace quorlin {

// Letters, digits and ! $ ' ( ) * - . @ _ stay, a space becomes "+", every other byte becomes
// "%XX". The bytes are taken as they are (no conversion), so names in data-service table queries
// go out as their UTF-8 bytes.
std::string queryEncode(std::string_view bytes);

// The shop-search keyword, which the marketplace expects in the Chinese code page:
// queryEncode of the text's code page 936 bytes ("€" is %80; a character code page 936
// lacks is "?", %3F).
std::string queryEncodeGbk(std::string_view utf8);

// The user code: leading and trailing blanks and control characters removed; then every byte
// below 0x20 or from 0x80 up, and each of space # % * + < >, becomes "%XX"; other bytes stay.
std::string paramsEncodeCode(std::string_view userCode);

} // namespace quorlin
