/*
 * Writes the password-protected backup, restores from it, and checks the database, with an
 * optional return to an automatic backup. Passwords come from standard input and are held in
 * objects that wipe them on destruction. Restore and the repairing form of verify take the writer
 * lock before they touch the folder. Both treat SQLite's two damage codes as an expected state and
 * let other database errors pass up. backUpAfterWrites serves commands that have changed the
 * database, such as download.
 */
#include "base/text_files.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "store/backup.h"
#include "store/database_check.h"
#include "store/db_messages.h"
#include "store/portable_backup.h"
#include "store/program_database.h"
#include "store/startup.h"

#include <sqlite3.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace quorlin::cli {
namespace {

// backup, restore and verify: the carried backup, and the way back after damage.

struct BackupOptions {
    std::string file;
    bool passwordOnce = false;
};

struct VerifyOptions {
    bool restoreLatest = false;
};

// One line of standard input, its line end dropped; nullopt at the end of the input.
std::optional<std::string> passwordLine() {
    std::string line;
    if (!std::getline(std::cin, line)) {
        wipeSecret(line);
        return std::nullopt;
    }
    // Input with "\r\n" line ends leaves the '\r' behind: "abc\r" becomes "abc", so the same
    // password matches whichever line end was used. Blanks are kept as part of the password.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// Wipes the password however the command ends.
struct PasswordHolder {
    // Every return and exception after the holder is declared runs the destructor, so the commands
    // need no wiping of their own.
    std::string text;
    ~PasswordHolder() { wipeSecret(text); }
};

// Both passwords are read and compared before the database is opened, so a mistake at the prompt
// writes no file. End of input leaves a password empty and falls into the checks below.
int backup(const BackupOptions& o) {
    PasswordHolder password;
    PasswordHolder again;
    std::cerr << "备份密码 (没有这个密码, 备份文件无法打开): " << std::flush;
    if (auto line = passwordLine()) {
        password.text = std::move(*line);
    }
    if (!o.passwordOnce) {
        std::cerr << "\n再次输入备份密码: " << std::flush;
        if (auto line = passwordLine()) {
            again.text = std::move(*line);
        }
    }
    std::cerr << "\n";
    // This has to come before the comparison: two empty lines are equal and would pass it.
    if (password.text.empty()) {
        std::cerr << "备份密码不能为空\n";
        return kExitFailed;
    }
    // A missing second line counts as a mismatch, since the second password then stays empty.
    if (!o.passwordOnce && again.text != password.text) {
        std::cerr << "两次输入的密码不一致, 没有写入备份\n";
        return kExitFailed;
    }
    // Reading only: the window may go on working meanwhile; the copy is of one moment.
    const Database db = openProgramDb();
    const std::filesystem::path file = pathFromUtf8(o.file);
    const PortableHeader header = writePortableBackup(db, file, password.text);
    std::cout << utf8FromPath(file) << "\t" << header.items << " 个宝贝\t" << header.made << "\n";
    return 0;
}

// The folder has its id and key (a fresh one gets them and an empty database) before anything is
// restored into it; a database that is damaged or not this folder's is no reason to stop.
void prepareFolder() {
    try {
        (void)openDatabaseForProgram(programDir());
    } catch (const DbError& e) {
        // SQLite keeps the primary result code in the low eight bits of an extended one. For
        // example, 779 (SQLITE_CORRUPT_INDEX) & 0xFF gives 11, SQLITE_CORRUPT.
        const int code = e.code() & 0xFF;
        if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB) {
            throw;
        }
    }
}

int restore(const BackupOptions& o) {
    PasswordHolder password;
    std::cerr << "备份密码: " << std::flush;
    if (auto line = passwordLine()) {
        password.text = std::move(*line);
    }
    std::cerr << "\n";
    // Taken after the password is read, so that waiting at the prompt does not hold the lock, and
    // before prepareFolder, which may create the database.
    takeWriterLock();
    prepareFolder();
    const std::filesystem::path folder = dataFolder(programDir());
    const PreparedRestore result = restorePortableBackup(folder, pathFromUtf8(o.file), password.text);
    if (result.problem != RestoreProblem::None) {
        std::cerr << result.message << "\n";
        return kExitFailed;
    }
    std::cout << "已恢复 " << result.header.items << " 个宝贝 (Quorlin2 V" << result.header.version << ", "
              << result.header.made << ")\n";
    return 0;
}

// Exits 0 for a sound database or a completed restore, and kExitFailed for damage that stays. The
// lock is taken only when a restore was asked for.
int verify(const VerifyOptions& o) {
    if (o.restoreLatest) {
        takeWriterLock();
    }
    const std::filesystem::path folder = dataFolder(programDir());
    std::string damage;
    try {
        // The connection lives only inside this try block, so it is gone before
        // restoreNewestAutomaticBackup works on the folder. The open and the check share one
        // catch, as damage can show up in either.
        const Database db = openDatabaseForProgram(programDir()).database;
        refuseDamagedDatabase(db);
    } catch (const DbError& e) {
        const int code = e.code() & 0xFF;
        if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB) {
            throw;
        }
        damage = openErrorMessage(e);
    }
    // A sound database ends the command here, so --restore-latest changes nothing unless damage
    // was found.
    if (damage.empty()) {
        std::cout << "数据库检查完成, 没有发现问题.\n";
        return 0;
    }
    std::cerr << damage << "\n";
    if (!o.restoreLatest) {
        // The hint appears only when a usable backup exists; the exit status reports the damage
        // either way.
        if (const auto sound = newestSoundBackup(folder)) {
            std::cerr << "可用 " << backupTimeText(sound->backup.time) << " 的备份 ("
                      << groupedCount(sound->items)
                      << " 个宝贝) 恢复: quorlin2-cli verify --restore-latest\n";
        }
        return kExitFailed;
    }
    const auto restored = restoreNewestAutomaticBackup(folder);
    if (!restored) {
        std::cerr << "没有可用的自动备份, 数据库没有改动.\n";
        return kExitFailed;
    }
    std::cout << "已用 " << backupTimeText(restored->used.backup.time) << " 的备份 ("
              << groupedCount(restored->used.items) << " 个宝贝) 恢复; 损坏的文件保留为 "
              << utf8FromPath(restored->kept) << "\n";
    return 0;
}

} // namespace

void addBackupCommands(CommandLine& line) {
    auto o = std::make_shared<BackupOptions>();
    CLI::App* backupCmd = line.addCommand(
        line.app(), "backup",
        "Writes the whole data folder into one file encrypted with a password, to restore on any computer. "
        "The password comes on standard input, twice (two lines); without it the file cannot be opened.",
        [o] { return backup(*o); });
    backupCmd->add_option("FILE", o->file, "the backup file to write")->required();
    backupCmd->add_flag("--password-once", o->passwordOnce, "read the password once (one line), for scripts");

    // Restore has its own options object, so its FILE is separate from that of backup. It reads
    // one password line and has no use for passwordOnce.
    auto r = std::make_shared<BackupOptions>();
    CLI::App* restoreCmd = line.addCommand(
        line.app(), "restore",
        "Replaces the folder's data with a backup file made by backup (the password on one line of standard "
        "input); the current database is kept as an automatic backup first. A wrong password or a damaged "
        "file changes nothing.",
        [r] { return restore(*r); });
    restoreCmd->add_option("FILE", r->file, "the backup file")->required();

    auto v = std::make_shared<VerifyOptions>();
    CLI::App* verifyCmd = line.addCommand(
        line.app(), "verify", "Checks the database as the program's start does; exits 1 when it is damaged.",
        [v] { return verify(*v); });
    verifyCmd->add_flag(
        "--restore-latest", v->restoreLatest,
        "when damaged, restore the newest automatic backup that passes the check (the damaged "
        "file is kept beside it)");
}

// Exceptions derived from std::exception end here, so a caller keeps its own exit status. The
// download command calls this only when at least one row was written.
void backUpAfterWrites(const Database& db) {
    try {
        const BackupMade made = makeAutomaticBackup(db, dataFolder(programDir()));
        std::cerr << "quorlin2-cli: 已自动备份数据库: " << utf8FromPath(made.file) << "\n";
    } catch (const std::exception& e) {
        // The command's own work is done and stored; a failed backup only says so.
        std::cerr << "quorlin2-cli: 自动备份失败: " << e.what() << "\n";
    }
}

} // namespace quorlin::cli
