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
    // An offer area (its start and the paginator after it) was found, in either layout.
    bool hasArea = false;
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

// The charset a page declares in a meta tag of its head (an http-equiv content type or an HTML5
// charset attribute), lower case; empty when it declares none. The head is read as a browser
// reads it before decoding: tags and their quoted attribute values, so a meta tag inside a
// comment or inside an attribute value is none, and only a meta tag's own charset attribute, or
// the content of one whose http-equiv is content-type, names the charset. A charset that does not
// read ASCII as ASCII (UTF-16, UTF-32, EBCDIC, UTF-7) cannot be what an ASCII-readable head is
// written in: it is passed over, as is a label the converter does not know.
std::string declaredCharset(std::string_view pageBytes);

// A fetched page as UTF-8. A byte-order mark decides first (UTF-8, UTF-16LE, UTF-16BE); then the
// charset of the Content-Type value, then the head's meta tag (declaredCharset), then the
// marketplace's GBK. When the chosen charset leaves bytes undecoded but the page is valid UTF-8,
// it is read as UTF-8: a wrong label must not turn every title into other characters; otherwise
// the undecoded bytes are U+FFFD, and the titles holding one are left out (parseShopPage).
std::string decodeShopPage(std::string_view bytes, std::string_view contentType);

// The charset parameter of an HTTP Content-Type value, lower case; empty when it has none.
std::string headerCharset(std::string_view contentType);

} // namespace quorlin
