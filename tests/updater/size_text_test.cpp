#include "updater/size_text.h"

#include <gtest/gtest.h>

namespace quorlin::updater {
namespace {

TEST(SizeText, KilobytesBelowOneMegabyteMegabytesFromThere) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "(0.00KB)"},
        {1024, "(1.00KB)"},
        {126412, "(123.45KB)"},
        {1048575, "(1024.00KB)"}, // one byte short of a megabyte still counts in KB
        {1048576, "(1.00MB)"},
        {5767168, "(5.50MB)"},
        {123456789012, "(117737.57MB)"}, // wider than eight places: nothing cut
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sizeText(c.bytes), c.text) << c.bytes;
    }
}

} // namespace
} // namespace quorlin::updater
