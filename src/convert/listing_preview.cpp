#include "convert/listing_preview.h"

#include "base/text_utils.h"
#include "convert/json_text.h"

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

} // namespace

ListingPreview previewListing(const std::string& reply, const ListingRules& rules,
                              const std::string& pagePrice) {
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
        const std::string title = adjustTitle(rules, subject);
        out.lines.push_back({"标题", subject + lengthNote(subject), title + lengthNote(title)});

        const std::string rangesText = memberText(offer, "priceRanges");
        const std::string firstPrice = textBetween(rangesText, "\"price\":\"", "\"");
        const std::string source = pagePrice.empty() ? firstPrice : pagePrice;
        out.lines.push_back(
            {pagePrice.empty() ? "价格" : "价格(页面价格)", source, adjustPrice(rules, source)});

        if (!rangesText.empty()) {
            const OfferJson ranges = parseOfferJson(rangesText);
            for (const OfferJson& range : arrayElements(ranges)) {
                const std::string price = memberText(range, "convertPrice");
                out.lines.push_back({"区间 " + rangeStart(memberText(range, "range")) + " 起", price,
                                     adjustPrice(rules, price)});
            }
        }
        int skus = 0;
        const std::string skuText = memberText(offer, "skuArray");
        if (!skuText.empty()) {
            const OfferJson elements = parseOfferJson(skuText);
            for (const OfferJson& element : arrayElements(elements)) {
                const std::string childrenText = memberText(element, "children");
                if (childrenText.empty()) {
                    continue;
                }
                const OfferJson children = parseOfferJson(childrenText);
                for (const OfferJson& child : arrayElements(children)) {
                    ++skus;
                    const std::string price = memberText(child, "price");
                    const std::string stock = memberText(child, "canBookCount");
                    const std::string fixed = fixedStockText(rules);
                    out.lines.push_back(
                        {"SKU " + memberText(element, "value") + "/" + memberText(child, "value"),
                         price + "  库存 " + stock,
                         adjustPrice(rules, price) + "  库存 " + (fixed.empty() ? stock : fixed)});
                }
            }
        }
        const std::string stock = memberText(offer, "amountOnSale");
        out.lines.push_back(
            {"可售数量", stock,
             rules.stockFixed ? std::to_string(*rules.stockFixed * std::max(skus, 1)) : stock});
    } catch (const std::exception& error) {
        out.error = std::string("数据无法读取: ") + error.what();
        return out;
    }
    out.ok = true;
    return out;
}

} // namespace quorlin
