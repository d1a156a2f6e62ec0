#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorlin::service {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Character-set conversion through iconv. Characters the target set cannot hold become '?', so a
// page never fails to render because of one odd title.
std::string convertCharset(std::string_view text, const char* from, const char* to);
std::string utf8ToGbk(std::string_view text);
std::string gbkToUtf8(std::string_view text);

std::string percentDecode(std::string_view text, bool plusIsSpace);
// Splits "a=1&b=2" into decoded pairs, in order.
QueryParams parseQuery(std::string_view query, bool plusIsSpace = true);
// First value of the named parameter, or empty text.
std::string queryValue(const QueryParams& params, std::string_view name);

std::string xmlEscape(std::string_view text);
std::string htmlEscape(std::string_view text);

bool isDigits(std::string_view text);

} // namespace quorlin::service
