#pragma once

#include <cstdint>
#include <string>

namespace quorlin::updater {

// The package size as shown beside the version: "(123.45KB)" below 1048576 bytes, "(1.00MB)" from
// there on, two decimals, no blanks.
std::string sizeText(std::uint64_t bytes);

} // namespace quorlin::updater
