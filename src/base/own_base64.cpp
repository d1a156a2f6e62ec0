/*
 * Converts between bytes and 6-bit characters by passing the bits through a small accumulator,
 * highest bits first. The encoder reads kAlphabet and the decoder its reverse table, built from it
 * at compile time, so the two cannot drift apart. Changing the order of the alphabet makes texts
 * stored earlier decode to other bytes.
 */
#include "base/own_base64.h"

#include <array>
#include <cstdint>

namespace quorlin {

namespace {

constexpr std::string_view kAlphabet = "pEt-FCbW1f9IPmkDorOnXwUqGzTxQag4yVvHjKR_5uBYA2LJ8MS6hcZ03es7dilN";
static_assert(kAlphabet.size() == 64);

constexpr std::array<int, 256> makeIndex() {
    std::array<int, 256> index{};
    for (auto& i : index) {
        i = -1;
    }
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        index[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
    }
    return index;
}

constexpr std::array<int, 256> kIndex = makeIndex();

} // namespace

std::string_view ownBase64Alphabet() {
    return kAlphabet;
}

bool isOwnBase64Text(std::string_view text) {
    for (char c : text) {
        // The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative
        // index.
        if (kIndex[static_cast<unsigned char>(c)] < 0) {
            return false;
        }
    }
    return true;
}

std::string base64DecodeOwn(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 6 / 8);
    std::uint32_t accumulator = 0;
    unsigned bits = 0;
    for (char c : text) {
        const int value = kIndex[static_cast<unsigned char>(c)];
        if (value < 0) {
            break;
        }
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((accumulator >> bits) & 0xFFu));
            // Keeps just the bits not yet written. Three characters bring 18 bits: two bytes go
            // out and the last 2 bits are dropped at the end.
            accumulator &= (1u << bits) - 1u;
        }
    }
    return out;
}

std::string base64EncodeOwn(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() * 8 + 5) / 6);
    std::uint32_t accumulator = 0;
    unsigned bits = 0;
    for (char c : bytes) {
        accumulator = (accumulator << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(kAlphabet[(accumulator >> bits) & 0x3Fu]);
        }
        accumulator &= (1u << bits) - 1u;
    }
    if (bits > 0) {
        // Leftover bits move to the top of a last character: the byte 0xFF gives index 63, then 3
        // << 4 = 48.
        out.push_back(kAlphabet[(accumulator << (6 - bits)) & 0x3Fu]);
    }
    return out;
}

} // namespace quorlin
