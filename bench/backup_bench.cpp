// An automatic backup of a database with 100,000 item rows, against a plain copy of the same file
// made and sent to the disk in the same run: the backup reads every page, deciphers and enciphers
// it again, and must stay within a small factor of the copy (a few seconds at most for such a
// list on any machine the copy itself is quick on). The backup to carry (which adds the key
// derivation from the password) is shown beside them.

#include "base/platform.h"
#include "bench_figures.h"
#include "store/backup.h"
#include "store/database_key.h"
#include "store/portable_backup.h"
#include "store/program_database.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using namespace quorlin;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 100000;
constexpr int kRounds = 5;
// The backup may cost this many plain copies of the file.
constexpr double kRatioTarget = 8.0;

void fill(const Database& db) {
    Transaction tx(db);
    Statement insert = db.prepare("insert into TB_URL(uGroup, num_iid, detail_url, title, SaleNum, "
                                  "SalePrice, remark) values(?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kRows; ++i) {
        const std::string number = std::to_string(600000000 + i);
        insert.reset();
        insert.bind(1, 1 + i % 5)
            .bind(2, number)
            .bind(3, "http://detail.1688.com/offer/" + number + ".html")
            .bind(4, "2025 新款 韩版 宽松 连衣裙 女装 批发 商品 标题 " + number)
            .bind(5, i % 300)
            .bind(6, 9.5 + i % 100)
            .bind(7, "已下载-2027-01-05 14:32:10")
            .run();
    }
    tx.commit();
}

} // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "backup-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    std::vector<double> copies;
    std::vector<double> backups;
    double carried = 0;
    {
        const Database db = openFolderDatabase(folder, "bench-legacy-password").database;
        fill(db);
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        const fs::path file = databaseFile(folder);
        std::printf("backup of %d rows, %.1f MB, %d rounds (seconds: min / median / max)\n", kRows,
                    static_cast<double>(fs::file_size(file)) / 1e6, kRounds);
        const auto start = std::chrono::system_clock::now();
        for (int round = 0; round < kRounds; ++round) {
            const fs::path copy = folder / "plain-copy.db";
            copies.push_back(bench::secondsOf([&] {
                std::error_code ec;
                fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
                flushFileToDisk(copy, ec);
            }));
            backups.push_back(bench::secondsOf(
                [&] { (void)makeAutomaticBackup(db, folder, start + std::chrono::seconds(round)); }));
        }
        carried =
            bench::secondsOf([&] { (void)writePortableBackup(db, folder / "carry.qbak", "bench password"); });
    }
    const bench::Figures copy = bench::figuresOf(copies);
    const bench::Figures backup = bench::figuresOf(backups);
    bench::printFigures("plain copy", copy);
    bench::printFigures("automatic backup", backup);
    std::printf("  %-18s %.3f\n", "backup to carry", carried);
    std::error_code ec;
    fs::remove_all(folder, ec);
    const double ratio = backup.median / copy.median;
    const bool ok = ratio <= kRatioTarget;
    std::printf("ratio backup / copy (medians): %.1f (target <= %.0f): %s\n", ratio, kRatioTarget,
                ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
