/*
 * Checks the comparison of dotted version texts and the trimming of raw text as two separate
 * steps, so the comparison has to reject a line break that trimming would have removed.
 */
#include "updater/version_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorlin::updater {
namespace {

struct ComparisonCase {
    const char* left;
    const char* right;
    // -1 means left is older, 0 equal, 1 newer; nullopt means a text is malformed, which must stay
    // distinct from equal.
    std::optional<int> order;
};

TEST(VersionText, ComparesDottedNumbersPartByPart) {
    // Each part is compared as a number, so 010 equals 10. A part may go up to 2^64 - 1; one more
    // gives nullopt instead of wrapping round to 0.
    const ComparisonCase cases[] = {
        {"2.0.0.9", "2.0.0.10", -1}, // as text "2.0.0.9" would count as the newer one
        {"2.0.0.10", "2.0.0.9", 1},
        {"1.1.0.1", "1.1.0.1", 0},
        {"1.10", "1.9", 1},
        {"1.2", "1.2.0.0", 0}, // missing parts count as 0
        {"1.2.0.1", "1.2", 1},
        {"0", "1.0.0.1", -1}, // the version of a missing program
        {"010.1", "10.1", 0},
        {"18446744073709551615", "18446744073709551614", 1},
        {"1.0", "", std::nullopt},
        {"1.0", "1..2", std::nullopt},
        {"1.0", "1.2.", std::nullopt},
        {"1.0", ".1", std::nullopt},
        {"1.0", "v1.2", std::nullopt},
        {"1.0", "1.2\n", std::nullopt}, // blanks are trimmed before, never inside the comparison
        {"1.0", "<html>", std::nullopt},
        {"1.0", "18446744073709551616", std::nullopt},
    };
    for (const auto& c : cases) {
        // A mismatch doesn't stop the loop, so the printed pair is what identifies the failing
        // row.
        EXPECT_EQ(compareVersions(c.left, c.right), c.order) << c.left << " vs \"" << c.right << "\"";
    }
}

TEST(VersionText, TrimsBlanksLineBreaksAndByteOrderMark) {
    EXPECT_EQ(trimVersionText("1.1.0.2\r\n"), "1.1.0.2");
    EXPECT_EQ(trimVersionText(" \t1.1.0.2 \n\n"), "1.1.0.2");
    // The literal is split because a hex escape takes in every hex digit that follows: joined up,
    // \xBF would swallow the version's leading 1s.
    EXPECT_EQ(trimVersionText("\xEF\xBB\xBF"
                              "1.1.0.2\n"),
              "1.1.0.2");
    EXPECT_EQ(trimVersionText("\r\n"), "");
}

} // namespace
} // namespace quorlin::updater
