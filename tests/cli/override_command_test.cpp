/*
 * Runs a table of override commands on one data folder and compares the exit code and the full
 * output of "override list" after each. The steps build on each other, so a row's expected list is
 * the result of all rows above it, and moving or removing a row changes what the later ones must
 * show.
 */
#include "support/cli_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorlin {
namespace {

test::CliRun cli(const std::filesystem::path& home, const std::vector<std::string>& args,
                 const std::string& input = {}) {
    return test::runCli(home, {"QUORLIN2_HOME=" + home.string()}, args, input);
}

// set keeps the values it is not given and takes off an empty one; a bad value or an offer the list
// does not hold changes nothing; clear takes everything off.
TEST(OverrideCommandTest, SetClearAndList) {
    test::TempDir home;
    // An override needs its offer in the list, so the group and the line come first.
    ASSERT_EQ(cli(home.path(), {"group", "new", "G"}).exitCode, 0);
    ASSERT_EQ(cli(home.path(), {"add", "--group", "G", "-"}, "https://detail.1688.com/offer/520381707.html\n")
                  .exitCode,
              0);
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        std::string list; // override list afterwards
    };
    // The refused steps repeat the list of the step before them, which shows that price 39.00 and
    // stock 5 survived. The second clear fails because the first left nothing to take off.
    const std::vector<Step> steps = {
        {{"set", "--offer", "520381707", "--title", "自定 标题", "--price", "39.00"},
         0,
         "520381707\t自定标题: 自定 标题\t自定价格: 39.00\n"},
        {{"set", "--offer", "520381707", "--stock", "5"},
         0,
         "520381707\t自定标题: 自定 标题\t自定价格: 39.00\t自定库存: 5\n"},
        {{"set", "--offer", "520381707", "--price", "0"},
         1,
         "520381707\t自定标题: 自定 标题\t自定价格: 39.00\t自定库存: 5\n"},
        {{"set", "--offer", "999", "--price", "1"},
         1,
         "520381707\t自定标题: 自定 标题\t自定价格: 39.00\t自定库存: 5\n"},
        {{"set", "--offer", "520381707", "--title", ""}, 0, "520381707\t自定价格: 39.00\t自定库存: 5\n"},
        {{"clear", "--offer", "520381707"}, 0, ""},
        {{"clear", "--offer", "520381707"}, 1, ""},
    };
    for (const Step& step : steps) {
        std::vector<std::string> args = {"override"};
        args.insert(args.end(), step.args.begin(), step.args.end());
        const test::CliRun run = cli(home.path(), args);
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.exitCode, step.exitCode);
        EXPECT_EQ(cli(home.path(), {"override", "list"}).out, step.list);
    }
}

} // namespace
} // namespace quorlin
