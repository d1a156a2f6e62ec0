// Appending a row to a data package must cost the same whatever the package's size: rows are
// appended in place, never by rewriting the file. Appends 10,000 package-like rows and prints
// the time of the first and of the 10,000th append (and of the first and last hundred).

#include "base/text_files.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main() {
    using Clock = std::chrono::steady_clock;
    namespace fs = std::filesystem;

    const fs::path folder =
        fs::temp_directory_path() / ("quorlin2-append-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "数据包_bench.csv";

    const std::string header =
        "version "
        "1.00\r\ntitle\tcid\tprice\tnum\tdescription\r\n宝贝名称\t宝贝类目\t宝贝价格\t宝贝数量\t宝贝描述\r\n";
    if (const quorlin::Status saved = quorlin::saveUnicodeText(file, header, true); !saved.ok()) {
        std::fprintf(stderr, "%s\n", saved.error().c_str());
        return 1;
    }

    // About the size of a real row: a title, numbers, and a description with picture links.
    std::string description;
    for (int i = 0; i < 12; ++i) {
        description += "<p><img src=\"\"\"FILE://pictures_DESC/" + std::to_string(i) +
                       ".jpg\"\"\"/>纯棉短袖T恤 夏季新款 宽松百搭</p>";
    }
    constexpr int rows = 10000;
    std::vector<double> micros(rows);
    for (int i = 0; i < rows; ++i) {
        const std::string row = "\"2024新款女装连衣裙 第" + std::to_string(i) + "款\"\t50010850\t89.50\t" +
                                std::to_string(100 + i) + "\t\"" + description + "\"\r\n";
        const auto start = Clock::now();
        const quorlin::Status appended = quorlin::appendUnicodeText(file, row);
        micros[static_cast<std::size_t>(i)] =
            std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (!appended.ok()) {
            std::fprintf(stderr, "row %d: %s\n", i + 1, appended.error().c_str());
            return 1;
        }
    }

    auto average = [&](int from, int to) {
        double sum = 0;
        for (int i = from; i < to; ++i) {
            sum += micros[static_cast<std::size_t>(i)];
        }
        return sum / (to - from);
    };
    std::printf("package file: %.1f MiB after %d rows\n",
                static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0), rows);
    std::printf("append #1:      %8.1f us\n", micros.front());
    std::printf("append #%d:  %8.1f us\n", rows, micros.back());
    std::printf("rows 1-100:     %8.1f us average\n", average(0, 100));
    std::printf("rows %d-%d: %8.1f us average\n", rows - 99, rows, average(rows - 100, rows));

    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
