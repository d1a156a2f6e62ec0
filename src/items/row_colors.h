#pragma once

// Background colour of a list row by its position: a repeating pattern of six pale colours that
// stays in place when the rows are sorted.

#include <cstddef>

namespace quorlin {

struct RowColor {
    int red;
    int green;
    int blue;
};

constexpr RowColor rowFillColor(std::size_t position) {
    constexpr RowColor colors[6] = {{240, 255, 240}, {255, 255, 240}, {255, 240, 240},
                                    {240, 255, 255}, {240, 240, 255}, {255, 240, 255}};
    return colors[position % 6];
}

} // namespace quorlin
