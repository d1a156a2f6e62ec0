#include "updater/size_text.h"

#include <cstdio>

namespace quorlin::updater {

std::string sizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kMegabyte = 1048576;
    const bool inMegabytes = bytes >= kMegabyte;
    const double value = static_cast<double>(bytes) / (inMegabytes ? 1048576.0 : 1024.0);
    // "%8.2f" pads to eight places; the padding is dropped again, so "%.2f" gives the same text.
    char number[64];
    std::snprintf(number, sizeof number, "%.2f", value);
    return std::string("(") + number + (inMegabytes ? "MB)" : "KB)");
}

} // namespace quorlin::updater
