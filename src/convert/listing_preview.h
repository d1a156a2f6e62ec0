#pragma once

// What the listing rules make of one offer, for the rules dialog's preview: the lines the chosen
// kind of package holds, each before and after the rules. Reads the offer reply as the conversion
// does, without its look-ups, so a preview costs no request.

#include "convert/listing_rules.h"
#include "convert/package_writer.h"

#include <string>
#include <vector>

namespace quorlin {

struct PreviewLine {
    std::string label; // "标题", "价格", "SKU 白色/M", "区间 10 起" ...
    std::string before;
    std::string after;
    // Why the rules' result is not what they say (a price raised from 0, a title kept); empty
    // when it is.
    std::string note;
    // Words of `before` the rules take out as banned, longest first (the window strikes them).
    std::vector<std::string> struck;
};

struct [[nodiscard]] ListingPreview {
    bool ok = false;
    std::string error; // why there is nothing to show
    std::string offerId;
    std::vector<PreviewLine> lines;
    // Taobao: the SKU lines are the offer's colour and size pairs; the package keeps those the
    // category's property tables know, which a preview does not ask.
    bool skuPairsUnchecked = false;
};

// Notes of the preview lines.
inline constexpr const char* kRaisedPriceNote =
    "规则算出的价格不足取整的最小单位,已提高到该单位(价格不会变成 0)";
inline constexpr const char* kTitleKeptNote = "标题规则结果为空,保留原标题";

// pagePrice: the list row's page price when 采用页面价格 is checked (it is then the source of
// the item price), else empty. Taobao: 标题, 价格, one line per SKU entry (the item price and the
// stock each entry carries) and 数量 (num). Alibaba: 标题, the price ranges, the SKU array's
// prices and stocks, 单价 and 可售数量.
ListingPreview previewListing(const std::string& reply, const ListingRules& rules,
                              const std::string& pagePrice, PackageKind kind = PackageKind::Taobao);

} // namespace quorlin
