#pragma once

// Offer addresses typed or pasted into the add dialog (one per line) and the search result lines
// of the shop search: correction, validation, parsing and insertion into the item list.

#include "store/database.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

// The canonical form of an offer address is OfferDetailPrefix + offer number + ".html".
inline constexpr std::string_view OfferDetailPrefix = "http://detail.1688.com/offer/";

// The offer number of an address: the digits after an offer-page prefix (http or https, the
// desktop host or a mobile host, any letter case) and before ".html". nullopt when the text holds
// no such address or the number is not all digits.
std::optional<std::string> offerNumberOf(std::string_view text);

// The canonical offer address of an offer number.
std::string canonicalOfferAddress(std::string_view offerNumber);

// The correction of one line: a line without a comma that holds an offer address becomes its
// canonical form (text before the prefix and from ".html" on is dropped); other lines come back
// trimmed, unchanged.
std::string correctAddressLine(std::string_view line);

// One line ready for insertion.
struct OfferLine {
    std::string offerNumber;
    std::string address; // canonical form
    std::string title;
    std::string saleNum = "0";
    std::string salePrice = "0";
};

// Parses one trimmed, non-empty line: a plain address, or a SearchResultLine
// (address "," title "," booked count "," price). A booked count or price that is not a number
// text becomes "0". nullopt when the line holds no offer number.
std::optional<OfferLine> parseAddressLine(std::string_view line);

// The validation error text of the lines: "第 " + n + " 行:" + line + "\r\n\r\n" for every
// non-empty line (numbered from 1, trimmed) without an offer number; empty when all are good.
std::string addressErrors(const std::vector<std::string>& lines);

// Messages of the add command.
std::string emptyAddressMessage();
std::string malformedAddressMessage(const std::string& errors);
// The question before adding names the addresses to add (the non-empty lines).
std::string addConfirmQuestion(std::size_t lineCount);
// After an add that stored nothing because every address was there already.
std::string onlyDuplicatesMessage(int duplicates);
inline constexpr const char* NoGroupForSearchMessage =
    "使用搜索添加宝贝链接地址(URL)前,请先选择组.(如果选择多组,将以第一个组为准)";
// The busy caption while addresses are added: done of total.
std::string addProgressCaption(std::size_t done, std::size_t total);

struct AddResult {
    int inserted = 0;
    int duplicates = 0;
};

// Inserts every line that parses, skipping empty lines and offers already stored under the
// partition (in any group), into the group targetGroup. One transaction, one prepared insert.
// progress(i, total) is called before line i (from 0).
AddResult addOfferLines(const Database& db, std::int64_t targetGroup, const std::vector<std::string>& lines,
                        const std::function<void(std::size_t, std::size_t)>& progress = {});

// The lines of a text box: split at line breaks ("\r\n" or "\n"); an empty text has no line, and
// an empty line after a final line break counts, as the text box counts it.
std::vector<std::string> splitLines(std::string_view text);
// The addresses a person sees in a pasted list: the lines that hold more than blanks (the add
// command skips the others, and its question names the same count).
std::size_t shownLineCount(std::string_view text);

} // namespace quorlin
