#pragma once

// What a listing was made from: the offer's title, its price ranges, the price and stock of each SKU
// by its sale properties, and its total stock, as the marketplace gave them when the row was
// written. A later reply of the same offer is compared with it to tell the reseller what changed
// at the source (a price rise, a sold-out SKU, a new SKU, a new title) before the listing goes on
// selling what the source no longer has.

#include "convert/offer_json_fwd.h"

#include <string>
#include <vector>

namespace quorlin {

struct SkuState {
    std::string name;  // the sale property values, "白色/M"
    std::string price; // as the offer gives it
    std::string stock; // canBookCount
};

struct PriceRange {
    std::string start; // the smallest quantity: "2" of "2-9", "10" of "≥10"
    std::string price; // convertPrice
};

struct OfferSnapshot {
    std::string title;
    std::vector<PriceRange> priceRanges;
    std::vector<SkuState> skus; // in the offer's order
    std::string totalStock;     // amountOnSale
};

// The snapshot of one offer object (a reply's offer, members as the data service names them). An
// offer without SKUs has none; members it lacks are empty.
OfferSnapshot snapshotOfOffer(const OfferJson& offer);

// The snapshot as JSON text, for storing, and back; reading gives false (and leaves the snapshot
// empty) when the text is not a stored snapshot.
std::string snapshotText(const OfferSnapshot& snapshot);
bool readSnapshotText(const std::string& text, OfferSnapshot& snapshot);

enum class OfferChangeKind {
    Price,      // the first price range's price
    PriceRange, // the ranges changed, the first price did not
    SkuPrice,
    SkuStock, // a SKU sold out or came back
    SkuAdded,
    SkuRemoved,
    Stock, // an offer without SKUs sold out or came back
    Title,
};

struct OfferChange {
    OfferChangeKind kind;
    std::string text; // in short Chinese, "白色/M 库存 50→0"
};

// What changed from the copied snapshot to the present one, in the order price, SKUs (in the
// present offer's order, removed ones last), stock, title. A stock change counts only when it
// crosses zero: stock goes down with every sale at the source, and a listing is wrong only once
// the source has nothing (or has stock again).
std::vector<OfferChange> compareSnapshots(const OfferSnapshot& copied, const OfferSnapshot& present);

// The changes as one remark: "价格 25.00→27.00; 白色/M 库存 50→0; 新增 SKU 黑色/XL; 标题已改".
std::string changeRemark(const std::vector<OfferChange>& changes);

} // namespace quorlin
