#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorlin::updater {

// The main program carries this text followed by its dotted version (see src/app/version_marker.h),
// so that its version can be read without running it, on every platform alike.
inline constexpr std::string_view kVersionMarkerPrefix = "QUORLIN2-VERSION-MARKER:";

// The version found after the first marker that is followed by a digit; "0" when there is no such
// marker, or no readable file at all (so that any published version counts as newer).
std::string readProgramVersion(const std::filesystem::path& programFile);

// The same search over bytes already in memory.
std::string findVersionMarker(std::string_view bytes);

// The version after the first marker in `bytes` that is followed by a digit; nothing when there is
// none. A downloaded program must say which version it is: it never counts as "0".
std::optional<std::string> markedVersion(std::string_view bytes);

} // namespace quorlin::updater
