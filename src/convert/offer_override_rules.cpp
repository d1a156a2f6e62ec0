/*
 * Lays one offer's override over a copy of the shared rules and adds its price to a change text;
 * without an override, both come back unchanged.
 */
#include "convert/offer_override_rules.h"

namespace quorlin {

ListingRules rulesForOffer(const ListingRules& rules, const std::optional<OfferOverride>& values) {
    ListingRules own = rules;
    if (!values) {
        return own;
    }
    own.ownTitle = values->title;
    own.ownPrice = values->price;
    // Unlike title and price, which are overwritten even when unset, an unset stock keeps the
    // shared fixed stock.
    if (values->stock) {
        own.stockFixed = values->stock;
    }
    return own;
}

std::string withOwnPriceNote(const std::string& changeText, const std::optional<OfferOverride>& values) {
    // An override without a price adds no note.
    if (!values || !values->price) {
        return changeText;
    }
    return changeText + " (自定价格 " + *values->price + ")";
}

} // namespace quorlin
