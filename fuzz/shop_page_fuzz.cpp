// One offer-list page of a supplier shop, as the marketplace (or anyone between) sends it.

#include "acquire/shop_search_page.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace quorlin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    (void)declaredCharset(page);
    (void)cleanShopTitle(page.substr(0, 256));
    try {
        const ShopPage parsed = parseShopPage(page);
        fuzz::require(parsed.lines.empty() || parsed.hasOffers, "lines from a page without an offer area");
        for (const std::string& line : parsed.lines) {
            fuzz::require(line.find('\n') == std::string::npos, "a result line holds a line break");
        }
    } catch (const ShopPageError&) {
        // A count figure that is not a whole number: the search reports it.
    }
    return 0;
}
