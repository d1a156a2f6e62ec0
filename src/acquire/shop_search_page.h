#pragma once

// One offer-list page of a supplier shop, scraped into SearchResultLines. Shops come in two
// layouts (a column list and a window grid); both mark their offers with the same block start and
// differ in where a block ends. Only the markers below are relied on: the rest of the page is the
// marketplace's business and changes without notice.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

// A figure the page states (page count, offer count) that is not a whole number.
class ShopPageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ShopPage {
    // From the page-count figure; 1 when the page has none.
    int pageCount = 1;
    // From the offer-count figure; 0 when the page has none.
    int offerCount = 0;
    // The page says that nothing matched ("没有找到符合...").
    bool noResultText = false;
    // An offer area with at least one offer block was found (in either layout).
    bool hasOffers = false;
    // One SearchResultLine per offer block, in page order, repeats included.
    std::vector<std::string> lines;
};

// Parses a page already decoded to UTF-8. A title holding U+FFFD (bytes the page's charset could
// not decode) is left out of its line rather than stored garbled. Throws ShopPageError when a count figure is
// present but not a whole number.
ShopPage parseShopPage(std::string_view page);

// A listed title as it goes into a line: trimmed, without the entities &lt; &gt; &quot;, &amp;
// as "&", and without commas (the line's separator).
std::string cleanShopTitle(std::string_view title);

// The charset a page declares in a meta tag of its head (http-equiv content type or HTML5
// charset attribute), lower case; empty when it declares none.
std::string declaredCharset(std::string_view pageBytes);

// The charset parameter of an HTTP Content-Type value, lower case; empty when it has none.
std::string headerCharset(std::string_view contentType);

} // namespace quorlin
