#include "acquire/watch_run.h"
#include "convert/copied_offers.h"
#include "items/group_store.h"
#include "items/offer_overrides.h"
#include "run_fixture.h"
#include "store/writer_lock.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <thread>

namespace quorlin {
namespace {

namespace fs = std::filesystem;
using test::ListObserver;
using test::RunFixture;
using test::ServiceOptions;

struct Recorder : WatchObserver {
    std::vector<WatchedRow> rows;
    std::function<void(const WatchedRow&)> onRow;
    void rowWatched(const WatchedRow& row) override {
        rows.push_back(row);
        if (onRow) {
            onRow(row);
        }
    }
};

// The ordered JSON type keeps the keys in file order, so writing an offer back alters nothing but
// the edited value. A missing or malformed file makes parse throw, which fails the test.
nlohmann::ordered_json readOffer(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return nlohmann::ordered_json::parse(in);
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the whole
// file is on disk before the watch asks for the offer.
void writeOffer(const fs::path& file, const nlohmann::ordered_json& offer) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << offer.dump();
}

// A new watch of every downloaded row.
WatchResult watchAll(const RunFixture& f, WatchObserver& observer) {
    const auto now = std::chrono::system_clock::now();
    return runWatch(f.db, f.app, beginWatch(f.db, planWatch(f.db, {}, now), false, now), nullptr, observer);
}

// Offers written, then changed at the source (a price, one SKU's stock to 0, a new SKU, the title,
// a take-down; one left alone): the watch marks exactly those rows with exactly those changes.
TEST(WatchRunTest, MarksEachRowWithWhatChangedAtTheSource) {
    test::TempDir set;
    fs::copy(test::demoDataDir(), set / "data", fs::copy_options::recursive);
    RunFixture f(ServiceOptions{.dataDir = set / "data"});
    const std::vector<std::string> numbers = {"520381707", "520381708", "520381709",
                                              "520381710", "520381711", "520381712"};
    ListObserver list;
    list.rows = f.listed(numbers);
    const RunResult written = f.run(f.settings(PackageKind::Taobao, list), list);
    ASSERT_EQ(written.written, 6);

    const auto offerFile = [&](const std::string& number) {
        return set / "data" / "offers" / (number + ".json");
    };
    std::map<std::string, std::string> expected;
    {
        auto offer = readOffer(offerFile("520381707"));
        const std::string before = offer["priceRanges"][0]["convertPrice"];
        offer["priceRanges"][0]["convertPrice"] = "71.00";
        writeOffer(offerFile("520381707"), offer);
        expected["520381707"] = "价格 " + before + "→71.00";
    }
    {
        auto offer = readOffer(offerFile("520381708"));
        auto& sku = offer["skuArray"][0]["children"][0];
        const std::string name =
            offer["skuArray"][0]["value"].get<std::string>() + "/" + sku["value"].get<std::string>();
        expected["520381708"] = name + " 库存 " + sku["canBookCount"].get<std::string>() + "→0";
        sku["canBookCount"] = "0";
        writeOffer(offerFile("520381708"), offer);
    }
    {
        auto offer = readOffer(offerFile("520381709"));
        auto added = offer["skuArray"][0]["children"][0];
        added["value"] = "XXXL";
        offer["skuArray"][0]["children"].push_back(added);
        expected["520381709"] = "新增 SKU " + offer["skuArray"][0]["value"].get<std::string>() + "/XXXL";
        writeOffer(offerFile("520381709"), offer);
    }
    {
        auto offer = readOffer(offerFile("520381710"));
        offer["subject"] = offer["subject"].get<std::string>() + " 新款";
        writeOffer(offerFile("520381710"), offer);
        expected["520381710"] = "标题已改";
    }
    fs::remove(offerFile("520381711"));

    Recorder recorder;
    const WatchResult result = watchAll(f, recorder);
    EXPECT_EQ(result.stopReason, "");
    EXPECT_EQ(result.checked, 6);
    EXPECT_EQ(result.changed, 4);
    EXPECT_EQ(result.takenDown, 1);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(watchSummary(result), "复查完成: 共复查 6 个, 有变动 4 个, 已下架 1 个, 失败 0 个");
    ASSERT_EQ(recorder.rows.size(), 6u);

    const std::regex time(R"(\d{4}:\d{2}:\d{2} \d{2}:\d{2}:\d{2})");
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        SCOPED_TRACE(numbers[i]);
        const std::string remark = f.stored(list.rows[i].row.uniqid).remark;
        EXPECT_EQ(recorder.rows[i].remark, remark);
        const std::string when = remark.substr(remark.find('-') + 1, 19);
        EXPECT_TRUE(std::regex_match(when, time)) << remark;
        if (numbers[i] == "520381711") {
            EXPECT_EQ(remark, "已下架-" + when + ":宝贝不存在或已下架");
        } else if (numbers[i] == "520381712") {
            EXPECT_EQ(remark, "无变动-" + when);
        } else {
            EXPECT_EQ(remark, "有变动-" + when + ":" + expected[numbers[i]]);
        }
        // What the listing was made from stays: only writing the row again replaces it.
        EXPECT_EQ(f.stored(list.rows[i].row.uniqid).isDownload, 1);
    }
    EXPECT_EQ(copiedOffer(f.db, "520381707")->snapshot.priceRanges[0].price, "68.00");
}

// The watch keeps the replies it compared: copying a changed offer again right after it asks the
// service nothing more, and the new row is made from the offer as the watch saw it.
TEST(WatchRunTest, ADownloadRightAfterAWatchTakesTheWatchsReplies) {
    test::TempDir set;
    fs::copy(test::demoDataDir(), set / "data", fs::copy_options::recursive);
    RunFixture f(ServiceOptions{.dataDir = set / "data"});
    ListObserver list;
    list.rows = f.listed({"520381707", "520381708"});
    ASSERT_EQ(f.run(f.settings(PackageKind::Taobao, list), list).written, 2);
    const fs::path changed = set / "data" / "offers" / "520381707.json";
    auto offer = readOffer(changed);
    offer["priceRanges"][0]["convertPrice"] = "71.00";
    writeOffer(changed, offer);

    const auto offerRequests = [&] { return f.service.countRequests("/openapi/getdata.aspx"); };
    const std::size_t beforeWatch = offerRequests();
    Recorder recorder;
    const WatchResult watched = watchAll(f, recorder);
    ASSERT_EQ(watched.changed, 1);
    EXPECT_EQ(offerRequests(), beforeWatch + 2);

    ASSERT_EQ(checkChangedItems(f.db), 1);
    list.rows[0].checked = true;
    list.rows[1].checked = false;
    const RunResult again = f.run(f.settings(PackageKind::Taobao, list), list);
    EXPECT_EQ(again.written, 1);
    EXPECT_EQ(offerRequests(), beforeWatch + 2);
    EXPECT_EQ(copiedOffer(f.db, "520381707")->snapshot.priceRanges[0].price, "71.00");
    EXPECT_FALSE(f.replyKept("520381707")); // written: it has served
}

// A watch cancelled after two of five rows, once the replies of the other three had arrived. The
// next watch of the same groups begun within a day, told to go on, compares only those three and
// takes their kept replies; told to compare all, begun a day later, or of other groups, it
// compares every row and asks for every offer. Either way the finished watch leaves no record.
TEST(WatchRunTest, AnUnfinishedWatchIsTakenUpWhereItStopped) {
    struct Case {
        const char* name;
        std::vector<std::string> groups; // of the next watch
        int ageSeconds;                  // how long before the next watch the first began
        bool goOn;
        bool offered; // whether the next watch can go on
        int compared;
        std::size_t asked;
    };
    const std::vector<Case> cases = {
        {"going on", {}, 0, true, true, 3, 0},
        {"going on the next day", {}, 23 * 3600, true, true, 3, 0},
        {"all again", {}, 0, false, true, 5, 5},
        {"a day later", {}, 24 * 3600, true, false, 5, 5},
        {"other groups", {"默认"}, 0, true, false, 5, 5},
    };
    const std::vector<std::string> numbers = {"520381707", "520381708", "520381709", "520381710",
                                              "520381711"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFixture f;
        (void)createGroup(f.db, "默认");
        std::vector<std::string> lines;
        for (const std::string& n : numbers) {
            lines.push_back(test::offerAddress(n));
        }
        addOfferLines(f.db, findGroupId(f.db, "默认").value(), lines);
        f.db.exec("update TB_URL set IsDownload=1");
        const auto offerRequests = [&] { return f.service.countRequests("/openapi/getdata.aspx"); };
        const std::size_t before = offerRequests();

        std::atomic<bool> cancel = false;
        Recorder first;
        first.onRow = [&](const WatchedRow&) {
            if (first.rows.size() < 2) {
                return;
            }
            for (int i = 0;
                 i < 1000 && !(f.replyKept(numbers[2]) && f.replyKept(numbers[3]) && f.replyKept(numbers[4]));
                 ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            cancel = true;
        };
        const auto now = std::chrono::system_clock::now();
        const WatchStart start = beginWatch(f.db, planWatch(f.db, {}, now), false, now);
        ASSERT_TRUE(runWatch(f.db, f.app, start, &cancel, first).cancelled);
        ASSERT_EQ(first.rows.size(), 2u);
        ASSERT_EQ(offerRequests(), before + 5);
        Statement age = f.db.prepare("update TB_WATCH set started_at=started_at-?");
        age.bind(1, c.ageSeconds).run();

        const WatchPlan plan = planWatch(f.db, c.groups, std::chrono::system_clock::now());
        EXPECT_EQ(plan.items.size(), 5u);
        EXPECT_EQ(plan.canGoOn(), c.offered);
        if (c.offered) {
            EXPECT_EQ(goOnQuestion(plan), "上次复查已完成 2 项,继续复查其余 3 项?");
        }
        Recorder next;
        const WatchResult result = runWatch(
            f.db, f.app, beginWatch(f.db, plan, c.goOn, std::chrono::system_clock::now()), nullptr, next);
        EXPECT_EQ(result.checked, c.compared);
        EXPECT_EQ(offerRequests(), before + 5 + c.asked);
        EXPECT_EQ(f.db.scalarText("select count(*) from TB_URL where remark like '无变动-%'"), "5");
        EXPECT_EQ(f.db.scalarText("select count(*) from TB_WATCH"), "0");
        EXPECT_FALSE(planWatch(f.db, c.groups, std::chrono::system_clock::now()).unfinishedSince);
    }
}

// A row written before snapshots were kept gets the offer's present state as its snapshot.
TEST(WatchRunTest, ARowWithoutASnapshotIsRecordedOnce) {
    RunFixture f;
    ListObserver list;
    list.rows = f.listed({"520381707"});
    ASSERT_EQ(f.run(f.settings(PackageKind::Taobao, list), list).written, 1);
    f.db.exec("delete from TB_COPIED");

    Recorder first;
    watchAll(f, first);
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_EQ(first.rows[0].outcome, WatchOutcome::Recorded);
    EXPECT_TRUE(f.stored(list.rows[0].row.uniqid).remark.ends_with(":首次复查,已记下宝贝现在的数据"));
    EXPECT_TRUE(copiedOffer(f.db, "520381707").has_value());

    Recorder second;
    watchAll(f, second);
    ASSERT_EQ(second.rows.size(), 1u);
    EXPECT_EQ(second.rows[0].outcome, WatchOutcome::Unchanged);
}

#ifndef _WIN32
// On Windows the lock file cannot be removed or replaced while it is held.
// Another program took the folder after the first row was compared (the lock file replaced, the new
// one locked by the other writer): the watch stores no further mark and says why it stopped.
TEST(WatchRunTest, AWatchWhoseFolderWasTakenStoresNoFurtherRow) {
    RunFixture f;
    ListObserver list;
    list.rows = f.listed({"520381707", "520381710", "520381711"});
    ASSERT_EQ(f.run(f.settings(PackageKind::Taobao, list), list).written, 3);
    std::vector<std::string> before;
    for (const ListedRow& row : list.rows) {
        before.push_back(f.stored(row.row.uniqid).remark);
    }

    WriterLock held = WriterLock::acquire(f.home.path());
    ASSERT_TRUE(held.held());
    WriterLock other;
    Recorder recorder;
    recorder.onRow = [&](const WatchedRow&) {
        if (!other.held()) {
            const fs::path file = writerLockFile(f.home.path());
            std::ofstream(file.string() + ".new") << "";
            fs::rename(file.string() + ".new", file);
            other = WriterLock::acquire(f.home.path());
        }
    };
    const auto now = std::chrono::system_clock::now();
    const WatchResult result = runWatch(f.db, f.app, beginWatch(f.db, planWatch(f.db, {}, now), false, now),
                                        nullptr, recorder, nullptr, [&held] { return held.stillHeld(); });

    ASSERT_TRUE(other.held());
    EXPECT_EQ(result.stopReason, kNoLongerWriterText);
    EXPECT_EQ(result.checked, 1);
    ASSERT_EQ(recorder.rows.size(), 1u);
    EXPECT_TRUE(f.stored(list.rows[0].row.uniqid).remark.starts_with(kWatchUnchangedLead));
    EXPECT_EQ(f.stored(list.rows[1].row.uniqid).remark, before[1]);
    EXPECT_EQ(f.stored(list.rows[2].row.uniqid).remark, before[2]);
}
#endif

} // namespace
} // namespace quorlin

namespace quorlin {
namespace {

// The source's price moved away from the reseller's own: the remark gives both; an offer without an
// own price, or with only an own title, shows the change alone.
TEST(WatchRunTest, PriceChangeNamesTheOwnPrice) {
    test::TempDir set;
    fs::copy(test::demoDataDir(), set / "data", fs::copy_options::recursive);
    RunFixture f(ServiceOptions{.dataDir = set / "data"});
    struct Case {
        std::string offer;
        std::optional<OfferOverride> own;
        std::string note;
    };
    const std::vector<Case> cases = {
        {"520381707", OfferOverride{"520381707", std::nullopt, "39.00", std::nullopt}, " (自定价格 39.00)"},
        {"520381708", OfferOverride{"520381708", "自定标题", std::nullopt, 4}, ""},
        {"520381709", std::nullopt, ""},
    };
    ListObserver list;
    std::vector<std::string> numbers;
    for (const Case& c : cases) {
        numbers.push_back(c.offer);
    }
    list.rows = f.listed(numbers);
    for (const Case& c : cases) {
        if (c.own) {
            storeOfferOverride(f.db, *c.own);
        }
    }
    ASSERT_EQ(f.run(f.settings(PackageKind::Taobao, list), list).written, 3);
    std::vector<std::string> before;
    for (const Case& c : cases) {
        const fs::path file = set / "data" / "offers" / (c.offer + ".json");
        auto offer = readOffer(file);
        before.push_back(offer["priceRanges"][0]["convertPrice"]);
        offer["priceRanges"][0]["convertPrice"] = "71.00";
        writeOffer(file, offer);
    }
    Recorder recorder;
    ASSERT_EQ(watchAll(f, recorder).changed, 3);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].offer);
        const std::string remark = f.stored(list.rows[i].row.uniqid).remark;
        ASSERT_TRUE(remark.starts_with("有变动-")) << remark;
        EXPECT_EQ(remark.substr(std::string(kWatchChangedLead).size() + 20),
                  "价格 " + before[i] + "→71.00" + cases[i].note);
    }
}

} // namespace
} // namespace quorlin
