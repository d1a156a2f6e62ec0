/*
 * Chains the start-up steps so that each feeds the next, gathers their results in one
 * OpenedProgram, and wipes the shared password once the database opening has succeeded or thrown.
 */
#include "store/startup.h"

#include "base/secret_memory.h"
#include "base/text_files.h"
#include "store/database_key.h"
#include "store/owner_only.h"
#include "store/program_database.h"

namespace quorlin {

OpenedProgram openDatabaseForProgram(const std::filesystem::path& programDir) {
    const auto iniFile = findSettingsFile(programDir);
    if (!iniFile) {
        throw SettingsFileError("the settings file Quorlin2.ini was found neither beside the program in \"" +
                                utf8FromPath(programDir) +
                                "\" nor in the configuration folder; please install the program again");
    }
    OpenedProgram result;
    result.hidden = loadHiddenValues(*iniFile);
    result.dataFolder = dataFolder(programDir);
    result.notes = secureDataFolder(result.dataFolder, programDir);
    // Only the opening needs the shared password (for a database from before folders had keys).
    FolderDatabase opened;
    try {
        opened = openFolderDatabase(result.dataFolder, result.hidden.databasePassword);
    } catch (...) {
        // The normal wipe below is skipped when the opening throws, so it is done here before the
        // same exception goes on.
        wipeSecret(result.hidden.databasePassword);
        throw;
    }
    // hidden is handed to the caller inside result, so the password must leave it before the
    // return.
    wipeSecret(result.hidden.databasePassword);
    result.database = std::move(opened.database);
    // Appended, so notes from securing the folder come before those from the opening.
    result.notes.insert(result.notes.end(), opened.notes.begin(), opened.notes.end());
    return result;
}

} // namespace quorlin
