// The rules for offer address lines typed into the add dialog or made by the shop search: every
// line is corrected, checked and parsed, and whatever is parsed must be a well-formed row.

#include "acquire/address_entry.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace quorlin;

namespace {

bool allDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = splitLines(text);
    for (const std::string& line : lines) {
        const std::string corrected = correctAddressLine(line);
        if (const auto number = offerNumberOf(line)) {
            fuzz::require(allDigits(*number), "offerNumberOf gave a number that is not all digits");
        }
        if (corrected.empty()) {
            continue;
        }
        if (const auto parsed = parseAddressLine(corrected)) {
            fuzz::require(allDigits(parsed->offerNumber), "parsed offer number is not all digits");
            fuzz::require(parsed->address == canonicalOfferAddress(parsed->offerNumber),
                          "parsed address is not the canonical form of its number");
        }
    }
    (void)addressErrors(lines);
    return 0;
}
