#pragma once

// The small string helpers every part of the program uses: cutting, splitting, trimming,
// replacing and comparing without ASCII case. Texts are UTF-8; positions are byte positions in the
// UTF-8 text (markers are ASCII or whole characters, so this never cuts a character). No function
// keeps state between calls, and all of them may be called from any thread.

#include <chrono>
#include <ctime>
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
std::vector<std::string> splitText(std::string_view text, char separator);

// Like splitText with a separator of any length (an empty separator never matches). When limit
// is greater than 0, at most limit splits are made and the rest of the text, separators
// included, becomes the last entry. beforeSplit, when given, is called before each split (long
// splits let their caller report progress); when it returns false the split is abandoned and the
// result is an empty list (a finished split always has at least one entry).
std::vector<std::string> splitTextLimit(std::string_view text, std::string_view separator, int limit,
                                        const std::function<bool()>& beforeSplit = {});

// True for non-empty texts of decimal digits with at most one point, neither first nor last:
// "12", "0.5", "100.5"; false for ".5", "5.", "1.2.3", "-3", "1e5", "12 ".
bool isNumberText(std::string_view text);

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

// The moment in local time, written as std::strftime's format says ("%Y-%m-%d %H:%M").
std::string localTimeText(std::chrono::system_clock::time_point when, const char* format);

} // namespace quorlin
