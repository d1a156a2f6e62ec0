// Loading 100,000 item rows into the list model against a bare prepared statement reading the
// same rows; sorting by a numeric column against std::sort of the same keys; peak memory.
// Then the window's list at 100,000 rows: a keyword filter, a 搜索 reload and closing with a few
// marks changed, each beside the figure measured before the list stored only changed marks and
// loaded in steps.
// Targets: both ratios at most 3, peak RSS under 200 MB, filter, reload and close each <= 0.5 s.

#include "items/item_sort.h"
#include "items/ui/item_list_model.h"
#include "items/ui/item_list_view.h"
#include "store/program_database.h"

#include <QApplication>
#include <QCoreApplication>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

using namespace quorlin;

namespace {

// As measured with 100,000 rows on the build before.
constexpr const char* kFilterBefore = "2-3 s";
constexpr const char* kReloadBefore = "1.5 s";
constexpr const char* kCloseBefore = "2.4 s, all marks written";

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int kRows = 100000;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quorlin2-item-bench";
    std::filesystem::remove_all(folder);
    Database db = openProgramDatabase(folder, "bench");
    db.exec("insert into Tb_Groups(GroupName,Tag) values('bench',0)");
    {
        std::mt19937 random(7);
        Transaction tx(db);
        Statement insert =
            db.prepare("insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice,"
                       "IsDownload,bcheck,remark) values(0,1,?,?,?,?,?,?,?,?)");
        for (int i = 0; i < kRows; ++i) {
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

    // Bare read: one prepared statement, every column into a string.
    auto start = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    {
        Statement st =
            db.prepare("select uniqid,detail_url,title,SaleNum,SalePrice,IsDownload,bcheck,remark "
                       "from TB_URL where uGroup in (select Uniqid from Tb_Groups where 1=1 and Tag=0)");
        while (st.step()) {
            for (int c = 0; c < 8; ++c) {
                bytes += st.text(c).size();
            }
        }
    }
    const double bare = secondsSince(start);

    ItemListView view;
    view.setDatabase(&db);
    start = std::chrono::steady_clock::now();
    view.refreshRowsNow({});
    const double load = secondsSince(start);

    // std::sort of the same keys, made beforehand.
    std::vector<std::string> keys;
    for (const ItemRow& row : view.itemModel()->rows()) {
        keys.push_back(sortKey(row.saleNum));
    }
    start = std::chrono::steady_clock::now();
    std::sort(keys.begin(), keys.end());
    const double bareSort = secondsSince(start);

    std::vector<ItemRow> copy = view.itemModel()->rows();
    start = std::chrono::steady_clock::now();
    sortItemRows(copy, 3, false);
    const double coreSort = secondsSince(start);
    copy.clear();
    copy.shrink_to_fit();

    start = std::chrono::steady_clock::now();
    view.itemModel()->sortColumn(3);
    const double modelSort = secondsSince(start);

    // The window's list: shown, loaded the way the window loads it (in steps on the event loop).
    view.resize(1000, 600);
    view.show();
    const auto waitLoaded = [&view] {
        while (view.isLoading()) {
            QCoreApplication::processEvents();
        }
    };
    view.refreshRows({});
    waitLoaded();
    ItemFilter broad;
    broad.keyword = "夏季";
    start = std::chrono::steady_clock::now();
    view.refreshRows(broad);
    waitLoaded();
    const double filterBroad = secondsSince(start);
    const int broadRows = view.itemModel()->rowCount();
    ItemFilter narrow;
    narrow.keyword = "number 7";
    start = std::chrono::steady_clock::now();
    view.refreshRows(narrow);
    waitLoaded();
    const double filterNarrow = secondsSince(start);
    const int narrowRows = view.itemModel()->rowCount();
    view.setFilterSource([] { return ItemFilter{}; });
    view.refreshRows({});
    waitLoaded();
    // 搜索 with every row listed: the marks are stored, then the list is read again.
    start = std::chrono::steady_clock::now();
    view.reload();
    waitLoaded();
    const double reload = secondsSince(start);
    // Closing: a few marks changed since the load, then the marks are stored.
    for (int r = 0; r < 100000; r += 10000) {
        view.itemModel()->setRowChecked(r, !view.itemModel()->item(r).checked);
    }
    start = std::chrono::steady_clock::now();
    view.saveCheckMarks();
    const double closeMarks = secondsSince(start);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;

    std::printf("rows: %d (model holds %d, %zu bytes read)\n", kRows, view.itemModel()->rowCount(), bytes);
    std::printf("load:  bare statement %.3f s, model %.3f s, ratio %.2f (target <= 3)\n", bare, load,
                load / bare);
    std::printf("sort:  std::sort of keys %.3f s, model sort %.3f s, ratio %.2f (target <= 3)\n", bareSort,
                modelSort, modelSort / bareSort);
    std::printf("       (of which the row sort itself %.3f s)\n", coreSort);
    std::printf("keyword filter, all rows match (%d rows): %.3f s (target <= 0.5; before %s)\n", broadRows,
                filterBroad, kFilterBefore);
    std::printf("keyword filter, a tenth match (%d rows): %.3f s (target <= 0.5; before %s)\n", narrowRows,
                filterNarrow, kFilterBefore);
    std::printf("reload (搜索, marks stored first): %.3f s (target <= 0.5; before %s)\n", reload,
                kReloadBefore);
    std::printf("close with 10 marks changed: %.3f s (target <= 0.5; before %s)\n", closeMarks, kCloseBefore);
    std::printf("peak RSS: %.1f MB (target < 200)\n", peakMb);
    std::filesystem::remove_all(folder);
    const bool listAnswers = filterBroad <= 0.5 && filterNarrow <= 0.5 && reload <= 0.5 && closeMarks <= 0.5;
    return load / bare <= 3 && modelSort / bareSort <= 3 && peakMb < 200 && listAnswers ? 0 : 1;
}
