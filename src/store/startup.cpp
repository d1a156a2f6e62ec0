#include "store/startup.h"

#include "store/program_database.h"

namespace quorlin {

OpenedProgram openDatabaseForProgram(const std::filesystem::path& programDir) {
    const auto iniFile = findSettingsFile(programDir);
    if (!iniFile) {
        throw SettingsFileError("找不到程序设置文件 Quorlin2.ini (程序文件夹: " + programDir.string() +
                                "), 请重新安装程序.");
    }
    OpenedProgram result;
    result.hidden = loadHiddenValues(*iniFile);
    result.dataFolder = dataFolder(programDir);
    result.database = openProgramDatabase(result.dataFolder, result.hidden.databasePassword);
    return result;
}

} // namespace quorlin
