/*
 * Turns pasted text or shop search lines into rows of the item table. Correction, validation and
 * insertion all recognise an address through offerNumberOf, so they agree on which lines count as
 * offers. The functions keep no state between calls; the table changes only in addOfferLines,
 * inside one transaction. That function passes over bad lines silently, so addressErrors has to
 * run first if the user is to hear about them.
 */
#include "acquire/address_entry.h"

#include "base/text_utils.h"
#include "items/item_row.h"
#include "items/run_item_store.h"

#include <algorithm>
#include <array>

namespace quorlin {

namespace {

// Accepts ASCII digits only and refuses empty text, so "/offer/.html" yields no offer number.
bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Scheme and host of the offer pages we accept, in lower case; "/offer/" follows each.
constexpr std::array kOfferHosts = {"http://detail.1688.com",   "https://detail.1688.com",
                                    "http://m.1688.com",        "https://m.1688.com",
                                    "http://detail.m.1688.com", "https://detail.m.1688.com"};

// The value stays text: "3.50" is kept as written and "abc" becomes "0".
std::string numberOrZero(std::string text) {
    return isNumberText(text) ? text : std::string("0");
}

} // namespace

std::optional<std::string> offerNumberOf(std::string_view text) {
    static constexpr std::string_view path = "/offer/";
    const std::string lower = lowerAscii(text);
    // An "/offer/" behind some other host does not end the search, so an accepted address later in
    // the same text is still found.
    for (std::size_t at = lower.find(path); at != std::string::npos; at = lower.find(path, at + 1)) {
        const std::string_view before = std::string_view(lower).substr(0, at);
        const bool knownHost = std::any_of(kOfferHosts.begin(), kOfferHosts.end(),
                                           [&](std::string_view host) { return before.ends_with(host); });
        if (!knownHost) {
            continue;
        }
        const std::size_t from = at + path.size();
        const std::size_t to = lower.find(".html", from);
        // The first "/offer/" behind an accepted host decides the result; a later address is not
        // tried when this one is malformed.
        if (to == std::string::npos) {
            return std::nullopt;
        }
        const std::string number = lower.substr(from, to - from);
        // Everything up to ".html" must be digits: "/offer/12.html?a=1" gives "12", while
        // "/offer/12?a=1.html" gives nothing.
        if (!allDigits(number)) {
            return std::nullopt;
        }
        return number;
    }
    return std::nullopt;
}

std::string canonicalOfferAddress(std::string_view offerNumber) {
    return std::string(OfferDetailPrefix) + std::string(offerNumber) + ".html";
}

std::string correctAddressLine(std::string_view line) {
    std::string text = trimBlanks(line);
    // A comma marks a search result line, whose title, count and price would be lost if it were
    // reduced to its address.
    if (text.find(',') != std::string::npos) {
        return text;
    }
    if (const auto number = offerNumberOf(text)) {
        return canonicalOfferAddress(*number);
    }
    // Left as typed, so that the validation names the line the user wrote.
    return text;
}

std::optional<OfferLine> parseAddressLine(std::string_view rawLine) {
    const std::string line = trimBlanks(rawLine);
    const std::size_t comma = line.find(',');
    OfferLine offer;
    if (comma == std::string::npos) {
        const auto number = offerNumberOf(line);
        if (!number) {
            return std::nullopt;
        }
        offer.offerNumber = *number;
    } else {
        // Only the part before the first comma is searched, so an address inside a title cannot
        // supply the number.
        const auto number = offerNumberOf(std::string_view(line).substr(0, comma));
        if (!number) {
            return std::nullopt;
        }
        offer.offerNumber = *number;
        offer.title = textBetween(line, ",", ",");
        // With no second comma, as in "address,Cup", the rest of the line is the title and both
        // numbers are read from empty text.
        if (offer.title.empty()) {
            offer.title = line.substr(comma + 1);
        }
        std::string rest;
        // For "address,Cup,12,3.50" the mark is "Cup,", which leaves "12,3.50": count 12, price
        // 3.50. If only "12" is left, it is the count.
        const std::string titleMark = offer.title + ",";
        if (const std::size_t at = line.find(titleMark); at != std::string::npos) {
            rest = line.substr(at + titleMark.size());
        }
        const std::size_t restComma = rest.find(',');
        offer.salePrice =
            numberOrZero(restComma == std::string::npos ? std::string() : rest.substr(restComma + 1));
        offer.saleNum = numberOrZero(rest.substr(0, restComma));
    }
    offer.address = canonicalOfferAddress(offer.offerNumber);
    return offer;
}

std::string addressErrors(const std::vector<std::string>& lines) {
    std::string errors;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = trimBlanks(lines[i]);
        if (line.empty() || parseAddressLine(line)) {
            continue;
        }
        errors += "第 " + std::to_string(i + 1) + " 行:" + line + "\r\n" + "\r\n";
    }
    return errors;
}

std::string emptyAddressMessage() {
    return "请输入阿里巴巴的宝贝链接地址.格式如:" + std::string(OfferDetailPrefix) +
           "数字.html\r\n(提示:可添加多个宝贝链接地址,一行一个宝贝链接地址)";
}

std::string malformedAddressMessage(const std::string& errors) {
    return "以下阿里巴巴宝贝链接地址格式不正确,请重新输入.格式如: " + std::string(OfferDetailPrefix) +
           "数字.html\r\n\r\n" + errors;
}

std::string addProgressCaption(std::size_t done, std::size_t total) {
    return "正在添加至下载源...(" + std::to_string(done) + "/" + std::to_string(total) + ")";
}

AddResult addOfferLines(const Database& db, std::int64_t targetGroup, const std::vector<std::string>& lines,
                        const std::function<void(std::size_t, std::size_t)>& progress) {
    AddResult result;
    // All or nothing: an error part-way leaves the table as it was before the add.
    Transaction tx(db);
    ItemAdder adder(db);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Called before the blank check and with the transaction open, so skipped lines advance
        // the display too. The last call for 5 lines is (4, 5), not (5, 5).
        if (progress) {
            progress(i, lines.size());
        }
        const std::string line = trimBlanks(lines[i]);
        if (line.empty()) {
            continue;
        }
        const auto offer = parseAddressLine(line);
        if (!offer) {
            continue;
        }
        // Compared by offer number, so mobile and desktop addresses of one offer count as the
        // same.
        if (adder.holds(offer->offerNumber)) {
            ++result.duplicates;
            continue;
        }
        adder.add(targetGroup, NewItem{offer->offerNumber, offer->address, offer->title, offer->saleNum,
                                       offer->salePrice});
        ++result.inserted;
    }
    tx.commit();
    return result;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    if (text.empty()) {
        return lines;
    }
    for (std::string& line : splitText(text, '\n')) {
        // Splitting at "\n" leaves the "\r" of a Windows line break at the end of the line; one is
        // removed.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::size_t shownLineCount(std::string_view text) {
    // Malformed lines are counted too, since only blankness is tested.
    const std::vector<std::string> lines = splitLines(text);
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [](const std::string& line) { return !trimBlanks(line).empty(); }));
}

// Names the count on purpose: a pasted or dropped text holds more lines than the box shows, and
// the question says what Yes adds (docs/differences.md).
std::string addConfirmQuestion(std::size_t lineCount) {
    return "是否确认添加 " + std::to_string(lineCount) + " 项至下载源?";
}

std::string onlyDuplicatesMessage(int duplicates) {
    return "0 项已添加, " + std::to_string(duplicates) + " 项已存在";
}

} // namespace quorlin
