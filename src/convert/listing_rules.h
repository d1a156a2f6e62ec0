#pragma once

// The reseller's own listing rules: a markup on every price, edits to the title and a fixed stock,
// applied to every package row on its way out. Every rule is off until it is set; with all of them
// off a row is exactly what the offer gives.
//
// Prices are worked out in whole numbers from the source text as written (the factor in
// ten-thousandths, the product in ten-thousandths of a fen), so no binary fraction and no earlier
// rounding ever decides a fen: the rule's rounding is the only one.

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
    // Words the advertising rules forbid in a listing (absolute and superlative claims): the
    // built-in list and the reseller's own words, removed from titles while the rule is on.
    bool titleBanned = false;
    std::vector<std::string> titleBannedOwn;
    std::optional<std::int64_t> stockFixed;
    // One offer's own title and price (rulesForOffer), never stored with the rules: the title is
    // written as typed instead of what the title rules make (only cut to the limit, and its banned
    // words still taken out), the price stands for every price of the row. An own stock is the
    // offer's stockFixed.
    std::optional<std::string> ownTitle;
    std::optional<std::string> ownPrice;

    // The price rule is on when any of its three values is set (a rounding alone rounds).
    bool priceRuleOn() const { return priceFactor || priceAddend || priceRound; }
    bool titleRuleOn() const {
        return !titleReplace.empty() || !titleRemove.empty() || !titlePrefix.empty() ||
               !titleSuffix.empty() || titleLimit.has_value() || titleBanned;
    }
    bool stockRuleOn() const { return stockFixed.has_value(); }
    bool anyOn() const { return priceRuleOn() || titleRuleOn() || stockRuleOn(); }
};

// Why a rule text that is not UTF-8 is refused.
inline constexpr const char* kNotUtf8Reason =
    "不是 UTF-8 文本(可能是 GBK 或 UTF-16 编码保存的), 请以 UTF-8 输入";

// Where the rules window places a rule, and how it takes the value.
enum class RuleGroup { Price, Title, Stock };
enum class RuleInput {
    Number, // one line; blanks around it are a typing slip
    Text,   // one line, kept as typed (a prefix may start with a blank)
    Lines,  // one item a line
    Choice, // one of the choices
};

struct RuleChoice {
    std::string_view value;
    std::string_view caption;
};

// Why a value does not read, and the part of it worth showing (empty: none).
struct RuleProblem {
    std::string reason;
    std::string shown;
};

// One listing rule: everything the settings table, the command line and the rules window need to
// know of it. A new rule is one row of listingRuleFields() and its use in the conversion.
struct ListingRuleField {
    std::string_view name;        // "price.factor": the command line's name
    int settingsKey;              // its _Parameter row
    std::string_view description; // that row's description
    RuleGroup group;
    RuleInput input;
    std::string_view caption;     // the field as the window's messages name it
    std::string_view label;       // the field's label in the window
    std::string_view placeholder; // what an empty field shows
    std::vector<RuleChoice> choices;
    // Sets the rule from a UTF-8 text without control characters; an empty text switches it off.
    // On a problem the rules are left as they were.
    std::optional<RuleProblem> (*parse)(ListingRules& rules, std::string_view value);
    // The value as parse reads it back; empty when off.
    std::string (*format)(const ListingRules& rules);
};

// Every rule, in the order they are shown.
const std::vector<ListingRuleField>& listingRuleFields();
// The rule of that name, or null.
const ListingRuleField* findListingRule(std::string_view name);

// The rule names, in the order they are shown: price.factor, price.addend, price.round,
// title.replace, title.remove, title.banned, title.banned.words, title.prefix, title.suffix,
// title.limit, stock.fixed.
const std::vector<std::string>& listingRuleNames();

// Sets one rule from its text; an empty text switches it off. A failure carries the text to show,
// "rule name: reason" (and the value when it can be shown); on failure the rules are left as they
// were. title.replace takes lines "from=>to", title.remove one word per line. A value that is not
// UTF-8 (a GBK file, a GBK console's argument) or holds control characters is refused.
Status setListingRule(ListingRules& rules, std::string_view name, std::string_view value);

// The rule's value as setListingRule reads it back (empty when off); list rules one item a line.
std::string listingRuleText(const ListingRules& rules, std::string_view name);

// The new price for a source price text ("12.50", "11", the page price ...). With the price rule
// off, or a source that is not a plain non-zero number, the text comes back unchanged. An own
// price replaces every source, the empty one included. The result
// keeps the source's number of decimals, and has more only when the new value needs them.
// A source above 0 never becomes 0: a result that rounds to nothing is raised to the smallest
// price of the rounding (0.01, 0.1, 1 or 0.90), and raised says so.
struct PriceAdjustment {
    std::string text;
    bool raised = false;
};
PriceAdjustment adjustPriceFully(const ListingRules& rules, std::string_view source);
std::string adjustPrice(const ListingRules& rules, std::string_view source);

// The title after replacements, removals, prefix and suffix, cut to the limit and trimmed. The
// cut falls between characters as a reader sees them (a letter with its accents, an emoji with
// its joiners and modifiers stay whole). When the rules leave nothing, the offer's own title is
// kept, untouched, and kept says so. An own title is taken instead of the rules' edits: its banned
// words out (while that rule is on), cut to the limit (the title limit, else the seller tool's),
// trimmed; ownTitleUsed says so.
struct TitleAdjustment {
    std::string text;
    bool kept = false;
    std::vector<std::string> bannedRemoved; // the banned words the title held, as removed
    bool ownTitleUsed = false;
};
TitleAdjustment adjustTitleFully(const ListingRules& rules, std::string_view title);

// The built-in banned words, in the order of their list.
const std::vector<std::string>& builtInBannedWords();
// The words the banned-words rule removes (none while it is off): the built-in ones and the
// reseller's own, each once, longest first, so that "全网最低" goes whole before "最" is looked for.
std::vector<std::string> bannedWords(const ListingRules& rules);
// The banned words found in a text (a description, say), in bannedWords order; none while the rule
// is off. A word inside a longer one found is not named again.
std::vector<std::string> bannedWordsIn(const ListingRules& rules, std::string_view text);

// The length the seller tool counts: a Chinese (wide or full-width) character 2, others 1.
int titleLength(std::string_view title);

// The fixed stock as text, empty when the stock rule is off.
std::string fixedStockText(const ListingRules& rules);

// One SKU's stock: the fixed stock, or the offer's own.
std::string skuStockText(const ListingRules& rules, const std::string& offerStock);
// The item's stock: with a fixed stock, that stock on every SKU and their sum on the item (the
// seller tools expect the item to hold what its SKUs hold); otherwise the offer's.
std::string itemStockText(const ListingRules& rules, int skuCount, const std::string& offerStock);

} // namespace quorlin
