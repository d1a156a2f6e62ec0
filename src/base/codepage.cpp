#include "base/codepage.h"

#include "base/text_utils.h"

#ifdef _WIN32
#include "base/hidden_values.h"

#include <unicode/ucnv.h>
#include <unicode/udata.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#else
#include <iconv.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>

namespace quorlin {

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
constexpr std::string_view kReplacementUtf16Le = "\xFD\xFF";

#ifdef _WIN32

// The same contract as the iconv converter below, over a pair of ICU converters: the input is
// decoded to UTF-16 and encoded again, and a sequence either side refuses is skipped and replaced
// exactly as there.
class Iconv {
  public:
    struct MayFail {};
    Iconv(const char* to, const char* from, MayFail) {
        ensureIcuData();
        UErrorCode status = U_ZERO_ERROR;
        m_from = ucnv_open(from, &status);
        if (U_SUCCESS(status)) {
            m_to = ucnv_open(to, &status);
        }
        if (U_FAILURE(status)) {
            close();
            return;
        }
        for (UConverter* converter : {m_from, m_to}) {
            status = U_ZERO_ERROR;
            ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
            ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        }
    }
    Iconv(const char* to, const char* from) : Iconv(to, from, MayFail{}) {
        if (!valid()) {
            // ICU's data carries these converters; missing ones mean a broken installation.
            throw std::runtime_error(std::string("no code-page converter from ") + from + " to " + to);
        }
    }
    ~Iconv() { close(); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool valid() const { return m_from != nullptr && m_to != nullptr; }

    std::string convert(std::string_view input, std::string_view replacement, std::size_t skipStep = 1,
                        std::size_t* skipped = nullptr, bool gbkEuro = false) {
        std::string out;
        out.reserve(input.size() * 2 + 16);
        std::array<UChar, 2048> middle{};
        const char* in = input.data();
        const char* const inEnd = input.data() + input.size();
        std::size_t carried = 0; // a high surrogate whose low half comes with the next piece
        ucnv_resetToUnicode(m_from);
        while (in < inEnd) {
            UChar* target = middle.data() + carried;
            UErrorCode status = U_ZERO_ERROR;
            ucnv_toUnicode(m_from, &target, middle.data() + middle.size(), &in, inEnd, nullptr, true,
                           &status);
            std::size_t decoded = static_cast<std::size_t>(target - middle.data());
            carried = 0;
            if (status == U_BUFFER_OVERFLOW_ERROR && decoded > 0 && U16_IS_LEAD(middle[decoded - 1])) {
                carried = 1;
                --decoded;
            }
            encode(std::u16string_view(middle.data(), decoded), out, replacement, skipped);
            if (carried != 0) {
                middle[0] = middle[decoded];
            }
            if (status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status)) {
                continue;
            }
            // The refused bytes are the last ones read: go back to the first of them.
            std::array<char, 32> refused{};
            int8_t refusedLength = static_cast<int8_t>(refused.size());
            UErrorCode ignored = U_ZERO_ERROR;
            ucnv_getInvalidChars(m_from, refused.data(), &refusedLength, &ignored);
            in -= std::max<int8_t>(refusedLength, 0);
            ucnv_resetToUnicode(m_from);
            const std::size_t left = static_cast<std::size_t>(inEnd - in);
            if (gbkEuro && static_cast<unsigned char>(*in) == 0x80) {
                // Code page 936 has the euro sign on the single byte 0x80; GB18030 has not.
                ++in;
                out.append("\xE2\x82\xAC");
                continue;
            }
            const std::size_t step =
                skipStep == 0 ? decodeUtf8Char(std::string_view(in, left)).length : std::min(skipStep, left);
            in += std::max<std::size_t>(step, 1);
            out.append(replacement);
            if (skipped != nullptr) {
                ++*skipped;
            }
        }
        return out;
    }

  private:
    // UTF-16 to the output charset; a character it lacks becomes one replacement.
    void encode(std::u16string_view text, std::string& out, std::string_view replacement,
                std::size_t* skipped) {
        std::array<char, 4096> buffer{};
        const UChar* in = text.data();
        const UChar* const inEnd = text.data() + text.size();
        ucnv_resetFromUnicode(m_to);
        while (in < inEnd) {
            char* target = buffer.data();
            UErrorCode status = U_ZERO_ERROR;
            ucnv_fromUnicode(m_to, &target, buffer.data() + buffer.size(), &in, inEnd, nullptr, true,
                             &status);
            out.append(buffer.data(), static_cast<std::size_t>(target - buffer.data()));
            if (status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status)) {
                continue;
            }
            ucnv_resetFromUnicode(m_to);
            out.append(replacement);
            if (skipped != nullptr) {
                ++*skipped;
            }
        }
    }

    void close() {
        if (m_from != nullptr) {
            ucnv_close(m_from);
        }
        if (m_to != nullptr) {
            ucnv_close(m_to);
        }
        m_from = nullptr;
        m_to = nullptr;
    }

    UConverter* m_from = nullptr;
    UConverter* m_to = nullptr;
};

#else

class Iconv {
  public:
    // A converter that may be missing (a charset named by outside data): test valid().
    struct MayFail {};
    Iconv(const char* to, const char* from, MayFail) : m_cd(iconv_open(to, from)) {}
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            // Every glibc carries these converters; missing ones mean a broken installation.
            throw std::runtime_error(std::string("no code-page converter from ") + from + " to " + to);
        }
    }
    ~Iconv() {
        if (valid()) {
            iconv_close(m_cd);
        }
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts all of input; a sequence the converter refuses (or that is cut off at the end)
    // is skipped one byte at a time, each skipped byte adding `replacement` once. For UTF-16
    // input the step is one code unit; with skipStep 0 the input is UTF-8 and a whole character
    // is skipped (one replacement per character). `skipped` counts the replacements.
    std::string convert(std::string_view input, std::string_view replacement, std::size_t skipStep = 1,
                        std::size_t* skipped = nullptr, bool gbkEuro = false) {
        std::string out;
        out.reserve(input.size() * 2 + 16);
        std::array<char, 4096> buffer{};
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            char* outPtr = buffer.data();
            std::size_t outLeft = buffer.size();
            const std::size_t rc = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            const int error = errno;
            out.append(buffer.data(), buffer.size() - outLeft);
            if (rc != static_cast<std::size_t>(-1)) {
                continue;
            }
            if (error == E2BIG) {
                continue;
            }
            if (gbkEuro && static_cast<unsigned char>(*in) == 0x80) {
                // Code page 936 has the euro sign on the single byte 0x80; GB18030 has not.
                ++in;
                --inLeft;
                out.append("\xE2\x82\xAC");
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            // EILSEQ, EINVAL (cut-off sequence) or anything unexpected: replace and move on.
            const std::size_t step = skipStep == 0 ? decodeUtf8Char(std::string_view(in, inLeft)).length
                                                   : std::min(skipStep, inLeft);
            in += step;
            inLeft -= step;
            out.append(replacement);
            if (skipped != nullptr) {
                ++*skipped;
            }
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        // Flush any shift state.
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        return out;
    }

  private:
    iconv_t m_cd;
};

#endif

} // namespace

Utf8Char decodeUtf8Char(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    char32_t codePoint = 0;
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
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return {};
        }
        codePoint = (codePoint << 6) | (byte(i) & 0x3Fu);
    }
    // The lead byte's range alone lets through overlong forms, surrogates and values beyond
    // U+10FFFF: the second byte decides those.
    const unsigned char next = byte(1);
    const bool wellFormed = !((lead == 0xE0 && next < 0xA0) || (lead == 0xED && next > 0x9F) ||
                              (lead == 0xF0 && next < 0x90) || (lead == 0xF4 && next > 0x8F));
    return {codePoint, length, wellFormed};
}

#ifdef _WIN32
// Windows has no iconv, and its own code pages differ from system to system (Wine has no GB18030),
// so there the conversions go through ICU's converters. ICU's data file ships beside the programs
// and is read through the standard library, which opens wide paths.
void ensureIcuData() {
    static std::once_flag once;
    std::call_once(once, [] {
        static std::string data;
        const std::filesystem::path file = runningProgramFolder() / "icudt72l.dat";
        if (std::ifstream in{file, std::ios::binary}) {
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (!data.empty()) {
            UErrorCode status = U_ZERO_ERROR;
            udata_setCommonData(data.data(), &status);
        }
    });
}
#else
void ensureIcuData() {}
#endif

std::string utf8ToGb18030(std::string_view utf8) {
    return Iconv("GB18030", "UTF-8").convert(utf8, "?");
}

std::string gb18030ToUtf8(std::string_view bytes) {
    return Iconv("UTF-8", "GB18030").convert(bytes, kReplacementUtf8, 1, nullptr, true);
}

std::string utf8ToUtf16Le(std::string_view utf8) {
    return Iconv("UTF-16LE", "UTF-8").convert(utf8, kReplacementUtf16Le);
}

std::string utf16LeToUtf8(std::string_view bytes) {
    return Iconv("UTF-8", "UTF-16LE").convert(bytes, kReplacementUtf8, 2);
}

std::string cleanUtf8(std::string_view bytes) {
    return Iconv("UTF-8", "UTF-8").convert(bytes, kReplacementUtf8);
}

std::string utf8ToCp936(std::string_view utf8) {
    return Iconv("CP936", "UTF-8").convert(utf8, "?", 0);
}

std::string iconvCharsetName(std::string_view label) {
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
    if (!Iconv("UTF-8", upper.c_str(), Iconv::MayFail{}).valid()) {
        return {};
    }
    return upper;
}

std::optional<DecodedText> decodeCharset(std::string_view bytes, std::string_view label) {
    const std::string name = iconvCharsetName(label);
    if (name.empty()) {
        return std::nullopt;
    }
    Iconv converter("UTF-8", name.c_str(), Iconv::MayFail{});
    if (!converter.valid()) {
        return std::nullopt;
    }
    std::size_t skipped = 0;
    DecodedText decoded;
    decoded.text = converter.convert(bytes, kReplacementUtf8, 1, &skipped, name == "GB18030");
    decoded.complete = skipped == 0;
    return decoded;
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Char c = decodeUtf8Char(bytes.substr(i));
        if (!c.wellFormed) {
            return false;
        }
        i += c.length;
    }
    return true;
}

} // namespace quorlin
