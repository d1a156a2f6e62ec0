// Appending a row to a data package must cost the same whatever the package's size: rows are
// appended in place, never by rewriting the file. Appends 10,000 package-like rows and prints
// the time of the first and of the 10,000th append (and of the first and last hundred).
//
// Then the cost of a row's flushes to the disk: the file steps of saving one offer (its journal,
// the row, the journal removed) with the flushes a run makes (the journal and its name, the row)
// and the same steps without them, in ms per offer, beside a bare flush of a small append measured
// in the same run. Target: the flushes cost at most 5 bare flushes per offer. Exits 1 when missed.

#include "base/codepage.h"
#include "base/md5.h"
#include "base/platform.h"
#include "base/text_files.h"
#include "convert/package_journal.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A row's file steps, as a run saves an offer; `flushed` with the flushes of a run, else the same
// writes with none.
bool saveRow(const fs::path& package, const std::string& row, std::int64_t uniqid, bool flushed) {
    quorlin::PackageJournalEntry entry;
    entry.previousSize = fs::file_size(package);
    entry.uniqid = uniqid;
    entry.row = quorlin::utf8ToUtf16Le(row); // the journal keeps the row's bytes
    if (flushed) {
        if (!quorlin::writePackageJournal(package, entry).ok()) {
            return false;
        }
    } else {
        fs::path part = quorlin::packageJournalPath(package);
        part += ".part";
        std::ofstream(part, std::ios::binary) << *entry.previousSize << "\n"
                                              << uniqid << "\n"
                                              << entry.row.size() << "\n"
                                              << quorlin::md5Hex(entry.row) << "\n"
                                              << entry.row;
        fs::rename(part, quorlin::packageJournalPath(package));
    }
    if (!quorlin::appendFileBytes(package, entry.row).ok()) {
        return false;
    }
    std::error_code ec;
    if (flushed && !quorlin::flushFileToDisk(package, ec)) {
        return false;
    }
    quorlin::removePackageJournal(package);
    return true;
}

int flushCost(const fs::path& folder, const std::string& header, const std::string& row) {
    constexpr int offers = 100;
    // Three flushes are made (the journal, its name, the row); the disk's own journal may charge a
    // new file's first flush twice. A flush per write would pass the mark.
    constexpr double kFlushBound = 5.0;
    const fs::path plain = folder / "plain.csv";
    const fs::path flushed = folder / "flushed.csv";
    const fs::path bare = folder / "bare.csv";
    for (const fs::path& file : {plain, flushed, bare}) {
        if (!quorlin::saveUnicodeText(file, header, true).ok()) {
            return 1;
        }
    }
    std::vector<double> without, with, fileFlush;
    for (int i = 0; i < offers; ++i) {
        // Interleaved, so that the disk's mood of the moment falls on all of them alike.
        auto start = Clock::now();
        if (!saveRow(plain, row, i, false)) {
            return 1;
        }
        without.push_back(msSince(start));
        start = Clock::now();
        if (!saveRow(flushed, row, i, true)) {
            std::fprintf(stderr, "saving row %d failed\n", i + 1);
            return 1;
        }
        with.push_back(msSince(start));
        std::error_code ec;
        if (!quorlin::appendUnicodeText(bare, row).ok()) {
            return 1;
        }
        start = Clock::now();
        if (!quorlin::flushFileToDisk(bare, ec)) {
            return 1;
        }
        fileFlush.push_back(msSince(start));
    }
    const double withMs = median(with);
    const double withoutMs = median(without);
    const double flushMs = median(fileFlush);
    const double flushes = (withMs - withoutMs) / flushMs;
    std::printf("save of one offer, median of %d: %.3f ms without flushes, %.3f ms with (%.1fx)\n", offers,
                withoutMs, withMs, withMs / withoutMs);
    std::printf("the flushes cost %.3f ms per offer = %.2f bare flushes of an append (%.3f ms each); "
                "target <= %.0f: %s\n",
                withMs - withoutMs, flushes, flushMs, kFlushBound, flushes <= kFlushBound ? "met" : "MISSED");
    return flushes <= kFlushBound ? 0 : 1;
}

} // namespace

int main() {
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

    const std::string oneRow = "\"2024新款女装连衣裙\"\t50010850\t89.50\t100\t\"" + description + "\"\r\n";
    const int flushResult = flushCost(folder, header, oneRow);

    std::error_code ec;
    fs::remove_all(folder, ec);
    return flushResult;
}
