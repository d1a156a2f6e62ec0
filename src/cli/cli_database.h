#pragma once

// The program database as the command-line tool opens it: the settings file beside
// quorlin2-cli, its hidden database password, and the data folder ($QUORLIN2_HOME honoured).

#include "store/database.h"

namespace quorlin::cli {

Database openProgramDb();

} // namespace quorlin::cli
