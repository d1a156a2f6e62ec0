#pragma once

// The reseller's own values for one offer (TB_OVERRIDE): a title, a price and a stock typed for
// that offer alone, which a run writes in place of what the conversion and the rules give. Kept
// by offer number, as the list's rows name their offers; the table drops an offer's values when
// the last row of the offer leaves the list (a trigger of the schema). Every value is bound.

#include "base/result.h"
#include "store/database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

struct OfferOverride {
    std::string offerId;
    std::optional<std::string> title; // as typed, trimmed
    std::optional<std::string> price; // a plain number above 0, at most two decimals: "39.00"
    std::optional<std::int64_t> stock;

    bool empty() const { return !title && !price && !stock; }
    bool operator==(const OfferOverride&) const = default;
};

// The largest own stock: what the seller tools take in one field, and far below any overflow of
// the item's stock (the stock times the SKU count).
inline constexpr std::int64_t kMaxOwnStock = 999999;

// Reads the three values as typed (an empty text leaves that value unset); a failure names the
// field and why: "自定价格: ...". The title must be UTF-8 without control characters, the price a
// plain number above 0 with at most two decimals, the stock a whole number from 0 to kMaxOwnStock.
Result<OfferOverride> readOfferOverride(std::string offerId, std::string_view title, std::string_view price,
                                        std::string_view stock);

// The offer's values, if any.
std::optional<OfferOverride> offerOverride(const Database& db, const std::string& offerId);
// Every offer's values, by offer number.
std::vector<OfferOverride> offerOverrides(const Database& db);
// Stores the values (an empty set removes them). Whether the list holds a row of the offer is
// the caller's question (listsOffer).
void storeOfferOverride(const Database& db, const OfferOverride& values);
// Removes the offer's values; false when it had none.
bool clearOfferOverride(const Database& db, const std::string& offerId);
// Whether the list holds a row of the offer.
bool listsOffer(const Database& db, const std::string& offerId);

// The values as the list's tooltip and the command line show them, one a line:
// "自定标题: ...", "自定价格: 39.00", "自定库存: 5".
std::string overrideLines(const OfferOverride& values);

} // namespace quorlin
