/*
 * Feeds raw bytes to readTextFile and checks the three results that belong together: the encoding
 * found, the text as UTF-8, and the line at which reading was refused. A refused file gives an
 * empty text but still reports its encoding.
 */
#include "base/text_detect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorlin {
namespace {

// Files with a byte-order mark are read in its encoding, and refused where that reading breaks;
// the line counts CR LF, LF and a lone CR alike.
TEST(TextDetect, MarkedFilesReadWholeOrRefusedAtTheLine) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
        TextFileEncoding encoding;
        std::string text; // when read
        // Counted from 1; 0 means the file was read whole.
        std::size_t badLine;
    };
    const std::vector<Case> cases = {
        {"UTF-16LE",
         "\xFF\xFE"
         "a\0\r\0\x2D\x4E"s,
         TextFileEncoding::Utf16LeBom, "a\r中", 0},
        {"UTF-16BE",
         "\xFE\xFF"
         "\x4E\x2D\0\n"s,
         TextFileEncoding::Utf16BeBom, "中\n", 0},
        {"GB18030",
         "\x84\x31\x95\x33"
         "\xD6\xD0\r\n"s,
         TextFileEncoding::Gb18030Bom, "中\r\n", 0},
        {"UTF-16LE, a lone surrogate on line 3",
         "\xFF\xFE"
         "a\0\r\0b\0\r\0\n\0\x00\xD8x\0"s,
         TextFileEncoding::Utf16LeBom, "", 3},
        {"UTF-16LE, a NUL on line 2",
         "\xFF\xFE"
         "a\0\n\0\0\0"s,
         TextFileEncoding::Utf16LeBom, "", 2},
        {"UTF-16LE, a cut last byte",
         "\xFF\xFE"
         "a\0b"s,
         TextFileEncoding::Utf16LeBom, "", 1},
        {"UTF-8 with a replacement character typed in",
         "\xEF\xBB\xBF"
         "a\rb\xEF\xBF\xBD"s,
         TextFileEncoding::Utf8Bom, "", 2},
        {"UTF-16BE without a mark: the 0A byte of 上 (4E0A) ends no line",
         "\x4E\x2D\x4E\x0A\x00\n\x00"
         "a\x00,"s,
         TextFileEncoding::Utf16Be, "", 1},
        {"nothing", ""s, TextFileEncoding::Utf8, "", 0},
        {"ASCII", "a,b,c\n"s, TextFileEncoding::Utf8, "a,b,c\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextFileReading reading = readTextFile(c.bytes);
        EXPECT_EQ(reading.encoding, c.encoding);
        EXPECT_EQ(reading.badLine, c.badLine);
        EXPECT_EQ(reading.text, c.text);
    }
}

} // namespace
} // namespace quorlin
