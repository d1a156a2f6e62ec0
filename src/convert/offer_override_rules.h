#pragma once

// The listing rules one offer's row goes through: the reseller's rules with that offer's own
// title, price and stock (items/offer_overrides.h) in their place.

#include "convert/listing_rules.h"
#include "items/offer_overrides.h"

#include <optional>

namespace quorlin {

ListingRules rulesForOffer(const ListingRules& rules, const std::optional<OfferOverride>& values);

// "价格 25.00→27.00" of a watch becomes "价格 25.00→27.00 (自定价格 39.00)" when the offer has an own
// price: the source moved, the listing did not.
std::string withOwnPriceNote(const std::string& changeText, const std::optional<OfferOverride>& values);

} // namespace quorlin
