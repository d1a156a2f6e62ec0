#pragma once

// The program database as the command-line tool opens it: the settings file beside
// quorlin2-cli, the data folder ($QUORLIN2_HOME honoured) and its own database key. Notes of
// the start-up (rights narrowed, database re-keyed) go to standard error.

#include "store/database.h"

#include <chrono>

namespace quorlin::cli {

// For commands that only read.
Database openProgramDb();
// For a command that reads the list once through and prints it as it goes: the opening check and
// the listing each read every page once, so the page cache the window keeps for its reloads would
// only make the process grow with the list. This one keeps a few megabytes, whatever the rows.
Database openProgramDbReadOnce();

// How long a writing command waits for another program's writer lock before it gives up: a
// brief holder (another command) is waited for, a window that stays open is not.
inline constexpr std::chrono::milliseconds kWriterLockWait{5000};

// For commands that change data: takes the data folder's writer lock first and keeps it until
// the process ends, so the command never writes beside the window or another writing command.
// Throws std::runtime_error with a clear message when another program holds the lock. Called
// again while the lock is held, it checks that the lock still keeps others out (its file was not
// removed or replaced meanwhile) and takes it again if it can.
void takeWriterLock();
// Whether the lock takeWriterLock took still keeps other writers out (WriterLock::stillHeld, a
// stat of the lock file while nobody touched it): what a run asks before each row it stores.
// Never waits; false when no lock was taken.
bool stillWriter();
Database openProgramDbForWriting();

} // namespace quorlin::cli
