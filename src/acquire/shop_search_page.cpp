#include "acquire/shop_search_page.h"

#include "acquire/address_entry.h"
#include "base/codepage.h"
#include "base/text_utils.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_set>
#include <utility>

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
    return isNumberText(text) ? text : std::string(fallback);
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
    // A page cut off before its paginator has no area: its list is not whole.
    for (const std::string_view start : {kColumnAreaStart, kWindowAreaStart}) {
        const std::size_t at = page.find(start);
        result.hasArea = result.hasArea || (at != std::string_view::npos &&
                                            page.find(kAreaEnd, at + start.size()) != std::string_view::npos);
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

namespace {

bool isSpaceByte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Reads a page's head the way a browser does before it knows the charset: over the bytes, in
// ASCII lower case, tag by tag.
class HeadScanner {
  public:
    explicit HeadScanner(std::string_view bytes) : m_text(lowerAscii(bytes)) {}

    std::string charset() {
        while (m_pos < m_text.size()) {
            if (at("<!--")) {
                // A comment ends at the first "-->" after its "<!--" (which "<!-->" already is).
                const std::size_t end = m_text.find("-->", m_pos + 2);
                if (end == std::string::npos) {
                    return {};
                }
                m_pos = end + 3;
            } else if (at("<meta") && m_pos + 5 < m_text.size() &&
                       (isSpaceByte(m_text[m_pos + 5]) || m_text[m_pos + 5] == '/')) {
                m_pos += 5;
                std::string label = metaCharset();
                if (!label.empty() && iconvCharsetName(label) != "UTF-7" && readsAsciiAsAscii(label)) {
                    return label;
                }
            } else if (m_text[m_pos] == '<' && m_pos + 1 < m_text.size() &&
                       (isAsciiLetter(m_text[m_pos + 1]) ||
                        (m_text[m_pos + 1] == '/' && m_pos + 2 < m_text.size() &&
                         isAsciiLetter(m_text[m_pos + 2])))) {
                // Any other tag: its attributes are skipped whole, so a quoted value may hold "<meta".
                const std::size_t nameStart = m_pos + 1;
                while (m_pos < m_text.size() && !isSpaceByte(m_text[m_pos]) && m_text[m_pos] != '>') {
                    ++m_pos;
                }
                const std::string_view name = std::string_view(m_text).substr(nameStart, m_pos - nameStart);
                // Only the head declares a charset; the body may talk about charsets in plain text.
                if (name == "body" || name.starts_with("body/") || name == "/head" ||
                    name.starts_with("/head/")) {
                    return {};
                }
                while (attribute()) {
                }
            } else if (at("<!") || at("</") || at("<?")) {
                const std::size_t end = m_text.find('>', m_pos + 2);
                if (end == std::string::npos) {
                    return {};
                }
                m_pos = end + 1;
            } else {
                ++m_pos;
            }
        }
        return {};
    }

  private:
    bool at(std::string_view what) const { return std::string_view(m_text).substr(m_pos).starts_with(what); }

    // Reads the next attribute of the tag at m_pos into m_name and m_value; false at the tag's end.
    bool attribute() {
        while (m_pos < m_text.size() && (isSpaceByte(m_text[m_pos]) || m_text[m_pos] == '/')) {
            ++m_pos;
        }
        if (m_pos >= m_text.size() || m_text[m_pos] == '>') {
            ++m_pos;
            return false;
        }
        m_name.clear();
        m_value.clear();
        // The name: up to "=" (when the name has begun), a blank, "/" or ">".
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if ((c == '=' && !m_name.empty()) || isSpaceByte(c) || c == '/' || c == '>') {
                break;
            }
            m_name += c;
            ++m_pos;
        }
        while (m_pos < m_text.size() && isSpaceByte(m_text[m_pos])) {
            ++m_pos;
        }
        if (m_pos >= m_text.size() || m_text[m_pos] != '=') {
            return true; // no value
        }
        ++m_pos;
        while (m_pos < m_text.size() && isSpaceByte(m_text[m_pos])) {
            ++m_pos;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == '"' || m_text[m_pos] == '\'')) {
            const char quote = m_text[m_pos];
            const std::size_t end = m_text.find(quote, m_pos + 1);
            const std::size_t stop = end == std::string::npos ? m_text.size() : end;
            m_value = m_text.substr(m_pos + 1, stop - m_pos - 1);
            m_pos = end == std::string::npos ? m_text.size() : end + 1;
            return true;
        }
        while (m_pos < m_text.size() && !isSpaceByte(m_text[m_pos]) && m_text[m_pos] != '>') {
            m_value += m_text[m_pos];
            ++m_pos;
        }
        return true;
    }

    // The charset a meta tag names: its charset attribute, or the charset in its content when its
    // http-equiv is content-type. The first of each attribute counts, as in a browser.
    std::string metaCharset() {
        std::unordered_set<std::string> seen;
        bool pragma = false;
        std::string charset;
        std::string contentCharset;
        while (attribute()) {
            if (!seen.insert(m_name).second) {
                continue;
            }
            if (m_name == "http-equiv") {
                pragma = m_value == "content-type";
            } else if (m_name == "content") {
                contentCharset = charsetInContent(m_value);
            } else if (m_name == "charset") {
                charset = m_value;
            }
        }
        if (!charset.empty()) {
            return trimControls(charset);
        }
        return pragma ? contentCharset : std::string();
    }

    // The charset parameter of a content value: "charset", blanks, "=", blanks and the name,
    // quoted or up to a blank or ";".
    static std::string charsetInContent(std::string_view content) {
        for (std::size_t at = content.find("charset"); at != std::string_view::npos;
             at = content.find("charset", at + 1)) {
            std::size_t pos = at + 7;
            while (pos < content.size() && isSpaceByte(content[pos])) {
                ++pos;
            }
            if (pos >= content.size() || content[pos] != '=') {
                continue;
            }
            ++pos;
            while (pos < content.size() && isSpaceByte(content[pos])) {
                ++pos;
            }
            if (pos < content.size() && (content[pos] == '"' || content[pos] == '\'')) {
                const std::size_t end = content.find(content[pos], pos + 1);
                return end == std::string_view::npos ? std::string()
                                                     : std::string(content.substr(pos + 1, end - pos - 1));
            }
            std::size_t end = pos;
            while (end < content.size() && !isSpaceByte(content[end]) && content[end] != ';') {
                ++end;
            }
            return std::string(content.substr(pos, end - pos));
        }
        return {};
    }

    // Whether the charset reads the characters of markup as themselves. The probe leaves out "\"
    // and "~", which Shift_JIS reads as yen and overline and is still read by every browser.
    static bool readsAsciiAsAscii(const std::string& label) {
        static constexpr std::string_view probe =
            "<meta http-equiv=\"content-type\" content='text/html; charset=x'>\r\n\t"
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+,-./:;?@[]^_`{|}";
        const std::optional<DecodedText> decoded = decodeCharset(probe, label);
        return decoded && decoded->complete && decoded->text == probe;
    }

    std::string m_text;
    std::size_t m_pos = 0;
    std::string m_name;
    std::string m_value;
};

} // namespace

std::string declaredCharset(std::string_view pageBytes) {
    return HeadScanner(pageBytes).charset();
}

std::string decodeShopPage(std::string_view bytes, std::string_view contentType) {
    // A byte-order mark is surer than any label.
    static constexpr std::pair<std::string_view, std::string_view> marks[] = {
        {"\xEF\xBB\xBF", "utf-8"}, {"\xFF\xFE", "utf-16le"}, {"\xFE\xFF", "utf-16be"}};
    for (const auto& [mark, charset] : marks) {
        if (bytes.starts_with(mark)) {
            if (std::optional<DecodedText> decoded = decodeCharset(bytes.substr(mark.size()), charset)) {
                return std::move(decoded->text);
            }
        }
    }
    // The header's charset, else the head's meta tag, else the marketplace's GBK; a label that
    // names no charset the converter knows is passed over.
    for (const std::string& label :
         {headerCharset(contentType), declaredCharset(bytes), std::string("gbk")}) {
        std::optional<DecodedText> decoded = decodeCharset(bytes, label);
        if (!decoded) {
            continue;
        }
        if (!decoded->complete && iconvCharsetName(label) != "UTF-8" && cleanUtf8(bytes) == bytes) {
            // GBK and its like read almost any bytes as some characters: where the label's
            // charset fails and UTF-8 does not, the page is UTF-8 and its label is wrong.
            return std::string(bytes);
        }
        return std::move(decoded->text);
    }
    return cleanUtf8(bytes);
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
