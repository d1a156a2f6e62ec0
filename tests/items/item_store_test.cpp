/*
 * Runs the item and group stores against a real database file in a temporary folder. Tests create
 * groups by name, insert rows straight into TB_URL with SQL, call a store function and then look
 * at the result through the item list, the row count or a direct query of one column. The list and
 * the count differ: a row whose group does not exist is counted but not listed. GoogleTest builds
 * a new fixture for each test, so groups, rows and marks do not carry over from one to the next.
 */
#include "items/group_store.h"
#include "items/item_store.h"
#include "store/program_database.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quorlin {
namespace {

class ItemStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { db = openProgramDatabase(dir.path(), "item-store-test"); }

    std::int64_t group(const std::string& name) {
        EXPECT_TRUE(createGroup(db, name).changed);
        return *findGroupId(db, name);
    }

    // The insert goes round the store, so a row can have any address, title or group id, even the
    // id of a group that does not exist. The address is stored in num_iid as well, which leaves
    // that column without a plain offer number.
    std::int64_t row(std::int64_t groupId, const std::string& url, const std::string& title,
                     int downloaded = 0) {
        Statement st = db.prepare("insert into TB_URL(tag,uGroup,num_iid,detail_url,title,IsDownload) "
                                  "values(0,?,?,?,?,?)");
        st.bind(1, groupId).bind(2, url).bind(3, url).bind(4, title).bind(5, downloaded).run();
        return db.lastInsertId();
    }

    // A set drops order and repeated titles, so a test that compares sizes or rows by title needs
    // a different title on each row.
    std::set<std::string> titles(const ItemFilter& filter) {
        std::set<std::string> result;
        for (const ItemRow& r : loadItemRows(db, filter)) {
            result.insert(r.title);
        }
        return result;
    }

    // Reads the mark from the table itself, not through loadItemRows, so a save is judged by what
    // was stored. Parameters count from 1 and columns from 0.
    std::int64_t storedCheck(std::int64_t id) {
        Statement st = db.prepare("select bcheck from TB_URL where uniqid=?");
        st.bind(1, id);
        EXPECT_TRUE(st.step());
        return st.int64(0);
    }

    // The folder is declared before the database because members are destroyed in reverse order:
    // the database closes first, and only then does its folder go.
    test::TempDir dir;
    Database db;
};

TEST_F(ItemStoreTest, FiltersByGroupKeywordAndState) {
    const auto a = group("A");
    const auto b = group("B");
    const auto c = group("O'C");
    row(a, "http://detail.1688.com/offer/1.html", "red cup", 1);
    row(b, "http://detail.1688.com/offer/2.html", "O'Brien mug");
    row(c, "http://detail.1688.com/offer/3.html", "abc");
    row(999, "http://detail.1688.com/offer/4.html", "orphan red");
    // Rows a watch of the copied offers marked, and one a run failed.
    const auto w = group("W");
    // The row is inserted as downloaded while the update's arguments are being worked out, so it
    // exists by the time the update runs. The remark decides which status filter finds it later.
    const auto watched = [&](const char* title, const char* remark) {
        Statement st = db.prepare("update TB_URL set remark=? where uniqid=?");
        st.bind(1, remark).bind(
            2, row(w, std::string("http://detail.1688.com/offer/") + title + ".html", title, 1));
        st.run();
    };
    watched("changed", "有变动-2024:05:01 10:00:00:价格 25.00→27.00");
    watched("gone", "已下架-2024:05:01 10:00:00:宝贝不存在或已下架");
    watched("same", "无变动-2024:05:01 10:00:00");
    watched("failed", "失败-2024:05:01 10:00:00:没有找到宝贝数据");
    const std::set<std::string> all = {"red cup", "O'Brien mug", "abc", "changed", "gone", "same", "failed"};
    // Rows marked changed, gone, same or failed are still downloaded rows, so the Downloaded
    // filter gives them too; the narrower filters pick single rows out of this set.
    const std::set<std::string> downloaded = {"red cup", "changed", "gone", "same", "failed"};

    using Set = std::set<std::string>;
    struct Case {
        const char* name;
        ItemFilter filter;
        Set expected;
    };
    // A filter holds the group names, the keyword and the status, and a row has to meet all three:
    // groups A and B, "mug" and not downloaded leave just the O'Brien mug.
    const std::vector<Case> cases = {
        {"no group checked lists every existing group", {}, all},
        {"two checked groups", {{"A", "B"}, "", ItemStatusFilter::All}, {"red cup", "O'Brien mug"}},
        {"group name with a quote", {{"O'C"}, "", ItemStatusFilter::All}, {"abc"}},
        {"keyword with a quote", {{}, "O'Brien", ItemStatusFilter::All}, {"O'Brien mug"}},
        {"keyword matches the address", {{}, "offer/3", ItemStatusFilter::All}, {"abc"}},
        {"underscore keeps its wildcard meaning", {{}, "a_c", ItemStatusFilter::All}, {"abc"}},
        {"percent keeps its wildcard meaning", {{}, "red%p", ItemStatusFilter::All}, {"red cup"}},
        {"a blank keyword is not trimmed", {{}, " ", ItemStatusFilter::All}, {"red cup", "O'Brien mug"}},
        {"downloaded", {{}, "", ItemStatusFilter::Downloaded}, downloaded},
        {"failed", {{}, "", ItemStatusFilter::Failed}, {"failed"}},
        {"changed at the source", {{}, "", itemStatusFilterFromText("有变动")}, {"changed"}},
        {"taken down at the source", {{}, "", itemStatusFilterFromText("已下架")}, {"gone"}},
        {"not downloaded", {{}, "", ItemStatusFilter::NotDownloaded}, {"O'Brien mug", "abc"}},
        {"all filters together", {{"A", "B"}, "mug", ItemStatusFilter::NotDownloaded}, {"O'Brien mug"}},
        // Filter values are only ever values: text that reads as SQL matches nothing here.
        {"group name that reads as SQL", {{"A') or ('1'='1"}, "", ItemStatusFilter::All}, {}},
        {"keyword that reads as SQL", {{}, "x' or '1'='1", ItemStatusFilter::All}, {}},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(titles(entry.filter), entry.expected) << entry.name;
        // The count is a separate call from the rows, and the two have to agree. Comparing with
        // the size of a set works because the seven listed titles differ.
        EXPECT_EQ(ItemListQuery(db, entry.filter).count(), static_cast<std::int64_t>(entry.expected.size()))
            << entry.name;
    }
    // The orphan row is never listed but always counted.
    EXPECT_EQ(countRows(db), 8);
}

TEST_F(ItemStoreTest, ListShapeAndTrimmedSubItems) {
    const auto a = group("A");
    row(a, "  http://detail.1688.com/offer/77.html ", " title ");
    const auto rows = loadItemRows(db, {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].detailUrl, "http://detail.1688.com/offer/77.html");
    EXPECT_EQ(rows[0].title, "title");
    EXPECT_EQ(rows[0].numIid, "77");
    EXPECT_EQ(rows[0].saleNum, "0");
    EXPECT_EQ(rows[0].state, ItemState::NotDownloaded);
}

// The list is not sorted: a group's rows come in the order they were stored, whatever their titles.
TEST_F(ItemStoreTest, ListKeepsTheStoredOrder) {
    const auto a = group("A");
    for (const char* title : {"zebra", "apple", "mango"}) {
        row(a, title, title);
    }
    for (const ItemFilter& filter : {ItemFilter{}, ItemFilter{{"A"}, "", ItemStatusFilter::All}}) {
        std::vector<std::string> listed;
        for (const ItemRow& r : loadItemRows(db, filter)) {
            listed.push_back(r.title);
        }
        EXPECT_EQ(listed, (std::vector<std::string>{"zebra", "apple", "mango"}));
    }
}

TEST_F(ItemStoreTest, TotalsFollowDeletedGroups) {
    const auto a = group("A");
    const auto b = group("B");
    row(a, "u1", "t1");
    row(b, "u2", "t2");
    row(777, "u3", "t3"); // its group is long gone
    EXPECT_EQ(countRows(db), 3);
    EXPECT_TRUE(deleteGroups(db, {"B"}).changed);
    // Only B's row goes with its group. The orphan under 777 stays in the count, so 3 becomes 2,
    // while the list shows t1 alone.
    EXPECT_EQ(countRows(db), 2);
    EXPECT_EQ(titles({}), (std::set<std::string>{"t1"}));
}

TEST_F(ItemStoreTest, CheckMarksPersistInChunks) {
    const auto a = group("A");
    std::vector<std::int64_t> ids;
    Transaction tx(db);
    for (int i = 0; i < 1203; ++i) {
        ids.push_back(row(a, "u" + std::to_string(i), "t"));
    }
    tx.commit();
    // This row is in the same group, but its id is in neither list passed to saveCheckMarks, so
    // its mark, set by hand, must survive.
    const std::int64_t outside = row(a, "outside", "t");
    db.prepare("update TB_URL set bcheck=1 where uniqid=" + std::to_string(outside)).run();

    // 700 ids to check and 503 to uncheck make both lists longer than 500. The ids looked at below
    // include the first and last of each list and the pair either side of position 500.
    std::vector<std::int64_t> checked(ids.begin(), ids.begin() + 700);
    std::vector<std::int64_t> unchecked(ids.begin() + 700, ids.end());
    saveCheckMarks(db, checked, unchecked);
    for (std::int64_t id : {ids[0], ids[499], ids[500], ids[699]}) {
        EXPECT_EQ(storedCheck(id), 1) << id;
    }
    for (std::int64_t id : {ids[700], ids[1202]}) {
        EXPECT_EQ(storedCheck(id), 0) << id;
    }
    EXPECT_EQ(storedCheck(outside), 1) << "rows outside the list keep their mark";

    saveCheckMarks(db, {}, {});
    EXPECT_EQ(storedCheck(ids[0]), 1);

    const auto rows = loadItemRows(db, {});
    // The 700 saved marks plus the outside row make 701.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const ItemRow& r) { return r.checked; }), 701);
}

TEST_F(ItemStoreTest, DeleteMoveAndCheckCommands) {
    const auto a = group("A");
    const auto b = group("B");
    std::vector<std::int64_t> ids;
    Transaction tx(db);
    for (int i = 0; i < 600; ++i) {
        ids.push_back(row(a, "u" + std::to_string(i), "t" + std::to_string(i)));
    }
    tx.commit();
    moveItemsToGroup(db, b, std::vector<std::int64_t>(ids.begin(), ids.begin() + 550));
    EXPECT_EQ(loadItemRows(db, {{"B"}, "", ItemStatusFilter::All}).size(), 550u);

    // Deletes ids 10 to 599, from both groups. The ten that remain were all moved to B, which is
    // why checkGroupItems reports 10 below.
    deleteItems(db, std::vector<std::int64_t>(ids.begin() + 10, ids.end()));
    EXPECT_EQ(countRows(db), 10);

    checkAllItems(db, false);
    EXPECT_EQ(checkGroupItems(db, "B"), 10);
    checkAllItems(db, true);
    EXPECT_EQ(storedCheck(ids[0]), 1);
}

TEST_F(ItemStoreTest, GroupRules) {
    struct Case {
        const char* name;
        std::function<GroupOutcome()> run;
        bool changed;
        MessageKind kind;
        std::string message;
    };
    group("A");
    group("B");
    // The cases share one database and run in this order. The rename of A comes last because the
    // cases before it need a group called A.
    const std::vector<Case> cases = {
        {"empty new name", [&] { return createGroup(db, ""); }, false, MessageKind::Information,
         "新建失败,组名不能为空."},
        {"existing name", [&] { return createGroup(db, "A"); }, false, MessageKind::Warning,
         "\"A\"该组已存在,请重新输入组名."},
        {"blank name accepted", [&] { return createGroup(db, "  "); }, true, MessageKind::Information,
         "新建组完成,请确认."},
        {"rename to empty", [&] { return renameGroup(db, "A", ""); }, false, MessageKind::Information,
         "修改失败,组名不能为空."},
        {"rename to itself is silent", [&] { return renameGroup(db, "A", "A"); }, false,
         MessageKind::Information, ""},
        {"rename onto another group", [&] { return renameGroup(db, "A", "B"); }, false, MessageKind::Warning,
         "\"B\"该组已存在,请重新输入组名."},
        {"rename", [&] { return renameGroup(db, "A", "A'2"); }, true, MessageKind::Information,
         "修改组名完成,请确认."},
    };
    for (const Case& c : cases) {
        const GroupOutcome outcome = c.run();
        EXPECT_EQ(outcome.changed, c.changed) << c.name;
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
    }
    std::vector<std::string> names;
    for (const Group& g : allGroups(db)) {
        names.push_back(g.name);
    }
    // The renamed group keeps its place, and the blank name is stored untrimmed: only the empty
    // string is refused.
    EXPECT_EQ(names, (std::vector<std::string>{"A'2", "B", "  "}));
    EXPECT_EQ(deleteGroupsQuestion("A,B", 12),
              "是否要删除所选组:\"A,B\"\r\n\r\n注意:删除组将会删除该组下所有 12 个宝贝,是否继续?");
    EXPECT_EQ(moveQuestion(3, "B"), "确定要将所选的 3 项移动到组\"B\" 吗?");
    EXPECT_EQ(moveDoneMessage(3), "完成移动到组,共移动 3 项，请确认.");
}

TEST_F(ItemStoreTest, DeletingTwoGroupsRemovesTheirRowsOnly) {
    const auto a = group("A");
    const auto b = group("B");
    const auto c = group("C");
    row(a, "u1", "a");
    row(b, "u2", "b");
    row(c, "u3", "c");
    // Both names go in one call; C's group and row show that nothing else is removed.
    const GroupOutcome outcome = deleteGroups(db, {"A", "B"});
    EXPECT_EQ(outcome.message, "删除组完成,请确认.");
    EXPECT_EQ(partitionGroups(db).size(), 1u);
    EXPECT_EQ(titles({}), (std::set<std::string>{"c"}));
    EXPECT_EQ(countRows(db), 1);
}

} // namespace
} // namespace quorlin
