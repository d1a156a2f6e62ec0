#pragma once

// The download settings (工具 → 下载设置), stored with the other settings in _Parameter: how many
// offers a download run or a watch requests side by side.

#include "store/database.h"

namespace quorlin {

inline constexpr int kParallelOffersDefault = 4;
inline constexpr int kParallelOffersMin = 1;
inline constexpr int kParallelOffersMax = 16;

// The figure brought into its range.
int clampParallelOffers(int offers);
// The stored figure; the default when none is stored or the text is not a number.
int readParallelOffers(const Database& db);
// Stores the figure (clamped), adding its row when it has none.
void storeParallelOffers(const Database& db, int offers);

} // namespace quorlin
