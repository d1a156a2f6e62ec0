#pragma once

// Automatic backups of the data folder's database, and the way back to one after damage. A backup
// is a whole, consistent copy made with SQLite's online backup under the folder's own key, in
// TBData/备份/ with its local time in the name (TBDataQRL2-20270105-143210.db). It is written under
// a temporary name, sent to the disk and renamed, so a killed backup leaves at most a ".tmp" file,
// which no listing counts and the next backup removes.

#include "base/cancel_flag.h"
#include "store/database.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {

// TBData/备份
std::filesystem::path automaticBackupFolder(const std::filesystem::path& dataFolder);

struct AutomaticBackup {
    std::filesystem::path file;
    std::int64_t time = 0; // seconds since the epoch, read back from the local time in the name
};

// The complete backups of the folder, newest first; temporary files and other names are left out.
std::vector<AutomaticBackup> listAutomaticBackups(const std::filesystem::path& dataFolder);

// Which of the backups (times newest first) go: the newest 7 stay, and for each of the last
// five weeks (a month and a little) the newest of that week; everything else goes. Indexes into
// the list, in its order.
std::vector<std::size_t> backupsToRemove(const std::vector<std::int64_t>& timesNewestFirst, std::int64_t now);

// Called between the steps of a copy with the pages still to copy and the pages in all.
using CopyProgress = std::function<void(int remaining, int total)>;

// Copies the database that `source` has open into `target` (a new file, 0600) keyed with
// targetKey (SQLCipher key text: a raw key "x'...'"), with the cipher settings of new databases
// pinned. The copy is consistent: pages changed by a writer meanwhile are copied again. Stops with
// std::runtime_error when cancel is set (the target is then removed). The target is flushed to the
// disk before this returns.
void copyDatabase(const Database& source, const std::filesystem::path& target, const std::string& targetKey,
                  const CancelFlag* cancel = nullptr, const CopyProgress& progress = nullptr);

// The folder's key as SQLCipher key text, raw form; throws DbError when the folder has none.
std::string folderKeyText(const std::filesystem::path& dataFolder);

// Opens a database file of this folder (the database, a backup, a file being restored) with the
// folder's key, in its raw form or as the passphrase of databases keyed before.
Database openWithFolderKey(const std::filesystem::path& dataFolder, const std::filesystem::path& file);

struct BackupMade {
    std::filesystem::path file;
    std::vector<std::filesystem::path> removed; // older backups that the keeping rule let go
};

// Makes an automatic backup of the database `db` has open, named for `now`, and lets old ones go
// by backupsToRemove. A backup already made in the same second is kept as the one of that second.
BackupMade makeAutomaticBackup(const Database& db, const std::filesystem::path& dataFolder,
                               std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
                               const CancelFlag* cancel = nullptr, const CopyProgress& progress = nullptr);

// True when the folder has no backup of the last 24 hours (the window makes one a day it is used).
bool automaticBackupDue(const std::filesystem::path& dataFolder,
                        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

struct SoundBackup {
    AutomaticBackup backup;
    std::int64_t items = 0; // rows of the item list it holds
};

// The newest automatic backup that opens with the folder's key and passes the start-up check.
std::optional<SoundBackup> newestSoundBackup(const std::filesystem::path& dataFolder);

// "数据库已损坏. 是否用 2027-01-05 14:32 的备份 (12,034 个宝贝) 恢复?"
std::string restoreFromBackupQuestion(const SoundBackup& backup);

// Puts the prepared database file (keyed with the folder's key, closed) in the place of the
// folder's database. The current database is kept first: as an automatic backup when it opens and
// passes the check, else (damaged, or not this folder's) copied whole beside it as
// TBDataQRL2.db.damaged-<time>, never deleted. No connection to the database may be open. Throws
// (nothing replaced) when the current file cannot be kept or its WAL not written back.
// Returns what was kept.
std::filesystem::path
replaceFolderDatabase(const std::filesystem::path& dataFolder, const std::filesystem::path& prepared,
                      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

struct RestoredBackup {
    SoundBackup used;
    std::filesystem::path kept; // where the database it replaced is kept
};

// Restores the newest sound automatic backup over a damaged database, keeping the damaged file
// beside it. Returns the backup used, or nullopt (and changes nothing) when there is none.
std::optional<RestoredBackup> restoreNewestAutomaticBackup(const std::filesystem::path& dataFolder);

// "2027-01-05 14:32" for a moment, in local time.
std::string backupTimeText(std::int64_t time);

// 12034 -> "12,034"
std::string groupedCount(std::int64_t count);

} // namespace quorlin
