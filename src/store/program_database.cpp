#include "store/program_database.h"

#include "base/environment.h"
#include "base/platform.h"
#include "base/text_files.h"
#include "base/text_utils.h"
#include "store/owner_only.h"
#include "store/schema.h"

#include <sqlite3.h>

#include <stdexcept>
#include <system_error>

namespace quorlin {

namespace {

std::filesystem::path userDataFolder() {
    if (const std::filesystem::path root = userDataRoot(); !root.empty()) {
        return root / kProgramName;
    }
    throw std::runtime_error("no data folder: the program folder is not writable and no user data folder is "
                             "known (HOME is not set)");
}

void removeDatabaseFiles(const std::filesystem::path& file) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::path withSuffix = file;
        withSuffix += suffix;
        std::filesystem::remove(withSuffix, ec);
    }
}

// The new database while it is made, beside the place it goes to.
std::filesystem::path newDatabaseFile(const std::filesystem::path& file) {
    return pathFromUtf8(utf8FromPath(file) + "-new");
}

// A new file is made whole under another name (every table and required row, the key and page size
// it keeps) and only then renamed into place, so that the name never stands for a half-made file:
// a kill at any moment leaves either no database, and the next start makes it again, or a whole
// one. The copy reaches the disk before the rename, and the rename before the file is used, so a
// power cut cannot leave the name on an empty file either. The caller holds the folder's key lock,
// so no one else makes the file meanwhile.
Database createProgramDatabase(const std::filesystem::path& file, const std::string& password) {
    createOwnerOnlyFolder(file.parent_path());
    const std::filesystem::path made = newDatabaseFile(file);
    // One left by a killed start is made again from the start.
    removeDatabaseFiles(made);
    try {
        {
            // The engine gives its journal and WAL files the rights of the database file.
            createOwnerOnlyFile(made);
            Database db = Database::open(made, password, true);
            Transaction tx(db);
            createSchema(db);
            tx.commit();
        }
        // Closing the only connection wrote the WAL back into the file and removed it; a WAL left
        // behind would not follow the file to its new name.
        std::error_code ec;
        if (std::filesystem::exists(pathFromUtf8(utf8FromPath(made) + "-wal"), ec)) {
            throw DbError("the new database kept its WAL: " + utf8FromPath(made), SQLITE_IOERR);
        }
        if (!flushFileToDisk(made, ec)) {
            throw DbError("cannot flush " + utf8FromPath(made) + ": " + ec.message(), SQLITE_IOERR);
        }
        std::filesystem::rename(made, file, ec);
        if (ec) {
            throw DbError("cannot rename " + utf8FromPath(made) + ": " + ec.message(), SQLITE_IOERR);
        }
        flushFolderToDisk(file.parent_path(), ec);
    } catch (...) {
        removeDatabaseFiles(made);
        throw;
    }
    return Database::open(file, password);
}

// A database without a single table is what a start killed while it made the file left before new
// files were made under another name: nothing is in it to lose, so it gets the tables now instead
// of failing every later opening. The count is taken again inside the transaction, which waits for
// any other program doing the same.
void completeEmptyDatabase(const Database& db) {
    static constexpr const char* kObjects = "SELECT count(*) FROM sqlite_master";
    if (db.scalarText(kObjects) != "0") {
        return;
    }
    Transaction tx(db);
    if (db.scalarText(kObjects) == "0") {
        createSchema(db);
    }
    tx.commit();
}

} // namespace

std::filesystem::path dataFolder(const std::filesystem::path& programDir) {
    if (auto home = environmentPath("QUORLIN2_HOME"); !home.empty()) {
        return home;
    }
    if (isWritableFolder(programDir)) {
        return programDir;
    }
    return userDataFolder();
}

std::filesystem::path databaseFile(const std::filesystem::path& dataFolder) {
    return dataFolder / "TBData" / "TBDataQRL2.db";
}

Database openProgramDatabase(const std::filesystem::path& dataFolder, const std::string& password) {
    // An empty key would make SQLCipher write a plain, unencrypted file.
    if (password.empty()) {
        throw DbError("the database password is empty", 1);
    }
    const auto file = databaseFile(dataFolder);
    std::error_code ec;
    const bool exists = std::filesystem::exists(file, ec);
    if (ec) {
        throw DbError(ec.message() + ": " + utf8FromPath(file), 1);
    }
    Database db = exists ? Database::open(file, password, false) : createProgramDatabase(file, password);
    completeEmptyDatabase(db);
    upgradeItemTable(db);
    upgradeRunTables(db);
    return db;
}

} // namespace quorlin
