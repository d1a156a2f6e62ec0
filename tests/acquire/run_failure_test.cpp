#include "acquire/run_texts.h"
#include "base/text_files.h"
#include "base/text_utils.h"
#include "run_fixture.h"
#include "store/writer_lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

namespace quorlin {
namespace {

using test::ListObserver;
using test::RunFixture;
using ::testing::EndsWith;
using ::testing::StartsWith;
namespace fs = std::filesystem;

constexpr const char* kLead = "下载失败.\r\n错误原因: ";

std::size_t offerRequests(const RunFixture& f) {
    return f.service.countRequests("/openapi/getdata.aspx") - 1; // the category download
}

std::size_t packageRows(const RunFixture& f) {
    if (!fs::exists(pathFromUtf8(f.package()))) {
        return 0;
    }
    const nlohmann::json lines = test::readPackage(f.package());
    for (std::size_t i = 3; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), 50u) << "a partial row";
    }
    return lines.size() < 3 ? 0 : lines.size() - 3;
}

// The faults of the service each end the run with the failure message, after the offer before
// the faulted one was written, and never hang; a reply that arrives but cannot be read only
// skips its offer.
struct FaultCase {
    const char* name;
    std::string fault; // on offer 520381708
    bool noService;
    bool parseError; // the reply arrived but cannot be read
};

class OfferFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(OfferFaultTest, EndsTheRunWithTheFailureMessage) {
    const FaultCase c = GetParam();
    test::ServiceOptions options;
    options.fault = c.fault;
    RunFixture f(options);
    ListObserver list;
    list.rows = f.listed({"520381707", "520381708", "520381710"});
    DownloadRunSettings s = f.settings(PackageKind::Taobao, list);
    if (c.noService) {
        // The first offer through the service, the second to a port nobody listens on.
        s.app.serviceHost = "127.0.0.1:1";
        list.rows[0].checked = false;
    }
    const RunResult result = f.run(s, list);
    const std::int64_t faulted = list.rows[1].row.uniqid;

    if (c.parseError) {
        // One unreadable reply blocks nothing: the offer is skipped with its remark and
        // unchecked, and the run writes the offers around it.
        EXPECT_EQ(result.end, RunEnd::Completed);
        EXPECT_TRUE(list.errors.empty());
        EXPECT_EQ(result.unreadable, 1);
        EXPECT_THAT(f.stored(faulted).remark, ::testing::EndsWith(":宝贝数据无法读取"));
        EXPECT_EQ(f.stored(faulted).isDownload, 0);
        EXPECT_FALSE(list.checked(faulted));
        EXPECT_EQ(f.stored(list.rows[2].row.uniqid).isDownload, 1);
        EXPECT_EQ(packageRows(f), 2u);
        EXPECT_EQ(result.written, 2);
        return;
    }
    EXPECT_EQ(result.end, RunEnd::Failed);
    ASSERT_EQ(list.errors.size(), 1u);
    EXPECT_THAT(list.errors[0], StartsWith(kLead));
    EXPECT_GT(list.errors[0].size(), std::string(kLead).size()) << "the reason is missing";
    // The row is given back: its state from before the run, a remark that says why, still checked.
    EXPECT_EQ(list.find(faulted).state, ItemState::NotDownloaded);
    EXPECT_THAT(f.stored(faulted).remark, StartsWith("失败-"));
    EXPECT_TRUE(list.checked(faulted));
    EXPECT_EQ(f.stored(faulted).isDownload, 0);
    EXPECT_EQ(f.stored(list.rows[2].row.uniqid).isDownload, 0);
    EXPECT_EQ(packageRows(f), c.noService ? 0u : 1u);
    EXPECT_EQ(result.written, c.noService ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, OfferFaultTest,
                         ::testing::Values(FaultCase{"http500", "http500,offer=520381708", false, false},
                                           FaultCase{"closed", "close,offer=520381708", false, false},
                                           FaultCase{"stall", "stall,offer=520381708,seconds=12", false,
                                                     false},
                                           FaultCase{"truncated", "truncate,offer=520381708", false, true},
                                           FaultCase{"garbage", "garbage,offer=520381708", false, true},
                                           FaultCase{"noConnection", "", true, false}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// "失败-", the time of the failure, then the reason (a regular expression). std::regex, as
// GoogleTest's own regular expressions on Windows have no character classes or counts.
::testing::Matcher<std::string> failedAtATime(const std::string& reason) {
    const std::regex pattern("失败-[0-9]{4}:[0-9]{2}:[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}:" + reason);
    return ::testing::Truly([pattern](const std::string& text) { return std::regex_match(text, pattern); });
}

// An offer the service does not know (taken off the marketplace) makes no row and stops nothing:
// its row says so and is unchecked, so that no later run stops on it either.
TEST(RunFailureTest, ATakenDownOfferIsSkippedAndTheRunGoesOn) {
    RunFixture f;
    ListObserver list;
    list.rows = f.listed({"520381707", "599999999", "520381710"});
    const RunResult result = f.run(f.settings(PackageKind::Taobao, list), list);

    EXPECT_EQ(result.end, RunEnd::Completed);
    EXPECT_TRUE(list.errors.empty()) << list.errors.front();
    EXPECT_EQ(result.written, 2);
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(result.takenDown, 1);
    EXPECT_EQ(packageRows(f), 2u);
    const std::int64_t gone = list.rows[1].row.uniqid;
    EXPECT_THAT(f.stored(gone).remark, failedAtATime("宝贝不存在或已下架"));
    EXPECT_EQ(f.stored(gone).isDownload, 0);
    EXPECT_FALSE(list.checked(gone));
    EXPECT_EQ(list.find(gone).state, ItemState::NotDownloaded);
    EXPECT_EQ(result.question, std::string(RunFinishedQuestion) +
                                   "\r\n已写入 2 个宝贝.\r\n已跳过 1 个宝贝(宝贝不存在或已下架 1).");
    EXPECT_EQ(offerRequests(f), 3u);
}

// Pictures start as soon as the offer is read, so by the time the run reads its first picture
// report the others may have arrived as well; this keeps the description pictures on their way.
constexpr const char* kDescriptionPicturesStall = "stall,host=desc.demo-pictures.example,seconds=5";

// Every other error reply, a cancel, a save that fails: the run ends, and the row in hand gets its
// state from before the run back (never "下载中"), keeps its mark for the next run, and its remark
// says why it stopped.
TEST(RunFailureTest, ARunThatStopsGivesItsRowBack) {
    struct StopCase {
        const char* name;
        bool downloadedBefore;
        RunEnd end;
        std::string reason;
    };
    const std::vector<StopCase> cases = {
        {"quota exhausted", false, RunEnd::Failed,
         "App Call Limited,isv.quota-exhausted,当月API流量已用完,请续费后再试"},
        {"cancelled while its pictures load", true, RunEnd::Cancelled, "已取消"},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ServiceOptions options;
        options.latencyMs = 50;
        if (c.end == RunEnd::Cancelled) {
            // The description pictures are still loading when the first main picture reports.
            options.fault = kDescriptionPicturesStall;
        }
        RunFixture f(options);
        ListObserver list;
        list.rows = f.listed({"520381707", "520381710"});
        const std::int64_t taken = list.rows[0].row.uniqid;
        list.rows[0].row.downloaded = c.downloadedBefore;
        f.db.prepare("update TB_URL set IsDownload=?,bcheck=1 where uniqid=?")
            .bind(1, c.downloadedBefore ? 1 : 0)
            .bind(2, taken)
            .run();
        DownloadRunSettings settings = f.settings(PackageKind::Taobao, list);
        auto cancel = std::make_shared<CancelFlag>();
        if (c.end == RunEnd::Cancelled) {
            list.onReport = [&](const std::string&) { cancel->request(); };
        } else {
            settings.app.userCode = "demo-empty";
        }
        const RunResult result = f.run(settings, list, cancel);

        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.written, 0);
        EXPECT_EQ(list.errors.size(), c.end == RunEnd::Failed ? 1u : 0u);
        const ItemState before = c.downloadedBefore ? ItemState::Downloaded : ItemState::NotDownloaded;
        EXPECT_EQ(list.find(taken).state, before);
        const std::string remark = f.stored(taken).remark;
        EXPECT_THAT(remark, failedAtATime(".*")) << remark;
        EXPECT_THAT(remark, EndsWith(":" + c.reason));
        ASSERT_FALSE(list.find(taken).remarks.empty());
        EXPECT_EQ(list.find(taken).remarks.back(), remark);
        EXPECT_EQ(f.stored(taken).isDownload, c.downloadedBefore ? 1 : 0);
        EXPECT_EQ(f.stored(taken).bcheck, 1);
        EXPECT_TRUE(list.checked(taken));
        EXPECT_EQ(list.find(list.rows[1].row.uniqid).state, ItemState::NotDownloaded) << "never taken";
        EXPECT_EQ(list.flows.back().rfind("当月淘宝API剩余流量:", 0), 0u) << "GetFlow after the reply";
    }
}

TEST(RunFailureTest, WriterFailureLeavesTheRowUndownloadedAndStops) {
    RunFixture f;
    // A folder where the package should be: the writer cannot append to it.
    fs::create_directories(pathFromUtf8(f.package()));
    std::ofstream(pathFromUtf8(f.package()) / "inside.txt") << "x";
    ListObserver list;
    list.rows = f.listed({"520381707", "520381710"});
    const RunResult result = f.run(f.settings(PackageKind::Taobao, list), list);

    EXPECT_EQ(result.end, RunEnd::WriterFailed);
    ASSERT_EQ(list.errors.size(), 1u);
    EXPECT_THAT(list.errors[0], StartsWith("保存失败,错误:"));
    EXPECT_THAT(list.errors[0], EndsWith(",请关闭."));
    const std::int64_t id = list.rows[0].row.uniqid;
    EXPECT_EQ(f.stored(id).isDownload, 0);
    EXPECT_TRUE(list.checked(id));
    EXPECT_EQ(list.find(id).state, ItemState::NotDownloaded);
    EXPECT_THAT(f.stored(id).remark, EndsWith(list.errors[0]));
    // The offer, and the next offer's reply, requested while the first one's pictures loaded; the
    // run stops before it takes that row.
    EXPECT_EQ(offerRequests(f), 2u);
    const std::int64_t next = list.rows[1].row.uniqid;
    EXPECT_EQ(list.find(next).state, ItemState::NotDownloaded);
    EXPECT_TRUE(list.checked(next));
    EXPECT_EQ(f.stored(next).isDownload, 0);
    EXPECT_FALSE(fs::exists(pathFromUtf8(f.package() + ".journal")));
}

#ifndef _WIN32
// On Windows the lock file cannot be removed or replaced while it is held.
// Another program took the folder while the run worked (the lock file removed, the new one locked by
// the other writer): the run stops before its next save as a failed save stops. The offer written
// before stays; the row in hand gets its state back, stays checked and says why; nothing of it or
// of the rows after it reaches the package.
TEST(RunFailureTest, ARunWhoseFolderWasTakenStopsBeforeItsNextSave) {
    RunFixture f;
    WriterLock held = WriterLock::acquire(f.home.path());
    ASSERT_TRUE(held.held());
    WriterLock other;
    ListObserver list;
    list.rows = f.listed({"520381707", "520381710", "520381711"});
    list.onDone = [&](const OfferDone&) {
        if (!other.held()) {
            fs::remove(writerLockFile(f.home.path()));
            other = WriterLock::acquire(f.home.path());
        }
    };
    DownloadRunSettings settings = f.settings(PackageKind::Taobao, list);
    settings.stillWriter = [&held] { return held.stillHeld(); };
    const RunResult result = f.run(settings, list);

    ASSERT_TRUE(other.held());
    EXPECT_EQ(result.end, RunEnd::WriterFailed);
    EXPECT_EQ(result.written, 1);
    EXPECT_EQ(packageRows(f), 1u);
    EXPECT_EQ(list.errors, std::vector<std::string>{kNoLongerWriterText});
    const std::int64_t taken = list.rows[1].row.uniqid;
    EXPECT_EQ(f.stored(taken).isDownload, 0);
    EXPECT_TRUE(list.checked(taken));
    EXPECT_EQ(list.find(taken).state, ItemState::NotDownloaded);
    EXPECT_THAT(f.stored(taken).remark, EndsWith(kNoLongerWriterText));
    const std::int64_t after = list.rows[2].row.uniqid;
    EXPECT_EQ(f.stored(after).isDownload, 0);
    EXPECT_TRUE(list.checked(after));
    EXPECT_FALSE(fs::exists(pathFromUtf8(f.package() + ".journal")));
}
#endif

TEST(RunFailureTest, FailedPicturesAreReportedAndTheOfferIsStillWritten) {
    test::ServiceOptions options;
    options.fault = "http500,host=img.demo-pictures.example";
    RunFixture f(options);
    ListObserver list;
    list.rows = f.listed({"520381707"});
    const RunResult result = f.run(f.settings(PackageKind::Taobao, list), list);

    EXPECT_EQ(result.end, RunEnd::Completed);
    EXPECT_EQ(result.written, 1);
    EXPECT_EQ(packageRows(f), 1u);
    EXPECT_THAT(list.reports, ::testing::Contains("1:4:4:1"));
    for (const std::string& report : list.reports) {
        if (report.starts_with("1:")) {
            EXPECT_THAT(report, EndsWith(":1"));
        }
    }
    const auto failed = std::count_if(list.reports.begin(), list.reports.end(),
                                      [](const std::string& r) { return r.ends_with(":1"); });
    EXPECT_EQ(list.done.at(0).failedPictures, failed);
    EXPECT_GE(failed, 4);
    // The run says so: in the row's remark, in the end question.
    const std::string count = std::to_string(failed) + " 张图片下载失败";
    EXPECT_THAT(list.done.at(0).remark, EndsWith(":" + count));
    EXPECT_THAT(f.stored(list.rows[0].row.uniqid).remark, EndsWith(":" + count));
    EXPECT_EQ(result.failedPictures, failed);
    EXPECT_EQ(result.question, "完成下载并生成数据包.现在是否要打开文件位置?\r\n已写入 1 个宝贝.\r\n另有 " +
                                   count + ",数据包中缺少这些图片.");
    // No file, not even a temporary one, for a picture that failed.
    EXPECT_TRUE(fs::is_empty(pictureFolderOf(f.package())));
}

// Another program holds the database's write lock when the run starts: the run cannot store its
// start, so it says why and ends before it asks the service anything (no quota query, no offer:
// no quota unit spent) or touches a row.
TEST(RunStartTest, ALockedDatabaseEndsTheRunBeforeAnyRequestOrRowChange) {
    RunFixture f;
    ListObserver list;
    list.rows = f.listed({"520381707", "520381710"});
    const std::size_t requestsBefore = f.service.requestLog().size();
    const test::StoredRow before = f.stored(list.rows[0].row.uniqid);

    const Database holder = Database::open(f.db.path(), test::kPassword);
    holder.exec("BEGIN IMMEDIATE");
    const RunResult result = f.run(f.settings(PackageKind::Taobao, list), list);
    holder.exec("ROLLBACK");

    EXPECT_EQ(result.end, RunEnd::Failed);
    EXPECT_EQ(list.errors, std::vector<std::string>{"数据库错误: database is locked"});
    EXPECT_EQ(f.service.requestLog().size(), requestsBefore);
    for (const ListedRow& r : list.rows) {
        EXPECT_EQ(list.find(r.row.uniqid).state, ItemState::NotDownloaded) << r.numIid;
        EXPECT_TRUE(list.find(r.row.uniqid).remarks.empty()) << r.numIid;
        EXPECT_TRUE(list.checked(r.row.uniqid)) << r.numIid;
    }
    const test::StoredRow after = f.stored(list.rows[0].row.uniqid);
    EXPECT_EQ(after.isDownload, before.isDownload);
    EXPECT_EQ(after.remark, before.remark);
    EXPECT_EQ(after.bcheck, before.bcheck);
    EXPECT_FALSE(fs::exists(pathFromUtf8(f.package())));
}

// The look-up host answers every table query with HTTP 500: the offers are still written, without
// sale properties, and their remarks and the end of the run say so (the end question stays the
// first line).
TEST(RunFailureTest, RowsWhoseLookUpsAllFailedSaySo) {
    for (const bool lookupsFail : {false, true}) {
        SCOPED_TRACE(lookupsFail ? "look-ups fail" : "look-ups answer");
        test::ServiceOptions options;
        if (lookupsFail) {
            options.fault = "http500,path=/xml/getxml.asp";
        }
        RunFixture f(options);
        ListObserver list;
        list.rows = f.listed({"520381707", "520381710"});
        const RunResult result = f.run(f.settings(PackageKind::Taobao, list), list);

        ASSERT_EQ(result.end, RunEnd::Completed);
        EXPECT_EQ(result.written, 2);
        EXPECT_EQ(result.lookupsFailed, lookupsFail ? 2 : 0);
        EXPECT_EQ(result.question, lookupsFail ? std::string(RunFinishedQuestion) +
                                                     "\r\n已写入 2 个宝贝.\r\n其中 2 "
                                                     "个宝贝属性查询失败,未生成销售属性."
                                               : std::string(RunFinishedQuestion));
        for (const ListedRow& r : list.rows) {
            const std::string remark = f.stored(r.row.uniqid).remark;
            EXPECT_EQ(remark.ends_with(":属性查询失败,未生成销售属性"), lookupsFail) << remark;
            EXPECT_EQ(list.find(r.row.uniqid).remarks.back(), remark);
        }
        const nlohmann::json lines = test::readPackage(f.package());
        ASSERT_EQ(lines.size(), 5u);
        for (std::size_t i = 3; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i][21].get<std::string>().empty(), lookupsFail) << "cateProps of row " << i;
        }
    }
}

// Rows written without a Taobao category (a product category with no leaf of its name, no
// features at all) or without a price (no price ranges) say so in their remarks, and the end
// counts them under the written ones.
TEST(RunFailureTest, RowsWithoutCategoryOrPriceAreCountedAtTheEnd) {
    RunFixture f;
    ListObserver list;
    list.rows = f.listed({"520381707", "520381720", "520381712"});
    const RunResult result = f.run(f.settings(PackageKind::Taobao, list), list);

    ASSERT_EQ(result.end, RunEnd::Completed);
    EXPECT_EQ(result.written, 3);
    EXPECT_EQ(result.noCategory, 2);
    EXPECT_EQ(result.noPrice, 1);
    EXPECT_EQ(result.question,
              std::string(RunFinishedQuestion) +
                  "\r\n已写入 3 个宝贝.\r\n其中 2 个宝贝未匹配淘宝类目.\r\n其中 1 个宝贝无价格.");
    EXPECT_THAT(f.stored(list.rows[0].row.uniqid).remark, ::testing::Not(::testing::HasSubstr("未匹配")));
    EXPECT_THAT(f.stored(list.rows[1].row.uniqid).remark, EndsWith(":未匹配淘宝类目"));
    EXPECT_THAT(f.stored(list.rows[2].row.uniqid).remark, EndsWith(":未匹配淘宝类目:无价格"));
}

TEST(RunCancelTest, NoFurtherOfferStartsAfterCancel) {
    // Without the replies ahead the cancel leaves the first offer's request the only one. With
    // them at one request on its way, the next two offers' replies went out while the first one's
    // pictures loaded, before the cancel (the cancel may cut the last before it arrives); the
    // fourth and fifth offers are never asked for.
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "reply fetched ahead" : "one reply at a time");
        RunFixture f;
        ListObserver list;
        list.rows = f.listed({"520381707", "520381710", "520381711", "520381712", "610452301"});
        auto cancel = std::make_shared<CancelFlag>();
        list.onDone = [&](const OfferDone&) { cancel->request(); };
        DownloadRunSettings settings = f.settings(PackageKind::Taobao, list);
        settings.prefetchOffer = ahead;
        settings.parallelOffers = 1;
        const RunResult result = f.run(settings, list, cancel);

        EXPECT_EQ(result.end, RunEnd::Cancelled);
        EXPECT_EQ(result.written, 1);
        if (ahead) {
            EXPECT_GE(offerRequests(f), 1u);
            EXPECT_LE(offerRequests(f), 3u);
        } else {
            EXPECT_EQ(offerRequests(f), 1u);
        }
        EXPECT_EQ(packageRows(f), 1u);
        for (std::size_t i = 1; i < list.rows.size(); ++i) {
            EXPECT_EQ(f.stored(list.rows[i].row.uniqid).isDownload, 0);
        }
    }
}

TEST(RunCancelTest, CancelWhilePicturesLoadStopsTheWorkersAndWritesNoPartialOffer) {
    // With the reply ahead, the second offer's request may have gone out before the cancel.
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "reply fetched ahead" : "one reply at a time");
        test::ServiceOptions options;
        options.latencyMs = 100;
        options.fault = kDescriptionPicturesStall;
        RunFixture f(options);
        ListObserver list;
        list.rows = f.listed({"520381707", "520381710"});
        auto cancel = std::make_shared<CancelFlag>();
        list.onReport = [&](const std::string&) { cancel->request(); };
        DownloadRunSettings settings = f.settings(PackageKind::Taobao, list);
        settings.prefetchOffer = ahead;
        settings.parallelOffers = 1;
        const RunResult result = f.run(settings, list, cancel);

        EXPECT_EQ(result.end, RunEnd::Cancelled);
        EXPECT_EQ(result.written, 0);
        EXPECT_FALSE(fs::exists(pathFromUtf8(f.package())));
        if (ahead) {
            EXPECT_GE(offerRequests(f), 1u);
            EXPECT_LE(offerRequests(f), 2u);
        } else {
            EXPECT_EQ(offerRequests(f), 1u);
        }
        // A stopped worker reports nothing more: the stalled description pictures are never
        // reported, not even as failed, so their group never ends.
        EXPECT_FALSE(list.reports.empty());
        for (const std::string& report : list.reports) {
            const std::vector<std::string> parts = splitText(report, ':');
            ASSERT_EQ(parts.size(), 4u) << report;
            EXPECT_FALSE(parts[0] == "3" && parts[1] == parts[2]) << report;
        }
        EXPECT_EQ(f.stored(list.rows[0].row.uniqid).isDownload, 0);
        EXPECT_EQ(f.stored(list.rows[1].row.uniqid).isDownload, 0);
    }
}

} // namespace
} // namespace quorlin
