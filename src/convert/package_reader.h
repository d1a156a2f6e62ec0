#pragma once

// A data package read as the seller tools read it (UTF-16LE after its byte-order mark, fields
// split at tabs outside double quotes, "" inside quotes one quote, a line end outside quotes ending
// the row): its kind by its header, one view per offer row with the fields a reseller checks and
// the row's problems, and where a damaged file stops reading. Ours or any file in the seller tools'
// format; the file is never changed by reading it. Removing rows writes the file anew beside it and
// renames it over, so that the package is always whole: the old one or the new one.

#include "base/result.h"
#include "convert/package_writer.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {

struct PackageRowView {
    int line = 0; // the file line the row starts on, from 1
    std::size_t fields = 0;
    std::string offerId, title, category, price, stock;
    int skuCount = 0;
    // The first main picture's file (empty: the row names none), and whether the folder has it.
    std::filesystem::path mainPicture;
    bool mainPictureMissing = false;
    std::vector<std::string> problems;
    // Where the row's text lies in the file, in bytes, without the line end before it.
    std::size_t begin = 0, end = 0;
};

struct PackageView {
    std::optional<PackageKind> kind; // none: the header names neither kind
    std::filesystem::path pictureFolder;
    std::vector<PackageRowView> rows;
    // Why and where reading stopped before the end (a file that cannot be read, no byte-order
    // mark, a cut-off quote, half a character); empty and 0 when it read to its end.
    std::string stopReason;
    int stopLine = 0;
    // The header's bytes: the byte-order mark and the three header lines, without the line end after.
    std::size_t headerEnd = 0;

    int problemRows() const;
    int problemCount() const;
};

PackageView readPackageView(const std::filesystem::path& path);

// "共 3 个宝贝, 2 个有问题 (共 3 个问题)", and the stop: "; 文件在第 9 行读不下去: ...".
std::string packageSummary(const PackageView& view);

// Takes the rows (indexes into view.rows, as read from the file now) out of the package, whole:
// the rest is written to a file beside it, sent to the disk and renamed over the package. Their
// pictures stay. Refused, the file untouched, when the file changed since it was read, when it did
// not read to its end, or its kind is not known. The offer numbers of the rows taken out come back.
Result<std::vector<std::string>> removePackageRows(const std::filesystem::path& path, const PackageView& view,
                                                   const std::vector<std::size_t>& rows);

} // namespace quorlin
