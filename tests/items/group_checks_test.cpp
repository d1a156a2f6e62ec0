/*
 * Exercises a list of named checks whose checked names form one comma-separated text, in the order
 * they were checked. The text has a length limit, which can make a check fail, and it can be read
 * back to restore the checks.
 */
#include "items/group_checks.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

TEST(GroupChecksTest, TextFollowsCheckOrder) {
    GroupChecks checks;
    checks.setNames({"A", "B", "C"});
    EXPECT_TRUE(checks.setChecked(2, true));
    EXPECT_TRUE(checks.setChecked(0, true));
    // Index 2 was checked before index 0, so "C" leads although "A" comes first in the list.
    EXPECT_EQ(checks.text(), "C,A");
    EXPECT_EQ(checks.checkedNames().front(), "C");
    EXPECT_TRUE(checks.setChecked(2, false));
    EXPECT_EQ(checks.text(), "A");
    EXPECT_TRUE(checks.checkAll());
    EXPECT_EQ(checks.text(), "A,B,C");
    checks.uncheckAll();
    EXPECT_EQ(checks.text(), "");
    // New items come unchecked, with an empty text.
    checks.setChecked(1, true);
    checks.setNames({"A", "B", "C", "D"});
    EXPECT_EQ(checks.text(), "");
}

TEST(GroupChecksTest, RefusesATextOf256CharactersOrMore) {
    GroupChecks checks;
    // 127 + "," + 127 = 255 characters (Chinese ones count once each), one more is refused.
    std::string name;
    for (int i = 0; i < 127; ++i) {
        name += "组";
    }
    // The second name has 128 characters: 127 + 1 + 128 = 256, so it is refused and the text stays
    // as it was.
    checks.setNames({name, name + "x", "y"});
    EXPECT_TRUE(checks.setChecked(0, true));
    EXPECT_FALSE(checks.setChecked(1, true));
    EXPECT_EQ(checks.text(), name);
    // Now 127 + 1 + 126 = 254 fits.
    checks.setNames({name, std::string(126, 'b'), "y"});
    EXPECT_TRUE(checks.setChecked(0, true));
    EXPECT_TRUE(checks.setChecked(1, true));
    EXPECT_EQ(utf8Length(checks.text()), 254u);
    EXPECT_FALSE(checks.setChecked(2, true)) << "\",y\" would make 256";
    checks.uncheckAll();
    EXPECT_FALSE(checks.checkAll());
    // The names that fitted before the refused one stay checked, so a false result doesn't mean
    // that nothing changed.
    EXPECT_EQ(checks.checkedNames().size(), 2u);
}

TEST(GroupChecksTest, RestoreMatchesWithoutLetterCaseAndDropsUnknownNames) {
    GroupChecks checks;
    checks.setNames({"Shop A", "shop b", "C"});
    // Order comes from the restored text, spelling from the list. One unknown name doesn't make it
    // fail, but a text that matches nothing does.
    EXPECT_TRUE(checks.restore("SHOP B,gone,shop a"));
    EXPECT_EQ(checks.text(), "shop b,Shop A");
    checks.uncheckAll();
    EXPECT_FALSE(checks.restore("gone"));
    EXPECT_FALSE(checks.restore(""));
    EXPECT_EQ(checks.text(), "");
}

} // namespace
} // namespace quorlin
