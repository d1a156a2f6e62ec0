/*
 * Runs the search-shop command with a local service process as its HTTP proxy and checks exit
 * code, printed lines, error text and stored rows. Each test starts the service before the first
 * run, because its proxy address goes into every run, and gives the command a temporary data
 * folder that the test can also open directly. Exit code 0 stands for a finished search, even an
 * empty one, 1 for a failed one and 2 for an address that is refused.
 */
#include "base/hidden_values.h"
#include "items/group_store.h"
#include "store/database_key.h"
#include "store/program_database.h"
#include "support/cli_runner.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace quorlin {
namespace {

using test::CliRun;

// Runs quorlin2-cli with its data folder in home and the shop hosts behind the proxy.
CliRun runCli(const std::filesystem::path& home, const std::string& proxy,
              const std::vector<std::string>& args) {
    return test::runCli(home, {"QUORLIN2_HOME=" + home.string(), "http_proxy=" + proxy}, args);
}

// A final newline adds no extra line and an unterminated last line still counts: "a\nb\n" and
// "a\nb" both give 2, empty text gives 0.
std::size_t lineCount(const std::string& text) {
    std::istringstream in(text);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
    }
    return n;
}

TEST(SearchShopCommandTest, PrintsLinesAndAddsThemToTheNamedGroup) {
    test::ServiceProcess service;
    service.start();
    test::TempDir home;
    const std::string password = loadHiddenValues(test::shippedIniPath()).databasePassword;
    std::int64_t group = 0;
    {
        // The block ends this Database before the command opens the same folder from its own
        // process; only the group id is kept.
        const Database db = openFolderDatabase(home.path(), password).database;
        ASSERT_TRUE(createGroup(db, "供应商").changed);
        group = *findGroupId(db, "供应商");
    }

    const CliRun listed = runCli(home.path(), service.proxyUrl(), {"search-shop", "http://shop2.1688.com/x"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(lineCount(listed.out), 15u);
    // With no newline, find gives npos and substr returns the whole text, so a single unterminated
    // line would still compare correctly.
    EXPECT_EQ(listed.out.substr(0, listed.out.find('\n')),
              "http://detail.1688.com/offer/610452301.html,男士纯棉短袖T恤 夏季圆领半袖体恤,5,25.00");

    const CliRun added =
        runCli(home.path(), service.proxyUrl(),
               {"search-shop", "http://shop1.1688.com", "--keyword", "连衣裙", "--group", "供应商", "--add"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(lineCount(added.out), 2u);
    // Opened only after the command has ended; the count of 2 matches the two lines it printed for
    // the keyword.
    const Database db = openFolderDatabase(home.path(), password).database;
    Statement st = db.prepare("select count(*) from TB_URL where uGroup=?");
    st.bind(1, group);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.int64(0), 2);

    // A shop with no matching offer is a finished search; a shop that was not reached is not.
    const CliRun none = runCli(home.path(), service.proxyUrl(),
                               {"search-shop", "http://shop1.1688.com", "--keyword", "没有的词"});
    EXPECT_EQ(none.exitCode, 0) << none.err;
    EXPECT_EQ(none.out, "");
    const CliRun unknown = runCli(home.path(), service.proxyUrl(), {"search-shop", "http://nosuch.1688.com"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("网络错误:"), std::string::npos) << unknown.err;
    // The address is taken while the service still runs, so the next run is aimed at the port just
    // given up.
    const std::string closedPort = service.proxyUrl();
    service.stop();
    const CliRun unreachable = runCli(home.path(), closedPort, {"search-shop", "http://shop1.1688.com"});
    EXPECT_EQ(unreachable.exitCode, 1);
    EXPECT_NE(unreachable.err.find("网络错误:"), std::string::npos) << unreachable.err;

    // The service is already stopped, so exit code 2 with the address message, not 1 with a
    // network error, shows that the host is judged before the network matters.
    const CliRun refused =
        runCli(home.path(), service.proxyUrl(), {"search-shop", "http://shop.example.com"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("请输入正确的阿里巴巴店铺首页地址"), std::string::npos) << refused.err;
}

// A page cut off on its way and a reply of random bytes are failed searches with a message that
// says so, never "0 found"; a shop's own empty answer stays a finished search.
TEST(SearchShopCommandTest, CutOffAndGarbagePagesFailTheSearch) {
    test::ServiceOptions options;
    // Set before the service is constructed, since the constructor takes the options. Each entry
    // ties one fault to one host, so a single service covers both cases.
    options.fault = "truncate,host=shop1.1688.com;garbage,host=shop2.1688.com";
    test::ServiceProcess service(options);
    service.start();
    test::TempDir home;
    struct Case {
        const char* shop;
        const char* message;
    };
    // The cut page still states its 15 products but lists none, and the first message reports that
    // mismatch.
    const Case cases[] = {
        {"http://shop1.1688.com", "错误: 店铺页面不完整:页面显示共 15 个产品,却没有列出任何产品.搜索失败."},
        {"http://shop2.1688.com", "错误: 店铺返回的页面不是产品列表页面,无法读取.搜索失败."},
    };
    for (const Case& c : cases) {
        const CliRun run = runCli(home.path(), service.proxyUrl(), {"search-shop", c.shop});
        EXPECT_EQ(run.exitCode, 1) << c.shop << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("完成搜索"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
} // namespace quorlin
