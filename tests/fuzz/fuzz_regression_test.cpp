// Inputs that the fuzz targets (fuzz/) once found to break a promise of the core, kept under
// tests/fixtures/fuzz/<target>/ and run through the same function here.

#include "acquire/shop_search_page.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quorlin {
namespace {

std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::filesystem::path> casesOf(const std::string& target) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(test::fixturesDir() / "fuzz" / target)) {
        files.push_back(entry.path());
    }
    return files;
}

// Search result lines go into the add dialog's text box one per line and are read back by line:
// a line break from the page must not split one offer's line in two.
TEST(FuzzRegression, ShopPageLinesStayOneLine) {
    const auto files = casesOf("shop_page");
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const ShopPage page = parseShopPage(readBytes(file));
        ASSERT_FALSE(page.lines.empty());
        for (const std::string& line : page.lines) {
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        }
    }
}

TEST(FuzzRegression, ShopTitleAcrossLinesKeepsItsWords) {
    const ShopPage page =
        parseShopPage(readBytes(test::fixturesDir() / "fuzz" / "shop_page" / "title_line_break.html"));
    ASSERT_EQ(page.lines.size(), 1u);
    EXPECT_EQ(page.lines[0],
              "http://detail.1688.com/offer/610452301.html,男士纯棉短袖T恤  夏季圆领半袖体恤,5,25.00");
}

} // namespace
} // namespace quorlin
