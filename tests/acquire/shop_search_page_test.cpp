/*
 * Checks how the HTML of a shop's offer list becomes comma-separated lines of address, title,
 * booked count and price, and how the charset of such a page is found. Small pages put together by
 * columnBlock and columnPage go straight into parseShopPage, which shows what the markers, figures
 * and gaps in a page lead to. The fixture pages take the whole path instead: raw bytes and a
 * Content-Type go through decodeShopPage, and the text goes into ShopSearch::takePage, whose
 * outcome, message and lines are compared with a table.
 */
#include "acquire/shop_search.h"
#include "acquire/shop_search_page.h"
#include "base/text_utils.h"

#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace quorlin {
namespace {

// Expected lines start with this even where a block has no link: the number is then empty and the
// address ends in "/.html".
const std::string kPrefix = "http://detail.1688.com/offer/";

// One offer of the column layout. The "image" div opens the block and the "order" div ends it. The
// arguments are inserted as they are, so a caller writes entities such as &lt; itself.
std::string columnBlock(const std::string& number, const std::string& title, const std::string& price,
                        const std::string& booked) {
    return "<li><div class=\"image\"><a href=\"" + kPrefix + number + ".html\" title=\"" + title +
           "\"><img/></a></div><div class=\"price\"><em>" + price +
           "</em></div><span class=\"booked-counts\">" + booked +
           "</span><div class=\"order\">buy</div></li>";
}

// Puts the blocks in a column area closed by the paginator div, without which the area is not
// recognised. The counts stand before the area, outside any block.
std::string columnPage(const std::string& blocks, const std::string& counts = {}) {
    return "<html>" + counts + "<div class=\"common-column-150\" data-page=\"1\"><ul>" + blocks +
           "</ul></div><div class=\"app-paginator\">1</div></html>";
}

TEST(ShopPageTest, ColumnLayoutLines) {
    const std::string page =
        columnPage(columnBlock("11", " Cup &lt;big&gt;, &quot;red&quot; &amp; blue ", " 12.50 ", " 35 ") +
                       columnBlock("12", "Plate", "面议", "--") + columnBlock("13", "Bowl", ".5", "1e5"),
                   "共<em class=\"offer-count\">3</em>条 共<em class=\"page-count\">2</em>页");
    const ShopPage parsed = parseShopPage(page);
    EXPECT_EQ(parsed.pageCount, 2);
    EXPECT_EQ(parsed.offerCount, 3);
    EXPECT_TRUE(parsed.hasOffers);
    // Commas, quotes and angle brackets are dropped from a title even when written as entities,
    // which keeps the comma free as separator; &amp; becomes a plain "&". Figures are trimmed, and
    // what is not a plain number counts as zero: "面议" and ".5" give 0.00, "--" and "1e5" give 0.
    EXPECT_EQ(parsed.lines,
              (std::vector<std::string>{kPrefix + "11.html,Cup big red & blue,35,12.50",
                                        kPrefix + "12.html,Plate,0,0.00", kPrefix + "13.html,Bowl,0,0.00"}));
}

TEST(ShopPageTest, WindowLayoutEndsBlocksAtTheTitleLine) {
    // Window blocks end at the title line, so the second "<em>" (inside the title line) is not
    // taken as the price; the column end marker is absent from the page altogether.
    const std::string block =
        "<div class=\"image\"><a href=\"" + kPrefix +
        "21.html\" title=\"Hat\"></a><em>8.00</em>"
        "<span class=\"booked-counts\">4</span></div><div class=\"title\"><em>99</em></div>";
    // The same block twice: the parser does not merge repeated offers, so two equal lines are
    // expected.
    const std::string page =
        "<div class=\"wp-offerlist-windows\">" + block + block + "</div><div class=\"app-paginator\"></div>";
    const ShopPage parsed = parseShopPage(page);
    // The page states no figures, so the defaults apply: one page and zero offers. The offer count
    // is not derived from the two lines found.
    EXPECT_EQ(parsed.pageCount, 1);
    EXPECT_EQ(parsed.offerCount, 0);
    EXPECT_EQ(parsed.lines,
              (std::vector<std::string>{kPrefix + "21.html,Hat,4,8.00", kPrefix + "21.html,Hat,4,8.00"}));
}

TEST(ShopPageTest, AreasWithoutOffers) {
    struct Case {
        const char* name;
        std::string page;
        // Tells that the area holds the start of a block, not that a line came out of it: "block
        // without its end" has true here and 0 lines.
        bool hasOffers;
        bool noResultText;
        std::size_t lines;
    };
    // The page argument may also be the text of a failed fetch; it has no area and must give an
    // empty result, not an exception. A complete block without the paginator after it gives
    // nothing either.
    const Case cases[] = {
        {"no result text", "<div class=\"no-result\">没有找到符合条件的产品</div>", false, true, 0},
        {"failed fetch text", "网络错误:Couldn't connect\r\nhttp://x.1688.com/page/offerlist.htm?k=", false,
         false, 0},
        {"area without blocks", columnPage("<li>nothing</li>"), false, false, 0},
        {"area without paginator", "<div class=\"common-column-150\">" + columnBlock("1", "a", "1", "1"),
         false, false, 0},
        {"block without its end", columnPage("<div class=\"image\"><a href=\"x\">"), true, false, 0},
        {"block without a link", columnPage("<div class=\"image\">title=\"T\"<div class=\"order\">"), true,
         false, 1},
    };
    for (const Case& c : cases) {
        const ShopPage parsed = parseShopPage(c.page);
        EXPECT_EQ(parsed.hasOffers, c.hasOffers) << c.name;
        EXPECT_EQ(parsed.noResultText, c.noResultText) << c.name;
        EXPECT_EQ(parsed.lines.size(), c.lines) << c.name;
    }
    // A block without a link, count or price is kept and its gaps are filled: empty number, 0 and
    // 0.00.
    EXPECT_EQ(parseShopPage(columnPage("<div class=\"image\">title=\"T\"<div class=\"order\">")).lines[0],
              kPrefix + ".html,T,0,0.00");
}

TEST(ShopPageTest, CountFigures) {
    struct Case {
        const char* counts;
        int pageCount;
        int offerCount;
        const char* error; // empty: parses
    };
    // A missing or empty page figure means 1, while a written 0 stays 0. Spaces around a figure
    // are allowed. Words, a thousands separator and 99999999999, which is above the int limit of
    // 2147483647, raise an error that quotes the text. The two numbers in those rows are not
    // compared.
    const Case cases[] = {
        {"", 1, 0, ""},
        {"<em class=\"page-count\">7</em><em class=\"offer-count\"> 130 </em>", 7, 130, ""},
        {"<em class=\"page-count\">0</em>", 0, 0, ""},
        {"<em class=\"page-count\"></em>", 1, 0, ""},
        {"<em class=\"page-count\">下一页</em>", 0, 0, "'下一页' 不是有效的整数值"},
        {"<em class=\"offer-count\">1,200</em>", 0, 0, "'1,200' 不是有效的整数值"},
        {"<em class=\"offer-count\">99999999999</em>", 0, 0, "'99999999999' 不是有效的整数值"},
    };
    for (const Case& c : cases) {
        const std::string page = columnPage(columnBlock("1", "a", "1", "1"), c.counts);
        if (*c.error != '\0') {
            try {
                parseShopPage(page);
                // Reached only when parseShopPage did not throw; without it a wrongly accepted
                // figure would pass unnoticed.
                ADD_FAILURE() << c.counts;
            } catch (const ShopPageError& error) {
                EXPECT_STREQ(error.what(), c.error);
            }
            continue;
        }
        const ShopPage parsed = parseShopPage(page);
        EXPECT_EQ(parsed.pageCount, c.pageCount) << c.counts;
        EXPECT_EQ(parsed.offerCount, c.offerCount) << c.counts;
    }
}

TEST(ShopPageTest, DeclaredCharset) {
    // The name comes back in lower case whatever the page writes, so callers can compare it
    // directly.
    EXPECT_EQ(declaredCharset("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\"/>"),
              "gbk");
    EXPECT_EQ(declaredCharset("<meta charset=\"utf-8\">"), "utf-8");
    EXPECT_EQ(declaredCharset("<html><body>plain</body></html>"), "");
    // Only the head counts: a body that talks about charsets declares nothing.
    EXPECT_EQ(declaredCharset(std::string(5000, ' ') + "charset=gbk"), "");
    // Anywhere in the head, however far down; a charset word outside a meta tag is not one.
    EXPECT_EQ(declaredCharset("<head><script>var charset='x';</script><style>" + std::string(9000, ' ') +
                              "</style><META CHARSET='Big5'></head><body>"),
              "big5");
    EXPECT_EQ(declaredCharset("<head></head><body><meta charset=\"big5\"></body>"), "");

    // The header value is read by itself: quotes and parameters after the charset are cut off, and
    // a value without a charset gives an empty string.
    EXPECT_EQ(headerCharset("text/html; charset=GBK"), "gbk");
    EXPECT_EQ(headerCharset("text/html;charset=\"Big5\"; q=1"), "big5");
    EXPECT_EQ(headerCharset("text/html"), "");
}

// Pages as shops and the lines between send them (tests/fixtures/shop_pages, written by its
// make_pages.py), each with the Content-Type it comes with: read as a browser reads them, every
// title stored is the shop's text, and a page that is cut off or no offer list fails the search.
TEST(ShopPageTest, FixturePagesReadAsBrowsersReadThem) {
    const auto folder = test::fixturesDir() / "shop_pages";
    std::ifstream table(folder / "pages.tsv", std::ios::binary);
    // A table that cannot be opened stops the test here; the loop below would otherwise simply not
    // run.
    ASSERT_TRUE(table) << folder;
    std::string row;
    std::getline(table, row); // the header
    int pages = 0;
    while (std::getline(table, row)) {
        // The columns are file name, Content-Type, outcome and expected text. For a complete page
        // the last one holds the titles, separated by "|".
        const std::vector<std::string> fields = splitText(row, '\t');
        ASSERT_EQ(fields.size(), 4u) << row;
        const std::string& file = fields[0];
        const std::string& outcome = fields[2];
        const std::string& expected = fields[3];
        SCOPED_TRACE(file);
        std::ifstream in(folder / file, std::ios::binary);
        ASSERT_TRUE(in);
        // Read unconverted, since finding the right charset for these bytes is part of what is
        // checked.
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

        // A new search for each page, so that lines and state of one page cannot reach the next.
        ShopSearch search("http://s.1688.com", "");
        const SearchStep step = search.takePage(decodeShopPage(bytes, fields[1]));
        if (outcome == "complete") {
            EXPECT_EQ(step.outcome, SearchOutcome::Complete) << step.message;
            std::vector<std::string> titles;
            for (const std::string& line : search.lines()) {
                // The title is the second field; splitting at commas works because titles are
                // stored without them.
                titles.push_back(splitText(line, ',')[1]);
            }
            EXPECT_EQ(titles, splitText(expected, '|'));
        } else if (outcome == "failed") {
            EXPECT_EQ(step.outcome, SearchOutcome::Failed);
            EXPECT_EQ(step.message, expected + "\r\n");
            // A failed page leaves no lines behind, so a page that was cut off cannot pass for a
            // short but complete list.
            EXPECT_TRUE(search.lines().empty());
        } else {
            // An outcome word other than the three known ones fails here instead of being taken
            // for "no-offers".
            ASSERT_EQ(outcome, "no-offers");
            EXPECT_EQ(step.outcome, SearchOutcome::NoOfferArea);
            EXPECT_EQ(step.message, expected);
        }
        ++pages;
    }
    // Guards against a table that was emptied or shortened, with which the loop would pass having
    // checked little.
    EXPECT_GE(pages, 15);
}

TEST(ShopPageTest, DeclaredCharsetReadsTagsAsBrowsersDo) {
    // A charset that is not accepted does not end the search. In the longest row five names, from
    // utf-16 to ibm037, are passed over until shift_jis is taken. Charset words inside a comment,
    // an attribute of another tag or a meta tag of another purpose do not count.
    const std::pair<std::string, std::string> cases[] = {
        {"<!-- <meta charset=\"utf-8\"> --><meta charset=big5>", "big5"},
        {"<!--> <meta charset=\"big5\">", "big5"}, // "<!-->" is a whole comment
        {"<!-- <meta charset=\"utf-8\">", ""},     // an unclosed comment hides the rest
        {"<meta name=\"keywords\" content=\"charset=utf-8\"><meta charset=\"gbk\">", "gbk"},
        {"<meta content=\"text/html; charset=big5\" http-equiv=\"content-type\">", "big5"},
        {"<meta http-equiv=\"refresh\" content=\"0; charset=utf-8\">", ""},
        {"<link title='<meta charset=\"utf-8\">'><meta charset=gbk>", "gbk"},
        {"<meta charset=\"utf-16\"><meta charset=\"ucs-2\"><meta charset=\"utf-32\">"
         "<meta charset=\"utf-7\"><meta charset=\"ibm037\"><meta charset=\"shift_jis\">",
         "shift_jis"},
        {"<meta charset=\"no-such-charset\"><meta charset=\"gbk\">", "gbk"},
    };
    for (const auto& [head, charset] : cases) {
        // The body declares koi8-r in each page, so a row that expects an empty string also shows
        // that the search does not go on into the body.
        EXPECT_EQ(declaredCharset("<html><head>" + head + "</head><body><meta charset=koi8-r>"), charset)
            << head;
    }
}

} // namespace
} // namespace quorlin
