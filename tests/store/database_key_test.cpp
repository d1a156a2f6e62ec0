#include "store/database_key.h"

#include "base/platform.h"
#include "base/text_files.h"
#include "base/text_utils.h"
#include "store/owner_only.h"
#include "store/program_database.h"
#include "store/settings.h"
#include "store/writer_lock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#ifndef _WIN32
// A re-key killed mid-way needs a child process to kill.
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {
namespace {

namespace fs = std::filesystem;

const std::string kLegacy = "legacy-shared-password";

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every row of the item list and the settings, in a fixed order: what "keeps every row" compares.
std::string dump(const Database& db) {
    std::string out;
    for (const char* sql : {"select Uniqid, uGroup, num_iid, detail_url, title, SaleNum, SalePrice, bcheck "
                            "from TB_URL order by Uniqid",
                            "select NM, ParaValue, ParaDesc from _Parameter order by NM"}) {
        Statement st = db.prepare(sql);
        while (st.step()) {
            for (int c = 0; c < st.columnCount(); ++c) {
                out += st.text(c) + "\t";
            }
            out += "\n";
        }
    }
    return out;
}

// Rows in the database that the password (or key text) opens; what dump() gives.
std::string fillDatabase(const fs::path& folder, const std::string& password, int rows) {
    const Database db = openProgramDatabase(folder, password);
    Transaction tx(db);
    Statement insert = db.prepare("insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice) "
                                  "select 0,1,?,?,?,?,?");
    for (int i = 0; i < rows; ++i) {
        const std::string number = std::to_string(600000000 + i);
        insert.bind(1, number)
            .bind(2, "http://detail.1688.com/offer/" + number + ".html")
            .bind(3, "宝贝 " + number + " 'quoted'")
            .bind(4, i)
            .bind(5, i * 0.5)
            .run();
    }
    db.exec("update _Parameter set ParaValue='C:\\NVDownload\\数据包.csv' where NM=500");
    tx.commit();
    return dump(db);
}

// A database as the program made it before data folders had keys: the shared password, rows in it.
std::string makeLegacyDatabase(const fs::path& folder, int rows) {
    return fillDatabase(folder, kLegacy, rows);
}

// A database as the program made it when the folder's key served as a passphrase.
std::string makePassphraseDatabase(const fs::path& folder, int rows) {
    openFolderDatabase(folder, kLegacy);
    const std::string key = findFolderKey(folder)->key;
    {
        const Database db = Database::open(databaseFile(folder), rawKeyText(key));
        EXPECT_EQ(sqlite3_rekey(db.handle(), key.data(), static_cast<int>(key.size())), SQLITE_OK);
    }
    return fillDatabase(folder, key, rows);
}

// A database as the program made it before new ones got 4096-byte cipher pages: the folder's key as
// raw key data, 1024-byte pages (the settings then pinned), rows in it.
std::string makeSmallPageDatabase(const fs::path& folder, int rows) {
    openFolderDatabase(folder, kLegacy);
    const std::string key = rawKeyText(findFolderKey(folder)->key);
    const std::string content = fillDatabase(folder, key, rows);
    const fs::path file = databaseFile(folder);
    const fs::path old = pathFromUtf8(utf8FromPath(file) + "-old");
    {
        const Database db = Database::open(file, key);
        // The connection makes no files: the one attached must exist.
        std::ofstream(old, std::ios::binary).flush();
        Statement attach = db.prepare("ATTACH DATABASE ? AS old KEY ?");
        attach.bind(1, utf8FromPath(old)).bind(2, key).run();
        db.exec("PRAGMA old.cipher_page_size = 1024; PRAGMA old.kdf_iter = 64000; "
                "SELECT sqlcipher_export('old'); DETACH DATABASE old;");
    }
    fs::rename(old, file);
    EXPECT_EQ(Database::open(file, key).cipherPageSize(), 1024);
    return content;
}

// A second folder with the first one's id, key and database, as a fixture is used many times.
void copyFolder(const fs::path& from, const fs::path& to) {
    fs::copy(from / "TBData", to / "TBData",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

bool opensWith(const fs::path& folder, const std::string& key) {
    try {
        Database::open(databaseFile(folder), key);
        return true;
    } catch (const DbError&) {
        return false;
    }
}

TEST(DatabaseKeyTest, EachFolderGetsItsOwnKeyAndACopiedDatabaseIsRefusedUnchanged) {
    test::TempDir a;
    test::TempDir b;
    test::TempDir fresh;
    {
        const FolderDatabase opened = openFolderDatabase(a.path(), kLegacy);
        opened.database.exec("update _Parameter set ParaValue='秘密' where NM=10");
    }
    openFolderDatabase(b.path(), kLegacy);
    const auto keyA = findFolderKey(a.path());
    const auto keyB = findFolderKey(b.path());
    ASSERT_TRUE(keyA && keyB);
    EXPECT_NE(keyA->key, keyB->key);
    EXPECT_EQ(keyA->key.size(), 64u);
    EXPECT_EQ(keyA->location, utf8FromPath(keyFile(a.path())));
    // The shared password opens neither.
    EXPECT_FALSE(opensWith(a.path(), kLegacy));

    // Into a folder with a key of its own, and into one that never had a database.
    for (const fs::path& target : {b.path(), fresh.path()}) {
        SCOPED_TRACE(target.string());
        fs::create_directories(target / "TBData");
        for (const char* suffix : {"-wal", "-shm"}) {
            fs::remove(pathFromUtf8(utf8FromPath(databaseFile(target)) + suffix));
        }
        // Removed first: MinGW's libstdc++ refuses to overwrite with copy_file.
        fs::remove(databaseFile(target));
        fs::copy_file(databaseFile(a.path()), databaseFile(target));
        const std::string before = readBytes(databaseFile(target));
        try {
            openFolderDatabase(target, kLegacy);
            ADD_FAILURE() << "a database of another folder opened";
        } catch (const DbError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("数据库不能用本数据文件夹的密钥打开", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(utf8FromPath(databaseFile(target))), std::string::npos);
        }
        EXPECT_EQ(readBytes(databaseFile(target)), before);
    }
    EXPECT_EQ(readParameter(openFolderDatabase(a.path(), kLegacy).database, 10), "秘密");
}

TEST(DatabaseKeyTest, LegacyDatabaseIsReKeyedOnceAndKeepsEveryRow) {
    test::TempDir dir;
    const std::string rows = makeLegacyDatabase(dir.path(), 300);
    EXPECT_FALSE(findFolderKey(dir.path()));
    {
        const FolderDatabase opened = openFolderDatabase(dir.path(), kLegacy);
        EXPECT_EQ(dump(opened.database), rows);
        ASSERT_EQ(opened.notes.size(), 1u);
        EXPECT_NE(opened.notes[0].find("re-keyed"), std::string::npos) << opened.notes[0];
    }
    const auto key = findFolderKey(dir.path());
    ASSERT_TRUE(key);
    EXPECT_TRUE(opensWith(dir.path(), rawKeyText(key->key)));
    EXPECT_FALSE(opensWith(dir.path(), kLegacy));

    const FolderDatabase again = openFolderDatabase(dir.path(), kLegacy);
    EXPECT_TRUE(again.notes.empty());
    EXPECT_EQ(dump(again.database), rows);
    EXPECT_EQ(findFolderKey(dir.path())->key, key->key);
}

// The folder's key is raw key data: an opening runs no key derivation. A database keyed with it as
// a passphrase still opens; the folder's writer re-keys it to the raw form and keeps every row. A
// reader leaves it as it is (a running writer's connection would no longer read it), and so does a
// writer whose process already has a connection open with the passphrase.
TEST(DatabaseKeyTest, TheKeyIsRawKeyDataAndOnlyTheWriterTurnsAPassphraseDatabaseToIt) {
    test::TempDir fresh;
    openFolderDatabase(fresh.path(), kLegacy);
    const std::string freshKey = findFolderKey(fresh.path())->key;
    EXPECT_TRUE(opensWith(fresh.path(), rawKeyText(freshKey)));
    EXPECT_FALSE(opensWith(fresh.path(), freshKey));

    test::TempDir fixture;
    const std::string rows = makePassphraseDatabase(fixture.path(), 50);
    const std::string key = findFolderKey(fixture.path())->key;
    struct Case {
        const char* name;
        bool writer;
        bool openedBefore; // by this process, with the passphrase, still open
        bool reKeyed;
    };
    for (const Case& c : {Case{"a reader", false, false, false}, Case{"the writer", true, false, true},
                          Case{"the writer with a connection open", true, true, false}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        copyFolder(fixture.path(), dir.path());
        std::optional<FolderDatabase> earlier;
        if (c.openedBefore) {
            earlier = openFolderDatabase(dir.path(), kLegacy);
        }
        WriterLock lock;
        if (c.writer) {
            lock = WriterLock::acquire(dir.path());
            ASSERT_TRUE(lock.held());
        }
        {
            const FolderDatabase opened = openFolderDatabase(dir.path(), kLegacy);
            EXPECT_EQ(dump(opened.database), rows);
            EXPECT_TRUE(opened.notes.empty());
            // A run's second connection uses the form the file has now.
            EXPECT_EQ(dump(opened.database.openAnother()), rows);
            if (earlier) {
                EXPECT_EQ(dump(earlier->database), rows);
            }
        }
        earlier.reset();
        EXPECT_EQ(opensWith(dir.path(), rawKeyText(key)), c.reKeyed);
        EXPECT_EQ(opensWith(dir.path(), key), !c.reKeyed);
        EXPECT_EQ(findFolderKey(dir.path())->key, key);
    }
}

// A database with 1024-byte pages opens for everybody; the folder's writer moves it to 4096-byte
// pages once, with every row, also the rows still in its WAL. A reader leaves it as it is, and so
// does a writer while another connection has the file open (it would read a replaced file).
TEST(DatabaseKeyTest, OnlyTheWriterMovesASmallPageDatabaseToLargerPagesOnce) {
    test::TempDir fixture;
    const std::string rows = makeSmallPageDatabase(fixture.path(), 300);
    const std::string key = rawKeyText(findFolderKey(fixture.path())->key);
    // The same database with rows written by a connection that is still open: they are in the WAL
    // of the copy taken meanwhile.
    test::TempDir walFixture;
    std::string walRows;
    {
        test::TempDir source;
        copyFolder(fixture.path(), source.path());
        const Database open = Database::open(databaseFile(source.path()), key);
        open.exec("PRAGMA wal_autocheckpoint = 0; insert into TB_URL(tag,uGroup,detail_url,title) "
                  "values(0,1,'http://detail.1688.com/offer/9.html','in the WAL')");
        walRows = dump(open);
        copyFolder(source.path(), walFixture.path());
        ASSERT_GT(fs::file_size(pathFromUtf8(utf8FromPath(databaseFile(walFixture.path())) + "-wal")), 0u);
    }
    struct Case {
        const char* name;
        const fs::path& fixture;
        const std::string& rows;
        bool writer;
        bool openedBefore; // by this process, still open
        bool moved;
    };
    for (const Case& c :
         {Case{"a reader", fixture.path(), rows, false, false, false},
          Case{"the writer", fixture.path(), rows, true, false, true},
          Case{"the writer, rows in the WAL", walFixture.path(), walRows, true, false, true},
          Case{"a reader, rows in the WAL", walFixture.path(), walRows, false, false, false},
          Case{"the writer with a connection open", fixture.path(), rows, true, true, false}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        copyFolder(c.fixture, dir.path());
        std::optional<FolderDatabase> earlier;
        if (c.openedBefore) {
            earlier = openFolderDatabase(dir.path(), kLegacy);
        }
        WriterLock lock;
        if (c.writer) {
            lock = WriterLock::acquire(dir.path());
            ASSERT_TRUE(lock.held());
        }
        const int pageSize = c.moved ? 4096 : 1024;
        {
            const FolderDatabase opened = openFolderDatabase(dir.path(), kLegacy);
            EXPECT_EQ(dump(opened.database), c.rows);
            EXPECT_EQ(opened.database.cipherPageSize(), pageSize);
            EXPECT_EQ(opened.notes.size(), c.moved ? 1u : 0u);
            EXPECT_EQ(dump(opened.database.openAnother()), c.rows);
            if (earlier) {
                EXPECT_EQ(dump(earlier->database), c.rows);
            }
            // Still a database that takes writes.
            opened.database.exec("update _Parameter set ParaValue='after' where NM=10");
        }
        earlier.reset();
        EXPECT_EQ(Database::open(databaseFile(dir.path()), key).cipherPageSize(), pageSize);
        EXPECT_FALSE(fs::exists(pathFromUtf8(utf8FromPath(databaseFile(dir.path())) + "-pages")));
        // Opened again by the same program: a moved file is not moved again; the writer moves
        // the one it left for the connection that was open.
        const FolderDatabase again = openFolderDatabase(dir.path(), kLegacy);
        EXPECT_EQ(again.notes.size(), c.writer && !c.moved ? 1u : 0u);
        EXPECT_EQ(again.database.cipherPageSize(), c.writer ? 4096 : 1024);
        EXPECT_EQ(readParameter(again.database, 10), "after");
    }
}

// The key and id files are made in one step that fails when the name is taken: a second program
// never writes over the key the first one stored, and no temporary file is left behind.
TEST(DatabaseKeyTest, AKeyFileOnceMadeIsNeverReplaced) {
    test::TempDir dir;
    fs::create_directories(dir / "TBData");
    EXPECT_TRUE(createOwnerOnlyFileDurably(keyFile(dir.path()), "first\n"));
    EXPECT_FALSE(createOwnerOnlyFileDurably(keyFile(dir.path()), "second\n"));
    EXPECT_EQ(readBytes(keyFile(dir.path())), "first\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "TBData"), fs::directory_iterator()), 1);
}

// A keyring standing in for the desktop's: a map, or out of reach.
class MapKeyring : public SecretStore {
  public:
    std::string name() const override { return "test keyring"; }
    Lookup read(const std::string& entry) override {
        if (!reachable) {
            return {State::Unreachable, {}};
        }
        const auto found = entries.find(entry);
        return found == entries.end() ? Lookup{State::Missing, {}} : Lookup{State::Found, found->second};
    }
    bool write(const std::string& entry, const std::string& secret) override {
        if (reachable) {
            entries[entry] = secret;
        }
        return reachable;
    }
    bool takesOverKeyFiles() const override { return takesOver; }
    bool reachable = true;
    bool takesOver = false;
    std::map<std::string, std::string> entries;
};

class KeyringInstalled {
  public:
    explicit KeyringInstalled(std::shared_ptr<SecretStore> keyring) { setDesktopKeyring(std::move(keyring)); }
    ~KeyringInstalled() { setDesktopKeyring(nullptr); }
};

TEST(DatabaseKeyTest, AReachableKeyringKeepsTheKeyAndNoKeyFileIsWritten) {
    test::TempDir dir;
    auto keyring = std::make_shared<MapKeyring>();
    {
        KeyringInstalled installed(keyring);
        openFolderDatabase(dir.path(), kLegacy);
        ASSERT_EQ(keyring->entries.size(), 1u);
        EXPECT_FALSE(fs::exists(keyFile(dir.path())));
        const auto key = findFolderKey(dir.path());
        ASSERT_TRUE(key);
        EXPECT_EQ(key->key, keyring->entries.begin()->second);
        EXPECT_EQ(key->location, "test keyring");
    }
    // The keyring out of reach: the database stays closed and unchanged, and says why.
    keyring->reachable = false;
    KeyringInstalled installed(keyring);
    const std::string before = readBytes(databaseFile(dir.path()));
    try {
        openFolderDatabase(dir.path(), kLegacy);
        ADD_FAILURE() << "opened without its key";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("无法访问密钥环"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readBytes(databaseFile(dir.path())), before);
}

// A store of the user's account (Windows' credential store) takes a folder's key file over at the
// next opening; the database then opens from the store alone, and not for an account whose store
// lacks the key (a folder copied to another user).
TEST(DatabaseKeyTest, AStoreThatTakesOverKeyFilesMovesTheKeyInOnce) {
    test::TempDir dir;
    openFolderDatabase(dir.path(), kLegacy)
        .database.exec("create table kept(x); insert into kept values (7)");
    const std::string fileKey = readBytes(keyFile(dir.path())).substr(0, 64);
    auto store = std::make_shared<MapKeyring>();
    store->takesOver = true;
    {
        KeyringInstalled installed(store);
        const FolderDatabase opened = openFolderDatabase(dir.path(), kLegacy);
        ASSERT_EQ(store->entries.size(), 1u);
        EXPECT_EQ(store->entries.begin()->second, fileKey);
        EXPECT_FALSE(fs::exists(keyFile(dir.path())));
        ASSERT_EQ(opened.notes.size(), 1u);
        EXPECT_NE(opened.notes[0].find("密钥文件已删除"), std::string::npos) << opened.notes[0];
    }
    {
        KeyringInstalled installed(store);
        EXPECT_EQ(openFolderDatabase(dir.path(), kLegacy).database.scalarText("select x from kept"), "7");
    }
    // Another account: its store has no entry for the folder.
    auto otherAccount = std::make_shared<MapKeyring>();
    otherAccount->takesOver = true;
    KeyringInstalled installed(otherAccount);
    const std::string before = readBytes(databaseFile(dir.path()));
    EXPECT_THROW(openFolderDatabase(dir.path(), kLegacy), DbError);
    EXPECT_EQ(readBytes(databaseFile(dir.path())), before);
    EXPECT_TRUE(otherAccount->entries.empty());
}

// Which key files stay: a desktop keyring that a terminal may not reach leaves them; a store that
// takes them over removes one left beside the same key (a removal that did not happen), and keeps
// one whose key is not the store's.
TEST(DatabaseKeyTest, KeyFilesStayUnlessTheStoreHoldsTheirKey) {
    struct Case {
        const char* name;
        bool takesOver;
        bool storeHoldsFileKey;
        bool fileStays;
    };
    for (const Case& c : {Case{"desktop keyring", false, false, true}, Case{"leftover", true, true, false},
                          Case{"other key in store", true, false, true}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        openFolderDatabase(dir.path(), kLegacy);
        const std::string fileKey = readBytes(keyFile(dir.path())).substr(0, 64);
        auto store = std::make_shared<MapKeyring>();
        store->takesOver = c.takesOver;
        const std::string entry = "database key " + readBytes(dir / "TBData" / "TBDataQRL2.id").substr(0, 32);
        if (c.takesOver) {
            store->entries[entry] = c.storeHoldsFileKey ? fileKey : std::string(64, 'a');
        }
        KeyringInstalled installed(store);
        openFolderDatabase(dir.path(), kLegacy);
        EXPECT_EQ(fs::exists(keyFile(dir.path())), c.fileStays);
        if (!c.takesOver) {
            EXPECT_TRUE(store->entries.empty());
        }
    }
}

#ifndef _WIN32
// A file system layer that kills the process at its n-th write (to any file the engine writes:
// the database, its WAL, its journal), to stop a re-key at every point it can stop.
struct KillAfterWrites {
    static inline sqlite3_vfs* real = nullptr;
    static inline int writesLeft = 0;
    static inline sqlite3_io_methods methods{};

    struct File {
        sqlite3_file base;
        sqlite3_file* inner() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static sqlite3_file* inner(sqlite3_file* f) { return reinterpret_cast<File*>(f)->inner(); }

    static int xWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
        if (--writesLeft < 0) {
            raise(SIGKILL);
        }
        return inner(f)->pMethods->xWrite(inner(f), data, amount, offset);
    }
    static int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
        File* file = reinterpret_cast<File*>(f);
        const int rc = real->xOpen(real, name, file->inner(), flags, outFlags);
        f->pMethods = rc == SQLITE_OK && file->inner()->pMethods ? &methods : nullptr;
        return rc;
    }

    static void install(int writes) {
        static sqlite3_vfs vfs;
        real = sqlite3_vfs_find(nullptr);
        writesLeft = writes;
        {
            // Every method passes the call on to the engine's own file; only xWrite counts.
            methods.iVersion = 3;
            methods.xClose = [](sqlite3_file* f) { return inner(f)->pMethods->xClose(inner(f)); };
            methods.xRead = [](sqlite3_file* f, void* d, int n, sqlite3_int64 o) {
                return inner(f)->pMethods->xRead(inner(f), d, n, o);
            };
            methods.xWrite = xWrite;
            methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) {
                return inner(f)->pMethods->xTruncate(inner(f), s);
            };
            methods.xSync = [](sqlite3_file* f, int fl) { return inner(f)->pMethods->xSync(inner(f), fl); };
            methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) {
                return inner(f)->pMethods->xFileSize(inner(f), s);
            };
            methods.xLock = [](sqlite3_file* f, int l) { return inner(f)->pMethods->xLock(inner(f), l); };
            methods.xUnlock = [](sqlite3_file* f, int l) { return inner(f)->pMethods->xUnlock(inner(f), l); };
            methods.xCheckReservedLock = [](sqlite3_file* f, int* r) {
                return inner(f)->pMethods->xCheckReservedLock(inner(f), r);
            };
            methods.xFileControl = [](sqlite3_file* f, int op, void* a) {
                return inner(f)->pMethods->xFileControl(inner(f), op, a);
            };
            methods.xSectorSize = [](sqlite3_file* f) { return inner(f)->pMethods->xSectorSize(inner(f)); };
            methods.xDeviceCharacteristics = [](sqlite3_file* f) {
                return inner(f)->pMethods->xDeviceCharacteristics(inner(f));
            };
            methods.xShmMap = [](sqlite3_file* f, int i, int s, int e, void volatile** p) {
                return inner(f)->pMethods->xShmMap(inner(f), i, s, e, p);
            };
            methods.xShmLock = [](sqlite3_file* f, int o, int n, int fl) {
                return inner(f)->pMethods->xShmLock(inner(f), o, n, fl);
            };
            methods.xShmBarrier = [](sqlite3_file* f) { inner(f)->pMethods->xShmBarrier(inner(f)); };
            methods.xShmUnmap = [](sqlite3_file* f, int d) {
                return inner(f)->pMethods->xShmUnmap(inner(f), d);
            };
            methods.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
                return inner(f)->pMethods->xFetch(inner(f), o, n, p);
            };
            methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
                return inner(f)->pMethods->xUnfetch(inner(f), o, p);
            };
        }
        vfs = *real;
        vfs.zName = "kill-after-writes";
        vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
        vfs.xOpen = xOpen;
        sqlite3_vfs_register(&vfs, 1);
    }
};

// Opens the folder's database (re-keying or moving it as it needs) in a child process that is
// killed at its n-th write; as the folder's writer when asked. Returns whether the child was killed (false:
// the re-key ran to its end).
bool reKeyKilledAtWrite(const fs::path& folder, int writes, bool writer) {
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            WriterLock lock;
            if (writer) {
                lock = WriterLock::acquire(folder);
            }
            KillAfterWrites::install(writes);
            openFolderDatabase(folder, kLegacy);
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        return false;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    return true;
}

void removeDatabaseOf(const fs::path& folder) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::remove(pathFromUtf8(utf8FromPath(databaseFile(folder)) + suffix));
    }
}

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// What a first start killed at one of its steps leaves in TBData. The next opening makes a whole
// database with the folder's key (the one already stored, when a whole one is) and clears the rest.
TEST(DatabaseKeyTest, WhatAKilledFirstStartLeavesIsMadeWholeAtTheNextOpening) {
    struct Case {
        const char* name;
        void (*leave)(const fs::path& folder, const std::string& key);
        bool keepsKey;
    };
    const Case cases[] = {
        {"database file made, nothing in it",
         [](const fs::path& folder, const std::string&) {
             removeDatabaseOf(folder);
             writeFile(databaseFile(folder), "");
         },
         true},
        {"database keyed, no tables",
         [](const fs::path& folder, const std::string& key) {
             removeDatabaseOf(folder);
             Database::open(databaseFile(folder), rawKeyText(key), true);
         },
         true},
        {"database half made under its temporary name",
         [](const fs::path& folder, const std::string&) {
             removeDatabaseOf(folder);
             writeFile(pathFromUtf8(utf8FromPath(databaseFile(folder)) + "-new"), std::string(4096, 'x'));
         },
         true},
        {"key's temporary copy beside a whole folder",
         [](const fs::path& folder, const std::string& key) {
             writeFile(pathFromUtf8(utf8FromPath(keyFile(folder)) + ".tmp-4242-0"), key + "\n");
         },
         true},
        {"key file cut short, no database",
         [](const fs::path& folder, const std::string& key) {
             removeDatabaseOf(folder);
             writeFile(keyFile(folder), key.substr(0, 10));
         },
         false},
        {"id file left empty, nothing else",
         [](const fs::path& folder, const std::string&) {
             removeDatabaseOf(folder);
             fs::remove(keyFile(folder));
             writeFile(folder / "TBData" / "TBDataQRL2.id", "");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        openFolderDatabase(dir.path(), kLegacy);
        const std::string key = findFolderKey(dir.path())->key;
        c.leave(dir.path(), key);

        FolderDatabase opened;
        try {
            opened = openFolderDatabase(dir.path(), kLegacy);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(opened.database.scalarText("select count(*) from TB_URL"), "0");
        EXPECT_EQ(opened.database.scalarText("select count(*) from _Parameter where NM=500"), "1");
        EXPECT_EQ(opened.database.cipherPageSize(), kCipherPageSize);
        const auto stored = findFolderKey(dir.path());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->key == key, c.keepsKey);
        EXPECT_TRUE(opensWith(dir.path(), rawKeyText(stored->key)));
        for (const auto& entry : fs::directory_iterator(dir / "TBData")) {
            const std::string name = utf8FromPath(entry.path().filename());
            EXPECT_TRUE(name.find(".tmp-") == std::string::npos && name.find("-new") == std::string::npos)
                << name << " was left";
        }
    }
}

// From the shared password to the folder's key (any opening), and from the folder's key as a
// passphrase to its raw form (the writer's opening).
TEST(DatabaseKeyTest, AReKeyKilledAtAnyWriteLeavesADatabaseThatOpensWithOneOfTheTwoKeys) {
    struct Case {
        const char* name;
        std::string (*make)(const fs::path& folder, int rows);
        bool passphrase;
    };
    for (const Case& c :
         {Case{"legacy", makeLegacyDatabase, false}, Case{"passphrase", makePassphraseDatabase, true}}) {
        test::TempDir fixture;
        const std::string rows = c.make(fixture.path(), 20);

        int killedRuns = 0;
        std::vector<int> openedWithNewKey;
        for (int writes = 0; writes < 2000; ++writes) {
            SCOPED_TRACE(std::string(c.name) + ", killed at write " + std::to_string(writes + 1));
            test::TempDir dir;
            copyFolder(fixture.path(), dir.path());

            const bool killed = reKeyKilledAtWrite(dir.path(), writes, c.passphrase);
            // The new key is stored before the engine writes a byte.
            const auto key = findFolderKey(dir.path());
            ASSERT_TRUE(key);
            const bool withOld = opensWith(dir.path(), c.passphrase ? key->key : kLegacy);
            const bool withNew = opensWith(dir.path(), rawKeyText(key->key));
            EXPECT_NE(withOld, withNew);
            if (withNew) {
                openedWithNewKey.push_back(writes);
            }
            // The next start finishes the job with the stored key and loses nothing.
            const FolderDatabase next = openFolderDatabase(dir.path(), kLegacy);
            EXPECT_EQ(dump(next.database), rows);
            EXPECT_EQ(findFolderKey(dir.path())->key, key->key);
            if (!killed) {
                break;
            }
            ++killedRuns;
        }
        SCOPED_TRACE(c.name);
        // The sweep really stopped the re-key on both sides of its commit.
        EXPECT_GT(killedRuns, 10);
        EXPECT_FALSE(openedWithNewKey.empty());
        EXPECT_NE(openedWithNewKey.front(), 0);
    }
}

// The writer's move to larger pages killed at every write it makes: the file left always opens
// with the folder's key and holds every row, and the next start finishes the move.
TEST(DatabaseKeyTest, AMoveToLargerPagesKilledAtAnyWriteLeavesAWholeDatabase) {
    test::TempDir fixture;
    const std::string rows = makeSmallPageDatabase(fixture.path(), 20);
    const std::string key = rawKeyText(findFolderKey(fixture.path())->key);
    int killedRuns = 0;
    std::vector<int> movedBeforeKill;
    for (int writes = 0; writes < 2000; ++writes) {
        SCOPED_TRACE("killed at write " + std::to_string(writes + 1));
        test::TempDir dir;
        copyFolder(fixture.path(), dir.path());
        const bool killed = reKeyKilledAtWrite(dir.path(), writes, true);
        {
            const Database left = Database::open(databaseFile(dir.path()), key);
            EXPECT_EQ(dump(left), rows);
            if (left.cipherPageSize() == 4096 && killed) {
                movedBeforeKill.push_back(writes);
            }
        }
        const WriterLock lock = WriterLock::acquire(dir.path());
        const FolderDatabase next = openFolderDatabase(dir.path(), kLegacy);
        EXPECT_EQ(dump(next.database), rows);
        EXPECT_EQ(next.database.cipherPageSize(), 4096);
        if (!killed) {
            break;
        }
        ++killedRuns;
    }
    // The sweep really stopped the move on both sides of its rename.
    EXPECT_GT(killedRuns, 10);
    EXPECT_FALSE(movedBeforeKill.empty());
}

// Opens the folder's database in several processes at the same moment: each waits at a gate (a
// pipe whose end of file comes when the parent closes it) and then opens. Returns their exit
// codes: 0 opened, 3 threw. The first `writers` of them take the writer lock before they open.
std::vector<int> openAtOnce(const fs::path& folder, int processes, int writers) {
    int gate[2];
    if (pipe(gate) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(gate[1]);
            char byte = 0;
            (void)!read(gate[0], &byte, 1);
            try {
                WriterLock lock;
                if (i < writers) {
                    lock = WriterLock::acquire(folder, std::chrono::seconds(10));
                }
                openFolderDatabase(folder, kLegacy);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                _exit(3);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    std::vector<int> codes;
    for (const pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return codes;
}

// Two programs starting at once on a folder without a key (the window and a command, two
// commands) must not both make a key and both re-key: the database would end under the key whose
// file the other one overwrote, and could never be opened again.
TEST(DatabaseKeyTest, ProcessesOpeningAtOnceEndWithADatabaseThatOpensWithTheStoredKey) {
    test::TempDir legacy;
    const std::string legacyRows = makeLegacyDatabase(legacy.path(), 300);
    test::TempDir passphrase;
    const std::string passphraseRows = makePassphraseDatabase(passphrase.path(), 300);
    test::TempDir reference;
    const std::string newRows = dump(openProgramDatabase(reference.path(), "reference"));

    struct Case {
        const char* name;
        const fs::path* fixture; // none: a new folder
        const std::string& rows;
        int writers; // a writer among readers re-keys a passphrase database, the readers never
    };
    for (const Case& c :
         {Case{"a new folder", nullptr, newRows, 0},
          Case{"a folder with a legacy database", &legacy.path(), legacyRows, 0},
          Case{"a folder with a passphrase database", &passphrase.path(), passphraseRows, 1}}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round + 1));
            test::TempDir dir;
            if (c.fixture) {
                copyFolder(*c.fixture, dir.path());
            }
            for (const int code : openAtOnce(dir.path(), 4, c.writers)) {
                EXPECT_EQ(code, 0);
            }
            const auto key = findFolderKey(dir.path());
            ASSERT_TRUE(key);
            ASSERT_TRUE(opensWith(dir.path(), rawKeyText(key->key)));
            EXPECT_EQ(dump(openFolderDatabase(dir.path(), kLegacy).database), c.rows);
        }
    }
}
#endif

// A keyring that keeps the folder's key but is locked: the opening says to unlock it, and leaves the
// database as it is.
TEST(DatabaseKeyTest, ALockedKeyringAsksToUnlockItAndLeavesTheDatabaseUnchanged) {
    class LockableKeyring : public MapKeyring {
      public:
        Lookup read(const std::string& entry) override {
            return locked ? Lookup{State::Locked, {}} : MapKeyring::read(entry);
        }
        bool write(const std::string& entry, const std::string& secret) override {
            return !locked && MapKeyring::write(entry, secret);
        }
        bool locked = false;
    };
    test::TempDir dir;
    auto keyring = std::make_shared<LockableKeyring>();
    KeyringInstalled installed(keyring);
    const std::string rows = dump(openFolderDatabase(dir.path(), kLegacy).database);
    ASSERT_EQ(keyring->entries.size(), 1u);

    // The next start finds the keyring locked.
    keyring->locked = true;
    setDesktopKeyring(keyring);
    const std::string before = readBytes(databaseFile(dir.path()));
    try {
        openFolderDatabase(dir.path(), kLegacy);
        ADD_FAILURE() << "opened without its key";
    } catch (const DbError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("密钥环已锁定,请解锁后重试", 0), 0u) << e.what();
    }
    EXPECT_EQ(readBytes(databaseFile(dir.path())), before);
    EXPECT_FALSE(fs::exists(keyFile(dir.path())));

    // Unlocked, trying again goes through.
    keyring->locked = false;
    EXPECT_EQ(dump(openFolderDatabase(dir.path(), kLegacy).database), rows);
}

} // namespace
} // namespace quorlin
