#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin::updater {

// A dotted version such as "2.0.0.10". The update host answers with plain text that may carry
// blanks or a line break; both are dropped before the version is read.
std::string trimVersionText(std::string_view text);

// The numbers of a dotted version, or nothing when the text is not one (empty, a letter, an empty
// part like "1..2", a part too large for 64 bits).
std::optional<std::vector<std::uint64_t>> parseVersion(std::string_view text);

// Compares two dotted versions number by number; missing parts count as 0, so "1.2" equals
// "1.2.0.0" and "2.0.0.9" is older than "2.0.0.10". Nothing when either text is not a version.
std::optional<int> compareVersions(std::string_view left, std::string_view right);

} // namespace quorlin::updater
