#pragma once

// What the listing rules make of one offer, for the rules dialog's preview: the title, the item
// price, the SKU and price-range prices and the stock, each before and after. Reads the offer reply
// as the conversion does, without its look-ups, so a preview costs no request.

#include "convert/listing_rules.h"

#include <string>
#include <vector>

namespace quorlin {

struct PreviewLine {
    std::string label; // "标题", "价格", "SKU 白色/M", "区间 ≥10" ...
    std::string before;
    std::string after;
};

struct [[nodiscard]] ListingPreview {
    bool ok = false;
    std::string error; // why there is nothing to show
    std::string offerId;
    std::vector<PreviewLine> lines;
};

// pagePrice: the list row's page price when 采用页面价格 is checked (it is then the source of
// the item price), else empty.
ListingPreview previewListing(const std::string& reply, const ListingRules& rules,
                              const std::string& pagePrice);

} // namespace quorlin
