// Storing a downloaded category tree: parse + store of a 25,000-category reply in one transaction,
// against a bare bulk insert of the same rows (one prepared statement, one transaction), and the
// old way (one autocommitted statement per row) for the record.
//
//   category_store_bench [categories=25000] [autocommit rows=2500]
//
// Each autocommitted row waits for the disk, so the old way is timed on the first 2,500 rows by
// default and scaled up; pass the category count as the second argument to time it whole.

#include "base/text_utils.h"
#include "catalog/category_download.h"
#include "store/database.h"
#include "store/program_database.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using namespace quorlin;
namespace fs = std::filesystem;

namespace {

struct Row {
    std::string cid, parent, name, isParent, layer, status, sort;
};

// A tree of the shape the data service sends: 40 top-level categories, three levels below them,
// Chinese names of a few words each.
std::vector<Row> makeTree(int count) {
    static const char* words[] = {"女装", "男装", "童装", "鞋靴",   "箱包",   "配饰",
                                  "家居", "数码", "运动", "户外",   "连衣裙", "衬衫",
                                  "T恤",  "外套", "裤子", "半身裙", "毛衣",   "羽绒服"};
    std::mt19937 random(7);
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int cid = 50000000 + i;
        const bool top = i < 40;
        const int parent =
            top ? 0 : 50000000 + static_cast<int>(random() % static_cast<unsigned>(std::min(i, 4000)));
        std::string name = std::string(words[random() % 18]) + "/" + words[random() % 18];
        if (i % 50 == 0) {
            name += "&amp;" + std::string(words[random() % 18]);
        }
        rows.push_back({std::to_string(cid), std::to_string(parent), name, i < 4000 ? "true" : "false",
                        top ? "1" : (i < 4000 ? "2" : "3"), i % 97 == 0 ? "deleted" : "normal",
                        std::to_string(i % 200 + 1)});
    }
    return rows;
}

std::string replyText(const std::vector<Row>& rows) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?><itemcats_get_response><item_cats list=\"true\">";
    for (const Row& r : rows) {
        xml += "<item_cat><cid>" + r.cid + "</cid><parent_cid>" + r.parent + "</parent_cid><name>" + r.name +
               "</name><is_parent>" + r.isParent + "</is_parent><layer_level>" + r.layer +
               "</layer_level><status>" + r.status + "</status><sort_order>" + r.sort +
               "</sort_order></item_cat>";
    }
    return xml + "</item_cats></itemcats_get_response>";
}

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* kInsert = "Insert into TB_Itemcats(cid,parent_cid,name,is_parent,layer_level,status,sort_order) "
                      "values(?,?,?,?,?,?,?)";

void bindRow(Statement& insert, const Row& r) {
    insert.reset();
    insert.bind(1, r.cid)
        .bind(2, r.parent)
        .bind(3, r.name)
        .bind(4, r.isParent == "true" ? 1 : 0)
        .bind(5, r.layer)
        .bind(6, r.status == "normal" ? "1" : "0")
        .bind(7, r.sort)
        .run();
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 25000;
    const int autocommitRows = std::min(count, argc > 2 ? std::atoi(argv[2]) : 2500);

    const fs::path dir =
        fs::temp_directory_path() / ("quorlin2-category-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Database db = openProgramDatabase(dir, "bench-password");

    const std::vector<Row> rows = makeTree(count);
    const std::string reply = replyText(rows);
    std::printf("reply: %d categories, %.2f MB\n", count, static_cast<double>(reply.size()) / 1e6);

    // Warm-up: the first store pays for growing the file.
    storeCategoryReply(db, reply);

    double parseAndStore = 1e9;
    double bulk = 1e9;
    for (int round = 0; round < 3; ++round) {
        parseAndStore = std::min(parseAndStore, secondsOf([&] { storeCategoryReply(db, reply); }));
        bulk = std::min(bulk, secondsOf([&] {
                            Transaction transaction(db);
                            db.exec("delete from TB_Itemcats");
                            Statement insert = db.prepare(kInsert);
                            for (const Row& r : rows) {
                                bindRow(insert, r);
                            }
                            transaction.commit();
                        }));
    }
    std::printf("parse and store (one transaction): %8.3f s\n", parseAndStore);
    std::printf("bare bulk insert (one transaction): %8.3f s\n", bulk);
    std::printf("ratio: %.2f (target <= 3)\n", parseAndStore / bulk);

    // The old way: the table emptied, then each piece split off and stored in its own statement.
    const double autocommit = secondsOf([&] {
        db.exec("delete from TB_Itemcats");
        const std::vector<std::string> pieces = splitTextLimit(reply, "</item_cat>", 99999);
        int stored = 0;
        for (const std::string& piece : pieces) {
            if (stored == autocommitRows) {
                break;
            }
            const std::string name = textBetween(piece, "<name>", "</name>");
            if (name.empty()) {
                continue;
            }
            Statement insert = db.prepare(kInsert);
            bindRow(insert, {textBetween(piece, "<cid>", "</cid>"),
                             textBetween(piece, "<parent_cid>", "</parent_cid>"), name,
                             textBetween(piece, "<is_parent>", "</is_parent>"),
                             textBetween(piece, "<layer_level>", "</layer_level>"),
                             textBetween(piece, "<status>", "</status>"),
                             textBetween(piece, "<sort_order>", "</sort_order>")});
            ++stored;
        }
    });
    std::printf("row by row, autocommit (%d rows): %8.3f s", autocommitRows, autocommit);
    if (autocommitRows < count) {
        std::printf(" (about %.1f s for all %d)", autocommit * count / autocommitRows, count);
    }
    std::printf("\n");

    fs::remove_all(dir);
    return 0;
}
