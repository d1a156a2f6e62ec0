#include "convert/category_resolver.h"

#include "convert_test_support.h"
#include "store/program_database.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

TEST(CategoryResolver, MappingLeavesAndPreferredTop) {
    test::TempDir dir;
    Database db = openProgramDatabase(dir.path(), "pw");
    test::fillCategories(db);
    CategoryResolver resolver(db);
    struct Case {
        const char* category;
        const char* gender;
        const char* preferred;
        const char* cid;
        const char* caption;
    };
    const Case cases[] = {
        {"短袖T恤", "女士", "16", "162104", "短袖T恤->T恤"},   // mapped; the preferred top breaks the tie
        {"短袖T恤", "女士", "30", "50000436", "短袖T恤->T恤"}, // the first leaf under the preferred top
        {"短袖T恤", "女士", "", "162104", "短袖T恤->T恤"},     // no preference: the last leaf walked
        {"短袖T恤", "", "16", "0", "短袖T恤"},                 // the gender is part of the mapping key
        {"连衣裙", "", "30", "50010850", "连衣裙"},            // no mapping: the category itself is searched
        {"外套", "", "16", "0", "外套"},
        {"", "", "16", "0", ""},
        {"O'Neil", "", "16", "0", "O'Neil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        const ResolvedCategory resolved = resolver.resolve(c.category, c.gender, c.preferred);
        EXPECT_EQ(resolved.cid, c.cid);
        EXPECT_EQ(resolved.caption, c.caption);
    }
}

TEST(CategoryResolver, ParentClimbIsBounded) {
    test::TempDir dir;
    Database db = openProgramDatabase(dir.path(), "pw");
    test::fillCategories(db);
    db.exec(
        "insert into TB_Itemcats(cid,parent_cid,name,is_parent) values(901,902,'环1',0),(902,903,'环2',1),"
        "(903,901,'环3',1);");
    CategoryResolver resolver(db);
    EXPECT_EQ(resolver.parentCategoryId("50000436"), "30");
    EXPECT_EQ(resolver.parentCategoryId("16"), "16");
    EXPECT_EQ(resolver.parentCategoryId("4242"), "4242");
    EXPECT_EQ(resolver.parentCategoryId("901"), "901"); // a loop ends where it started again
}

} // namespace
} // namespace quorlin
