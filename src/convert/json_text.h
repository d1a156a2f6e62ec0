#pragma once

// The offer reply is read member by member "as text": a string member gives its value, any other
// member its JSON written compactly (no white space between tokens, non-ASCII characters as they
// are), a missing member empty text. Later steps search markers such as "price":" in those texts,
// so the compact form is part of the output format.
//
// Numbers keep the text they came with: the parser stores every number with a fraction or an
// exponent as its original characters (12.50 stays 12.50, not 12.5), so a price re-serialised
// into a record reads exactly as the marketplace sent it. Integers are printed from their value,
// which gives back the same digits for every integer JSON allows (except "-0", printed as 0).

#include "convert/offer_json_fwd.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorlin {

// How deep arrays and objects may nest in a reply; real offers stay below ten levels.
inline constexpr std::size_t kMaxJsonDepth = 512;

class JsonTooDeep : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Parses JSON text; members keep their order. The text is read leniently where only its
// characters are at fault (see repairJsonText), and a number too large for a double (1e400) is
// kept as its text like every other number with an exponent, instead of failing the whole text.
// Throws JsonTooDeep when it nests deeper than kMaxJsonDepth, std::runtime_error with the parser's
// own message when it is not JSON.
OfferJson parseOfferJson(std::string_view text);

// The text with its character faults mended: every byte that does not belong to well-formed
// UTF-8 becomes U+FFFD, and inside strings a lone surrogate escape (half of an emoji, say)
// becomes an escaped U+FFFD, a raw tab, CR or LF a space, and any other raw control character
// (0x00-0x1F, 0x7F) U+FFFD. Well-formed JSON without raw control characters in its strings is
// unchanged.
std::string repairJsonText(std::string_view text);

// The text as it may be shown: ill-formed UTF-8 as U+FFFD, control characters as '?'.
std::string printableText(std::string_view text);

// The value written compactly, members in their original order, non-ASCII unescaped.
std::string compactJson(const OfferJson& value);

// The member as text (see above); empty when value is not an object or has no such member.
std::string memberText(const OfferJson& value, std::string_view name);

// The member's value, where it lies; null when value is not an object or has no such member.
const OfferJson& memberValue(const OfferJson& value, std::string_view name);

// A value that holds JSON, as parsed: a string is JSON text and gives that text parsed, kept in
// `parsed` (an empty string gives null); any other value gives itself, walked where it lies.
// Text parsed from a reply mends a raw DEL (U+007F) in a string to U+FFFD, and compact text writes
// an escaped DEL (\u007f) raw, so the lists read this way take every DEL as U+FFFD, escaped or not:
// a value holding one is read through its compact text, which gives that reading exactly.
const OfferJson& parsedValue(const OfferJson& value, OfferJson& parsed);

// The member's value as parsedValue reads it.
const OfferJson& parsedMember(const OfferJson& value, std::string_view name, OfferJson& parsed);

// Whether memberText would give any text, without writing the member out.
bool hasMemberText(const OfferJson& value, std::string_view name);

// The elements of an array, walked by index; anything but an array has none.
const OfferJson::array_t& arrayElements(const OfferJson& value);

} // namespace quorlin
