/*
 * Keeps one whole-number setting as text in the database and clamps it both when reading and when
 * storing, so a stored number outside the range still yields a usable count.
 */
#include "acquire/download_settings.h"

#include "base/text_utils.h"
#include "store/settings.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace quorlin {

int clampParallelOffers(int offers) {
    return std::clamp(offers, kParallelOffersMin, kParallelOffersMax);
}

int readParallelOffers(const Database& db) {
    const std::string text = trimBlanks(readParameter(db, ParamKey::ParallelOffers));
    int offers = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), offers);
    // The end check rejects trailing text: "8x" gives the default 4, not 8. A number too big for
    // int also gives 4, while "99" parses and is clamped to 16.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return kParallelOffersDefault;
    }
    return clampParallelOffers(offers);
}

void storeParallelOffers(const Database& db, int offers) {
    writeParameterCreating(db, ParamKey::ParallelOffers, std::to_string(clampParallelOffers(offers)),
                           "同时下载宝贝数");
}

} // namespace quorlin
