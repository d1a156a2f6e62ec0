#pragma once

// Keeps a package and the item table in step when the program is killed while it saves a row.
// Before a row is written, its journal is recorded in TB_JOURNAL and a small file beside the
// package notes the package's length (or that it did not exist), the row's key and the row's own
// bytes. The item table's update is the commit point, and the record is deleted in the same
// transaction: a record still there means the row never committed, and the row (whole or cut
// short) is taken back out — but only when the package is exactly as the save left it, its earlier
// length plus all or the first part of those bytes. A package copied or saved over since is left as
// it is, and the user is told. Whether a row committed is decided by the database alone, never by a
// text that a later command may rewrite. The journal file goes once the table is updated.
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
    std::string row; // the bytes the save appends (or makes the new package of)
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
// Deletes the journal's record; run in the transaction that marks the row written, which makes
// that transaction the save's one commit point.
void forgetPackageJournal(const Database& db, const std::filesystem::path& package);
// Removes the journal file, then its record (a record left by a failure there points at no file
// and is dropped by the next mending).
void removePackageJournal(const Database& db, const std::filesystem::path& package);
void removePackageJournal(const std::filesystem::path& package);
// The journal beside the package; nullopt when there is none, or it cannot be read (cut short, or
// written by an older version, which kept no copy of the row).
std::optional<PackageJournalEntry> readPackageJournal(const std::filesystem::path& package);

// The notes of mendPackageJournals, each followed by the path it is about.
inline constexpr const char* kJournalPackageGoneText = "上次中断的保存无法修复,数据包已不存在: ";
inline constexpr const char* kJournalUnreadableText = "上次中断的保存记录无法读取,已删除: ";
inline constexpr const char* kJournalCutBackFailedText = "上次中断的保存暂时无法修复,数据包无法截断: ";
// "数据包 <path> 在上次中断后已被改动,未作修复."
inline constexpr const char* kJournalChangedLead = "数据包 ";
inline constexpr const char* kJournalChangedTail = " 在上次中断后已被改动,未作修复.";
// Followed by the database's reason.
inline constexpr const char* kJournalMendFailedText = "上次中断的保存暂时无法修复,数据库错误: ";

// Puts right an interrupted save of this package, for a run about to write it: what
// mendPackageJournals does for its record, and a journal file that no record names (its row
// committed) is removed. Returns the note, if any, as mendPackageJournals words it.
std::optional<std::string> recoverPackageJournal(const Database& db, const std::filesystem::path& package);

// Puts right every interrupted save TB_JOURNAL records, in whatever package: a package as the
// save left it is cut back to its whole rows (or removed when the save made it), its journal and
// the record removed. Returns what was not put right, one text each, for the messages of the
// caller: a package gone since, a journal that cannot be read, a package changed since (left as
// it is), a package that cannot be cut back. The records of the first three are removed all the
// same; the last is tried again next time, and so is a record whose package folder cannot be
// reached (a removable drive not plugged in), without a note. Database errors arrive as exceptions.
std::vector<std::string> mendPackageJournals(const Database& db);

// The same at program start-up, for the start-up notes: never throws; a database error becomes a
// note too (the records stay for the next start). A database that cannot be written is said to be
// read-only (kDatabaseReadOnlyLead), whether or not a save was interrupted.
std::vector<std::string> mendPackageJournalsAtStart(const Database& db) noexcept;

} // namespace quorlin
