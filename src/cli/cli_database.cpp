#include "cli/cli_database.h"

#include "base/text_files.h"
#include "cli/cli_command.h"
#include "convert/package_journal.h"
#include "store/database_check.h"
#include "store/db_messages.h"
#include "store/program_database.h"
#include "store/startup.h"
#include "store/writer_lock.h"

#include <iostream>
#include <optional>
#include <stdexcept>
#include <utility>

namespace quorlin::cli {

namespace {

// Held until the process ends; the system drops it then (also when the process is killed).
std::optional<WriterLock>& processWriterLock() {
    static std::optional<WriterLock> lock;
    return lock;
}

Database openWithCache(bool readOnce) {
    OpenedProgram opened;
    try {
        opened = openDatabaseForProgram(programDir());
        if (readOnce) {
            // 2 MB, SQLite's own default: before the check, which would fill any cache there is.
            opened.database.exec("PRAGMA cache_size = -2000;");
        }
        // Every command refuses a damaged database, as the window does, before reading from it.
        refuseDamagedDatabase(opened.database);
    } catch (const DbError& error) {
        // The window's start-up says the same.
        throw DbError(openErrorMessage(error), error.code());
    }
    // What the window shows in its diagnostic box (rights narrowed, database re-keyed).
    for (const auto& note : opened.notes) {
        std::cerr << "quorlin2-cli: " << note << "\n";
    }
    return std::move(opened.database);
}

} // namespace

Database openProgramDb() {
    return openWithCache(false);
}

Database openProgramDbReadOnce() {
    return openWithCache(true);
}

void takeWriterLock() {
    std::optional<WriterLock>& held = processWriterLock();
    if (held && held->stillHeld()) {
        return;
    }
    const auto folder = dataFolder(programDir());
    WriterLock lock = WriterLock::acquire(folder, kWriterLockWait);
    if (!lock.held()) {
        throw std::runtime_error(folderInUseText() + utf8FromPath(folder));
    }
    held = std::move(lock);
}

bool stillWriter() {
    std::optional<WriterLock>& held = processWriterLock();
    return held && held->stillHeld();
}

Database openProgramDbForWriting() {
    takeWriterLock();
    Database db = openProgramDb();
    // A download killed while it saved a row left its package with a row the list does not
    // record: put right before anything else is written.
    for (const std::string& note : mendPackageJournalsAtStart(db)) {
        std::cerr << "quorlin2-cli: " << note << "\n";
    }
    return db;
}

} // namespace quorlin::cli
