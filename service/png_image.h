#pragma once

#include <cstdint>
#include <string>

namespace quorlin::service {

// A small, valid PNG (8-bit RGB) showing a two-colour pattern: enough for picture downloads to be
// real image files. The image data is stored uncompressed, so no compression library is needed.
std::string makePng(int width, int height, std::uint32_t colourA, std::uint32_t colourB, int pattern);

} // namespace quorlin::service
