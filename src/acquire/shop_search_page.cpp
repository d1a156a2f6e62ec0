#include "acquire/shop_search_page.h"

#include "acquire/address_entry.h"
#include "base/text_utils.h"

#include <algorithm>
#include <charconv>

namespace quorlin {

namespace {

constexpr std::string_view kPageCountStart = "<em class=\"page-count\">";
constexpr std::string_view kOfferCountStart = "<em class=\"offer-count\">";
constexpr std::string_view kFigureEnd = "</em>";
constexpr std::string_view kNoResultText = "没有找到符合";
constexpr std::string_view kColumnAreaStart = "<div class=\"common-column-150\"";
constexpr std::string_view kWindowAreaStart = "<div class=\"wp-offerlist-windows\">";
constexpr std::string_view kAreaEnd = "<div class=\"app-paginator";
constexpr std::string_view kBlockStart = "<div class=\"image\">";
constexpr std::string_view kColumnBlockEnd = "<div class=\"order\">";
constexpr std::string_view kWindowBlockEnd = "<div class=\"title\">";
constexpr std::string_view kLinkEnd = ".html\"";
constexpr std::string_view kTitleStart = "title=\"";
constexpr std::string_view kTitleEnd = "\"";
constexpr std::string_view kPriceStart = "<em>";
constexpr std::string_view kBookedStart = "<span class=\"booked-counts\">";
constexpr std::string_view kBookedEnd = "</span>";
// U+FFFD: where the decoding met bytes its charset does not have.
constexpr std::string_view kUndecodedChar = "\xEF\xBF\xBD";

std::string linkStart() {
    return "<a href=\"" + std::string(OfferDetailPrefix);
}

void removeAll(std::string& text, std::string_view what, std::string_view with = {}) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

// The figure between a count marker and "</em>": fallback when the page has none, an error when
// it is there but not a whole number.
int countFigure(std::string_view page, std::string_view start, int fallback) {
    const std::string text = textBetween(page, start, kFigureEnd);
    if (text.empty()) {
        return fallback;
    }
    const std::string figure = trimControls(text);
    const char* first = figure.data();
    const char* last = figure.data() + figure.size();
    if (first != last && *first == '+') {
        ++first;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (figure.empty() || ec != std::errc() || end != last) {
        throw ShopPageError("'" + text + "' 不是有效的整数值");
    }
    return value;
}

std::string numberOr(std::string text, const char* fallback) {
    return IsNumberText(text) ? text : std::string(fallback);
}

std::string offerLine(std::string_view block) {
    const std::string offerNumber = trimControls(textBetween(block, linkStart(), kLinkEnd));
    std::string title = cleanShopTitle(textBetween(block, kTitleStart, kTitleEnd));
    if (title.find(kUndecodedChar) != std::string::npos) {
        // The page's charset could not decode it: no title rather than a garbled one.
        title.clear();
    }
    const std::string price = numberOr(trimControls(textBetween(block, kPriceStart, kFigureEnd)), "0.00");
    const std::string booked = numberOr(trimControls(textBetween(block, kBookedStart, kBookedEnd)), "0");
    std::string line =
        std::string(OfferDetailPrefix) + offerNumber + ".html," + title + "," + booked + "," + price;
    // The line becomes one line of the dialog's text box: a line break from the page (a title
    // attribute spanning lines, a link without its end) would split it in two there.
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return line;
}

} // namespace

std::string cleanShopTitle(std::string_view title) {
    std::string text = trimControls(title);
    removeAll(text, "&lt;");
    removeAll(text, "&gt;");
    removeAll(text, "&quot;");
    removeAll(text, "&amp;", "&");
    removeAll(text, ",");
    return text;
}

ShopPage parseShopPage(std::string_view page) {
    ShopPage result;
    result.pageCount = countFigure(page, kPageCountStart, 1);
    result.offerCount = countFigure(page, kOfferCountStart, 0);
    result.noResultText = page.find(kNoResultText) != std::string_view::npos;

    std::string area = textBetween(page, kColumnAreaStart, kAreaEnd);
    std::string_view blockEnd = kColumnBlockEnd;
    if (area.empty()) {
        area = textBetween(page, kWindowAreaStart, kAreaEnd);
        blockEnd = kWindowBlockEnd;
    }
    result.hasOffers = area.find(kBlockStart) != std::string::npos;
    if (!result.hasOffers) {
        return result;
    }
    // Each pass moves past the block end found, so the loop ends within the area's length.
    std::size_t from = 0;
    while (from < area.size()) {
        const std::size_t start = area.find(kBlockStart, from);
        if (start == std::string::npos) {
            break;
        }
        const std::size_t end = area.find(blockEnd, start + 1);
        if (end == std::string::npos) {
            break;
        }
        const std::size_t inner = start + kBlockStart.size();
        const std::string_view block =
            end > inner ? std::string_view(area).substr(inner, end - inner) : std::string_view();
        result.lines.push_back(offerLine(block));
        from = end + 1;
    }
    return result;
}

std::string declaredCharset(std::string_view pageBytes) {
    // Only the head declares a charset; the body may hold the same words in plain text. A
    // style sheet or script before the meta tag can push it far down, so the whole head counts.
    const std::string lower = lowerAscii(pageBytes);
    std::size_t headEnd = std::min(lower.find("</head"), lower.find("<body"));
    if (headEnd == std::string::npos) {
        headEnd = lower.size();
    }
    static constexpr std::string_view key = "charset=";
    for (std::size_t tag = lower.find("<meta"); tag < headEnd; tag = lower.find("<meta", tag + 1)) {
        const std::size_t tagEnd = std::min(lower.find('>', tag), headEnd);
        const std::size_t at = lower.find(key, tag);
        if (at == std::string::npos || at >= tagEnd) {
            continue;
        }
        std::size_t from = at + key.size();
        while (from < tagEnd && (lower[from] == '"' || lower[from] == '\'' || lower[from] == ' ')) {
            ++from;
        }
        std::size_t to = from;
        while (to < tagEnd) {
            const char c = lower[to];
            const bool nameChar = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                                  c == '.' || c == ':';
            if (!nameChar) {
                break;
            }
            ++to;
        }
        if (to > from) {
            return lower.substr(from, to - from);
        }
    }
    return {};
}

std::string headerCharset(std::string_view contentType) {
    const std::string lower = lowerAscii(contentType);
    const std::size_t at = lower.find("charset=");
    if (at == std::string::npos) {
        return {};
    }
    std::string value = lower.substr(at + 8);
    value = value.substr(0, value.find(';'));
    value = trimControls(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

} // namespace quorlin
