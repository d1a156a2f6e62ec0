#pragma once

// Keeps a package and the item table in step when the program is killed while it saves a row.
// Before a row is written, a small journal beside the package notes the package's length (or
// that it did not exist), the row's key and the remark it will get. The item table's update is
// the commit point: when it is there, the row is whole; when it is not, the row (whole or cut
// short) is taken back out. The journal goes away once the table is updated. Every journal is
// recorded in TB_JOURNAL before it is made, so that an interrupted save is put right at the next
// start of the program or of a run, whatever package that run writes.
// Against a power cut as against a kill, the journal is on the disk before the package is written,
// and the row before the table's update commits (the database commits with a flush of its own).

#include "base/result.h"
#include "store/database.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {

struct PackageJournalEntry {
    std::optional<std::uintmax_t> previousSize; // nullopt: the package did not exist
    std::int64_t uniqid = 0;
    std::string remark; // the remark the item row gets once the package holds it
};

// <package>.journal beside the package. When that name and its temporary form
// <package>.journal.part would pass the 255-byte name limit, the package name is shortened to its
// first characters + "~" + 16 hex digits of its MD5 digest.
std::filesystem::path packageJournalPath(const std::filesystem::path& package);

// Records the package's journal in TB_JOURNAL; done before the journal is written, so that no
// journal exists that the database does not know of. A failure carries the database's text.
Status recordPackageJournal(const Database& db, const std::filesystem::path& package);
// Writes the journal (through a temporary file and a rename, so it is whole or absent) and flushes
// it and its name to the disk. A failure carries the error's text.
Status writePackageJournal(const std::filesystem::path& package, const PackageJournalEntry& entry);
// Removes the journal file, then its record (a record left by a failure there points at no file
// and is dropped by the next mending).
void removePackageJournal(const Database& db, const std::filesystem::path& package);
void removePackageJournal(const std::filesystem::path& package);
std::optional<PackageJournalEntry> readPackageJournal(const std::filesystem::path& package);

// The notes of mendPackageJournals, each followed by the path it is about.
inline constexpr const char* kJournalPackageGoneText = "上次中断的保存无法修复,数据包已不存在: ";
inline constexpr const char* kJournalUnreadableText = "上次中断的保存记录无法读取,已删除: ";
inline constexpr const char* kJournalCutBackFailedText = "上次中断的保存暂时无法修复,数据包无法截断: ";
// Followed by the database's reason.
inline constexpr const char* kJournalMendFailedText = "上次中断的保存暂时无法修复,数据库错误: ";

enum class JournalRecovery { NothingToDo, RowKept, RowRemoved };

// Puts right a save that was interrupted: the row stays when the item row already carries its remark,
// else the package is cut back to its earlier length (or removed when the row created it).
// The journal and its record are removed.
JournalRecovery recoverPackageJournal(const Database& db, const std::filesystem::path& package);

// Puts right every interrupted save TB_JOURNAL records, in whatever package: each package is cut
// back to its whole rows, its journal and the record removed. Returns what could not be put right
// (a package gone since, a journal that cannot be read, a package that cannot be cut back), one
// text each, for the messages of the caller; the records of the first two are removed all the
// same, the last is tried again next time. Database errors arrive as exceptions.
std::vector<std::string> mendPackageJournals(const Database& db);

// The same at program start-up, in its own transaction, for the start-up notes: never throws; a
// database error becomes a note too (the records stay for the next start).
std::vector<std::string> mendPackageJournalsAtStart(const Database& db) noexcept;

} // namespace quorlin
