#pragma once

#include <cstdint>
#include <string>

namespace quorlin::service {

struct GenerateOptions {
    std::string outDir;
    int offers = 100;
    int shops = 2;
    int categories = 500;
    int colours = 4;
    int sizes = 5;
    int mainPictures = 5;
    int descPictures = 3;
    std::uint64_t seed = 1;
};

// Writes a synthetic data set in the demo set's layout, for benchmarks: every offer has the given
// colours and sizes (all resolvable), ten other features, main and description pictures.
void generateDataSet(const GenerateOptions& options);

} // namespace quorlin::service
