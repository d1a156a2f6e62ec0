// Offer replies are kept until their row is written: a run that ends early leaves the reply it
// fetched ahead for the next run, which asks the service no second time (every offer request
// costs a quota unit). A reply an hour old is asked for again, and so is one that another data
// service host or another user code gave.

#include "run_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace quorlin {
namespace {

using test::ListObserver;
using test::RunFixture;

std::size_t offerRequests(const RunFixture& f) {
    return f.service.countRequests("/openapi/getdata.aspx") - 1; // the category download
}

TEST(RunReplyTest, AReplyFetchedAheadOutlivesACancelledRun) {
    const std::vector<std::string> offers = {"520381707", "520381710", "520381711"};
    enum class Next { SameSource, OtherUser, OtherHost };
    struct Case {
        const char* name;
        int ageSeconds;         // how old the kept reply is when the next run starts
        Next next;              // what the next run is pointed at
        std::size_t extraAsked; // requests beyond one per offer
    };
    for (const Case& c :
         {Case{"kept", 0, Next::SameSource, 0}, Case{"a day old", 24 * 3600, Next::SameSource, 2},
          Case{"an hour old", 3600, Next::SameSource, 2},
          Case{"almost an hour old", 3600 - 60, Next::SameSource, 0},
          Case{"another user code", 0, Next::OtherUser, 2},
          Case{"another service host", 0, Next::OtherHost, 2}}) {
        SCOPED_TRACE(c.name);
        RunFixture f;
        ListObserver list;
        list.rows = f.listed(offers);
        auto cancel = std::make_shared<CancelFlag>();
        list.onDone = [&](const OfferDone&) {
            // The replies of the offers after it, fetched ahead, have arrived; the person cancels.
            for (int i = 0; i < 1000 && !(f.replyKept(offers[1]) && f.replyKept(offers[2])); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            cancel->request();
        };
        const RunResult first = f.run(f.settings(PackageKind::Taobao, list), list, cancel);
        ASSERT_EQ(first.end, RunEnd::Cancelled);
        EXPECT_EQ(first.written, 1);
        EXPECT_EQ(offerRequests(f), 3u);
        EXPECT_FALSE(f.replyKept(offers[0])); // written: dropped with the row's update
        EXPECT_TRUE(f.replyKept(offers[1]));
        EXPECT_TRUE(f.replyKept(offers[2]));
        Statement age = f.db.prepare("update TB_REPLY_CACHE set fetched_at=fetched_at-?");
        age.bind(1, c.ageSeconds);
        age.run();

        list.onDone = nullptr;
        DownloadRunSettings settings = f.settings(PackageKind::Taobao, list);
        // A second stand-in host with the same data set: only where the requests go tells the
        // runs apart.
        std::optional<test::ServiceProcess> other;
        if (c.next == Next::OtherHost) {
            other.emplace(test::ServiceOptions{.log = true});
            other->start();
            settings.app.serviceHost = other->host();
        } else if (c.next == Next::OtherUser) {
            settings.app.userCode = "演示 用户";
        }
        const RunResult second = f.run(settings, list);
        EXPECT_EQ(second.end, RunEnd::Completed);
        EXPECT_EQ(second.written, 2);
        const std::size_t askedOther = other ? other->countRequests("/openapi/getdata.aspx") : 0;
        EXPECT_EQ(offerRequests(f) + askedOther, offers.size() + c.extraAsked);
        EXPECT_EQ(askedOther, other ? 2u : 0u);
        EXPECT_EQ(f.db.scalarText("select count(*) from TB_REPLY_CACHE"), "0");
        for (const ListedRow& r : list.rows) {
            EXPECT_EQ(f.stored(r.row.uniqid).isDownload, 1) << r.numIid;
        }
    }
}

// A data service that refuses calls over its limit a second (code 7, App Call Limited): the run
// takes each refusal calmly, asks again for the refused offer after a pause, and writes every
// offer once; the refused calls cost no quota, so the figure shown last is the service's own count.
TEST(RunCallLimitTest, RefusedCallsAreAskedAgainAndEveryOfferIsWrittenOnce) {
    const std::vector<std::string> offers = {"520381707", "520381708", "520381709", "520381710", "520381711",
                                             "520381712", "610452301", "610452302", "610452303", "610452304"};
    test::ServiceOptions options;
    options.fault = "calllimit,path=/openapi/,calls=2";
    RunFixture f(options);
    ListObserver list;
    list.rows = f.listed(offers);
    DownloadRunSettings settings = f.settings(PackageKind::Taobao, list);
    settings.parallelOffers = 8;
    const RunResult result = f.run(settings, list);

    ASSERT_EQ(result.end, RunEnd::Completed) << (list.errors.empty() ? "" : list.errors[0]);
    EXPECT_EQ(result.written, static_cast<int>(offers.size()));
    EXPECT_TRUE(list.errors.empty()) << list.errors[0];
    const std::size_t refused = f.service.countRequests("fault=calllimit");
    EXPECT_GT(refused, 0u) << "the limit was never reached";
    // Each offer answered once, every refusal asked again.
    EXPECT_EQ(offerRequests(f), offers.size() + refused);
    const nlohmann::json lines = test::readPackage(f.package());
    std::vector<std::string> written;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        written.push_back(lines[i][36].get<std::string>());
    }
    EXPECT_EQ(written, offers) << "every offer once, in list order";
    EXPECT_EQ(list.flows.back(), "当月淘宝API剩余流量:" + std::to_string(100000 - 1 - offers.size()));
}

} // namespace
} // namespace quorlin
