/*
 * These tests read, write and insert rows of the parameter table through the settings functions,
 * against a new encrypted database for each test. Writing changes existing rows only, while
 * inserting adds a row and refuses a key that is already there.
 */
#include "store/program_database.h"
#include "store/settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace quorlin {
namespace {

const std::string kPassword = "settings-test-password";

// The folder is declared before the database because members are built in order and destroyed in
// reverse: it exists when the file is made and outlives the open handle.
class SettingsTest : public ::testing::Test {
  protected:
    test::TempDir m_dir;
    Database m_db = openProgramDatabase(m_dir.path(), kPassword);
};

TEST_F(SettingsTest, MissingKeyReadsEmptyAndIsNeverCreated) {
    EXPECT_FALSE(hasParameter(m_db, 12));
    EXPECT_EQ(readParameter(m_db, 12), "");
    // Writing to a key without a row has no effect and raises no error.
    writeParameter(m_db, 12, "0");
    EXPECT_FALSE(hasParameter(m_db, 12));
    EXPECT_EQ(m_db.scalarText("select count(*) from _Parameter"), "5");
}

// Values go in as bound parameters: quotes, SQL-looking text, backslashes and Chinese text come
// back byte for byte, also after the database is opened again.
TEST_F(SettingsTest, ValuesRoundTripUnchanged) {
    const std::string values[] = {
        "O'Brien",
        "''",
        "店铺 '女装' 关键字",
        "C:\\NVDownload\\数据包_2401011200.csv",
        "x'; delete from _Parameter; --",
        "line1\r\nline2\ttab",
        "",
    };
    for (const auto& value : values) {
        writeParameter(m_db, ParamKey::SaveLocation, value);
        EXPECT_EQ(readParameter(m_db, ParamKey::SaveLocation), value);
    }
    writeParameter(m_db, ParamKey::ShopKeyword, "连衣裙 'summer'");
    // Assigning an empty Database closes the first handle before the file is opened again, so the
    // value below must come from disk.
    m_db = Database();
    m_db = openProgramDatabase(m_dir.path(), kPassword);
    EXPECT_EQ(readParameter(m_db, ParamKey::ShopKeyword), "连衣裙 'summer'");
    EXPECT_EQ(m_db.scalarText("select count(*) from _Parameter"), "5");
}

TEST_F(SettingsTest, InsertedRowKeepsValueAndDescription) {
    insertParameter(m_db, ParamKey::ShopKind, "0", "添加阿里巴巴店铺地址-店铺类型");
    EXPECT_TRUE(hasParameter(m_db, ParamKey::ShopKind));
    EXPECT_EQ(readParameter(m_db, ParamKey::ShopKind), "0");
    EXPECT_EQ(m_db.scalarText("select ParaDesc from _Parameter where NM=12"),
              "添加阿里巴巴店铺地址-店铺类型");
    // The key is already taken, so the insert throws and the stored "0" is not replaced by "1".
    EXPECT_THROW(insertParameter(m_db, ParamKey::ShopKind, "1"), DbError);
    EXPECT_EQ(readParameter(m_db, ParamKey::ShopKind), "0");
}

} // namespace
} // namespace quorlin
