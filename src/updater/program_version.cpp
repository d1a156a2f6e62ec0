#include "updater/program_version.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace quorlin::updater {

namespace {

constexpr std::string_view kNoVersion = "0";

// Longest version text we accept after a marker; anything longer is not a version of ours.
constexpr std::size_t kMaxVersionLength = 64;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The dotted version right after a marker ending at `pos`, or empty when it is not one.
std::string versionAt(std::string_view bytes, std::size_t pos) {
    std::size_t end = pos;
    while (end < bytes.size() && end - pos <= kMaxVersionLength &&
           (isDigit(bytes[end]) || bytes[end] == '.')) {
        ++end;
    }
    std::string_view version = bytes.substr(pos, end - pos);
    while (!version.empty() && version.back() == '.') {
        version.remove_suffix(1);
    }
    if (version.empty() || !isDigit(version.front()) || version.size() > kMaxVersionLength) {
        return {};
    }
    return std::string(version);
}

} // namespace

std::optional<std::string> markedVersion(std::string_view bytes) {
    for (std::size_t pos = bytes.find(kVersionMarkerPrefix); pos != std::string_view::npos;
         pos = bytes.find(kVersionMarkerPrefix, pos + 1)) {
        std::string version = versionAt(bytes, pos + kVersionMarkerPrefix.size());
        if (!version.empty()) {
            return version;
        }
    }
    return std::nullopt;
}

std::string findVersionMarker(std::string_view bytes) {
    return markedVersion(bytes).value_or(std::string(kNoVersion));
}

std::string readProgramVersion(const std::filesystem::path& programFile) {
    std::ifstream in(programFile, std::ios::binary);
    if (!in) {
        return std::string(kNoVersion);
    }
    // Read in blocks, keeping the tail of each block for the next round, so that a marker that
    // straddles two blocks is still found and a large program is never held in memory whole.
    constexpr std::size_t kBlock = 1 << 20;
    const std::size_t carry = kVersionMarkerPrefix.size() + kMaxVersionLength + 2;
    std::string window;
    std::vector<char> block(kBlock);
    for (;;) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        window.append(block.data(), got);
        const bool atEnd = !in || got == 0;
        // Markers that start before `limit` have all the bytes of their version in the window.
        const std::size_t limit = atEnd ? window.size() : window.size() - std::min(window.size(), carry);
        for (std::size_t pos = window.find(kVersionMarkerPrefix); pos != std::string::npos && pos < limit;
             pos = window.find(kVersionMarkerPrefix, pos + 1)) {
            std::string version = versionAt(window, pos + kVersionMarkerPrefix.size());
            if (!version.empty()) {
                return version;
            }
        }
        if (atEnd) {
            break;
        }
        window.erase(0, limit);
    }
    return std::string(kNoVersion);
}

} // namespace quorlin::updater
