#pragma once

#include <filesystem>

namespace quorlin::test {

// The settings file that the build writes beside the programs, with the shipped hidden values.
inline std::filesystem::path shippedIniPath() {
    return std::filesystem::path(QUORLIN2_BIN_DIR) / "Quorlin2.ini";
}
inline std::filesystem::path fixturesDir() {
    return QUORLIN2_FIXTURES_DIR;
}
inline std::filesystem::path sourceDir() {
    return QUORLIN2_SOURCE_DIR;
}
inline std::filesystem::path demoDataDir() {
    return std::filesystem::path(QUORLIN2_SOURCE_DIR) / "service" / "demo";
}

} // namespace quorlin::test
