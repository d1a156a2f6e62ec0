#include "store/program_database.h"

#include "base/environment.h"
#include "base/text_files.h"
#include "store/owner_only.h"
#include "store/schema.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace quorlin {

namespace {

// Whether files can be created in the folder. Permission bits alone do not say it (read-only
// mounts, ACLs, Windows' Program Files virtualisation), so a probe file is really written.
bool isWritableFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
        return false;
    }
#ifdef _WIN32
    const auto probe = folder / ".quorlin2-write-probe";
#else
    const auto probe = folder / (".quorlin2-write-probe-" + std::to_string(getpid()));
#endif
    bool written = false;
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        written = static_cast<bool>(out << 'x') && static_cast<bool>(out.flush());
    }
    std::filesystem::remove(probe, ec);
    return written;
}

std::filesystem::path userDataFolder() {
#ifdef _WIN32
    const std::filesystem::path appData = environmentPath("APPDATA");
    if (!appData.empty()) {
        return appData / kProgramName;
    }
#else
    // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
    const std::filesystem::path xdg = environmentPath("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.is_absolute()) {
        return xdg / kProgramName;
    }
    const std::filesystem::path home = environmentPath("HOME");
    if (!home.empty()) {
        return home / ".local" / "share" / kProgramName;
    }
#endif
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
