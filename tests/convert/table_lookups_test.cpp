#include "convert/table_lookups.h"

#include "catalog/table_query.h"
#include "convert_test_support.h"
#include "support/service_process.h"

#include <gtest/gtest.h>

#include <string>

namespace quorlin {
namespace {

TEST(TableLookupsTest, OnlyWholeAnswersAreComplete) {
    struct Case {
        const char* answer;
        bool complete;
    };
    const Case cases[] = {
        {"<rsp><pid>1627207</pid></rsp>", true},
        {"<rsp><pid>1627207</pid><vid>28341</vid></rsp>\r\n", true},
        {"<rsp></rsp>", true},
        {"<rsp><pid>16272", false},
        {"<rsp><pid>1627207</pid><vid>28341</rsp>", false},
        {"", false},
        {"网络错误:timeout", false},
        {"\x8f\x01garbage", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(isCompleteTableAnswer(c.answer), c.complete);
    }
}

// A cut-off answer (a complete HTTP 200 whose body is half the real one) is not kept: the next
// offer that asks the same query gets the whole answer, from the service.
TEST(TableLookupsTest, ATruncatedAnswerIsNotKeptForLaterOffers) {
    test::ServiceOptions options;
    options.dataDir = test::convertFixtures() / "service";
    options.fault = "truncate,path=/xml/,times=1";
    options.log = true;
    test::ServiceProcess service(options);
    service.start();
    ServiceConnection app;
    app.serviceHost = service.host();
    ServiceTableQueries client(app);
    LookupCache cache;
    const std::string query = itemPropsQuery("162104", "颜色分类");

    const std::string first = OfferLookups(client, cache, 1).lookup(query).value();
    EXPECT_EQ(first.find("</rsp>"), std::string::npos) << first; // the fault hit it
    const std::string second = OfferLookups(client, cache, 1).lookup(query).value();
    EXPECT_TRUE(isCompleteTableAnswer(second)) << second;
    EXPECT_NE(second.find("<pid>1627207</pid>"), std::string::npos) << second;
    EXPECT_EQ(cache.requestsSent(), 2u);
    // A whole answer is kept.
    EXPECT_EQ(OfferLookups(client, cache, 1).lookup(query).value(), second);
    EXPECT_EQ(cache.requestsSent(), 2u);
}

} // namespace
} // namespace quorlin
