#pragma once

// The reseller's own listing rules: a markup on every price, edits to the title and a fixed stock,
// applied to every package row on its way out. Every rule is off until it is set; with all of them
// off a row is exactly what the offer gives.
//
// Prices are worked out in whole numbers (ten-thousandths of a yuan for the source and the factor,
// millionths of a fen for the product), so no binary fraction ever decides a fen.

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

// How the new price is rounded: half up to 0.01, 0.1 or 1 yuan, or up to the next price ending
// in .90.
enum class PriceRounding { Fen, Jiao, Yuan, NinetyFen };

struct TitleReplacement {
    std::string from;
    std::string to;
};

// The title limit when a title rule is on and no limit is set: what the Taobao seller tool takes.
inline constexpr int kDefaultTitleLimit = 60;

struct ListingRules {
    std::optional<std::int64_t> priceFactor; // ten-thousandths: 11500 is × 1.15
    std::optional<std::int64_t> priceAddend; // fen
    std::optional<PriceRounding> priceRound;
    std::vector<TitleReplacement> titleReplace; // applied in order
    std::vector<std::string> titleRemove;
    std::string titlePrefix;
    std::string titleSuffix;
    std::optional<int> titleLimit; // 0: no limit
    std::optional<std::int64_t> stockFixed;

    // The price rule is on when any of its three values is set (a rounding alone rounds).
    bool priceRuleOn() const { return priceFactor || priceAddend || priceRound; }
    bool titleRuleOn() const {
        return !titleReplace.empty() || !titleRemove.empty() || !titlePrefix.empty() ||
               !titleSuffix.empty() || titleLimit.has_value();
    }
    bool stockRuleOn() const { return stockFixed.has_value(); }
    bool anyOn() const { return priceRuleOn() || titleRuleOn() || stockRuleOn(); }
};

// The rule names, in the order they are shown: price.factor, price.addend, price.round,
// title.replace, title.remove, title.prefix, title.suffix, title.limit, stock.fixed.
const std::vector<std::string>& listingRuleNames();

// Sets one rule from its text; an empty text switches it off. A failure carries the text to show;
// on failure the rules are left as they were. title.replace takes lines "from=>to",
// title.remove one word per line.
Status setListingRule(ListingRules& rules, std::string_view name, std::string_view value);

// The rule's value as setListingRule reads it back (empty when off); list rules one item a line.
std::string listingRuleText(const ListingRules& rules, std::string_view name);

// The new price for a source price text ("12.50", "11", the page price ...). With the price rule
// off, or a source that is not a plain non-zero number, the text comes back unchanged. The result
// keeps the source's number of decimals, and has more only when the new value needs them.
std::string adjustPrice(const ListingRules& rules, std::string_view source);

// The title after replacements, removals, prefix and suffix, cut to the limit and trimmed.
std::string adjustTitle(const ListingRules& rules, std::string_view title);

// The length the seller tool counts: a Chinese (wide or full-width) character 2, others 1.
int titleLength(std::string_view title);

// The fixed stock as text, empty when the stock rule is off.
std::string fixedStockText(const ListingRules& rules);

} // namespace quorlin
