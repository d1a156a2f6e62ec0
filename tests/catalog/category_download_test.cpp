/*
 * Downloads the category tree from a running service process into TB_Itemcats and checks the table
 * row by row; a few tests feed XML straight to the storing and checking functions instead. Most
 * plant an earlier tree first, so the table shows whether it was replaced or left alone. A whole
 * reply replaces everything, while a cancel, a refusal, a damaged reply or a database error must
 * leave the earlier rows as they were. The last test covers how the drop-down's entries and its
 * selection are derived from the stored tree.
 */
#include "catalog/category_download.h"
#include "catalog/top_categories.h"
#include "catalog_fixture.h"
#include "store/settings.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorlin {
namespace {

using test::CatalogFixture;
using test::ServiceProcess;

// cid|parent|name|is_parent|layer|status|sort, in cid order.
std::vector<std::string> tableRows(const Database& db) {
    // The whole table is returned in a fixed order, so one comparison finds missing, extra and
    // changed rows alike.
    std::vector<std::string> rows;
    Statement select = db.prepare("select cid,parent_cid,name,is_parent,layer_level,status,sort_order "
                                  "from TB_Itemcats order by cid");
    while (select.step()) {
        std::string row;
        // The separator goes before every column but the first: the earlier tree below reads
        // "900|0|旧类目|0|1|1|1".
        for (int i = 0; i < 7; ++i) {
            row += (i ? "|" : "") + select.text(i);
        }
        rows.push_back(row);
    }
    return rows;
}

// The cid 900 is in none of the trees expected after it, so finding this row means the table was
// left alone, and missing it means the table was replaced.
void storeEarlierTree(const Database& db) {
    db.exec("insert into TB_Itemcats values(900,0,'旧类目',0,1,1,1)");
}

TEST(CategoryDownload, StoresTheServiceTreeWithTheValueRules) {
    CatalogFixture fixture;
    // The fixture has written its data files by now, so the service starts on a complete folder.
    ServiceProcess service(fixture.serviceOptions());
    service.start();
    storeEarlierTree(fixture.db);

    const ItemcatsDownloadResult result =
        downloadCategories(CatalogFixture::settingsFor(service), fixture.db, nullptr);
    ASSERT_EQ(result.outcome, ItemcatsDownloadResult::Outcome::Stored) << result.message;
    EXPECT_EQ(result.message, "商品类目下载完成，请确认");
    // Names are XML text ("&amp;" is "&"), quotes as sent; TRUE/true → 1, false/empty → 0; normal → 1,
    // deleted → 0, a number as it is; the nameless piece is skipped; an empty layer or sort → 0.
    EXPECT_EQ(tableRows(fixture.db), (std::vector<std::string>{"1|0|服装&配饰|1|1|1|2", "2|0|Men's|0|1|0|1",
                                                               "3|1|T恤|1|2|3|1", "5|0|Shoes|0|0|1|0"}));
    // The data set has five lines, and the one without a name is not stored, which leaves four.
    EXPECT_EQ(categoryCountText(countCategories(fixture.db)), "记录数:4");
}

TEST(CategoryDownload, PiecesWithoutTagsOrMarkers) {
    CatalogFixture fixture;
    struct Case {
        const char* name;
        std::string reply;
        std::vector<std::string> rows;
    };
    // In the second case "True" gives 1 whatever its letter case, and the unknown status "x" gives
    // 0 just like a missing one, hence "7|0|A|1|0|0|0".
    const std::vector<Case> cases = {
        {"no marker and no name: one piece, nothing stored",
         "<itemcats_get_response></itemcats_get_response>",
         {}},
        {"elements without layer_level and sort_order store 0",
         "<item_cat><cid>7</cid><parent_cid>0</parent_cid><name>A</name><is_parent>True</is_parent>"
         "<status>x</status></item_cat><item_cat><cid>8</cid><parent_cid>7</parent_cid><name>B</name></"
         "item_cat>",
         {"7|0|A|1|0|0|0", "8|7|B|0|0|0|0"}},
        {"the text after the last marker is a piece too",
         "<item_cat><cid>1</cid><parent_cid>0</parent_cid><name>a</name></item_cat>"
         "<cid>2</cid><parent_cid>0</parent_cid><name>b</name>",
         {"1|0|a|0|0|0|0", "2|0|b|0|0|0|0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeEarlierTree(fixture.db);
        // This function does not judge whether the reply is whole. In the first case it stores
        // nothing and still removes the earlier tree; keeping that tree is left to the checks in
        // the download.
        storeCategoryReply(fixture.db, c.reply);
        EXPECT_EQ(tableRows(fixture.db), c.rows);
    }
}

TEST(CategoryDownload, CancelFailureAndDatabaseErrorKeepTheEarlierTable) {
    CatalogFixture fixture;
    ServiceProcess service(fixture.serviceOptions());
    service.start();
    storeEarlierTree(fixture.db);
    const std::vector<std::string> earlier = tableRows(fixture.db);
    ServiceConnection app = CatalogFixture::settingsFor(service);

    // The flag is set before the call, so the outcome does not depend on timing.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(downloadCategories(app, fixture.db, nullptr, &cancel).outcome,
              ItemcatsDownloadResult::Outcome::Cancelled);
    // Storing honours the flag by itself too, for a cancel that comes after the reply has arrived.
    EXPECT_TRUE(storeCategoryReply(fixture.db, "<item_cat><name>x</name></item_cat>", &cancel).cancelled);
    EXPECT_EQ(tableRows(fixture.db), earlier);

    // The service refuses this key, and its three error texts are joined by commas into the
    // reason.
    app.appKey = "wrong";
    ItemcatsDownloadResult refused = downloadCategories(app, fixture.db, nullptr);
    EXPECT_EQ(refused.outcome, ItemcatsDownloadResult::Outcome::Failed);
    EXPECT_EQ(refused.message,
              "获取类目失败.\r\n错误原因: Invalid app Key,isv.invalid-app-key,app_key与用户代码不匹配");
    EXPECT_EQ(tableRows(fixture.db), earlier);

    // A row that the database refuses half-way through the reply.
    app.appKey = test::kAppKey;
    // T恤 is the third line of the data set, so other rows may already be written when it is
    // refused. In SQLite, abort undoes only the failing statement; the earlier tree survives only
    // if the whole replacement is rolled back.
    fixture.db.exec("create trigger refuse before insert on TB_Itemcats when new.name='T恤' "
                    "begin select raise(abort, 'refused'); end;");
    ItemcatsDownloadResult broken = downloadCategories(app, fixture.db, nullptr);
    EXPECT_EQ(broken.outcome, ItemcatsDownloadResult::Outcome::Failed);
    EXPECT_EQ(broken.message, "数据库错误: refused");
    EXPECT_EQ(tableRows(fixture.db), earlier);
}

TEST(CategoryDownload, TimeOutReportsTheCommunicationError) {
    CatalogFixture fixture;
    // The stall has to last longer than the download is willing to wait, or the reply would arrive
    // and be stored.
    ServiceProcess service(fixture.serviceOptions("stall,path=/openapi/getdata.aspx,seconds=6"));
    service.start();
    storeEarlierTree(fixture.db);
    const ItemcatsDownloadResult result =
        downloadCategories(CatalogFixture::settingsFor(service), fixture.db, nullptr);
    // The reason has the same three comma-joined parts as a service error. Here the last two are
    // empty, which leaves the ",," at the end.
    EXPECT_EQ(result.message, "获取类目失败.\r\n错误原因: 与淘宝网络通讯错误，请稍后重试.,,");
    EXPECT_EQ(countCategories(fixture.db), 1);
}

// Replies that are not a whole category tree never replace the stored one.
TEST(CategoryDownload, RepliesThatAreNotWholeLeaveTheEarlierTree) {
    struct Case {
        const char* name;
        std::string fault;      // on the relay call
        std::string categories; // categories.tsv of the service; empty: the fixture's
        const char* reason;
    };
    // The third case uses a single line break because an empty text would mean the fixture's own
    // categories. The service then sends a complete document with no category in it.
    const std::vector<Case> cases = {
        {"cut in half", "truncate,path=/openapi/getdata.aspx", "", "类目数据不完整"},
        {"random bytes", "garbage,path=/openapi/getdata.aspx", "", "类目数据不完整"},
        {"a whole document without a category", "", "\n", "回复中没有商品类目"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogFixture fixture;
        if (!c.categories.empty()) {
            // Overwritten before the service starts, so it never serves the fixture's tree.
            test::writeFile(fixture.dataSet / "categories.tsv", c.categories);
        }
        ServiceProcess service(fixture.serviceOptions(c.fault));
        service.start();
        storeEarlierTree(fixture.db);
        const std::vector<std::string> earlier = tableRows(fixture.db);
        const ItemcatsDownloadResult result =
            downloadCategories(CatalogFixture::settingsFor(service), fixture.db, nullptr);
        EXPECT_EQ(result.outcome, ItemcatsDownloadResult::Outcome::Failed);
        EXPECT_EQ(result.message, std::string("获取类目失败.\r\n错误原因: ") + c.reason);
        EXPECT_EQ(tableRows(fixture.db), earlier);
    }

    // The line break after the closing root tag belongs to the sample: white space there must not
    // make a reply count as damaged.
    const std::string whole = "<?xml version=\"1.0\"?><itemcats_get_response><item_cats list=\"true\">"
                              "<item_cat><cid>1</cid><name>a</name></item_cat></item_cats>"
                              "</itemcats_get_response>\r\n";
    EXPECT_TRUE(checkItemcatsReply(whole).ok());
    // The cut falls inside "</item_cats>". The category itself is complete, yet the reply is
    // refused because the document does not end.
    EXPECT_EQ(checkItemcatsReply(whole.substr(0, whole.find("</itemcats_get_response>") - 3)).error(),
              "类目数据不完整");
    EXPECT_EQ(checkItemcatsReply(whole + "<item_cat>").error(), "类目数据不完整");
    // The list is closed but the category inside it is not, so a matching outer pair is not
    // enough.
    EXPECT_EQ(checkItemcatsReply("<item_cats><item_cat><name>a</name></item_cats>").error(),
              "类目数据不完整");
    // Complete in form, but a category without a name does not count as one.
    EXPECT_EQ(checkItemcatsReply("<item_cats><item_cat><cid>1</cid></item_cat></item_cats>").error(),
              "回复中没有商品类目");
}

// Recorded replies (tests/fixtures/catalog) replayed by the service: a whole tree followed by a
// server's comment is stored with its names read as XML text; an error reply without a reason
// says so; the earlier tree stays whenever nothing is stored.
TEST(CategoryDownload, RecordedRepliesStoredOrRefused) {
    struct Case {
        const char* file;
        std::vector<std::string> rows; // stored, in cid order; empty: the earlier tree stays
        const char* message;
    };
    // The cases below keep pointers into this text, so it must outlive them.
    const std::string unexplained = "获取类目失败.\r\n错误原因: 数据服务没有说明原因";
    // The expected name "&lt;童装&gt;" contains entity text on purpose: decoding a second time would
    // turn it into "<童装>" and fail the case.
    const std::vector<Case> cases = {
        {"itemcats_trailing_comment.xml",
         {"16|0|女装&配饰|1|1|1|16", "17|16|T恤/背心|0|1|1|17", "18|16|&lt;童装&gt;|0|1|1|18",
          "19|16|鞋&包|0|1|1|19", "20|16|中老年&nbsp;装|0|1|1|20"},
         "商品类目下载完成，请确认"},
        {"itemcats_comment_inside.xml", {"16|0|女装|1|1|1|16"}, "商品类目下载完成，请确认"},
        {"itemcats_unclosed_comment.xml", {}, "获取类目失败.\r\n错误原因: 类目数据不完整"},
        {"error_response_empty.xml", {}, unexplained.c_str()},
        {"error_response_self_closed.xml", {}, unexplained.c_str()},
        {"error_response_code_only.xml", {}, unexplained.c_str()},
        {"error_response_entities.xml",
         {},
         "获取类目失败.\r\n错误原因: Invalid method,isv.invalid-method,不支持的方法:a&b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CatalogFixture fixture;
        // Each case has its own fixture, because copy_file fails when the target already exists.
        std::filesystem::copy_file(test::fixturesDir() / "catalog" / c.file,
                                   fixture.dataSet / "itemcats.xml");
        ServiceProcess service(fixture.serviceOptions());
        service.start();
        storeEarlierTree(fixture.db);
        const std::vector<std::string> earlier = tableRows(fixture.db);
        const ItemcatsDownloadResult result =
            downloadCategories(CatalogFixture::settingsFor(service), fixture.db, nullptr);
        EXPECT_EQ(result.message, c.message);
        // Without expected rows, the table must equal the snapshot taken before the download.
        EXPECT_EQ(tableRows(fixture.db), c.rows.empty() ? earlier : c.rows);
    }
}

// However large the tree, every category of a whole reply is stored.
TEST(CategoryDownload, EveryCategoryOfALargeTreeIsStored) {
    CatalogFixture fixture;
    // Large enough that a limit on reply size or row count would show up as missing rows.
    constexpr int kCategories = 120000;
    std::string tsv;
    tsv.reserve(kCategories * 32);
    for (int i = 1; i <= kCategories; ++i) {
        tsv += std::to_string(i) + "\t0\t类目" + std::to_string(i) + "\tfalse\t1\tnormal\t" +
               std::to_string(i) + "\n";
    }
    test::writeFile(fixture.dataSet / "categories.tsv", tsv);
    ServiceProcess service(fixture.serviceOptions());
    service.start();
    const ItemcatsDownloadResult result =
        downloadCategories(CatalogFixture::settingsFor(service), fixture.db, nullptr);
    ASSERT_EQ(result.outcome, ItemcatsDownloadResult::Outcome::Stored) << result.message;
    // The reported number and the table are checked separately, so neither can hide an error in
    // the other.
    EXPECT_EQ(result.stored, kCategories);
    EXPECT_EQ(countCategories(fixture.db), kCategories);
    // The last category is looked up by name as well, since a reply cut short would lose it first.
    Statement last = fixture.db.prepare("select name from TB_Itemcats where cid='120000'");
    ASSERT_TRUE(last.step());
    EXPECT_EQ(last.text(0), "类目120000");
}

TEST(TopCategories, SortedTopLevelAndCaseInsensitiveSelection) {
    CatalogFixture fixture;
    // Zeta comes first in the reply but has sort order 2, so Men's with 1 must be entry 0. Leaf
    // has parent 2 and is not a top-level category.
    storeCategoryReply(fixture.db,
                       "<item_cat><cid>1</cid><parent_cid>0</parent_cid><name>Zeta</name>"
                       "<sort_order>2</sort_order></item_cat>"
                       "<item_cat><cid>2</cid><parent_cid>0</parent_cid><name>Men's</name>"
                       "<sort_order>1</sort_order></item_cat>"
                       "<item_cat><cid>3</cid><parent_cid>2</parent_cid><name>Leaf</name></item_cat>");
    struct Case {
        std::string stored;
        int selected;
    };
    // "  MEN'S " matches entry 0 once blanks and letter case are ignored. Leaf is stored but not
    // offered, so it selects nothing (-1), as does an empty parameter.
    for (const Case& c : {Case{"  MEN'S ", 0}, Case{"zeta", 1}, Case{"Leaf", -1}, Case{"", -1}}) {
        SCOPED_TRACE(c.stored);
        writeParameter(fixture.db, ParamKey::PreferredCategory, c.stored);
        const TopCategoryChoice choice = loadTopCategories(fixture.db);
        ASSERT_EQ(choice.entries.size(), 2u);
        EXPECT_EQ(choice.entries[0].name, "Men's");
        EXPECT_EQ(choice.entries[0].cid, "2");
        EXPECT_EQ(choice.selected, c.selected);
    }
}

} // namespace
} // namespace quorlin
