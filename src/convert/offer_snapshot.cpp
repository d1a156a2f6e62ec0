/*
 * Reduces an offer to the few texts worth watching (title, total stock, price ranges and SKUs),
 * stores them as JSON and reports what differs between two such states. An offer passes through
 * snapshotOfOffer and snapshotText to become stored text; readSnapshotText turns that text back
 * into a snapshot. compareSnapshots then sets the stored state against a present one, and
 * changeRemark joins the findings into one line. Prices and stocks stay text throughout; only the
 * stock comparison reads them as numbers.
 */
#include "convert/offer_snapshot.h"

#include "base/text_utils.h"
#include "convert/json_text.h"

#include <charconv>
#include <optional>

namespace quorlin {

namespace {

// The smallest quantity of a range text: "2" of "2-9", "10" of "≥10".
std::string rangeStart(std::string range) {
    if (const auto dash = range.find('-'); dash != std::string::npos) {
        range.erase(dash);
    }
    // The mark takes several bytes in UTF-8, so the erase goes by its size, not by one character.
    // A text with neither dash nor mark comes back merely trimmed.
    const std::string atLeast = "≥";
    if (const auto mark = range.find(atLeast); mark != std::string::npos) {
        range.erase(0, mark + atLeast.size());
    }
    return trimBlanks(range);
}

// Accepts a text only if all of it is one number: "12件" stops the parser early and is refused, as
// are an empty text and a value too large for long long. Trimming comes first because from_chars
// does not skip leading blanks.
std::optional<long long> wholeNumber(const std::string& text) {
    const std::string trimmed = trimBlanks(text);
    long long value = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (error != std::errc() || end != trimmed.data() + trimmed.size() || trimmed.empty()) {
        return std::nullopt;
    }
    return value;
}

// A stock change worth a remark: the source sold out or has stock again. Texts that are not whole
// numbers count whenever they differ.
bool stockChangeCounts(const std::string& before, const std::string& after) {
    if (before == after) {
        return false;
    }
    const auto b = wholeNumber(before);
    const auto a = wholeNumber(after);
    if (!b || !a) {
        return true;
    }
    // Only crossing zero counts: "500" to "20" is no change, "5" to "0" and "0" to "8" are.
    return (*b > 0) != (*a > 0);
}

// The result points into the given list, so it holds only while that list is unchanged. With
// duplicate names the first entry wins.
const SkuState* findSku(const std::vector<SkuState>& skus, const std::string& name) {
    for (const SkuState& sku : skus) {
        if (sku.name == name) {
            return &sku;
        }
    }
    return nullptr;
}

std::string arrow(const std::string& before, const std::string& after) {
    return before + "→" + after;
}

} // namespace

OfferSnapshot snapshotOfOffer(const OfferJson& offer) {
    OfferSnapshot snapshot;
    snapshot.title = memberText(offer, "subject");
    snapshot.totalStock = memberText(offer, "amountOnSale");
    OfferJson parsedRanges;
    for (const OfferJson& range : arrayElements(parsedMember(offer, "priceRanges", parsedRanges))) {
        snapshot.priceRanges.push_back(
            {rangeStart(memberText(range, "range")), memberText(range, "convertPrice")});
    }
    // Declared outside the loop so that it outlives the elements being walked.
    OfferJson parsedSkus;
    for (const OfferJson& property : arrayElements(parsedMember(offer, "skuArray", parsedSkus))) {
        const std::string value = memberText(property, "value");
        const auto& children = arrayElements(memberValue(property, "children"));
        if (children.empty()) {
            // One sale property: the element is the SKU itself.
            snapshot.skus.push_back(
                {value, memberText(property, "price"), memberText(property, "canBookCount")});
            continue;
        }
        // Two sale properties: each child is a SKU, named by both values, so "红色" with child "XL"
        // becomes "红色/XL". Comparison matches SKUs by this name, so changing the format makes
        // stored SKUs look removed and added again.
        for (const OfferJson& child : children) {
            snapshot.skus.push_back({value + "/" + memberText(child, "value"), memberText(child, "price"),
                                     memberText(child, "canBookCount")});
        }
    }
    return snapshot;
}

std::string snapshotText(const OfferSnapshot& snapshot) {
    OfferJson out = OfferJson::object();
    out["title"] = snapshot.title;
    out["totalStock"] = snapshot.totalStock;
    // Set explicitly so that an empty list is written as [] and not left out. The keys here must
    // match those in readSnapshotText.
    out["priceRanges"] = OfferJson::array();
    for (const PriceRange& range : snapshot.priceRanges) {
        out["priceRanges"].push_back({{"start", range.start}, {"price", range.price}});
    }
    out["skus"] = OfferJson::array();
    for (const SkuState& sku : snapshot.skus) {
        out["skus"].push_back({{"name", sku.name}, {"price", sku.price}, {"stock", sku.stock}});
    }
    return compactJson(out);
}

bool readSnapshotText(const std::string& text, OfferSnapshot& snapshot) {
    snapshot = {};
    OfferJson in;
    try {
        in = parseOfferJson(text);
    } catch (const std::exception&) {
        return false;
    }
    // The title key marks a text as a snapshot; on failure the caller is left with an empty one.
    if (!in.is_object() || !in.contains("title")) {
        return false;
    }
    snapshot.title = memberText(in, "title");
    snapshot.totalStock = memberText(in, "totalStock");
    for (const OfferJson& range : arrayElements(memberValue(in, "priceRanges"))) {
        snapshot.priceRanges.push_back({memberText(range, "start"), memberText(range, "price")});
    }
    for (const OfferJson& sku : arrayElements(memberValue(in, "skus"))) {
        snapshot.skus.push_back(
            {memberText(sku, "name"), memberText(sku, "price"), memberText(sku, "stock")});
    }
    return true;
}

std::vector<OfferChange> compareSnapshots(const OfferSnapshot& copied, const OfferSnapshot& present) {
    std::vector<OfferChange> changes;
    const std::string firstBefore = copied.priceRanges.empty() ? "" : copied.priceRanges.front().price;
    const std::string firstAfter = present.priceRanges.empty() ? "" : present.priceRanges.front().price;
    // Prices compare as text, so "5.0" and "5.00" differ. A changed first price hides the general
    // range remark.
    if (firstBefore != firstAfter) {
        changes.push_back({OfferChangeKind::Price, "价格 " + arrow(firstBefore, firstAfter)});
    } else {
        bool rangesDiffer = copied.priceRanges.size() != present.priceRanges.size();
        for (std::size_t i = 0; !rangesDiffer && i < copied.priceRanges.size(); ++i) {
            rangesDiffer = copied.priceRanges[i].start != present.priceRanges[i].start ||
                           copied.priceRanges[i].price != present.priceRanges[i].price;
        }
        if (rangesDiffer) {
            changes.push_back({OfferChangeKind::PriceRange, "价格区间已改"});
        }
    }
    for (const SkuState& now : present.skus) {
        const SkuState* before = findSku(copied.skus, now.name);
        if (!before) {
            changes.push_back({OfferChangeKind::SkuAdded, "新增 SKU " + now.name});
            continue;
        }
        if (before->price != now.price) {
            changes.push_back(
                {OfferChangeKind::SkuPrice, now.name + " 价格 " + arrow(before->price, now.price)});
        }
        if (stockChangeCounts(before->stock, now.stock)) {
            changes.push_back(
                {OfferChangeKind::SkuStock, now.name + " 库存 " + arrow(before->stock, now.stock)});
        }
    }
    // The reverse pass finds SKUs that are gone; a renamed SKU therefore gives both an added and a
    // removed entry.
    for (const SkuState& before : copied.skus) {
        if (!findSku(present.skus, before.name)) {
            changes.push_back({OfferChangeKind::SkuRemoved, "删除 SKU " + before.name});
        }
    }
    // Total stock speaks only for offers without SKUs on either side.
    if (copied.skus.empty() && present.skus.empty() &&
        stockChangeCounts(copied.totalStock, present.totalStock)) {
        changes.push_back({OfferChangeKind::Stock, "库存 " + arrow(copied.totalStock, present.totalStock)});
    }
    if (copied.title != present.title) {
        changes.push_back({OfferChangeKind::Title, "标题已改"});
    }
    return changes;
}

std::string changeRemark(const std::vector<OfferChange>& changes) {
    std::string remark;
    for (const OfferChange& change : changes) {
        if (!remark.empty()) {
            remark += "; ";
        }
        remark += change.text;
    }
    return remark;
}

} // namespace quorlin
