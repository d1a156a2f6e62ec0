#include "acquire/reply_cache.h"
#include "store/program_database.h"
#include "support/demo_connection.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {
namespace {

using namespace std::chrono_literals;

// One offer's replies kept one after another (in the order they are handed over, which is not
// always the order they were fetched in): the reply fetched last is the one used, and only with the
// host and user code that gave it.
TEST(ReplyCacheTest, TheNewestReplyOfTheSourceAskingIsUsed) {
    test::TempDir dir;
    const Database db = openProgramDatabase(dir.path(), "reply-cache-password");
    const ServiceConnection a = test::demoConnection("127.0.0.1:8090");
    ServiceConnection otherHost = a;
    otherHost.serviceHost = "127.0.0.1:8091";
    ServiceConnection otherUser = a;
    otherUser.userCode = "demo-empty";
    const auto t0 = std::chrono::system_clock::now() - 10min;

    struct Keep {
        const ServiceConnection* by;
        std::chrono::seconds at; // after t0
        const char* reply;
    };
    struct Case {
        const char* name;
        std::vector<Keep> kept;
        const ServiceConnection* asking;
        std::optional<std::string> used;
    };
    const std::vector<Case> cases = {
        {"a newer reply replaces", {{&a, 0s, "old"}, {&a, 5s, "new"}}, &a, "new"},
        {"an older reply handed over later does not", {{&a, 5s, "new"}, {&a, 0s, "old"}}, &a, "new"},
        {"another host's newer reply replaces, for that host",
         {{&a, 0s, "A"}, {&otherHost, 5s, "B"}},
         &otherHost,
         "B"},
        {"and is not used for the first", {{&a, 0s, "A"}, {&otherHost, 5s, "B"}}, &a, std::nullopt},
        {"another user code", {{&a, 0s, "A"}}, &otherUser, std::nullopt},
        {"another host", {{&a, 0s, "A"}}, &otherHost, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dropReply(db, "520381707");
        for (const Keep& k : c.kept) {
            keepReply(db, *k.by, "520381707", k.reply, t0 + k.at);
        }
        EXPECT_EQ(keptReply(db, *c.asking, "520381707", t0 + 1min), c.used);
    }
    // The code is a secret: the table holds a digest of it.
    EXPECT_EQ(db.scalarText("select count(*) from TB_REPLY_CACHE where user_digest like '%demo%'"), "0");
}

} // namespace
} // namespace quorlin
