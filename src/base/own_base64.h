#pragma once

// Base64 with an alphabet in an order of the program's own, used only for its hidden values.
// There is no padding character: decoding stops at the first character outside the alphabet
// (an equals sign included), and n characters give n * 6 / 8 bytes, rounded down.

#include <string>
#include <string_view>

namespace quorlin {

// The 64 characters of the alphabet; a character's index is its 6-bit value.
std::string_view ownBase64Alphabet();

// True when every character of text is in the alphabet.
bool isOwnBase64Text(std::string_view text);

std::string base64DecodeOwn(std::string_view text);

// The inverse, for producing stored texts: ceil(n * 8 / 6) characters for n bytes, the unused
// low bits of the last character zero, no padding. base64DecodeOwn(base64EncodeOwn(b)) == b.
std::string base64EncodeOwn(std::string_view bytes);

} // namespace quorlin
