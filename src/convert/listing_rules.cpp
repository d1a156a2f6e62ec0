#include "convert/listing_rules.h"

#include "banned_words.h"

#include "base/codepage.h"
#include "base/platform.h"
#include "base/text_utils.h"
#include "convert/json_text.h"
#include "store/settings.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace quorlin {

namespace {

constexpr std::int64_t kFactorScale = 10000;    // factor in ten-thousandths
constexpr std::int64_t kMaxFactor = 1000;       // × 1000 is already far beyond any markup
constexpr std::int64_t kMaxAddendYuan = 100000; // 100 000 yuan on top of one item
constexpr std::int64_t kMaxStock = 999999999;
constexpr int kMaxTitleLimit = 1000;

// A plain decimal "12", "12.5", "0.90": digits, at most one point, no sign, no exponent. The value
// comes back in units of 10^-scaleDigits; digits beyond that are rounded half up. decimals is the
// number of fraction digits as written.
struct Decimal {
    std::int64_t units = 0;
    int decimals = 0;
    bool exact = true; // no non-zero digit was dropped
};

// Calls onDigit(digit, place) for each digit of a plain decimal (isNumberText), left to right:
// place is 0 in the whole part, 1 for the first decimal, 2 for the second and so on. False when the
// text is no plain decimal or onDigit returned false.
template <typename OnDigit> bool forEachDecimalDigit(std::string_view text, OnDigit onDigit) {
    if (!isNumberText(text)) {
        return false;
    }
    int place = 0;
    for (const char c : text) {
        if (c == '.') {
            place = 1;
            continue;
        }
        if (!onDigit(c - '0', place)) {
            return false;
        }
        if (place > 0) {
            ++place;
        }
    }
    return true;
}

// value * 10 + digit, false (value unchanged) when that does not fit.
bool appendDigit(std::int64_t& value, int digit) {
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
        return false;
    }
    value = value * 10 + digit;
    return true;
}

// value * 10^count, false when that does not fit.
bool appendZeros(std::int64_t& value, int count) {
    for (int i = 0; i < count; ++i) {
        if (!appendDigit(value, 0)) {
            return false;
        }
    }
    return true;
}

std::optional<Decimal> parseDecimal(std::string_view text, int scaleDigits) {
    if (text.size() > 30) {
        return std::nullopt;
    }
    Decimal out;
    bool roundUp = false;
    const bool read = forEachDecimalDigit(text, [&](int digit, int place) {
        out.decimals = place;
        if (place > scaleDigits) {
            // The first dropped digit decides the rounding; any dropped non-zero digit makes the
            // value inexact.
            roundUp = place == scaleDigits + 1 ? digit >= 5 : roundUp;
            out.exact = out.exact && digit == 0;
            return true;
        }
        return appendDigit(out.units, digit);
    });
    if (!read || !appendZeros(out.units, scaleDigits - std::min(out.decimals, scaleDigits))) {
        return std::nullopt;
    }
    if (roundUp) {
        ++out.units;
    }
    return out;
}

std::string formatScaled(std::int64_t units, int scaleDigits) {
    std::int64_t scale = 1;
    for (int i = 0; i < scaleDigits; ++i) {
        scale *= 10;
    }
    std::string text = std::to_string(units / scale);
    std::string fraction = std::to_string(units % scale);
    fraction.insert(0, static_cast<std::size_t>(scaleDigits) - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    return fraction.empty() ? text : text + "." + fraction;
}

// The fewest decimals that write this many fen exactly.
int decimalsNeeded(std::int64_t fen) {
    if (fen % 100 == 0) {
        return 0;
    }
    return fen % 10 == 0 ? 1 : 2;
}

std::string formatFen(std::int64_t fen, int decimals) {
    std::string text = std::to_string(fen / 100);
    if (decimals <= 0) {
        return text;
    }
    std::string cents = std::to_string(fen % 100);
    cents.insert(0, 2 - cents.size(), '0');
    if (decimals == 1) {
        cents.pop_back(); // only called with a zero there
    }
    text += "." + cents;
    text.append(decimals > 2 ? static_cast<std::size_t>(decimals - 2) : 0, '0');
    return text;
}

// Lines of a list value; a CR before the line feed goes, empty lines are skipped.
std::vector<std::string> valueLines(std::string_view value) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find('\n', start);
        if (end == std::string_view::npos) {
            end = value.size();
        }
        std::string line(value.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
        start = end + 1;
    }
    return lines;
}

std::optional<std::int64_t> parseWhole(std::string_view value, std::int64_t max) {
    const auto d = parseDecimal(value, 0);
    if (!d || d->decimals > 0 || d->units > max) {
        return std::nullopt;
    }
    return d->units;
}

// Wide and full-width characters: Hangul Jamo, CJK radicals to Yi (punctuation, kana, ideographs),
// Hangul syllables, compatibility ideographs, CJK compatibility forms, full-width forms and the
// supplementary ideograph planes.
bool isWide(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF && cp != 0x303F) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

int charWidth(char32_t cp) {
    return isWide(cp) ? 2 : 1;
}

// Blanks at both ends: ASCII white space and the ideographic space.
std::string trimTitle(std::string_view text) {
    constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
    const auto blankAt = [&](std::size_t i) -> std::size_t {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
            return 1;
        }
        return text.substr(i, 3) == kIdeographicSpace ? 3 : 0;
    };
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t n = blankAt(begin);
        if (n == 0) {
            break;
        }
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        if (std::isspace(static_cast<unsigned char>(text[end - 1])) != 0) {
            --end;
        } else if (end - begin >= 3 && text.substr(end - 3, 3) == kIdeographicSpace) {
            end -= 3;
        } else {
            break;
        }
    }
    return std::string(text.substr(begin, end - begin));
}

// The byte offsets where the characters a reader sees begin (grapheme clusters: a letter and its
// combining accents, an emoji sequence with its joiners and modifiers), the end included. Without
// ICU's break rules (its data missing) the code points are the characters.
std::vector<std::size_t> characterBoundaries(std::string_view text) {
    std::vector<std::size_t> bounds;
    ensureIcuData();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    UBreakIterator* iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) {
        ubrk_setUText(iterator, utext, &status);
    }
    if (U_SUCCESS(status)) {
        // The native indexes of a UTF-8 text are its byte offsets.
        for (std::int32_t at = ubrk_first(iterator); at != UBRK_DONE; at = ubrk_next(iterator)) {
            bounds.push_back(static_cast<std::size_t>(at));
        }
    }
    ubrk_close(iterator);
    utext_close(utext);
    if (!U_SUCCESS(status) || bounds.empty() || bounds.back() != text.size()) {
        bounds.assign(1, 0);
        for (std::size_t i = 0; i < text.size();) {
            i += decodeUtf8Char(text.substr(i)).length;
            bounds.push_back(i);
        }
    }
    return bounds;
}

int countedLength(std::string_view text) {
    int length = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decodeUtf8Char(text.substr(i));
        length += charWidth(c.codePoint);
        i += c.length;
    }
    return length;
}

// The longest start of the title whose counted length stays within the limit, cut only between
// characters as a reader sees them.
std::string cutToLength(std::string_view title, int limit) {
    if (countedLength(title) <= limit) {
        return std::string(title);
    }
    const std::vector<std::size_t> bounds = characterBoundaries(title);
    std::size_t cut = 0;
    int length = 0;
    for (std::size_t k = 1; k < bounds.size(); ++k) {
        length += countedLength(title.substr(bounds[k - 1], bounds[k] - bounds[k - 1]));
        if (length > limit) {
            break;
        }
        cut = bounds[k];
    }
    return std::string(title.substr(0, cut));
}

// "name: reason: value"; the value only when it helps, and then as it may be shown.
Failure ruleFailure(std::string_view name, std::string_view reason, std::string_view value) {
    std::string text = std::string(name) + ": " + std::string(reason);
    if (!value.empty()) {
        text += ": " + printableText(value);
    }
    return Failure{std::move(text)};
}

// Control characters besides tab and line ends; a rule text has no use for them.
bool hasControlCharacter(std::string_view value) {
    return std::any_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F;
    });
}

bool hasLineBreak(std::string_view value) {
    return value.find_first_of("\r\n\t") != std::string_view::npos;
}

std::string roundingText(PriceRounding r) {
    switch (r) {
    case PriceRounding::Fen:
        return "0.01";
    case PriceRounding::Jiao:
        return "0.1";
    case PriceRounding::Yuan:
        return "1";
    case PriceRounding::NinetyFen:
        return "0.9";
    }
    return {};
}

} // namespace

namespace {

std::optional<RuleProblem> problem(std::string reason, std::string_view shown = {}) {
    return RuleProblem{std::move(reason), std::string(shown)};
}

std::optional<RuleProblem> parseFactor(ListingRules& rules, std::string_view value) {
    if (value.empty()) {
        rules.priceFactor.reset();
        return {};
    }
    const auto d = parseDecimal(value, 4);
    if (!d || !d->exact || d->units <= 0 || d->units > kMaxFactor * kFactorScale) {
        return problem("须为大于 0、不超过 1000 的数, 最多 4 位小数(1.15 即加价 15%)", value);
    }
    rules.priceFactor = d->units;
    return {};
}

std::string formatFactor(const ListingRules& rules) {
    return rules.priceFactor ? formatScaled(*rules.priceFactor, 4) : std::string();
}

std::optional<RuleProblem> parseAddend(ListingRules& rules, std::string_view value) {
    if (value.empty()) {
        rules.priceAddend.reset();
        return {};
    }
    const auto d = parseDecimal(value, 2);
    if (!d || !d->exact || d->units > kMaxAddendYuan * 100) {
        return problem("须为 0 到 100000 元, 最多 2 位小数", value);
    }
    rules.priceAddend = d->units;
    return {};
}

std::string formatAddend(const ListingRules& rules) {
    return rules.priceAddend ? formatScaled(*rules.priceAddend, 2) : std::string();
}

std::optional<RuleProblem> parseRounding(ListingRules& rules, std::string_view value) {
    if (value.empty()) {
        rules.priceRound.reset();
    } else if (value == "0.01") {
        rules.priceRound = PriceRounding::Fen;
    } else if (value == "0.1") {
        rules.priceRound = PriceRounding::Jiao;
    } else if (value == "1") {
        rules.priceRound = PriceRounding::Yuan;
    } else if (value == "0.9") {
        rules.priceRound = PriceRounding::NinetyFen;
    } else {
        return problem("须为 0.01、0.1、1 或 0.9", value);
    }
    return {};
}

std::string formatRounding(const ListingRules& rules) {
    return rules.priceRound ? roundingText(*rules.priceRound) : std::string();
}

std::optional<RuleProblem> parseReplacements(ListingRules& rules, std::string_view value) {
    std::vector<TitleReplacement> pairs;
    for (const std::string& line : valueLines(value)) {
        const auto arrow = line.find("=>");
        if (arrow == std::string::npos || arrow == 0) {
            return problem("每行须为\"原文=>新文\", 原文不能为空", line);
        }
        pairs.push_back({line.substr(0, arrow), line.substr(arrow + 2)});
    }
    rules.titleReplace = std::move(pairs);
    return {};
}

std::string formatReplacements(const ListingRules& rules) {
    std::string text;
    for (const TitleReplacement& pair : rules.titleReplace) {
        text += (text.empty() ? "" : "\n") + pair.from + "=>" + pair.to;
    }
    return text;
}

std::optional<RuleProblem> parseRemovals(ListingRules& rules, std::string_view value) {
    rules.titleRemove = valueLines(value);
    return {};
}

// A word list as its rule's text: one word a line.
std::string wordLines(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : "\n") + word;
    }
    return text;
}

std::string formatRemovals(const ListingRules& rules) {
    return wordLines(rules.titleRemove);
}

std::optional<RuleProblem> parseBanned(ListingRules& rules, std::string_view value) {
    if (value.empty()) {
        rules.titleBanned = false;
        return {};
    }
    if (value != "on") {
        return problem("须为 on 或空", std::string(value));
    }
    rules.titleBanned = true;
    return {};
}

std::string formatBanned(const ListingRules& rules) {
    return rules.titleBanned ? "on" : "";
}

std::optional<RuleProblem> parseBannedOwn(ListingRules& rules, std::string_view value) {
    rules.titleBannedOwn = valueLines(value);
    return {};
}

std::string formatBannedOwn(const ListingRules& rules) {
    return wordLines(rules.titleBannedOwn);
}

std::optional<RuleProblem> parseOneLine(std::string& target, std::string_view value) {
    if (hasLineBreak(value)) {
        return problem("须为一行, 不能含换行或制表符");
    }
    target = std::string(value);
    return {};
}

std::optional<RuleProblem> parsePrefix(ListingRules& rules, std::string_view value) {
    return parseOneLine(rules.titlePrefix, value);
}

std::string formatPrefix(const ListingRules& rules) {
    return rules.titlePrefix;
}

std::optional<RuleProblem> parseSuffix(ListingRules& rules, std::string_view value) {
    return parseOneLine(rules.titleSuffix, value);
}

std::string formatSuffix(const ListingRules& rules) {
    return rules.titleSuffix;
}

std::optional<RuleProblem> parseLimit(ListingRules& rules, std::string_view value) {
    if (value.empty()) {
        rules.titleLimit.reset();
        return {};
    }
    const auto limit = parseWhole(value, kMaxTitleLimit);
    if (!limit) {
        return problem("须为 0(不限) 到 1000 的整数", value);
    }
    rules.titleLimit = static_cast<int>(*limit);
    return {};
}

std::string formatLimit(const ListingRules& rules) {
    return rules.titleLimit ? std::to_string(*rules.titleLimit) : std::string();
}

std::optional<RuleProblem> parseStock(ListingRules& rules, std::string_view value) {
    if (value.empty()) {
        rules.stockFixed.reset();
        return {};
    }
    const auto stock = parseWhole(value, kMaxStock);
    if (!stock) {
        return problem("须为 0 到 999999999 的整数", value);
    }
    rules.stockFixed = *stock;
    return {};
}

// The title limit field shows the limit that holds while it is empty.
static_assert(kDefaultTitleLimit == 60);

} // namespace

const std::vector<ListingRuleField>& listingRuleFields() {
    using enum RuleGroup;
    using enum RuleInput;
    static const std::vector<ListingRuleField> fields = {
        {"price.factor",
         ParamKey::PriceFactor,
         "价格规则-倍数",
         Price,
         Number,
         "倍数",
         "倍数:",
         "1 (不变)",
         {},
         parseFactor,
         formatFactor},
        {"price.addend",
         ParamKey::PriceAddend,
         "价格规则-加价",
         Price,
         Number,
         "加价",
         "加价(元):",
         "0",
         {},
         parseAddend,
         formatAddend},
        {"price.round",
         ParamKey::PriceRound,
         "价格规则-取整",
         Price,
         Choice,
         "取整",
         "取整:",
         {},
         {{"", "不取整"},
          {"0.01", "0.01 (到分)"},
          {"0.1", "0.1 (到角)"},
          {"1", "1 (到元)"},
          {"0.9", "0.9 (尾数 .90, 只进不舍)"}},
         parseRounding,
         formatRounding},
        {"title.replace",
         ParamKey::TitleReplace,
         "标题规则-替换",
         Title,
         Lines,
         "替换",
         "替换(每行 原文=>新文):",
         "旧款=>新款",
         {},
         parseReplacements,
         formatReplacements},
        {"title.remove",
         ParamKey::TitleRemove,
         "标题规则-删除词",
         Title,
         Lines,
         "删除词",
         "删除词(每行一个):",
         "包邮",
         {},
         parseRemovals,
         formatRemovals},
        {"title.banned",
         ParamKey::TitleBanned,
         "标题规则-违禁词",
         Title,
         Choice,
         "违禁词",
         "违禁词:",
         {},
         {{"", "不删除"}, {"on", "删除广告法违禁词(内置词表和自定词)"}},
         parseBanned,
         formatBanned},
        {"title.banned.words",
         ParamKey::TitleBannedWords,
         "标题规则-自定违禁词",
         Title,
         Lines,
         "自定违禁词",
         "自定违禁词(每行一个):",
         "秒杀",
         {},
         parseBannedOwn,
         formatBannedOwn},
        {"title.prefix",
         ParamKey::TitlePrefix,
         "标题规则-前缀",
         Title,
         Text,
         "前缀",
         "前缀:",
         {},
         {},
         parsePrefix,
         formatPrefix},
        {"title.suffix",
         ParamKey::TitleSuffix,
         "标题规则-后缀",
         Title,
         Text,
         "后缀",
         "后缀:",
         {},
         {},
         parseSuffix,
         formatSuffix},
        {"title.limit",
         ParamKey::TitleLimit,
         "标题规则-长度",
         Title,
         Number,
         "长度上限",
         "长度上限(汉字算2, 0=不限):",
         "60",
         {},
         parseLimit,
         formatLimit},
        {"stock.fixed",
         ParamKey::StockFixed,
         "库存规则-固定库存",
         Stock,
         Number,
         "固定库存",
         "固定库存(每个SKU):",
         "不变",
         {},
         parseStock,
         fixedStockText},
    };
    return fields;
}

const ListingRuleField* findListingRule(std::string_view name) {
    for (const ListingRuleField& field : listingRuleFields()) {
        if (field.name == name) {
            return &field;
        }
    }
    return nullptr;
}

const std::vector<std::string>& listingRuleNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const ListingRuleField& field : listingRuleFields()) {
            out.emplace_back(field.name);
        }
        return out;
    }();
    return names;
}

Status setListingRule(ListingRules& rules, std::string_view name, std::string_view value) {
    const ListingRuleField* field = findListingRule(name);
    if (field == nullptr) {
        std::string names;
        for (const std::string& n : listingRuleNames()) {
            names += (names.empty() ? "" : ", ") + n;
        }
        return Failure{"没有名为 " + printableText(name) + " 的规则(规则有: " + names + ")"};
    }
    if (!isValidUtf8(value) || value.find('\0') != std::string_view::npos) {
        // A file saved by a Chinese Windows editor, or an argument typed in a GBK console: stored,
        // it would garble every title it touches.
        return ruleFailure(name, kNotUtf8Reason, {});
    }
    if (hasControlCharacter(value)) {
        return ruleFailure(name, "含有控制字符", {});
    }
    if (const auto bad = field->parse(rules, value)) {
        return ruleFailure(name, bad->reason, bad->shown);
    }
    return {};
}

std::string listingRuleText(const ListingRules& rules, std::string_view name) {
    const ListingRuleField* field = findListingRule(name);
    return field == nullptr ? std::string() : field->format(rules);
}

namespace {

// A source price as written: the whole fen, and the digits below the fen as they stand, so that
// no rounding happens before the rule's own.
struct SourcePrice {
    std::int64_t fen = 0;
    std::string belowFen; // the digits after the second decimal
    int decimals = 0;
    bool positive = false;
};

std::optional<SourcePrice> readSourcePrice(std::string_view text) {
    if (text.size() > 40) {
        return std::nullopt;
    }
    SourcePrice out;
    const bool read = forEachDecimalDigit(text, [&](int digit, int place) {
        out.positive = out.positive || digit != 0;
        out.decimals = place;
        if (place > 2) {
            out.belowFen += static_cast<char>('0' + digit);
            return true;
        }
        return appendDigit(out.fen, digit);
    });
    if (!read || !appendZeros(out.fen, 2 - std::min(out.decimals, 2))) {
        return std::nullopt;
    }
    return out;
}

// The whole part of 0.digits × factor: the digits multiplied from the right, the carry out of the
// first one is the whole part. Exact for any number of digits.
std::int64_t wholePartOfFraction(const std::string& digits, std::int64_t factor) {
    std::int64_t carry = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        carry = ((*it - '0') * factor + carry) / 10;
    }
    return carry;
}

std::int64_t roundingStepFen(PriceRounding rounding) {
    switch (rounding) {
    case PriceRounding::Fen:
        return 1;
    case PriceRounding::Jiao:
        return 10;
    case PriceRounding::Yuan:
        return 100;
    case PriceRounding::NinetyFen:
        return 90;
    }
    return 1;
}

} // namespace

PriceAdjustment adjustPriceFully(const ListingRules& rules, std::string_view source) {
    if (rules.ownPrice) {
        return {*rules.ownPrice, false};
    }
    PriceAdjustment out{std::string(source), false};
    if (!rules.priceRuleOn()) {
        return out;
    }
    const auto price = readSourcePrice(source);
    if (!price || !price->positive) {
        // Not a price (empty, an object, "面议") or no price at all ("0" stands for none): a markup
        // would invent one.
        return out;
    }
    const std::int64_t factor = rules.priceFactor.value_or(kFactorScale);
    const std::int64_t addend = rules.priceAddend.value_or(0);
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 4;
    if (price->fen > kMax / factor) {
        return out;
    }
    // In ten-thousandths of a fen: the whole fen × factor, the part of the digits below the fen
    // that reaches a whole unit, and the addend. What is left below one unit cannot move a
    // rounding to whole fen or more: those boundaries are whole units.
    const std::int64_t exact =
        price->fen * factor + wholePartOfFraction(price->belowFen, factor) + addend * kFactorScale;
    if (exact > kMax) {
        return out;
    }
    const PriceRounding rounding = rules.priceRound.value_or(PriceRounding::Fen);
    std::int64_t fen = 0;
    if (rounding == PriceRounding::NinetyFen) {
        // Whole fen first, so a trace of a fen from the factor does not push 23.90 to 24.90.
        const std::int64_t whole = (exact + kFactorScale / 2) / kFactorScale;
        fen = whole <= 90 ? 90 : (whole - 90 + 99) / 100 * 100 + 90;
    } else {
        const std::int64_t step = roundingStepFen(rounding);
        fen = (exact + step * kFactorScale / 2) / (step * kFactorScale) * step;
    }
    if (fen <= 0) {
        // A price the source has never becomes no price: the smallest the rounding can write.
        fen = roundingStepFen(rounding);
        out.raised = true;
    }
    out.text = formatFen(fen, std::max(price->decimals, decimalsNeeded(fen)));
    return out;
}

std::string adjustPrice(const ListingRules& rules, std::string_view source) {
    return adjustPriceFully(rules, source).text;
}

const std::vector<std::string>& builtInBannedWords() {
    static const std::vector<std::string> words = valueLines(kBuiltInBannedWordsText);
    return words;
}

std::vector<std::string> bannedWords(const ListingRules& rules) {
    std::vector<std::string> words;
    if (!rules.titleBanned) {
        return words;
    }
    for (const auto* list : {&builtInBannedWords(), &rules.titleBannedOwn}) {
        for (const std::string& word : *list) {
            if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) {
                words.push_back(word);
            }
        }
    }
    std::stable_sort(words.begin(), words.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return words;
}

std::vector<std::string> bannedWordsIn(const ListingRules& rules, std::string_view text) {
    std::string rest(text);
    std::vector<std::string> found;
    for (const std::string& word : bannedWords(rules)) {
        if (rest.find(word) != std::string::npos) {
            found.push_back(word);
            replaceAll(rest, word, "\n");
        }
    }
    return found;
}

int titleLength(std::string_view title) {
    return countedLength(title);
}

namespace {

TitleAdjustment adjustOwnTitle(const ListingRules& rules, std::string_view title) {
    std::string text = *rules.ownTitle;
    std::vector<std::string> bannedRemoved;
    for (const std::string& word : bannedWords(rules)) {
        if (text.find(word) != std::string::npos) {
            bannedRemoved.push_back(word);
            replaceAll(text, word, "");
        }
    }
    // The reseller typed the title for the package: it is cut where the seller tool would refuse it.
    const int limit = rules.titleLimit.value_or(kDefaultTitleLimit);
    text = trimTitle(text);
    if (limit > 0) {
        text = trimTitle(cutToLength(text, limit));
    }
    if (text.empty()) {
        return {std::string(title), true, std::move(bannedRemoved), false};
    }
    return {std::move(text), false, std::move(bannedRemoved), true};
}

} // namespace

TitleAdjustment adjustTitleFully(const ListingRules& rules, std::string_view title) {
    if (rules.ownTitle) {
        return adjustOwnTitle(rules, title);
    }
    if (!rules.titleRuleOn()) {
        return {std::string(title), false};
    }
    std::string text(title);
    for (const TitleReplacement& pair : rules.titleReplace) {
        replaceAll(text, pair.from, pair.to);
    }
    for (const std::string& word : rules.titleRemove) {
        replaceAll(text, word, "");
    }
    std::vector<std::string> bannedRemoved;
    for (const std::string& word : bannedWords(rules)) {
        if (text.find(word) != std::string::npos) {
            bannedRemoved.push_back(word);
            replaceAll(text, word, "");
        }
    }
    text = rules.titlePrefix + trimTitle(text) + rules.titleSuffix;
    const int limit = rules.titleLimit.value_or(kDefaultTitleLimit);
    if (limit > 0) {
        text = cutToLength(text, limit);
    }
    text = trimTitle(text);
    if (text.empty()) {
        // An item without a title cannot be listed: the offer's own title is better than none.
        return {std::string(title), true, {}};
    }
    return {std::move(text), false, std::move(bannedRemoved)};
}

std::string fixedStockText(const ListingRules& rules) {
    return rules.stockFixed ? std::to_string(*rules.stockFixed) : std::string();
}

std::string skuStockText(const ListingRules& rules, const std::string& offerStock) {
    return rules.stockFixed ? std::to_string(*rules.stockFixed) : offerStock;
}

std::string itemStockText(const ListingRules& rules, int skuCount, const std::string& offerStock) {
    return rules.stockFixed ? std::to_string(*rules.stockFixed * std::max(skuCount, 1)) : offerStock;
}

} // namespace quorlin
