/*
 * Builds a PNG file in memory without an image or compression library. makePng paints a two-colour
 * pattern into raw scanlines, storedZlib wraps them in uncompressed deflate blocks, and putChunk
 * frames each part with its length, type and checksum. As nothing is compressed, the file size
 * depends on width and height alone.
 */
#include "png_image.h"

#include <array>
#include <vector>

namespace quorlin::service {

namespace {

// Checksums data from the given offset to its end, so a chunk can be checked in place inside the
// growing file. The table is built once, on the first call.
std::uint32_t crc32(const std::string& data, size_t from) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1U) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFU;
    for (size_t i = from; i < data.size(); ++i) {
        crc = table[(crc ^ static_cast<unsigned char>(data[i])) & 0xFFU] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFU;
}

void putBig32(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>((value >> 24) & 0xFF));
    out.push_back(static_cast<char>((value >> 16) & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

void putChunk(std::string& png, const char* type, const std::string& data) {
    putBig32(png, static_cast<std::uint32_t>(data.size()));
    // Taken after the length is written, because the CRC covers the type and the data but not the
    // length.
    const size_t start = png.size();
    png.append(type, 4);
    png += data;
    putBig32(png, crc32(png, start));
}

// zlib stream made of stored deflate blocks.
std::string storedZlib(const std::string& raw) {
    std::string out = "\x78\x01";
    size_t pos = 0;
    // Stored blocks have a 16-bit length, so 70000 bytes become blocks of 65535 and 4465, with
    // only the second marked last. The do-while still writes the one final block that empty input
    // needs.
    do {
        const size_t len = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + len == raw.size();
        out.push_back(last ? '\x01' : '\x00');
        out.push_back(static_cast<char>(len & 0xFF));
        out.push_back(static_cast<char>((len >> 8) & 0xFF));
        // The length is followed by its bitwise complement, low byte first, as the format
        // requires.
        out.push_back(static_cast<char>(~len & 0xFF));
        out.push_back(static_cast<char>((~len >> 8) & 0xFF));
        out.append(raw, pos, len);
        pos += len;
    } while (pos < raw.size());
    // Adler-32 of the uncompressed bytes; unlike the block lengths it is stored high byte first.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521U;
        b = (b + a) % 65521U;
    }
    putBig32(out, (b << 16) | a);
    return out;
}

} // namespace

std::string makePng(int width, int height, std::uint32_t colourA, std::uint32_t colourB, int pattern) {
    std::string raw;
    // Each row takes a filter byte plus three bytes per pixel: 10 by 4 pixels need 4 * 31 = 124
    // bytes.
    raw.reserve(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)));
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0'); // filter: none
        for (int x = 0; x < width; ++x) {
            bool first = false;
            // Draws 8-pixel checks, 6-pixel horizontal stripes or diagonal bands. In the checks, x
            // = 8, y = 0 gives 1 + 0, which is odd, so colourB.
            switch (pattern % 3) {
            case 0:
                first = ((x / 8) + (y / 8)) % 2 == 0;
                break;
            case 1:
                first = (y / 6) % 2 == 0;
                break;
            default:
                first = (x + y) % 16 < 8;
                break;
            }
            const std::uint32_t c = first ? colourA : colourB;
            raw.push_back(static_cast<char>((c >> 16) & 0xFF));
            raw.push_back(static_cast<char>((c >> 8) & 0xFF));
            raw.push_back(static_cast<char>(c & 0xFF));
        }
    }
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putBig32(header, static_cast<std::uint32_t>(width));
    putBig32(header, static_cast<std::uint32_t>(height));
    // The explicit length is needed because the string would otherwise end at its first zero byte.
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit, RGB, deflate, no filter, no interlace
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", storedZlib(raw));
    putChunk(png, "IEND", std::string());
    return png;
}

} // namespace quorlin::service
