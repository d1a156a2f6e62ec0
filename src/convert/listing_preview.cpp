/*
 * Turns one offer reply into the before/after lines of the preview. previewListing first sorts out
 * error replies and unreadable data, then writes the title line and hands over to the Taobao or
 * Alibaba helper, which appends its lines to the same ListingPreview. Prices pass through
 * priceLine, so they share one adjustment and one note, while stock texts come from the stock
 * rule. Failures are returned in the error field.
 */
#include "convert/listing_preview.h"

#include "base/text_utils.h"
#include "convert/json_text.h"
#include "convert/offer_conversion.h"
#include "convert/sale_properties.h"

#include <exception>

namespace quorlin {

namespace {

// Counted as the title limit counts, with wide characters as 2: "白色M" gives " (5)".
std::string lengthNote(const std::string& title) {
    return " (" + std::to_string(titleLength(title)) + ")";
}

// An empty stock text leaves the stock part out. The note appears when rounding would have given
// 0: a source of 0.04 rounded to 0.1 becomes 0.10 and is marked as raised.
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
    // A page price replaces the offer's own ranges entirely; they are read only when it is empty.
    const std::string source =
        pagePrice.empty() ? firstRangePrice(memberText(offer, "priceRanges")) : pagePrice;
    out.lines.push_back(priceLine(pagePrice.empty() ? "价格" : "价格(页面价格)", rules, source));

    // Every SKU entry of the row carries the item's price and one stock.
    const auto pairs = taobaoSkuPairs(productFeatures(memberValue(offer, "productFeatureList")));
    for (const auto& [colour, size] : pairs) {
        out.lines.push_back(priceLine("SKU " + colour + "/" + size, rules, source, kTaobaoSkuStock,
                                      skuStockText(rules, kTaobaoSkuStock)));
    }
    out.skuPairsUnchecked = !pairs.empty();
    const std::string count = std::to_string(pairs.size());
    // A fixed stock is multiplied by the number of pairs, at least 1: fixed at 50, six pairs give
    // 300 and no pairs give 50. Without that rule the pair count stays.
    out.lines.push_back({"数量", count, itemStockText(rules, static_cast<int>(pairs.size()), count), {}});
}

void alibabaLines(const OfferJson& offer, const ListingRules& rules, ListingPreview& out) {
    for (const AlibabaPriceRange& range : alibabaPriceRangeList(memberValue(offer, "priceRanges"))) {
        out.lines.push_back(priceLine("区间 " + range.start + " 起", rules, range.price));
    }
    int skus = 0;
    // This check must come first, because at() throws when the member is missing and that would
    // fail the whole preview.
    if (hasMemberText(offer, "skuArray")) {
        forEachAlibabaSku(offer.at("skuArray"), [&](const AlibabaSku& sku) {
            // Counted during the walk, since the item stock below multiplies a fixed stock by this
            // number.
            ++skus;
            out.lines.push_back(priceLine("SKU " + sku.value + "/" + sku.childValue, rules, sku.price,
                                          sku.stock, skuStockText(rules, sku.stock)));
            return true;
        });
    }
    if (const std::string unitPrice = memberText(offer, "unitPrice"); !unitPrice.empty()) {
        out.lines.push_back(priceLine("单价", rules, alibabaUnitPrice(unitPrice)));
    }
    const std::string stock = memberText(offer, "amountOnSale");
    out.lines.push_back({"可售数量", stock, itemStockText(rules, skus, stock), {}});
}

} // namespace

ListingPreview previewListing(const std::string& reply, const ListingRules& rules,
                              const std::string& pagePrice, PackageKind kind) {
    ListingPreview out;
    // Tested before the JSON is read, so that the reply's own message and codes are shown.
    if (reply.find("<error_response>") != std::string::npos) {
        out.error = textBetween(reply, "<msg>", "</msg>") + "," +
                    textBetween(reply, "<sub_code>", "</sub_code>") + "," +
                    textBetween(reply, "<sub_msg>", "</sub_msg>");
        return out;
    }
    OfferJson offer;
    std::string error;
    switch (readOfferReply(reply, offer, error)) {
    case OfferReplyStatus::Read:
        break;
    case OfferReplyStatus::Unreadable:
        out.error = "数据无法读取: " + error;
        return out;
    case OfferReplyStatus::NoOffer:
        out.error = "没有找到宝贝数据";
        return out;
    }
    try {
        out.offerId = memberText(offer, "offerId");
        const std::string subject = memberText(offer, "subject");
        const TitleAdjustment title = adjustTitleFully(rules, subject);
        // When the original title is kept, bannedRemoved is empty, so no word is struck.
        out.lines.push_back({"标题", subject + lengthNote(subject), title.text + lengthNote(title.text),
                             title.kept ? kTitleKeptNote : "", title.bannedRemoved});
        if (kind == PackageKind::Taobao) {
            taobaoLines(offer, rules, pagePrice, out);
        } else {
            alibabaLines(offer, rules, out);
        }
    } catch (const std::exception& failure) {
        // Lines and offerId added before the exception stay in the result, so callers must check
        // ok first.
        out.error = std::string("数据无法读取: ") + failure.what();
        return out;
    }
    out.ok = true;
    return out;
}

} // namespace quorlin
