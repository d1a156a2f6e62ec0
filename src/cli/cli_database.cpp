#include "cli/cli_database.h"

#include "cli/cli_command.h"
#include "store/startup.h"

#include <utility>

namespace quorlin::cli {

Database openProgramDb() {
    return std::move(openDatabaseForProgram(programDir()).database);
}

} // namespace quorlin::cli
