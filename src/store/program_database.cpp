#include "store/program_database.h"

#include "base/environment.h"
#include "base/platform.h"
#include "base/text_files.h"
#include "base/text_utils.h"
#include "store/owner_only.h"
#include "store/schema.h"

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

// A new file is made complete in one transaction; when that fails, the half-made file is removed
// so that the next start tries again instead of meeting an empty database.
Database createProgramDatabase(const std::filesystem::path& file, const std::string& password) {
    createOwnerOnlyFolder(file.parent_path());
    try {
        // The engine gives its journal and WAL files the rights of the database file.
        createOwnerOnlyFile(file);
        Database db = Database::open(file, password, true);
        Transaction tx(db);
        createSchema(db);
        tx.commit();
        return db;
    } catch (...) {
        removeDatabaseFiles(file);
        throw;
    }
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
    upgradeItemTable(db);
    upgradeRunTables(db);
    return db;
}

} // namespace quorlin
