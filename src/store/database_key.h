#pragma once

// Each data folder encrypts its database with a random key of its own, kept outside the database:
// in the desktop's keyring when the program can reach one, else in a 0600 key file in the
// folder's TBData. The folder is named by a random id (TBData/TBDataQRL2.id, not secret), so the
// keyring entry follows the folder when it is moved. The shared password of the settings file
// only opens databases made before folders had keys; such a database is re-keyed at its next
// opening. A database copied in from another folder opens with neither and is left unchanged.

#include "store/database.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {

// A place outside the database for secrets, such as the desktop's keyring. The core defines it;
// the programs that can reach a keyring implement it (the core does not link the toolkit).
class SecretStore {
  public:
    // Locked: the keyring answers but keeps its entries shut until the user unlocks it (or the
    // user declined to); unlike an unreachable one, unlocking it and trying again helps.
    enum class State { Found, Missing, Unreachable, Locked };
    struct Lookup {
        State state = State::Missing;
        std::string secret;
    };

    virtual ~SecretStore() = default;
    // For messages, e.g. "桌面密钥环 (desktop keyring)".
    virtual std::string name() const = 0;
    virtual Lookup read(const std::string& entry) = 0;
    // True once the secret is kept; false when the store cannot be reached.
    virtual bool write(const std::string& entry, const std::string& secret) = 0;
    // A store the user's account always reaches (Windows' credential store) takes over a folder's
    // key file once: the key goes into the store and the file is removed, so that the database opens
    // for this account alone. A desktop keyring that a terminal session may not reach leaves key
    // files where they are.
    virtual bool takesOverKeyFiles() const { return false; }
};

// The keyring every opening in this process consults; the programs install theirs at start.
// Without one (tests, builds without a keyring library) keys live in key files only.
void setDesktopKeyring(std::shared_ptr<SecretStore> keyring);

struct FolderKey {
    std::string key;      // 64 hexadecimal digits: 32 bytes of the system's random source
    std::string location; // where it is kept: the keyring's name or the key file's path
};

// The key as SQLCipher's raw key data, "x'<64 hexadecimal digits>'": the 32 random bytes are the
// cipher key itself, so an opening runs no key derivation (64,000 rounds, tens of milliseconds).
// Databases keyed before used the 64 digits as a passphrase; they still open that way.
std::string rawKeyText(const std::string& key);

// TBData/TBDataQRL2.key, the key file used when no keyring can be reached (and, before a store
// that takes over key files was installed, on Windows).
std::filesystem::path keyFile(const std::filesystem::path& dataFolder);

// The key of this data folder, or nullopt when it has none (yet, or its keyring is unreachable).
std::optional<FolderKey> findFolderKey(const std::filesystem::path& dataFolder);

struct FolderDatabase {
    Database database;
    std::vector<std::string> notes; // lines for the diagnostic box (a re-key, for instance)
};

// A database with the cipher pages of before (kOldCipherPageSize) is moved to kCipherPageSize by the
// folder's writer, when no other connection has the file open: it is copied whole into a new file
// beside it, sent to the disk and renamed over the old one, so that a kill at any point leaves one
// whole database that opens. A failed move leaves the old file (a note says so).
//
// Opens the folder's database with the folder's key, as raw key data (rawKeyText), or as a passphrase
// for a database keyed that way before; such a database is re-keyed to the raw form when this
// process holds the folder's writer lock (and has no connection to it open with the passphrase):
// a reader never changes the key under a running writer. A new database gets a new key, stored before
// the file is made. The whole opening runs under the folder's key lock (keyLockFile), so that two
// programs starting at once never both make a key or both re-key: the second one waits, then reads
// the id and key the first one stored. An id or key file, once made, is never replaced. A database that opens
// only with legacyPassword gets the folder's key with one PRAGMA rekey; the key is stored durably first, so
// that a crash at any point leaves a file that opens with one of the two. Throws DbError with a message led
// by Chinese when the database opens with neither (copied from another folder, or the keyring holding its key
// is out of reach); the file is not changed then; a locked keyring says so ("密钥环已锁定,请解锁后重试").
FolderDatabase openFolderDatabase(const std::filesystem::path& dataFolder, const std::string& legacyPassword);

} // namespace quorlin
