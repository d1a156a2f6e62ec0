/*
 * Checks that the reported version text equals the build's version constant and splits into four
 * parts at its dots.
 */
#include "base/version_text.h"

#include "base/text_utils.h"
#include "quorlin_version.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

TEST(FileVersionText, IsTheBuildVersion) {
    EXPECT_EQ(fileVersionText(), QUORLIN2_VERSION);
    EXPECT_EQ(splitText(fileVersionText(), '.').size(), 4u);
}

} // namespace
} // namespace quorlin
