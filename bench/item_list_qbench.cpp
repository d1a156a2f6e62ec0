// The item list at a given number of rows (100,000 unless told): loading the rows into the list
// model against a bare prepared statement reading the same rows, each column in its own type and
// nothing allocated (the floor); sorting by a numeric column against std::sort of the same keys;
// then the window's list, loaded in steps on the event loop: a keyword filter, a 搜索 reload and
// closing with a few marks changed; the memory a row costs; and bare scans of the same table with
// 4096-byte cipher pages against the 1024-byte pages databases were made with before.
//
//   item_list_qbench [rows=100000]
//
// Timed steps run three times and print min / median / max; the targets hold for the median:
//   - list load at most 1.5x the bare statement, model sort at most 3x std::sort;
//   - keyword filter and reload each within 0.2 s up to 100,000 rows, 1.5 s at 1,000,000 (in
//     proportion between), closing within 0.5 s;
//   - at most 2,000 bytes of peak memory per row listed;
//   - 4096-byte pages scan no slower than 1024-byte ones.

#include "items/item_sort.h"
#include "items/ui/item_list_model.h"
#include "items/ui/item_list_view.h"
#include "store/program_database.h"

#include <QApplication>
#include <QCoreApplication>

#include <sqlite3.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace quorlin;
namespace fs = std::filesystem;

namespace {

// As measured with 100,000 rows on the build before the list stored only changed marks and loaded
// in steps.
constexpr const char* kFilterBefore = "2-3 s";
constexpr const char* kReloadBefore = "1.5 s";
constexpr const char* kCloseBefore = "2.4 s, all marks written";
constexpr const char* kBenchKey = "x'00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff'";

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return secondsSince(start);
}

struct Figures {
    double min = 0, median = 0, max = 0;
};

Figures threeRuns(const std::function<double()>& run) {
    std::vector<double> times = {run(), run(), run()};
    std::sort(times.begin(), times.end());
    return {times[0], times[1], times[2]};
}

void printFigures(const char* what, const Figures& f, const std::string& target) {
    std::printf("%-44s %7.3f / %7.3f / %7.3f s  %s\n", what, f.min, f.median, f.max, target.c_str());
}

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double currentRssMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void fillTable(const Database& db, int rows) {
    db.exec("insert into Tb_Groups(GroupName,Tag) values('bench',0)");
    std::mt19937 random(7);
    Transaction tx(db);
    Statement insert = db.prepare("insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice,"
                                  "IsDownload,bcheck,remark) values(0,1,?,?,?,?,?,?,?,?)");
    for (int i = 0; i < rows; ++i) {
        const std::string number = std::to_string(500000000 + i);
        insert.bind(1, number)
            .bind(2, "http://detail.1688.com/offer/" + number + ".html")
            .bind(3, "测试宝贝 Sample offer title number " + std::to_string(i) + " 夏季新款")
            .bind(4, static_cast<std::int64_t>(random() % 100000))
            .bind(5, static_cast<double>(random() % 100000) / 100.0)
            .bind(6, static_cast<std::int64_t>(i % 2))
            .bind(7, static_cast<std::int64_t>(i % 3 == 0))
            .bind(8, i % 2 ? "完成-2024:01:01 10:00:00:产品类别:女装" : "")
            .run();
    }
    tx.commit();
}

// Bare read of the list's rows: one prepared statement, each column read in its own type (the
// key and the two marks as integers, sales and price as numbers, the texts as views into the
// statement), nothing allocated: the floor any list of these rows pays.
double bareScan(sqlite3* handle) {
    return secondsOf([handle] {
        std::size_t bytes = 0;
        std::int64_t integers = 0;
        double numbers = 0;
        const std::string sql = itemListSql({});
        sqlite3_stmt* raw = nullptr;
        sqlite3_prepare_v2(handle, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
        Statement st(handle, raw);
        st.bind(1, ListTag);
        while (st.step()) {
            integers += st.int64(0) + st.int64(5) + st.int64(6);
            bytes += st.textView(1).size() + st.textView(2).size() + st.textView(7).size();
            numbers += st.real(3) + st.real(4);
        }
        if (bytes == 0 || integers == 0 || numbers < 0) {
            std::fprintf(stderr, "the bare scan read nothing\n");
        }
    });
}

// A copy of the database with the given cipher page size, and a connection to it that sets the
// size itself (whatever size the program's own opening tries). Its cache is the engine's default
// (2 MB), so that every scan deciphers every page, as a table larger than the cache costs: a
// table that stays in the cache shows no difference between the sizes.
struct PageSizeCopy {
    sqlite3* handle = nullptr;
    PageSizeCopy(const Database& db, const fs::path& file, int pageSize) {
        const std::string settings =
            "PRAGMA cipher_page_size = " + std::to_string(pageSize) + "; PRAGMA kdf_iter = 64000;";
        // The program's connection opens without creating files, and an attached one inherits
        // that: the copy starts as an empty file, which the engine takes for an empty database.
        std::ofstream(file, std::ios::binary).close();
        Statement attach = db.prepare("attach database ? as copied key ?");
        attach.bind(1, file.string()).bind(2, kBenchKey).run();
        db.exec(
            "PRAGMA copied.cipher_page_size = " + std::to_string(pageSize) +
            "; PRAGMA copied.kdf_iter = 64000; select sqlcipher_export('copied'); detach database copied;");
        sqlite3_open_v2(file.string().c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
        const std::string key = kBenchKey;
        sqlite3_key(handle, key.data(), static_cast<int>(key.size()));
        sqlite3_exec(handle, (settings + "PRAGMA cache_size = -2000;").c_str(), nullptr, nullptr, nullptr);
    }
    ~PageSizeCopy() { sqlite3_close_v2(handle); }
    PageSizeCopy(const PageSizeCopy&) = delete;
    PageSizeCopy& operator=(const PageSizeCopy&) = delete;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = std::max(10000, argc > 1 ? std::atoi(argv[1]) : 100000);
    const fs::path folder = fs::temp_directory_path() / ("quorlin2-item-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    Database db = openProgramDatabase(folder, kBenchKey);
    const double build = secondsOf([&] { fillTable(db, rows); });
    std::printf("rows: %d (table built in %.1f s)\n", rows, build);

    // Page sizes: the same rows with 1024-byte pages, each read by a fresh connection in turn.
    double pages1024 = 0;
    double pages4096 = 0;
    {
        const PageSizeCopy small(db, folder / "pages1024.db", 1024);
        const PageSizeCopy large(db, folder / "pages4096.db", 4096);
        const Figures f1024 = threeRuns([&] { return bareScan(small.handle); });
        const Figures f4096 = threeRuns([&] { return bareScan(large.handle); });
        pages1024 = f1024.median;
        pages4096 = f4096.median;
        printFigures("bare scan, 1024-byte cipher pages:", f1024, "");
        printFigures("bare scan, 4096-byte cipher pages:", f4096,
                     "(" + std::to_string(pages1024 / pages4096).substr(0, 4) + "x faster)");
    }
    fs::remove(folder / "pages1024.db");
    fs::remove(folder / "pages4096.db");
    db = Database();
    // The list's own database, opened as the program opens it.
    db = openProgramDatabase(folder, kBenchKey);

    // What the table's build freed goes back to the system first, so that the list's own memory
    // shows in the difference.
    malloc_trim(0);
    const double rssBefore = currentRssMb();
    ItemListView view;
    view.setDatabase(&db);
    // Load: the bare statement and the model's load in turn, three times.
    std::vector<double> bareTimes;
    std::vector<double> loadTimes;
    for (int i = 0; i < 3; ++i) {
        bareTimes.push_back(bareScan(db.handle()));
        loadTimes.push_back(secondsOf([&] { view.refreshRowsNow({}); }));
    }
    std::sort(bareTimes.begin(), bareTimes.end());
    std::sort(loadTimes.begin(), loadTimes.end());
    const Figures bare{bareTimes[0], bareTimes[1], bareTimes[2]};
    const Figures load{loadTimes[0], loadTimes[1], loadTimes[2]};
    const double loadRatio = load.median / bare.median;

    // std::sort of the same keys, made beforehand, against the model's sort.
    double bareSort = 0;
    {
        std::vector<std::string> keys;
        keys.reserve(view.itemModel()->rows().size());
        for (const ItemRow& row : view.itemModel()->rows()) {
            keys.push_back(sortKey(row.saleNum));
        }
        bareSort = secondsOf([&keys] { std::sort(keys.begin(), keys.end()); });
    }
    const double modelSort = secondsOf([&view] { view.itemModel()->sortColumn(3); });

    // The window's list: shown, loaded the way the window loads it (in steps on the event loop),
    // the sort kept by every reload.
    view.resize(1000, 600);
    view.show();
    const auto waitLoaded = [&view] {
        while (view.isLoading()) {
            QCoreApplication::processEvents();
        }
    };
    const auto timedLoad = [&](const ItemFilter& filter) {
        return [&, filter] {
            return secondsOf([&] {
                view.refreshRows(filter);
                waitLoaded();
            });
        };
    };
    view.refreshRows({});
    waitLoaded();
    ItemFilter broad;
    broad.keyword = "夏季";
    const Figures filterBroad = threeRuns(timedLoad(broad));
    const int broadRows = view.itemModel()->rowCount();
    ItemFilter narrow;
    narrow.keyword = "number 7";
    const Figures filterNarrow = threeRuns(timedLoad(narrow));
    const int narrowRows = view.itemModel()->rowCount();
    view.setFilterSource([] { return ItemFilter{}; });
    view.refreshRows({});
    waitLoaded();
    // 搜索 with every row listed: the marks are stored (a few changed), then the list is read again.
    const Figures reload = threeRuns([&] {
        for (int r = 0; r < rows; r += rows / 10) {
            view.itemModel()->setRowChecked(r, !view.itemModel()->item(r).checked);
        }
        return secondsOf([&] {
            view.reload();
            waitLoaded();
        });
    });
    // Closing: a few marks changed since the load, then the marks are stored.
    for (int r = 0; r < rows; r += rows / 10) {
        view.itemModel()->setRowChecked(r, !view.itemModel()->item(r).checked);
    }
    const double closeMarks = secondsOf([&view] { view.saveCheckMarks(); });
    const double peakMb = peakRssMb();
    const double bytesPerRow = (peakMb - rssBefore) * 1024.0 * 1024.0 / rows;

    // The row sort alone, on a copy (after the memory figure, which the copy would double).
    std::vector<ItemRow> copy(view.itemModel()->rows().begin(), view.itemModel()->rows().end());
    std::vector<ItemRow*> order;
    order.reserve(copy.size());
    for (ItemRow& row : copy) {
        order.push_back(&row);
    }
    const double coreSort = secondsOf([&order] { sortItemOrder(order, 3, false); });
    order = {};
    copy = {};

    const double answerLimit = rows <= 100000 ? 0.2 : 0.2 + 1.3 * (rows - 100000) / 900000.0;
    const std::string answerTarget = "(target <= " + std::to_string(answerLimit).substr(0, 4) + " s)";
    std::printf("list (model holds %d rows), min / median / max:\n", view.itemModel()->rowCount());
    printFigures("load: bare statement", bare, "");
    printFigures("load: model", load,
                 "ratio " + std::to_string(loadRatio).substr(0, 4) + " of the medians (target <= 1.5)");
    std::printf("sort:  std::sort of keys %.3f s, model sort %.3f s, ratio %.2f (target <= 3)\n", bareSort,
                modelSort, modelSort / bareSort);
    std::printf("       (of which the row sort itself %.3f s)\n", coreSort);
    printFigures(("keyword filter, all rows match (" + std::to_string(broadRows) + "):").c_str(), filterBroad,
                 answerTarget + "; before " + kFilterBefore + " at 100,000");
    printFigures(("keyword filter, a tenth match (" + std::to_string(narrowRows) + "):").c_str(),
                 filterNarrow, answerTarget);
    printFigures("reload (搜索, 10 marks stored first):", reload,
                 answerTarget + "; before " + kReloadBefore + " at 100,000");
    std::printf("close with 10 marks changed: %.3f s (target <= 0.5; before %s at 100,000)\n", closeMarks,
                kCloseBefore);
    std::printf("memory: peak RSS %.1f MB, %.1f MB before the list: %.0f bytes per row (target <= 2000)\n",
                peakMb, rssBefore, bytesPerRow);
    std::printf("pages: 4096-byte bare scan %.3f s against 1024-byte %.3f s (target: not slower)\n",
                pages4096, pages1024);

    view.hide();
    db = Database();
    fs::remove_all(folder);
    const bool answers = filterBroad.median <= answerLimit && filterNarrow.median <= answerLimit &&
                         reload.median <= answerLimit && closeMarks <= 0.5;
    const bool ok = loadRatio <= 1.5 && modelSort / bareSort <= 3 && answers && bytesPerRow <= 2000 &&
                    pages4096 <= pages1024;
    std::printf("%s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
