/*
 * Checks how the rows of TB_Itemcats become a list of leaves with paths, and how a mapping target
 * is judged against those leaves. The rows come from storeSmallTree or, for damaged parent links,
 * from a direct insert. Two tests ask once before the tree is stored, because an empty table has
 * its own expected answer.
 */
#include "catalog/category_mapping.h"
#include "catalog/category_tree.h"
#include "catalog_fixture.h"
#include "category_tree_fixture.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

TEST(CategoryTree, LeavesComeWithTheirPathsInTreeOrder) {
    test::CatalogFixture fixture;
    EXPECT_TRUE(categoryLeaves(fixture.db).empty());
    test::storeSmallTree(fixture.db);
    std::vector<std::string> listed;
    for (const CategoryLeaf& leaf : categoryLeaves(fixture.db)) {
        listed.push_back(leaf.name + "|" + leaf.path);
    }
    // Siblings follow sort_order, not cid: T恤 (50000671, sort 1) comes before the branch of 毛针织衫
    // (162104, sort 2). Parents appear only inside the paths.
    const std::vector<std::string> expected = {"T恤|女装/女士精品 / T恤",
                                               "毛衣|女装/女士精品 / 毛针织衫 / 毛衣", "T恤|男装 / T恤",
                                               "牛仔裤|男装 / 牛仔裤"};
    EXPECT_EQ(listed, expected);
}

// A parent loop or a missing parent cannot hold the walk, and the cut-off leaf is still offered.
TEST(CategoryTree, BrokenParentsEndTheWalk) {
    test::CatalogFixture fixture;
    // a and b are each other's parent and c hangs below a; 孤 names a parent 99 that has no row;
    // only 顶 starts at the top.
    fixture.db.exec("insert into TB_Itemcats(cid,parent_cid,name,is_parent,sort_order) values"
                    "(1,2,'a',1,1),(2,1,'b',1,1),(3,1,'c',0,1),(4,99,'孤',0,1),(5,0,'顶',0,1)");
    std::vector<std::string> listed;
    for (const CategoryLeaf& leaf : categoryLeaves(fixture.db)) {
        listed.push_back(leaf.path);
    }
    // Leaves reached from the top come first. A cut-off leaf has just its own name as path, so c
    // is not shown as "a / c".
    EXPECT_EQ(listed, (std::vector<std::string>{"顶", "c", "孤"}));
}

TEST(CategoryTree, MappingTargetIsCheckedAsTheMatchFindsIt) {
    test::CatalogFixture fixture;
    EXPECT_EQ(checkMappingTarget(fixture.db, "女士T恤"), MappingTarget::TreeEmpty);
    test::storeSmallTree(fixture.db);
    // The target must be contained in a leaf's name, not the other way round: 牛仔 is part of 牛仔裤,
    // while 女士T恤 merely contains T恤.
    const struct {
        const char* target;
        MappingTarget expected;
    } cases[] = {
        {"T恤", MappingTarget::Found},
        {" 毛衣 ", MappingTarget::Found},
        {"牛仔", MappingTarget::Found}, // a part of a leaf's name is what the match uses
        {"", MappingTarget::Found},
        {"女士T恤", MappingTarget::NotInTree},
        {"男装", MappingTarget::NotInTree}, // a parent category gives no cid
        {"毛针织衫", MappingTarget::NotInTree},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkMappingTarget(fixture.db, c.target), c.expected) << c.target;
    }
    EXPECT_EQ(missingCategoryMessage(" 女士T恤 "), "淘宝类目中没有 \"女士T恤\"");
    // The second number counts the rows whose category is missing; at 0 that half of the text is
    // dropped.
    EXPECT_EQ(mappingStatusText(3, 0), " 共 3 项");
    EXPECT_EQ(mappingStatusText(3, 2), " 共 3 项, 其中 2 项的淘宝类目不存在");
}

} // namespace
} // namespace quorlin
