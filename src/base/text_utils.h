#pragma once

// The small text utilities every part of the program uses. Texts are UTF-8; positions are byte
// positions in the UTF-8 text (markers are ASCII or whole characters, so this never cuts a
// character). No function keeps state between calls, and all of them may be called from any
// thread.

#include "base/result.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorlin {

// The text after the first occurrence of start and before the first occurrence of end after it.
// An empty start means "from the beginning", an empty end "to the end". A missing marker gives
// empty text (never the rest of the source).
std::string textBetween(std::string_view source, std::string_view start, std::string_view end);

// Always one more entry than there are separators, empty entries included.
std::vector<std::string> SplitText(std::string_view text, char separator);

// Like SplitText with a separator of any length (an empty separator never matches). When limit
// is greater than 0, at most limit splits are made and the rest of the text, separators
// included, becomes the last entry. beforeSplit, when given, is called before each split (long
// splits let their caller report progress); when it returns false the split is abandoned and the
// result is an empty list (a finished split always has at least one entry).
std::vector<std::string> SplitTextLimit(std::string_view text, std::string_view separator, int limit,
                                        const std::function<bool()>& beforeSplit = {});

// Every single quote doubled.
std::string QuotedSQL(std::string_view text);

// True for non-empty texts of decimal digits with at most one point, neither first nor last:
// "12", "0.5", "100.5"; false for ".5", "5.", "1.2.3", "-3", "1e5", "12 ".
bool IsNumberText(std::string_view text);

// "1" for "1", "true" and "deleted" (any case), else "0".
std::string FlagText(std::string_view text);

// Without the characters ? * | > < and the double quote, then without leading and trailing
// blanks and control characters. Slashes, backslashes and colons stay.
std::string cleanFileName(std::string_view text);

// Writes text as UTF-16LE (with the mark FF FE first when mark is set) as the whole file. An empty
// text writes nothing. A failure carries the error's message.
Status SaveUnicodeText(const std::filesystem::path& file, std::string_view text, bool mark);

// Appends text as UTF-16LE (no mark) to the end of an existing file, in place. When the write
// fails the file is cut back to its earlier length, so nothing already in it is lost. An empty
// text does nothing. A failure (a missing file included) carries the error's message.
Status appendUnicodeText(const std::filesystem::path& file, std::string_view text);

// GET address + "?" + query without cookies, failing when no byte arrives for 3500 ms. The body as
// received, or on any failure (an HTTP error status included) the text "网络错误:" + why + "\r\n" +
// address + "?" + query.
Result<std::string> fetchTextByQuery(std::string_view address, std::string_view query);

inline constexpr std::string_view kNetworkErrorPrefix = "网络错误:";

// The program's version, major.minor.release.build, e.g. "1.1.0.1".
std::string FileVersionText();

// Blanks (space, tab, CR, LF) off both ends.
std::string trimBlanks(std::string_view text);
// Everything up to the space (blanks and control characters) off both ends.
std::string trimControls(std::string_view text);
// ASCII letters in lower case; every other byte as it is.
std::string lowerAscii(std::string_view text);
// An ASCII letter in lower case; every other byte as it is.
constexpr char lowerAsciiChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// Equal when ASCII letters are compared without case; every other byte must match exactly, so
// UTF-8 text never matches a different character.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
// text begins with prefix, compared as equalsIgnoringAsciiCase does.
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);
// Every occurrence of from replaced by to, left to right, never rescanning a replacement; an empty
// from changes nothing.
void replaceAll(std::string& text, std::string_view from, std::string_view to);
// Every occurrence of each pair's first text replaced by its second, in one pass from left to
// right: where several start at one position, the earliest pair in the list wins; a replacement
// is never searched again; empty first texts never match. The cost grows with the text and the
// longest first text, not with the number of pairs.
void replaceEach(std::string& text, const std::vector<std::pair<std::string, std::string>>& pairs);
// A UTF-8 text as a path and back. Paths built straight from a std::string, and path.string(),
// use the ANSI code page on Windows, which loses Chinese names; every place where a UTF-8 text
// becomes a path, or a path becomes text for SQLite, a message or the database, goes through these.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string utf8FromPath(const std::filesystem::path& path);

} // namespace quorlin
