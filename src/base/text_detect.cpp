#include "base/text_detect.h"

#include "base/codepage.h"
#include "base/platform.h"

#include <unicode/ucsdet.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quorlin {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The 1-based line of byte `at` of a text: CR LF, LF and a lone CR each end a line.
std::size_t lineAt(std::string_view text, std::size_t at) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
        }
    }
    return line;
}

// The bytes in a charset as UTF-8, every byte it cannot decode replaced by U+FFFD.
std::string decodeAll(std::string_view bytes, const char* charset) {
    std::optional<DecodedText> decoded = decodeCharset(bytes, charset);
    if (!decoded) {
        // The C library (or ICU's data on Windows) carries these converters.
        throw std::runtime_error(std::string("no code-page converter for ") + charset);
    }
    return std::move(decoded->text);
}

// A reading of the bytes: the text when it holds no replacement and no NUL, else the line of the
// first of them.
TextFileReading judged(std::string decoded, TextFileEncoding encoding) {
    TextFileReading reading;
    reading.encoding = encoding;
    const std::size_t bad = std::min(decoded.find(kReplacement), decoded.find('\0'));
    if (bad != std::string::npos) {
        reading.badLine = lineAt(decoded, bad);
        return reading;
    }
    reading.text = std::move(decoded);
    return reading;
}

TextFileReading read(std::string_view bytes, TextFileEncoding encoding, const char* charset) {
    return judged(decodeAll(bytes, charset), encoding);
}

// Calls f with each code point of valid UTF-8 text.
template <typename F> void forEachCodePoint(std::string_view text, F f) {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decodeUtf8Char(text.substr(i));
        f(c.codePoint);
        i += c.length;
    }
}

// What a UTF-8 reading of GBK bytes looks like: a GBK lead byte C2-DF with a trail byte 80-BF is
// a two-byte UTF-8 character, U+0080 to U+07FF. Latin-1 letters and signs (U+00A0-U+00FF) count
// for neither side: brand names use them (Lancôme), and so could a GBK text by chance.
bool looksLikeMisreadGbk(std::string_view utf8) {
    std::size_t misread = 0;
    std::size_t plausible = 0;
    forEachCodePoint(utf8, [&](char32_t c) {
        if ((c >= 0x80 && c <= 0x9F) || (c >= 0x100 && c <= 0x7FF) || (c >= 0xE000 && c <= 0xF8FF)) {
            ++misread;
        } else if (c >= 0x800) {
            ++plausible;
        }
    });
    return misread > plausible;
}

// A UTF-8 file with a few broken characters (cut off in an editor, a byte lost in a copy) rather
// than a text in another encoding, whose bytes are rarely valid UTF-8 for long.
bool looksLikeDamagedUtf8(std::string_view decoded) {
    std::size_t valid = 0;
    std::size_t broken = 0;
    forEachCodePoint(decoded, [&](char32_t c) {
        if (c == 0xFFFD) {
            ++broken;
        } else if (c >= 0x80) {
            ++valid;
        }
    });
    return valid > broken;
}

// How much of a GB18030 reading (of bytes that decode whole) is common Chinese text, and the
// line of its first other character.
struct GbText {
    std::size_t characters = 0;
    std::size_t common = 0;
    std::size_t firstRareLine = 0;
    bool common90() const {
        return static_cast<double>(common) >= kCommonChineseShare * static_cast<double>(characters);
    }
};

GbText scanGb18030(std::string_view bytes) {
    GbText scan;
    const auto at = [&](std::size_t i) -> unsigned char {
        return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
    };
    std::size_t line = 1;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = at(i);
        if (lead < 0x80) {
            if (lead == '\n' || (lead == '\r' && at(i + 1) != '\n')) {
                ++line;
            }
            ++i;
            continue;
        }
        bool common = true;
        std::size_t length = 2;
        if (lead == 0x80) {
            length = 1; // the euro sign of code page 936
        } else if (at(i + 1) >= 0x30 && at(i + 1) <= 0x39) {
            length = 4; // only GB18030 has these: a file that holds them was written in it
        } else {
            // GB2312 punctuation and full-width forms (rows A1-A3) and Han characters (B0-F7).
            const unsigned char trail = at(i + 1);
            common = ((lead >= 0xA1 && lead <= 0xA3) || (lead >= 0xB0 && lead <= 0xF7)) && trail >= 0xA1;
        }
        ++scan.characters;
        if (common) {
            ++scan.common;
        } else if (scan.firstRareLine == 0) {
            scan.firstRareLine = line;
        }
        i += length;
    }
    return scan;
}

struct EastAsianCharset {
    TextFileEncoding encoding;
    const char* charset;
};

// Big5 or Shift-JIS when ICU's detector ranks it first and is sure of it.
std::optional<EastAsianCharset> sureEastAsianCharset(std::string_view bytes) {
    ensureIcuData();
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status),
                                                                              ucsdet_close);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    const auto size = static_cast<int32_t>(std::min<std::size_t>(bytes.size(), INT32_MAX));
    ucsdet_setText(detector.get(), bytes.data(), size, &status);
    const UCharsetMatch* best = ucsdet_detect(detector.get(), &status);
    if (U_FAILURE(status) || best == nullptr) {
        return std::nullopt;
    }
    const std::string_view name = ucsdet_getName(best, &status);
    const int32_t confidence = ucsdet_getConfidence(best, &status);
    if (U_FAILURE(status) || confidence < kSureConfidence) {
        return std::nullopt;
    }
    if (name == "Big5") {
        return EastAsianCharset{TextFileEncoding::Big5, "BIG5"};
    }
    if (name == "Shift_JIS") {
        // What Windows saves as Shift-JIS: code page 932, with its NEC and IBM characters.
        return EastAsianCharset{TextFileEncoding::ShiftJis, "WINDOWS-31J"};
    }
    return std::nullopt;
}

// UTF-16 without a mark: the NUL bytes of its ASCII characters (the commas and line ends of every
// such file) fall on one side of the code units. Such a file is refused: its NULs are no text, and
// a guess from them would misread a file that only happens to hold NULs. The line reported is the
// one UTF-16 counts for the character holding the first NUL.
std::optional<TextFileReading> unmarkedUtf16(std::string_view bytes) {
    std::size_t odd = 0;
    std::size_t even = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            ++(i % 2 == 1 ? odd : even);
        }
    }
    if (odd + even == 0 || (odd < 3 * even && even < 3 * odd)) {
        return std::nullopt;
    }
    const bool littleEndian = odd > even;
    const std::size_t firstNul = bytes.find('\0');
    TextFileReading reading;
    reading.encoding = littleEndian ? TextFileEncoding::Utf16Le : TextFileEncoding::Utf16Be;
    const std::string before =
        decodeAll(bytes.substr(0, firstNul - firstNul % 2), littleEndian ? "UTF-16LE" : "UTF-16BE");
    reading.badLine = lineAt(before, before.size());
    return reading;
}

} // namespace

TextFileReading readTextFile(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return read(bytes.substr(3), TextFileEncoding::Utf8Bom, "UTF-8");
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return read(bytes.substr(2), TextFileEncoding::Utf16LeBom, "UTF-16LE");
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return read(bytes.substr(2), TextFileEncoding::Utf16BeBom, "UTF-16BE");
    }
    if (bytes.starts_with("\x84\x31\x95\x33")) {
        return read(bytes.substr(4), TextFileEncoding::Gb18030Bom, "GB18030");
    }

    if (std::optional<TextFileReading> utf16 = unmarkedUtf16(bytes)) {
        return std::move(*utf16);
    }
    std::string utf8Text = decodeAll(bytes, "UTF-8");
    const bool utf8Damaged = looksLikeDamagedUtf8(utf8Text);
    TextFileReading utf8 = judged(std::move(utf8Text), TextFileEncoding::Utf8);
    TextFileReading gb = read(bytes, TextFileEncoding::Gb18030, "GB18030");
    const std::optional<GbText> gbText = gb.ok() ? std::optional<GbText>(scanGb18030(bytes)) : std::nullopt;

    if (utf8.ok()) {
        if (gbText && gbText->common90() && looksLikeMisreadGbk(utf8.text)) {
            return gb;
        }
        return utf8;
    }
    if (gbText && gbText->common90()) {
        return gb;
    }
    if (const std::optional<EastAsianCharset> sure = sureEastAsianCharset(bytes)) {
        TextFileReading eastAsian = read(bytes, sure->encoding, sure->charset);
        if (eastAsian.ok()) {
            return eastAsian;
        }
    }
    // Refused, at the line the most likely reading cannot read.
    if (utf8Damaged || !gbText) {
        return utf8Damaged ? utf8 : gb;
    }
    gb.text.clear();
    gb.badLine = gbText->firstRareLine;
    return gb;
}

} // namespace quorlin
