#include "cli/cli_database.h"

#include "cli/cli_command.h"
#include "store/startup.h"

#include <iostream>
#include <utility>

namespace quorlin::cli {

Database openProgramDb() {
    OpenedProgram opened = openDatabaseForProgram(programDir());
    // What the window shows in its diagnostic box (rights narrowed, database re-keyed).
    for (const auto& note : opened.notes) {
        std::cerr << "quorlin2-cli: " << note << "\n";
    }
    return std::move(opened.database);
}

} // namespace quorlin::cli
