#include "convert/listing_preview.h"

#include "base/text_utils.h"
#include "convert/json_text.h"
#include "convert/sale_properties.h"

#include <algorithm>
#include <exception>

namespace quorlin {

namespace {

// "2-9" -> "2", "≥10" -> "10", as the Alibaba price ranges write their start.
std::string rangeStart(std::string range) {
    if (const auto dash = range.find('-'); dash != std::string::npos) {
        range = range.substr(0, dash);
    }
    if (const auto atLeast = range.find("≥"); atLeast != std::string::npos) {
        range = range.substr(atLeast + std::string("≥").size());
    }
    return range;
}

std::string lengthNote(const std::string& title) {
    return " (" + std::to_string(titleLength(title)) + ")";
}

PreviewLine priceLine(std::string label, const ListingRules& rules, const std::string& source,
                      const std::string& stockBefore = {}, const std::string& stockAfter = {}) {
    const PriceAdjustment price = adjustPriceFully(rules, source);
    const auto withStock = [](const std::string& text, const std::string& stock) {
        return stock.empty() ? text : text + "  库存 " + stock;
    };
    return {std::move(label), withStock(source, stockBefore), withStock(price.text, stockAfter),
            price.raised ? kRaisedPriceNote : ""};
}

void taobaoLines(const OfferJson& offer, const ListingRules& rules, const std::string& pagePrice,
                 ListingPreview& out) {
    const std::string firstPrice = textBetween(memberText(offer, "priceRanges"), "\"price\":\"", "\"");
    const std::string source = pagePrice.empty() ? firstPrice : pagePrice;
    out.lines.push_back(priceLine(pagePrice.empty() ? "价格" : "价格(页面价格)", rules, source));

    // Every SKU entry of the row carries the item's price and one stock: 1, or the fixed stock.
    std::vector<ProductFeature> features;
    if (const std::string featureText = memberText(offer, "productFeatureList"); !featureText.empty()) {
        const OfferJson list = parseOfferJson(featureText);
        for (const OfferJson& element : arrayElements(list)) {
            features.push_back({memberText(element, "name"), memberText(element, "value"), {}});
        }
    }
    const std::string fixed = fixedStockText(rules);
    const auto pairs = taobaoSkuPairs(features);
    for (const auto& [colour, size] : pairs) {
        out.lines.push_back(
            priceLine("SKU " + colour + "/" + size, rules, source, "1", fixed.empty() ? "1" : fixed));
    }
    out.skuPairsUnchecked = !pairs.empty();
    const auto count = static_cast<std::int64_t>(pairs.size());
    out.lines.push_back({"数量",
                         std::to_string(count),
                         rules.stockFixed
                             ? std::to_string(*rules.stockFixed * std::max<std::int64_t>(count, 1))
                             : std::to_string(count),
                         {}});
}

void alibabaLines(const OfferJson& offer, const ListingRules& rules, ListingPreview& out) {
    if (const std::string rangesText = memberText(offer, "priceRanges"); !rangesText.empty()) {
        const OfferJson ranges = parseOfferJson(rangesText);
        for (const OfferJson& range : arrayElements(ranges)) {
            out.lines.push_back(priceLine("区间 " + rangeStart(memberText(range, "range")) + " 起", rules,
                                          memberText(range, "convertPrice")));
        }
    }
    int skus = 0;
    const std::string fixed = fixedStockText(rules);
    if (const std::string skuText = memberText(offer, "skuArray"); !skuText.empty()) {
        const OfferJson elements = parseOfferJson(skuText);
        for (const OfferJson& element : arrayElements(elements)) {
            const std::string childrenText = memberText(element, "children");
            if (childrenText.empty()) {
                continue;
            }
            const OfferJson children = parseOfferJson(childrenText);
            for (const OfferJson& child : arrayElements(children)) {
                ++skus;
                const std::string stock = memberText(child, "canBookCount");
                out.lines.push_back(
                    priceLine("SKU " + memberText(element, "value") + "/" + memberText(child, "value"), rules,
                              memberText(child, "price"), stock, fixed.empty() ? stock : fixed));
            }
        }
    }
    if (const std::string unitPrice = memberText(offer, "unitPrice"); !unitPrice.empty()) {
        out.lines.push_back(priceLine("单价", rules, alibabaUnitPrice(unitPrice)));
    }
    const std::string stock = memberText(offer, "amountOnSale");
    out.lines.push_back({"可售数量",
                         stock,
                         rules.stockFixed ? std::to_string(*rules.stockFixed * std::max(skus, 1)) : stock,
                         {}});
}

} // namespace

ListingPreview previewListing(const std::string& reply, const ListingRules& rules,
                              const std::string& pagePrice, PackageKind kind) {
    ListingPreview out;
    if (reply.find("<error_response>") != std::string::npos) {
        out.error = textBetween(reply, "<msg>", "</msg>") + "," +
                    textBetween(reply, "<sub_code>", "</sub_code>") + "," +
                    textBetween(reply, "<sub_msg>", "</sub_msg>");
        return out;
    }
    OfferJson offer;
    try {
        const std::string toReturn =
            memberText(parseOfferJson(memberText(parseOfferJson(reply), "result")), "toReturn");
        if (toReturn.size() > 2) {
            offer = parseOfferJson(toReturn.substr(1, toReturn.size() - 2));
        }
    } catch (const std::exception& error) {
        out.error = std::string("数据无法读取: ") + error.what();
        return out;
    }
    if (!offer.is_object()) {
        out.error = "没有找到宝贝数据";
        return out;
    }
    try {
        out.offerId = memberText(offer, "offerId");
        const std::string subject = memberText(offer, "subject");
        const TitleAdjustment title = adjustTitleFully(rules, subject);
        out.lines.push_back({"标题", subject + lengthNote(subject), title.text + lengthNote(title.text),
                             title.kept ? kTitleKeptNote : ""});
        if (kind == PackageKind::Taobao) {
            taobaoLines(offer, rules, pagePrice, out);
        } else {
            alibabaLines(offer, rules, out);
        }
    } catch (const std::exception& error) {
        out.error = std::string("数据无法读取: ") + error.what();
        return out;
    }
    out.ok = true;
    return out;
}

} // namespace quorlin
