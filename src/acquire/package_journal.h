#pragma once

// Keeps a package and the item table in step when the program is killed while it saves a row.
// Before a row is written, a small journal beside the package notes the package's length (or
// that it did not exist), the row's key and the remark it will get. The item table's update is
// the commit point: when it is there, the row is whole; when it is not, the row (whole or cut
// short) is taken back out. The journal goes away once the table is updated, and an interrupted
// save is put right before the next run touches the package.

#include "base/result.h"
#include "store/database.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quorlin {

struct PackageJournalEntry {
    std::optional<std::uintmax_t> previousSize; // nullopt: the package did not exist
    std::int64_t uniqid = 0;
    std::string remark; // the remark the row gets in TB_URL once the package holds it
};

// <package>.journal beside the package. When that name and its temporary form
// <package>.journal.part would pass the 255-byte name limit, the package name is shortened to its
// first characters + "~" + 16 hex digits of its MD5 digest.
std::filesystem::path packageJournalPath(const std::filesystem::path& package);

// Writes the journal (through a temporary file and a rename, so it is whole or absent).
// A failure carries the error's text.
Status writePackageJournal(const std::filesystem::path& package, const PackageJournalEntry& entry);
void removePackageJournal(const std::filesystem::path& package);
std::optional<PackageJournalEntry> readPackageJournal(const std::filesystem::path& package);

enum class JournalRecovery { NothingToDo, RowKept, RowRemoved };

// Puts right a save that was interrupted: the row stays when TB_URL already carries its remark,
// else the package is cut back to its earlier length (or removed when the row created it).
JournalRecovery recoverPackageJournal(const Database& db, const std::filesystem::path& package);

} // namespace quorlin
