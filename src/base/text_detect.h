#pragma once

// Reading a text file that another program saved, when nothing declares its encoding: Chinese
// Windows editors and spreadsheet programs save GBK (read as GB18030, its superset), newer ones
// UTF-8, some UTF-16 with a byte-order mark, and files from Taiwan or Japan arrive in Big5 or
// Shift-JIS. The reading is chosen by evidence, and a file whose chosen reading does not decode
// whole is refused rather than stored with replacement characters.
//
// The rule:
// - A byte-order mark decides (UTF-8, UTF-16LE, UTF-16BE, GB18030).
// - Bytes that decode as UTF-8 are UTF-8, unless they decode as GB18030 too and the evidence
//   prefers that: the UTF-8 reading is mostly letters a GBK text turns into when taken for UTF-8
//   (controls U+0080-U+009F, Latin extended, Greek, Cyrillic, Hebrew, Arabic, private use) while
//   the GB18030 reading is common Chinese text (see kCommonChineseShare). ICU's detector cannot
//   tell these apart in a short file: it rates any valid multi-byte UTF-8 at 80 or more and a
//   GB18030 text of ten characters or fewer at 10.
// - Bytes that do not decode as UTF-8 are GB18030 when they decode as such into common Chinese
//   text; else Big5 or Shift-JIS when ICU's detector ranks that charset first with at least
//   kSureConfidence and it decodes the whole file.
// - Anything else is refused, at the first line the most likely reading cannot read: a damaged
//   UTF-8 file (more valid multi-byte characters than broken ones) at its first broken
//   character, otherwise at the first byte GB18030 cannot decode or the first character outside
//   common Chinese text.
// A NUL or a U+FFFD in the chosen reading refuses the file too. UTF-16 without a mark (its NUL
// bytes on one side of the code units) is refused at its first line holding an ASCII character.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorlin {

// Utf16Le and Utf16Be (without a mark) are only ever the reading of a refused file.
enum class TextFileEncoding {
    Utf8Bom,
    Utf8,
    Utf16LeBom,
    Utf16BeBom,
    Gb18030Bom,
    Gb18030,
    Big5,
    ShiftJis,
    Utf16Le,
    Utf16Be
};

// ICU's detector confidence (0..100) from which a Big5 or Shift-JIS reading is trusted. Shift-JIS
// text with kana rates 100 from its first line; Big5 category lists rate 55 to 62 from about a
// dozen characters, and a few lines of rare characters fall between 30 and 45.
inline constexpr int kSureConfidence = 50;

// Share of the GB18030 reading's non-ASCII characters that must be common Chinese text: Han
// characters and punctuation of GB2312, full-width forms, and four-byte GB18030 characters.
// Big5 and Shift-JIS read as GB18030 land in the rarer GBK areas for about half their characters.
inline constexpr double kCommonChineseShare = 0.9;

struct [[nodiscard]] TextFileReading {
    TextFileEncoding encoding = TextFileEncoding::Utf8; // the reading chosen, also for a refused file
    std::string text;                                   // UTF-8 without the mark; empty when refused
    std::size_t badLine = 0; // 0 when read; else the 1-based line the chosen reading cannot read
    bool ok() const { return badLine == 0; }
};

// Line ends for badLine: CR LF, LF and a lone CR each end a line.
TextFileReading readTextFile(std::string_view bytes);

} // namespace quorlin
