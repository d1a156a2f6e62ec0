#include "base/codepage.h"

#include "base/text_utils.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>

namespace quorlin {

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
constexpr std::string_view kReplacementUtf16Le = "\xFD\xFF";

class Iconv {
  public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            // Every glibc carries these converters; missing ones mean a broken installation.
            throw std::runtime_error(std::string("no code-page converter from ") + from + " to " + to);
        }
    }
    ~Iconv() { iconv_close(m_cd); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts all of input; a sequence the converter refuses (or that is cut off at the end)
    // is skipped one byte at a time, each skipped byte adding `replacement` once. For UTF-16
    // input the step is one code unit.
    std::string convert(std::string_view input, std::string_view replacement, std::size_t skipStep = 1) {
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
            // EILSEQ, EINVAL (cut-off sequence) or anything unexpected: replace and move on.
            const std::size_t step = std::min(skipStep, inLeft);
            in += step;
            inLeft -= step;
            out.append(replacement);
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

} // namespace

std::string utf8ToGb18030(std::string_view utf8) {
    return Iconv("GB18030", "UTF-8").convert(utf8, "?");
}

std::string gb18030ToUtf8(std::string_view bytes) {
    return Iconv("UTF-8", "GB18030").convert(bytes, kReplacementUtf8);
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

std::string decodePageText(std::string_view bytes, std::string_view charset) {
    while (!charset.empty() &&
           (charset.front() == ' ' || charset.front() == '"' || charset.front() == '\'')) {
        charset.remove_prefix(1);
    }
    while (!charset.empty() && (charset.back() == ' ' || charset.back() == '"' || charset.back() == '\'')) {
        charset.remove_suffix(1);
    }
    const std::string name = lowerAscii(charset);
    if (name == "gbk" || name == "gb2312" || name == "gb18030" || name == "x-gbk" || name == "cp936" ||
        name == "gb_2312-80") {
        return gb18030ToUtf8(bytes);
    }
    return cleanUtf8(bytes);
}

} // namespace quorlin
