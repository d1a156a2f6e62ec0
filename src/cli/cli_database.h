#pragma once

// The program database as the command-line tool opens it: the settings file beside
// quorlin2-cli, the data folder ($QUORLIN2_HOME honoured) and its own database key. Notes of
// the start-up (rights narrowed, database re-keyed) go to standard error.

#include "store/database.h"

namespace quorlin::cli {

Database openProgramDb();

} // namespace quorlin::cli
