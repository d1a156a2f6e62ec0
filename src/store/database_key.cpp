#include "store/database_key.h"

#include "base/platform.h"
#include "base/secret_memory.h"
#include "base/text_files.h"
#include "base/text_utils.h"
#include "store/owner_only.h"
#include "store/program_database.h"
#include "store/writer_lock.h"

#include <openssl/rand.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace quorlin {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kIdBytes = 16;

struct KeyringSlot {
    std::mutex mutex;
    std::shared_ptr<SecretStore> keyring;
    // What the keyring answered in this process, by folder id: later openings (a run's second
    // connection, on another thread) need not reach it again, nor wait again for one out of reach.
    std::map<std::string, SecretStore::Lookup> cache;
};

KeyringSlot& keyringSlot() {
    static KeyringSlot slot;
    return slot;
}

std::string randomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    WipeOnExit wiped;
    wiped.add(raw);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
        throw std::runtime_error("the system's random source failed");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : raw) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

bool isHex(const std::string& text, std::size_t length) {
    return text.size() == length && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// In place: the text may be a key, and a copy would leave it in freed memory.
std::string trimmed(std::string text) {
    const auto end = text.find_last_not_of(" \t\r\n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    text.erase(0, std::min(text.find_first_not_of(" \t\r\n"), text.size()));
    return text;
}

std::optional<std::string> readSmallFile(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + utf8FromPath(file));
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return trimmed(std::move(text));
}

fs::path idFile(const fs::path& dataFolder) {
    return dataFolder / "TBData" / "TBDataQRL2.id";
}

std::optional<std::string> folderId(const fs::path& dataFolder) {
    auto id = readSmallFile(idFile(dataFolder));
    if (id && !isHex(*id, 2 * kIdBytes)) {
        throw DbError("数据文件夹的标识文件已损坏 (the id file of the data folder is damaged): " +
                          utf8FromPath(idFile(dataFolder)),
                      SQLITE_CORRUPT);
    }
    return id;
}

std::string keyringEntry(const std::string& id) {
    return "database key " + id;
}

struct Candidates {
    std::vector<FolderKey> keys;
    bool keyringUnreachable = false;
    bool keyringLocked = false;
};

// Every key this folder may have, the keyring's first. Usually one; two when a key file was
// written while the keyring could not be reached.
Candidates candidateKeys(const fs::path& dataFolder, const std::optional<std::string>& id) {
    Candidates result;
    if (!id) {
        return result;
    }
    auto& slot = keyringSlot();
    {
        std::lock_guard lock(slot.mutex);
        if (slot.keyring) {
            // A found entry and an unreachable keyring are remembered; a missing entry is asked
            // again, since another program may have stored the key since (it did so under the key
            // lock this opening holds now), and so is a locked keyring, which the user may unlock.
            SecretStore::Lookup found;
            const auto cached = slot.cache.find(*id);
            if (cached != slot.cache.end() && cached->second.state != SecretStore::State::Missing) {
                found = cached->second;
            } else {
                found = slot.keyring->read(keyringEntry(*id));
                if (found.state == SecretStore::State::Locked) {
                    slot.cache.erase(*id);
                } else {
                    slot.cache[*id] = found;
                }
            }
            if (found.state == SecretStore::State::Found && isHex(found.secret, 2 * kKeyBytes)) {
                result.keys.push_back({found.secret, slot.keyring->name()});
            } else if (found.state == SecretStore::State::Unreachable) {
                result.keyringUnreachable = true;
            } else if (found.state == SecretStore::State::Locked) {
                result.keyringLocked = true;
            }
        }
    }
    if (auto key = readSmallFile(keyFile(dataFolder))) {
        if (!isHex(*key, 2 * kKeyBytes)) {
            throw DbError("数据库密钥文件已损坏 (the key file of the data folder is damaged): " +
                              utf8FromPath(keyFile(dataFolder)),
                          SQLITE_CORRUPT);
        }
        if (result.keys.empty() || result.keys.front().key != *key) {
            result.keys.push_back({*key, utf8FromPath(keyFile(dataFolder))});
        }
    }
    return result;
}

// Keeps the new key where the folder's keys are looked up, durably, before anything uses it. Runs
// under the key lock, after candidateKeys found no key, so the keyring entry is known to be missing;
// a key file is only ever made, never replaced: when one appeared meanwhile (a program that takes
// no key lock), its key is the folder's.
FolderKey storeNewKey(const fs::path& dataFolder, const std::string& id, bool keyringLocked) {
    std::string key = randomHex(kKeyBytes);
    WipeOnExit wiped;
    wiped.add(key);
    auto& slot = keyringSlot();
    {
        std::lock_guard lock(slot.mutex);
        const auto cached = slot.cache.find(id);
        const bool outOfReach =
            cached != slot.cache.end() && cached->second.state == SecretStore::State::Unreachable;
        if (slot.keyring && !outOfReach && !keyringLocked && slot.keyring->write(keyringEntry(id), key)) {
            slot.cache[id] = {SecretStore::State::Found, key};
            return {key, slot.keyring->name()};
        }
    }
    const fs::path file = keyFile(dataFolder);
    if (!createOwnerOnlyFileDurably(file, key + "\n")) {
        const auto stored = readSmallFile(file);
        if (!stored || !isHex(*stored, 2 * kKeyBytes)) {
            throw DbError("数据库密钥文件已损坏 (the key file of the data folder is damaged): " +
                              utf8FromPath(file),
                          SQLITE_CORRUPT);
        }
        return {*stored, utf8FromPath(file)};
    }
    return {key, utf8FromPath(file)};
}

// The folder's id, made when it has none; an id file, once made, is never replaced (the keyring
// entry is named after it).
std::string ensureFolderId(const fs::path& dataFolder, const std::optional<std::string>& id) {
    if (id) {
        return *id;
    }
    if (createOwnerOnlyFileDurably(idFile(dataFolder), randomHex(kIdBytes) + "\n")) {
        return *folderId(dataFolder);
    }
    if (auto stored = folderId(dataFolder)) {
        return *stored;
    }
    throw DbError("数据文件夹的标识文件已损坏 (the id file of the data folder is damaged): " +
                      utf8FromPath(idFile(dataFolder)),
                  SQLITE_CORRUPT);
}

// What a first start killed while it made the folder's id or key may leave: the temporary copies
// those files are written to first (one holds the key), and, on a file system without hard links
// where the bytes follow the name, an id or key file cut short. Runs under the key lock, which
// every maker of these files holds, so no copy here belongs to a maker still at work. A file cut
// short is removed only while the folder has no database: no database was ever keyed with it,
// and the next steps make the folder's id and key again.
void clearHalfMadeKeyFiles(const fs::path& dataFolder, bool databaseExists) {
    const fs::path tbData = dataFolder / "TBData";
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (const fs::path& made : {idFile(dataFolder), keyFile(dataFolder)}) {
        const std::string temporaryPrefix = utf8FromPath(made.filename()) + ".tmp-";
        for (const auto& entry : fs::directory_iterator(tbData, ec)) {
            if (utf8FromPath(entry.path().filename()).rfind(temporaryPrefix, 0) == 0) {
                leftovers.push_back(entry.path());
            }
        }
        if (!databaseExists) {
            const auto text = readSmallFile(made);
            const std::size_t length = made == idFile(dataFolder) ? 2 * kIdBytes : 2 * kKeyBytes;
            if (text && !isHex(*text, length)) {
                leftovers.push_back(made);
            }
        }
    }
    for (const fs::path& leftover : leftovers) {
        fs::remove(leftover, ec);
    }
    if (!leftovers.empty()) {
        flushFolderToDisk(tbData, ec);
    }
}

bool isWrongKey(const DbError& e) {
    return e.code() == SQLITE_NOTADB;
}

[[noreturn]] void throwNotThisFolder(const fs::path& file, const Candidates& candidates) {
    if (candidates.keyringLocked) {
        throw DbError("密钥环已锁定,请解锁后重试\n"
                      "The desktop keyring, which may keep the key of this data folder, is locked; unlock "
                      "it and try again. The database was left unchanged: " +
                          utf8FromPath(file),
                      SQLITE_NOTADB);
    }
    if (candidates.keyringUnreachable) {
        throw DbError("本数据文件夹的数据库密钥保存在桌面密钥环中，但现在无法访问密钥环；数据库未作任何改动。"
                      "请在能访问密钥环的桌面会话中运行。\n"
                      "The key of this data folder is kept in the desktop keyring, which cannot be reached "
                      "now; the database was left unchanged: " +
                          utf8FromPath(file),
                      SQLITE_NOTADB);
    }
    throw DbError("数据库不能用本数据文件夹的密钥打开，文件未作任何改动：它可能是从别的数据文件夹复制来的，"
                  "或已损坏。\n"
                  "The database does not open with the key of this data folder and was left unchanged "
                  "(copied from another data folder, or damaged): " +
                      utf8FromPath(file),
                  SQLITE_NOTADB);
}

// The folders this process opened a connection to with the key as a passphrase. Such a
// connection would fail at its next read once the file is re-keyed, so this process leaves
// those databases as they are until its next start.
struct PassphraseOpenings {
    std::mutex mutex;
    std::vector<fs::path> folders;
};

PassphraseOpenings& passphraseOpenings() {
    static PassphraseOpenings openings;
    return openings;
}

bool openedWithPassphraseHere(const fs::path& dataFolder) {
    auto& openings = passphraseOpenings();
    std::lock_guard lock(openings.mutex);
    for (const auto& folder : openings.folders) {
        std::error_code ec;
        if (folder == dataFolder || fs::equivalent(folder, dataFolder, ec)) {
            return true;
        }
    }
    return false;
}

void rememberPassphraseOpening(const fs::path& dataFolder) {
    if (!openedWithPassphraseHere(dataFolder)) {
        auto& openings = passphraseOpenings();
        std::lock_guard lock(openings.mutex);
        openings.folders.push_back(dataFolder);
    }
}

// The database opened with the folder's key as a passphrase (before keys were used as raw key
// data): turned into the raw form when this opening may change the file. Only the folder's writer
// does: a writer of another process would otherwise keep a connection whose key no longer reads
// the file. With one transaction over every page, a kill before its commit leaves the passphrase
// working, after it the raw key, and the opening tries both. A failed re-key leaves the passphrase
// working; it is tried again at the writer's next start. True when the file now has the raw form.
bool useRawForm(FolderDatabase& opened, const fs::path& dataFolder, const FolderKey& key) {
    if (!WriterLock::heldInThisProcess(dataFolder) || openedWithPassphraseHere(dataFolder)) {
        rememberPassphraseOpening(dataFolder);
        return false;
    }
    std::string raw = rawKeyText(key.key);
    WipeOnExit wiped;
    wiped.add(raw);
    const int rc = sqlite3_rekey(opened.database.handle(), raw.data(), static_cast<int>(raw.size()));
    if (rc == SQLITE_OK) {
        opened.database.keyChanged(raw);
        return true;
    }
    const std::string reason = sqlite3_errmsg(opened.database.handle());
    // The connection's own state after a failed re-key is not relied on.
    opened.database = Database();
    opened.database = openProgramDatabase(dataFolder, key.key);
    rememberPassphraseOpening(dataFolder);
    opened.notes.push_back(
        "数据库密钥格式转换失败，数据库照常使用 (the database key could not be turned into "
        "its raw form; the database opens as before): " +
        reason);
    return false;
}

// The copy with the larger pages, beside the database while it is made.
fs::path largerPagesCopy(const fs::path& file) {
    return pathFromUtf8(utf8FromPath(file) + "-pages");
}

void removeLargerPagesCopy(const fs::path& file) {
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        fs::remove(pathFromUtf8(utf8FromPath(largerPagesCopy(file)) + suffix), ec);
    }
}

// Copies the open database, keyed with rawKey, into a new file with kCipherPageSize pages and puts
// the copy in its place; false when another connection has the file open (its pages would change
// under it), and the file is left as it is. The copy is made whole and sent to the disk before
// one rename replaces the old file, so a kill at any point leaves either the old file or the new
// one, each whole. Leaving WAL mode first writes the WAL back into the file and removes it: the new
// file must not meet the old file's WAL, and the switch needs the only connection to the file.
bool copyToLargerPages(Database& db, const std::string& rawKey) {
    const fs::path file = db.path();
    const fs::path copy = largerPagesCopy(file);
    // A copy left by a killed move is made again from the start.
    removeLargerPagesCopy(file);
    sqlite3_busy_timeout(db.handle(), 0);
    std::optional<std::string> mode;
    try {
        mode = db.scalarText("PRAGMA journal_mode = DELETE");
    } catch (const DbError&) {
    }
    sqlite3_busy_timeout(db.handle(), 5000);
    if (!mode || lowerAscii(*mode) != "delete") {
        return false;
    }
    // The connection makes no files itself; the copy gets the owner's rights only, like the file.
    createOwnerOnlyFile(copy);
    {
        // Finalized at once: a statement still open keeps the file open after its connection is
        // closed below, and Windows renames no file that is open.
        Statement attach = db.prepare("ATTACH DATABASE ? AS larger KEY ?");
        attach.bind(1, utf8FromPath(copy)).bind(2, rawKey).run();
    }
    db.exec("PRAGMA larger.cipher_page_size = " + std::to_string(kCipherPageSize) +
            "; PRAGMA larger.kdf_iter = 64000; PRAGMA larger.synchronous = FULL;"
            " SELECT sqlcipher_export('larger');");
    // The copy must hold every row before it replaces the file.
    const auto rows = [&db](const char* schema) {
        Statement st = db.prepare(std::string("select (select count(*) from ") + schema +
                                  ".TB_URL) || ':' || (select count(*) from " + schema + ".sqlite_master)");
        return st.step() ? st.text(0) : std::string();
    };
    const bool complete = rows("main") == rows("larger");
    db.exec("DETACH DATABASE larger");
    if (!complete) {
        throw DbError("the copy with larger pages is incomplete", SQLITE_CORRUPT);
    }
    std::error_code ec;
    if (!flushFileToDisk(copy, ec)) {
        throw DbError("cannot flush " + utf8FromPath(copy) + ": " + ec.message(), SQLITE_IOERR);
    }
    // Closed first: Windows renames no file that is open.
    db = Database();
    fs::rename(copy, file, ec);
    if (ec) {
        throw DbError("cannot replace " + utf8FromPath(file) + ": " + ec.message(), SQLITE_IOERR);
    }
    flushFolderToDisk(file.parent_path(), ec);
    return true;
}

// A database made before new ones got larger cipher pages is moved to them once, by the folder's
// writer, like the re-key to raw key data and for the same reason: a program with a connection
// open would no longer read the file. The writer checks as well that no connection at all has the
// file open, its own process's included. A move that fails leaves the old file, which opens as
// before; the writer tries again at its next start.
void useLargerPages(FolderDatabase& opened, const fs::path& dataFolder, const std::string& rawKey) {
    if (opened.database.cipherPageSize() == kCipherPageSize || !WriterLock::heldInThisProcess(dataFolder)) {
        return;
    }
    const fs::path file = opened.database.path();
    try {
        if (!copyToLargerPages(opened.database, rawKey)) {
            return;
        }
        opened.database = openProgramDatabase(dataFolder, rawKey);
        opened.notes.push_back("数据库已改用 4096 字节的页 (the database was moved to 4096-byte pages)");
    } catch (const std::exception& e) {
        opened.database = Database();
        removeLargerPagesCopy(file);
        opened.database = openProgramDatabase(dataFolder, rawKey);
        opened.notes.push_back(
            std::string("数据库页大小转换失败，数据库照常使用 (the database could not be moved to larger "
                        "pages; it opens as before): ") +
            e.what());
    }
}

// With a store that takes over key files (SecretStore::takesOverKeyFiles), a database that opened
// with the folder's key file gets its key moved into the store: written, read back, and only then the
// file removed. Runs under the key lock. A key file left beside the same key in the store (a removal
// that did not happen) is removed too; a store that holds another key, or that cannot be reached,
// leaves the file alone.
void moveKeyFileIntoStore(FolderDatabase& opened, const fs::path& dataFolder,
                          const std::optional<std::string>& id, const FolderKey& used) {
    if (!id) {
        return;
    }
    auto& slot = keyringSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.keyring || !slot.keyring->takesOverKeyFiles()) {
        return;
    }
    const fs::path file = keyFile(dataFolder);
    std::error_code ec;
    if (used.location != utf8FromPath(file)) {
        const auto stored = readSmallFile(file);
        if (stored && *stored == used.key && fs::remove(file, ec)) {
            flushFolderToDisk(file.parent_path(), ec);
        }
        return;
    }
    const auto cached = slot.cache.find(*id);
    if (cached == slot.cache.end() || cached->second.state != SecretStore::State::Missing) {
        return;
    }
    const std::string entry = keyringEntry(*id);
    if (!slot.keyring->write(entry, used.key)) {
        return;
    }
    const SecretStore::Lookup back = slot.keyring->read(entry);
    if (back.state != SecretStore::State::Found || back.secret != used.key) {
        return;
    }
    slot.cache[*id] = back;
    if (!fs::remove(file, ec)) {
        return;
    }
    flushFolderToDisk(file.parent_path(), ec);
    opened.notes.push_back(
        "数据库密钥已移入" + slot.keyring->name() +
        "，密钥文件已删除 (the database key was moved into the store and its key file removed)");
}

} // namespace

void setDesktopKeyring(std::shared_ptr<SecretStore> keyring) {
    auto& slot = keyringSlot();
    std::lock_guard lock(slot.mutex);
    slot.keyring = std::move(keyring);
    slot.cache.clear();
}

fs::path keyFile(const fs::path& dataFolder) {
    return dataFolder / "TBData" / "TBDataQRL2.key";
}

std::string rawKeyText(const std::string& key) {
    return "x'" + key + "'";
}

std::optional<FolderKey> findFolderKey(const fs::path& dataFolder) {
    const Candidates candidates = candidateKeys(dataFolder, folderId(dataFolder));
    if (candidates.keys.size() > 1) {
        // The one that opens the database is the folder's key; the other is left from an outage.
        for (const auto& candidate : candidates.keys) {
            for (const std::string& form : {rawKeyText(candidate.key), candidate.key}) {
                try {
                    Database::open(databaseFile(dataFolder), form);
                    return candidate;
                } catch (const DbError&) {
                }
            }
        }
    }
    if (candidates.keys.empty()) {
        return std::nullopt;
    }
    return candidates.keys.front();
}

FolderDatabase openFolderDatabase(const fs::path& dataFolder, const std::string& legacyPassword) {
    createDataFolder(dataFolder);
    createDataFolder(dataFolder / "TBData");
    // Readers too: two programs started at once would otherwise both make a key and both re-key,
    // and the database would end under the key whose file the other overwrote. Held until this
    // opening returns (a new file is complete by then), never longer; the writer lock is another
    // file, so a program holding that one takes this one like everybody else.
    const WriterLock keyLock = WriterLock::acquireFileWaiting(keyLockFile(dataFolder));
    const fs::path file = databaseFile(dataFolder);
    std::error_code ec;
    const bool databaseExists = fs::exists(file, ec);
    clearHalfMadeKeyFiles(dataFolder, databaseExists);
    const std::optional<std::string> id = folderId(dataFolder);
    Candidates candidates = candidateKeys(dataFolder, id);
    // Every copy of a key made here is wiped on the way out; the connection keeps its own.
    WipeOnExit wiped;
    for (FolderKey& candidate : candidates.keys) {
        wiped.add(candidate.key);
    }

    FolderDatabase result;
    if (!databaseExists) {
        // The key is kept before the file exists: a file never exists without its key.
        const std::string ownId = ensureFolderId(dataFolder, id);
        FolderKey key = candidates.keys.empty() ? storeNewKey(dataFolder, ownId, candidates.keyringLocked)
                                                : candidates.keys.front();
        std::string raw = rawKeyText(key.key);
        WipeOnExit keyWiped;
        keyWiped.add(key.key);
        result.database = openProgramDatabase(dataFolder, keyWiped.add(raw));
        result.notes.push_back(
            "新数据库使用本数据文件夹自己的密钥 (a new database with this data folder's own key), "
            "kept in " +
            key.location);
        return result;
    }

    // The raw form first: it opens without a key derivation. A failed try costs no derivation either.
    for (const auto& candidate : candidates.keys) {
        std::string raw = rawKeyText(candidate.key);
        WipeOnExit rawWiped;
        rawWiped.add(raw);
        try {
            result.database = openProgramDatabase(dataFolder, raw);
            useLargerPages(result, dataFolder, raw);
            moveKeyFileIntoStore(result, dataFolder, id, candidate);
            return result;
        } catch (const DbError& e) {
            if (!isWrongKey(e)) {
                throw;
            }
        }
    }
    for (const auto& candidate : candidates.keys) {
        try {
            result.database = openProgramDatabase(dataFolder, candidate.key);
        } catch (const DbError& e) {
            if (!isWrongKey(e)) {
                throw;
            }
            continue;
        }
        if (useRawForm(result, dataFolder, candidate)) {
            useLargerPages(result, dataFolder, rawKeyText(candidate.key));
        }
        moveKeyFileIntoStore(result, dataFolder, id, candidate);
        return result;
    }

    // Made before folders had keys: the shared password opens it, once more.
    Database legacy;
    try {
        legacy = openProgramDatabase(dataFolder, legacyPassword);
    } catch (const DbError& e) {
        if (!isWrongKey(e)) {
            throw;
        }
        throwNotThisFolder(file, candidates);
    }
    // A key found above that did not open the file is one an interrupted re-key stored: use it.
    const std::string ownId = ensureFolderId(dataFolder, id);
    FolderKey key = candidates.keys.empty() ? storeNewKey(dataFolder, ownId, candidates.keyringLocked)
                                            : candidates.keys.front();
    WipeOnExit keyWiped;
    keyWiped.add(key.key);
    // One transaction over every page: a crash before its commit leaves the old key working, after
    // it the new one, and the new one is already stored. Straight to the raw form, by any opening as
    // before: no writer keeps such a database open, since a writer re-keys it at its own start.
    std::string raw = rawKeyText(key.key);
    WipeOnExit rawWiped;
    rawWiped.add(raw);
    const int rc = sqlite3_rekey(legacy.handle(), raw.data(), static_cast<int>(raw.size()));
    if (rc != SQLITE_OK) {
        throw DbError(
            std::string("数据库改用本数据文件夹的密钥失败，原文件不变 (re-keying the database failed; "
                        "it still opens as before): ") +
                sqlite3_errmsg(legacy.handle()),
            rc);
    }
    legacy.keyChanged(raw);
    result.database = std::move(legacy);
    result.notes.push_back(
        "数据库已改用本数据文件夹自己的密钥 (the database was re-keyed to this data folder's "
        "own key), kept in " +
        key.location);
    useLargerPages(result, dataFolder, raw);
    return result;
}

} // namespace quorlin
