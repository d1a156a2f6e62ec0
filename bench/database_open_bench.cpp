// Opening a data folder's database as the programs do (key lock, key file, schema check), with the
// folder's key as raw key data against the same key as a passphrase (64,000 key derivation rounds),
// the way databases were keyed before, and a database with the 1024-byte cipher pages of before
// (opened after a try with the new size fails). Opens each one in turn, prints min/median/max, and
// fails unless the raw form opens at least 5× faster than the passphrase in this same run, and the
// database with small pages within 2 ms more than the one with large pages. The one-time re-key of
// the passphrase database and the move to larger pages, both by the folder's writer, are timed for
// the record.
//
//   database_open_bench [opens=30]

#include "base/platform.h"
#include "store/database.h"
#include "store/database_key.h"
#include "store/program_database.h"
#include "store/writer_lock.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace quorlin;
namespace fs = std::filesystem;

namespace {

const std::string kLegacy = "bench-legacy-password";

double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A list of a few thousand rows, so that the opening reads a real schema and file.
void addRows(const Database& db) {
    Transaction tx(db);
    Statement insert = db.prepare("insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice) "
                                  "values(0,1,?,?,?,?,?)");
    for (int i = 0; i < 5000; ++i) {
        const std::string number = std::to_string(600000000 + i);
        insert.bind(1, number)
            .bind(2, "http://detail.1688.com/offer/" + number + ".html")
            .bind(3, "宝贝 " + number)
            .bind(4, i)
            .bind(5, i * 0.5)
            .run();
    }
    tx.commit();
}

struct Figures {
    double min, median, max;
};

Figures figuresOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2], times.back()};
}

} // namespace

int main(int argc, char** argv) {
    const int opens = std::max(3, argc > 1 ? std::atoi(argv[1]) : 30);
    const fs::path dir = fs::temp_directory_path() / ("quorlin2-open-bench-" + std::to_string(::getpid()));
    const fs::path raw = dir / "raw";
    const fs::path passphrase = dir / "passphrase";
    // Re-keyed by the writer at the end; a copy, since this process opens the other one with the
    // passphrase, and a process never re-keys a database it has opened that way.
    const fs::path writerCopy = dir / "writer";

    addRows(openFolderDatabase(raw, kLegacy).database);
    const std::string rawKey = findFolderKey(raw)->key;
    // Keyed as before: the same kind of key, used as a passphrase.
    openFolderDatabase(passphrase, kLegacy);
    const std::string key = findFolderKey(passphrase)->key;
    {
        const Database db = Database::open(databaseFile(passphrase), rawKeyText(key));
        if (sqlite3_rekey(db.handle(), key.data(), static_cast<int>(key.size())) != SQLITE_OK) {
            std::fprintf(stderr, "re-keying the passphrase database failed\n");
            return 1;
        }
        addRows(db);
    }
    fs::copy(passphrase, writerCopy, fs::copy_options::recursive);
    // The raw database with 1024-byte pages, as databases were made before.
    const fs::path smallPages = dir / "small-pages";
    fs::copy(raw, smallPages, fs::copy_options::recursive);
    {
        const fs::path file = databaseFile(smallPages);
        const fs::path old = file.string() + "-old";
        const Database db = Database::open(file, rawKeyText(rawKey));
        createOwnerOnlyFile(old);
        Statement attach = db.prepare("ATTACH DATABASE ? AS old KEY ?");
        attach.bind(1, old.string()).bind(2, rawKeyText(rawKey)).run();
        db.exec("PRAGMA old.cipher_page_size = 1024; PRAGMA old.kdf_iter = 64000; "
                "SELECT sqlcipher_export('old'); DETACH DATABASE old;");
        fs::rename(old, file);
    }
    const fs::path smallPagesWriter = dir / "small-pages-writer";
    fs::copy(smallPages, smallPagesWriter, fs::copy_options::recursive);

    // In turn, so that both see the same machine load. No writer lock is held: the passphrase
    // database stays as it is for every opening. The closing (a checkpoint of the WAL) is not
    // part of the opening and is left out of the time.
    std::vector<double> rawTimes;
    std::vector<double> passphraseTimes;
    std::vector<double> bareTimes;
    std::vector<double> smallPageTimes;
    for (int i = 0; i < opens; ++i) {
        FolderDatabase opened;
        rawTimes.push_back(millisecondsOf([&] { opened = openFolderDatabase(raw, kLegacy); }));
        opened = {};
        passphraseTimes.push_back(millisecondsOf([&] { opened = openFolderDatabase(passphrase, kLegacy); }));
        opened = {};
        Database bare;
        bareTimes.push_back(
            millisecondsOf([&] { bare = Database::open(databaseFile(raw), rawKeyText(rawKey)); }));
        bare = Database();
        smallPageTimes.push_back(millisecondsOf([&] { opened = openFolderDatabase(smallPages, kLegacy); }));
        if (opened.database.cipherPageSize() != 1024) {
            std::fprintf(stderr, "a reader moved the database to larger pages\n");
            return 1;
        }
    }
    const Figures r = figuresOf(rawTimes);
    const Figures p = figuresOf(passphraseTimes);
    const Figures b = figuresOf(bareTimes);
    const Figures s = figuresOf(smallPageTimes);
    std::printf("%d openings each, ms (min / median / max)\n", opens);
    std::printf("raw key data:               %7.2f / %7.2f / %7.2f  (target: within 2 ms)\n", r.min, r.median,
                r.max);
    std::printf("passphrase:                 %7.2f / %7.2f / %7.2f\n", p.min, p.median, p.max);
    std::printf("bare connection, raw key:   %7.2f / %7.2f / %7.2f  (no key lock, no schema check)\n", b.min,
                b.median, b.max);
    std::printf("raw key, 1024-byte pages:   %7.2f / %7.2f / %7.2f  (target: within 2 ms of raw key data)\n",
                s.min, s.median, s.max);

    const double reKey = millisecondsOf([&] {
        const WriterLock lock = WriterLock::acquire(writerCopy);
        openFolderDatabase(writerCopy, kLegacy);
    });
    const bool reKeyed = [&] {
        try {
            Database::open(databaseFile(writerCopy), rawKeyText(key));
            return true;
        } catch (const DbError&) {
            return false;
        }
    }();
    std::printf("the writer's one-time re-key to raw key data (5,000 rows): %.1f ms%s\n", reKey,
                reKeyed ? "" : " (NOT re-keyed)");

    FolderDatabase moved;
    const double move = millisecondsOf([&] {
        const WriterLock lock = WriterLock::acquire(smallPagesWriter);
        moved = openFolderDatabase(smallPagesWriter, kLegacy);
    });
    std::printf("the writer's one-time move to 4096-byte pages (5,000 rows): %.1f ms%s\n", move,
                moved.database.cipherPageSize() == 4096 ? "" : " (NOT moved)");
    const bool movedOk = moved.database.cipherPageSize() == 4096;
    moved = {};

    std::error_code ec;
    fs::remove_all(dir, ec);

    const double ratio = p.median / r.median;
    const bool smallPagesOk = s.median - r.median <= 2.0;
    const bool ok = ratio >= 5.0 && reKeyed && smallPagesOk && movedOk;
    std::printf("ratio passphrase / raw (medians): %.1f (target >= 5): %s\n", ratio, ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
