/*
 * Converts text between UTF-8 and other charsets and checks UTF-8 byte by byte. The fixed
 * conversions each build a CharsetConverter for one call and differ in their replacement text and
 * options. For outside labels, decodeCharset first has iconvCharsetName turn the label into a
 * known name, then converts and reports whether anything was skipped. isValidUtf8 relies on
 * decodeUtf8Char instead, without iconv.
 */
#include "base/codepage.h"

#include "base/platform.h"
#include "base/text_utils.h"

#include <algorithm>
#include <string>

namespace quorlin {

namespace {

// U+FFFD in the two target encodings: a replacement must already be in the encoding of the output.
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
constexpr std::string_view kReplacementUtf16Le = "\xFD\xFF";

} // namespace

Utf8Char decodeUtf8Char(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    char32_t codePoint = 0;
    // C0 and C1 could start only overlong forms, and bytes from F5 up only values beyond U+10FFFF,
    // so none of them gets a length.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
    }
    if (length == 0 || length > text.size()) {
        // The default result has length 1, so a caller can step over the bad byte and go on with
        // the next.
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return {};
        }
        // Each continuation byte adds six bits: E4 B8 AD goes from 4 to 0x138 to 0x4E2D.
        codePoint = (codePoint << 6) | (byte(i) & 0x3Fu);
    }
    // The lead byte's range alone lets through overlong forms, surrogates and values beyond
    // U+10FFFF: the second byte decides those.
    const unsigned char next = byte(1);
    // E0 80 would encode a value below U+0800, ED A0 a surrogate, F0 80 a value below U+10000 and
    // F4 90 one above U+10FFFF. The length stays that of the whole sequence even when the form is
    // refused.
    const bool wellFormed = !((lead == 0xE0 && next < 0xA0) || (lead == 0xED && next > 0x9F) ||
                              (lead == 0xF0 && next < 0x90) || (lead == 0xF4 && next > 0x8F));
    return {codePoint, length, wellFormed};
}

std::string utf8ToGb18030(std::string_view utf8) {
    return CharsetConverter("GB18030", "UTF-8").convert(utf8, "?");
}

std::string gb18030ToUtf8(std::string_view bytes) {
    return CharsetConverter("UTF-8", "GB18030").convert(bytes, kReplacementUtf8, 1, nullptr, true);
}

std::string utf8ToUtf16Le(std::string_view utf8) {
    return CharsetConverter("UTF-16LE", "UTF-8").convert(utf8, kReplacementUtf16Le);
}

std::string utf16LeToUtf8(std::string_view bytes) {
    return CharsetConverter("UTF-8", "UTF-16LE").convert(bytes, kReplacementUtf8, 2);
}

std::string cleanUtf8(std::string_view bytes) {
    // Valid text comes out unchanged, so comparing input and output tells whether the input was
    // valid.
    return CharsetConverter("UTF-8", "UTF-8").convert(bytes, kReplacementUtf8);
}

std::string utf8ToCp936(std::string_view utf8) {
    return CharsetConverter("CP936", "UTF-8").convert(utf8, "?", 0);
}

std::string iconvCharsetName(std::string_view label) {
    // Blanks go first so that the quotes stand at the ends: "GB2312" in quotes becomes gb2312 and
    // further down GB18030.
    std::string name = lowerAscii(trimControls(label));
    while (!name.empty() && (name.front() == '"' || name.front() == '\'')) {
        name.erase(0, 1);
    }
    while (!name.empty() && (name.back() == '"' || name.back() == '\'')) {
        name.pop_back();
    }
    // A label is outside data: only the characters charset names are made of reach iconv.
    const bool plain =
        !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                   c == ':';
        });
    // A slash is not among the allowed characters, so a label with a glibc suffix such as //IGNORE
    // counts as unknown.
    if (!plain) {
        return {};
    }
    // The GBK family is read as GB18030, its superset, as browsers do.
    static constexpr std::string_view gbkLabels[] = {
        "gbk",        "gb2312",  "gb18030",  "x-gbk",  "cp936",   "ms936",     "windows-936",
        "gb_2312-80", "gb_2312", "csgb2312", "euc-cn", "chinese", "iso-ir-58", "csiso58gb231280"};
    if (std::find(std::begin(gbkLabels), std::end(gbkLabels), name) != std::end(gbkLabels)) {
        return "GB18030";
    }
    if (name == "utf8" || name == "unicode-1-1-utf-8") {
        return "UTF-8";
    }
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    // Opening a converter is the test whether iconv knows the name; the temporary is gone again
    // after this line.
    if (!CharsetConverter("UTF-8", upper.c_str(), CharsetConverter::MayFail{}).valid()) {
        return {};
    }
    return upper;
}

std::optional<DecodedText> decodeCharset(std::string_view bytes, std::string_view label) {
    const std::string name = iconvCharsetName(label);
    if (name.empty()) {
        return std::nullopt;
    }
    CharsetConverter converter("UTF-8", name.c_str(), CharsetConverter::MayFail{});
    if (!converter.valid()) {
        return std::nullopt;
    }
    std::size_t skipped = 0;
    DecodedText decoded;
    decoded.text = converter.convert(bytes, kReplacementUtf8, 1, &skipped, name == "GB18030");
    // One skipped byte is enough to make the result incomplete, though the text is still returned
    // with its replacements.
    decoded.complete = skipped == 0;
    return decoded;
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        // The loop condition guarantees decodeUtf8Char a non-empty text, and a length of at least
        // 1 keeps the loop moving. Empty input is valid.
        const Utf8Char c = decodeUtf8Char(bytes.substr(i));
        if (!c.wellFormed) {
            return false;
        }
        i += c.length;
    }
    return true;
}

} // namespace quorlin
