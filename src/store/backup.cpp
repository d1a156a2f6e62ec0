/*
 * Copies the encrypted database into dated backup files, thins out the old ones and puts a sound
 * one back in place of the folder's database. A backup is written under a temporary name, flushed
 * and only then renamed, so that a half-written copy never carries a backup's name. Its age is
 * read from the stamp in that name, not from the file system. A restore finds the newest backup
 * that opens and can be counted, copies it to a prepared file beside the database, and swaps that
 * in once the current database has been kept.
 */
#include "store/backup.h"

#include "base/platform.h"
#include "base/text_files.h"
#include "base/text_utils.h"
#include "store/database_check.h"
#include "store/database_key.h"
#include "store/program_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace quorlin {

namespace {

namespace fs = std::filesystem;

constexpr const char* kBackupPrefix = "TBDataQRL2-";
constexpr const char* kBackupSuffix = ".db";
// "TBDataQRL2-" + "20270105-143210" + ".db"
constexpr std::size_t kStampLength = 15;
constexpr std::int64_t kDay = 24 * 60 * 60;
constexpr std::int64_t kWeek = 7 * kDay;
constexpr std::size_t kKeepNewest = 7;
constexpr std::int64_t kWeeksKept = 5;
// Pages per step of a copy: small enough to notice a cancel soon, large enough to cost nothing.
constexpr int kPagesPerStep = 2048;

// The connection to a copy being written, closed however the copy ends.
class TargetConnection {
  public:
    explicit TargetConnection(const fs::path& file) {
        const int rc =
            sqlite3_open_v2(utf8FromPath(file).c_str(), &m_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
            throw DbError(message + ": " + utf8FromPath(file), rc);
        }
    }
    ~TargetConnection() { sqlite3_close_v2(m_db); }
    TargetConnection(const TargetConnection&) = delete;
    TargetConnection& operator=(const TargetConnection&) = delete;
    sqlite3* handle() const { return m_db; }
    void exec(const std::string& sql) const {
        char* error = nullptr;
        const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            // The text is copied before sqlite3_free releases it.
            const std::string message = error ? error : sqlite3_errmsg(m_db);
            sqlite3_free(error);
            throw DbError(message, rc);
        }
    }

  private:
    sqlite3* m_db = nullptr;
};

// The empty suffix stands for the file itself. A missing file is no error, and a failed removal is
// not reported to the caller.
void removeWithCompanions(const fs::path& file) {
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        fs::remove(pathFromUtf8(utf8FromPath(file) + suffix), ec);
    }
}

std::string stampOf(std::chrono::system_clock::time_point when) {
    return localTimeText(when, "%Y%m%d-%H%M%S");
}

// The moment a stamp names, or nullopt for a name that is not one.
std::optional<std::int64_t> timeOfStamp(const std::string& stamp) {
    // In "20270105-143210" the date fills places 0 to 7, the dash is at 8 and the time fills 9 to
    // 14. Once the loop below has passed, every other place holds a digit, so the std::stoi calls
    // cannot throw.
    if (stamp.size() != kStampLength || stamp[8] != '-') {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        if (i != 8 && (stamp[i] < '0' || stamp[i] > '9')) {
            return std::nullopt;
        }
    }
    const auto number = [&stamp](std::size_t at, std::size_t length) {
        return std::stoi(stamp.substr(at, length));
    };
    std::tm local{};
    local.tm_year = number(0, 4) - 1900;
    local.tm_mon = number(4, 2) - 1;
    local.tm_mday = number(6, 2);
    local.tm_hour = number(9, 2);
    local.tm_min = number(11, 2);
    local.tm_sec = number(13, 2);
    // Stamps are written in local time; -1 leaves it to mktime to find out whether daylight saving
    // time applied at that moment.
    local.tm_isdst = -1;
    const std::time_t time = std::mktime(&local);
    if (time == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(time);
}

std::int64_t secondsOf(std::chrono::system_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

// A file counts as sound when it opens with the folder's key and refuseDamagedDatabase raises no
// DbError. Errors of other kinds go on to the caller.
bool soundAndOpen(const fs::path& dataFolder, const fs::path& file, Database& out) {
    try {
        out = openWithFolderKey(dataFolder, file);
        refuseDamagedDatabase(out);
        return true;
    } catch (const DbError&) {
        // The file may have opened before the check failed; dropping the connection lets the
        // caller go on to copy or replace the file.
        out = Database();
        return false;
    }
}

} // namespace

fs::path automaticBackupFolder(const fs::path& dataFolder) {
    // The folder name is not ASCII, and a plain narrow string would be read in the local code page
    // on Windows.
    return dataFolder / "TBData" / pathFromUtf8("备份");
}

std::vector<AutomaticBackup> listAutomaticBackups(const fs::path& dataFolder) {
    std::vector<AutomaticBackup> found;
    std::error_code ec;
    // With the error code given, a folder that does not exist yet makes an empty range, so the
    // result is an empty list and not an exception.
    for (const auto& entry : fs::directory_iterator(automaticBackupFolder(dataFolder), ec)) {
        const std::string name = utf8FromPath(entry.path().filename());
        const std::string prefix = kBackupPrefix;
        const std::string suffix = kBackupSuffix;
        // The exact length, 11 + 15 + 3 = 29 characters, keeps the prefix, the stamp and the
        // suffix from overlapping and leaves out the longer ".tmp" names.
        if (name.size() != prefix.size() + kStampLength + suffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(suffix) || !entry.is_regular_file(ec)) {
            continue;
        }
        if (const auto time = timeOfStamp(name.substr(prefix.size(), kStampLength))) {
            found.push_back({entry.path(), *time});
        }
    }
    // Newest first is an order that others rely on: backupsToRemove expects it, automaticBackupDue
    // looks at the front only, and newestSoundBackup stops at its first hit.
    std::sort(found.begin(), found.end(),
              [](const AutomaticBackup& a, const AutomaticBackup& b) { return a.time > b.time; });
    return found;
}

// Returns the places in the list to delete. Kept are the newest seven, plus the newest of each of
// the last five weeks, where a week is a span of seven days counted back from now, not a calendar
// week. With 40 daily backups aged 0 to 39 days, those of 0 to 6 days stay by count and those of
// 7, 14, 21 and 28 days by week, so 29 go.
std::vector<std::size_t> backupsToRemove(const std::vector<std::int64_t>& timesNewestFirst,
                                         std::int64_t now) {
    std::vector<bool> keep(timesNewestFirst.size(), false);
    std::vector<bool> weekHasOne(static_cast<std::size_t>(kWeeksKept), false);
    for (std::size_t i = 0; i < timesNewestFirst.size(); ++i) {
        if (i < kKeepNewest) {
            keep[i] = true;
        }
        // A backup stamped ahead of the clock (the clock was put back) counts as this week's.
        const std::int64_t week = std::max<std::int64_t>(0, (now - timesNewestFirst[i]) / kWeek);
        // The list runs from new to old, so the first backup met in a week is that week's newest.
        if (week < kWeeksKept && !weekHasOne[static_cast<std::size_t>(week)]) {
            weekHasOne[static_cast<std::size_t>(week)] = true;
            keep[i] = true;
        }
    }
    std::vector<std::size_t> removed;
    for (std::size_t i = 0; i < keep.size(); ++i) {
        if (!keep[i]) {
            removed.push_back(i);
        }
    }
    return removed;
}

void copyDatabase(const Database& source, const fs::path& target, const std::string& targetKey,
                  const CancelFlag* cancel, const CopyProgress& progress) {
    // SQLite would take a leftover -journal or -wal beside the target for the new file's own.
    removeWithCompanions(target);
    // The file exists with its narrow permissions before SQLite opens it, so the copy is at no
    // moment readable by others.
    createOwnerOnlyFile(target);
    bool complete = false;
    try {
        {
            // The connection lives in this inner block so that it is closed before the file is
            // flushed, and before the handler below deletes it after an error; Windows does not
            // delete a file that SQLite holds open.
            TargetConnection copy(target);
            // The key has to be set before any statement touches the file.
            if (sqlite3_key(copy.handle(), targetKey.data(), static_cast<int>(targetKey.size())) !=
                SQLITE_OK) {
                throw DbError(sqlite3_errmsg(copy.handle()), SQLITE_ERROR);
            }
            // The copy keeps the source's page size (the engine copies pages as they are) and the
            // rest of the cipher settings new databases get. It needs no journal of its own: a copy
            // that does not end is removed, never used.
            copy.exec("PRAGMA cipher_page_size = " + std::to_string(source.cipherPageSize()) +
                      "; PRAGMA kdf_iter = 64000; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
            sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", source.handle(), "main");
            if (backup == nullptr) {
                throw DbError(sqlite3_errmsg(copy.handle()), sqlite3_errcode(copy.handle()));
            }
            int rc = SQLITE_OK;
            // Busy and locked are passing states of a backup, so the step is tried again; any
            // other code ends the loop. The cancel flag is looked at before every step.
            while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                if (cancel != nullptr && cancel->requested()) {
                    // The backup has to be finished before the exception closes the connection it
                    // writes to.
                    sqlite3_backup_finish(backup);
                    throw std::runtime_error("the copy of the database was cancelled");
                }
                rc = sqlite3_backup_step(backup, kPagesPerStep);
                // SQLite updates both counts during a step, so they are read after it. A source of
                // 5000 pages takes three steps, with 2952, 904 and 0 pages remaining.
                if (progress) {
                    progress(sqlite3_backup_remaining(backup), sqlite3_backup_pagecount(backup));
                }
            }
            sqlite3_backup_finish(backup);
            // Only SQLITE_DONE means that every page has arrived.
            if (rc != SQLITE_DONE) {
                throw DbError(std::string(sqlite3_errstr(rc)) + ": " + utf8FromPath(target), rc);
            }
        }
        std::error_code ec;
        // With synchronous = OFF SQLite has not forced anything to the disk itself, so this flush
        // is what makes the copy last before a caller renames it.
        if (!flushFileToDisk(target, ec)) {
            throw DbError("cannot flush " + utf8FromPath(target) + ": " + ec.message(), SQLITE_IOERR);
        }
        complete = true;
    } catch (...) {
        if (!complete) {
            removeWithCompanions(target);
        }
        throw;
    }
}

// The form of the key that new copies are encrypted with, and the one openWithFolderKey tries
// first.
std::string folderKeyText(const fs::path& dataFolder) {
    const std::optional<FolderKey> key = findFolderKey(dataFolder);
    if (!key) {
        throw DbError("本数据文件夹还没有数据库密钥 (the data folder has no database key yet): " +
                          utf8FromPath(dataFolder),
                      SQLITE_NOTADB);
    }
    return rawKeyText(key->key);
}

// Tries the folder's key as a raw key, then as it stands. If both fail, the caller gets the error
// of the second attempt.
Database openWithFolderKey(const fs::path& dataFolder, const fs::path& file) {
    const std::optional<FolderKey> key = findFolderKey(dataFolder);
    if (!key) {
        throw DbError("本数据文件夹还没有数据库密钥 (the data folder has no database key yet): " +
                          utf8FromPath(dataFolder),
                      SQLITE_NOTADB);
    }
    try {
        return Database::open(file, rawKeyText(key->key));
    } catch (const DbError& e) {
        // SQLITE_NOTADB is the answer to a key that does not fit. Any other failure, such as a
        // file that cannot be read, would not be cured by the other form of the key.
        if (e.code() != SQLITE_NOTADB) {
            throw;
        }
    }
    return Database::open(file, key->key);
}

BackupMade makeAutomaticBackup(const Database& db, const fs::path& dataFolder,
                               std::chrono::system_clock::time_point now, const CancelFlag* cancel,
                               const CopyProgress& progress) {
    const fs::path folder = automaticBackupFolder(dataFolder);
    createOwnerOnlyFolder(folder);
    std::error_code ec;
    // What a killed backup left: never counted, and gone with the next one.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (utf8FromPath(entry.path().filename()).find(".tmp") != std::string::npos) {
            std::error_code removeError;
            fs::remove(entry.path(), removeError);
        }
    }
    BackupMade made;
    made.file = folder / pathFromUtf8(kBackupPrefix + stampOf(now) + kBackupSuffix);
    // Stamps count whole seconds, so a second call within the same second finds the file already
    // there and keeps it instead of copying again.
    if (!fs::exists(made.file, ec)) {
        const fs::path temporary = pathFromUtf8(utf8FromPath(made.file) + ".tmp");
        copyDatabase(db, temporary, folderKeyText(dataFolder), cancel, progress);
        // Both names lie in the same folder, so the rename moves no data and the backup appears
        // whole or not at all.
        fs::rename(temporary, made.file, ec);
        if (ec) {
            removeWithCompanions(temporary);
            throw DbError("cannot rename " + utf8FromPath(temporary) + ": " + ec.message(), SQLITE_IOERR);
        }
        // Writes the folder's entry to the disk, so that the new name survives a power cut as
        // well.
        flushFolderToDisk(folder, ec);
    }
    // Listed after the rename, so the new backup takes one of the seven places itself.
    const std::vector<AutomaticBackup> backups = listAutomaticBackups(dataFolder);
    std::vector<std::int64_t> times;
    times.reserve(backups.size());
    for (const auto& backup : backups) {
        times.push_back(backup.time);
    }
    for (std::size_t index : backupsToRemove(times, secondsOf(now))) {
        // The indexes fit because times was filled in the order of backups. The backup just made
        // is spared even if its stamp sorts behind others after the clock was put back, and only
        // files that really went are reported.
        if (backups[index].file != made.file && fs::remove(backups[index].file, ec)) {
            made.removed.push_back(backups[index].file);
        }
    }
    return made;
}

bool automaticBackupDue(const fs::path& dataFolder, std::chrono::system_clock::time_point now) {
    const std::vector<AutomaticBackup> backups = listAutomaticBackups(dataFolder);
    // A newest backup 86399 seconds old is not yet due for a successor; one of 86400 seconds is.
    return backups.empty() || secondsOf(now) - backups.front().time >= kDay;
}

std::optional<SoundBackup> newestSoundBackup(const fs::path& dataFolder) {
    for (const AutomaticBackup& backup : listAutomaticBackups(dataFolder)) {
        Database db;
        if (!soundAndOpen(dataFolder, backup.file, db)) {
            continue;
        }
        try {
            // A file can pass the check and still have no TB_URL table; the DbError is swallowed
            // then, and the search goes on with the next older backup.
            Statement count = db.prepare("select count(*) from TB_URL");
            if (count.step()) {
                return SoundBackup{backup, count.int64(0)};
            }
        } catch (const DbError&) {
        }
    }
    return std::nullopt;
}

std::string backupTimeText(std::int64_t time) {
    return localTimeText(std::chrono::system_clock::time_point(std::chrono::seconds(time)), "%Y-%m-%d %H:%M");
}

std::string groupedCount(std::int64_t count) {
    std::string digits = std::to_string(count < 0 ? -count : count);
    // The place is signed so that it can fall below zero and end the loop. For 1234567 it is 4,
    // then 1, giving "1,234,567", and then -2; for 123 it starts at 0 and no comma is set.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return (count < 0 ? "-" : "") + digits;
}

std::string restoreFromBackupQuestion(const SoundBackup& backup) {
    return "数据库已损坏. 是否用 " + backupTimeText(backup.backup.time) + " 的备份 (" +
           groupedCount(backup.items) + " 个宝贝) 恢复?";
}

// Expects prepared to be complete, flushed and on the same volume as the database, since a rename
// does not cross volumes. Returns where the old database was kept, or an empty path if there was
// none. On an exception prepared is left for the caller to remove.
fs::path replaceFolderDatabase(const fs::path& dataFolder, const fs::path& prepared,
                               std::chrono::system_clock::time_point now) {
    const fs::path file = databaseFile(dataFolder);
    const fs::path wal = pathFromUtf8(utf8FromPath(file) + "-wal");
    const fs::path shm = pathFromUtf8(utf8FromPath(file) + "-shm");
    fs::path kept;
    std::error_code ec;
    if (fs::exists(file, ec)) {
        Database current;
        if (soundAndOpen(dataFolder, file, current)) {
            // This also thins the old backups, perhaps even the one being restored; prepared is a
            // copy of its own, so the restore does not depend on that file any more.
            kept = makeAutomaticBackup(current, dataFolder, now).file;
            // The WAL goes back into the file and away: the new file must never meet the old WAL.
            // Only the sole connection can do so; another program that has the file open stops it.
            const auto mode = current.scalarText("PRAGMA journal_mode = DELETE");
            if (!mode || lowerAscii(*mode) != "delete") {
                throw std::runtime_error("数据库正被另一个程序使用, 请关闭它后再恢复. 数据没有改动: " +
                                         utf8FromPath(file));
            }
            // Closed before the file is replaced, because Windows refuses to rename over a file
            // that is still open.
            current = Database();
        } else {
            // Damaged, or not this folder's: kept whole, as it is, with its WAL.
            kept = pathFromUtf8(utf8FromPath(file) + ".damaged-" + stampOf(now));
            // Copied rather than moved, so the database is still in its place if a copy fails. The
            // WAL's copy is named after the kept file, where SQLite looks for it. The -shm file is
            // left out because SQLite rebuilds it from the WAL.
            for (const auto& [from, to] :
                 {std::pair{file, kept}, std::pair{wal, pathFromUtf8(utf8FromPath(kept) + "-wal")}}) {
                if (!fs::exists(from, ec)) {
                    continue;
                }
                fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
                if (ec || !flushFileToDisk(to, ec)) {
                    throw std::runtime_error("cannot keep " + utf8FromPath(from) + " as " + utf8FromPath(to) +
                                             ": " + ec.message());
                }
            }
        }
        // Comes only after the old content is kept: either the WAL has been folded into the file,
        // or its copy has been flushed.
        fs::remove(wal, ec);
        fs::remove(shm, ec);
    }
    // Replaces the old file in one step, so the folder has either the old database or the new one
    // under that name.
    fs::rename(prepared, file, ec);
    if (ec) {
        throw std::runtime_error("cannot put " + utf8FromPath(prepared) + " in place of " +
                                 utf8FromPath(file) + ": " + ec.message());
    }
    flushFolderToDisk(file.parent_path(), ec);
    return kept;
}

std::optional<RestoredBackup> restoreNewestAutomaticBackup(const fs::path& dataFolder) {
    // Without a sound backup nothing in the folder has been touched yet.
    const std::optional<SoundBackup> sound = newestSoundBackup(dataFolder);
    if (!sound) {
        return std::nullopt;
    }
    const fs::path prepared = pathFromUtf8(utf8FromPath(databaseFile(dataFolder)) + "-restore");
    {
        // The backup is copied, not moved, so it stays in the list. The block closes its
        // connection before the swap, whose thinning may delete that very file.
        const Database backup = openWithFolderKey(dataFolder, sound->backup.file);
        // A failed copy removes its own target, so the handler below has to cover the swap alone.
        copyDatabase(backup, prepared, folderKeyText(dataFolder));
    }
    try {
        return RestoredBackup{*sound, replaceFolderDatabase(dataFolder, prepared)};
    } catch (...) {
        removeWithCompanions(prepared);
        throw;
    }
}

} // namespace quorlin
