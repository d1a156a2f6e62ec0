#pragma once

// A backup to carry: one file with the whole data of a folder (the item list and its groups, the
// categories and mappings, the listing rules, what every listing was copied from, the settings
// that matter), opened only with a password the user chooses, on any computer and account.
//
// The file is a short text header (the program, its version, the time, the key derivation) and
// then an encrypted database. The password goes through PBKDF2-HMAC-SHA512 (256,000 rounds, a
// random salt) to 64 bytes: the first 32 are the SQLCipher raw key of the database, the other 32
// authenticate the header (HMAC-SHA256), which also names the database's length and SHA-256. So a
// wrong password is told from a damaged file: the header's own checksum says whether the header is
// whole; its HMAC then checks the password, and the body's hash the rest. The machine's key and
// the window's layout are not in it.

#include "base/secret_memory.h"
#include "store/database.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quorlin {

// The first line of every such file.
inline constexpr const char* kPortableBackupMagic = "Quorlin2 backup 1";
inline constexpr std::uint32_t kPortableBackupRounds = 256000;

struct PortableHeader {
    std::string version;    // of the program that made it, "1.2.0.0"
    std::string made;       // local time it was made, "2027-01-05 14:32:10"
    std::int64_t items = 0; // rows of the item list
};

// Writes the backup of the database `db` has open to `file` (written beside it under a temporary
// name, sent to the disk, renamed). The password is used, never kept: every copy of it and of the
// keys made from it is wiped. Throws on failure; a file of that name is then left as it was.
PortableHeader
writePortableBackup(const Database& db, const std::filesystem::path& file, const std::string& password,
                    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

enum class RestoreProblem { None, NotABackup, Damaged, WrongPassword, NewerVersion };

struct PreparedRestore {
    RestoreProblem problem = RestoreProblem::None;
    std::string message; // for the user, when there is a problem
    PortableHeader header;
    std::filesystem::path prepared; // the database, re-keyed to the folder's key, ready to go in place
};

// Checks the password and the file and makes from it a database file beside the folder's,
// re-keyed with the folder's own key and upgraded as at start-up. Changes nothing of the folder's
// data: a problem is returned with its text, and nothing is left behind.
PreparedRestore preparePortableRestore(const std::filesystem::path& dataFolder,
                                       const std::filesystem::path& file, const std::string& password);

// preparePortableRestore, then replaceFolderDatabase (the current database first kept as an
// automatic backup). No connection to the folder's database may be open.
PreparedRestore restorePortableBackup(const std::filesystem::path& dataFolder,
                                      const std::filesystem::path& file, const std::string& password);

// Dotted versions compared number by number: negative, zero or positive.
int compareVersions(const std::string& a, const std::string& b);

} // namespace quorlin
