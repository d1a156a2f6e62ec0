#include "base/codepage.h"
#include "catalog/category_mapping.h"
#include "catalog/mapping_import.h"
#include "catalog_fixture.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

using test::CatalogFixture;
using Status = MappingSaveResult::Status;

std::vector<std::string> stored(const Database& db) {
    std::vector<std::string> rows;
    for (const MappingRow& row : ListMappings(db)) {
        rows.push_back(row.FromValue01 + "|" + row.FromValue02 + "|" + row.ToValue);
    }
    return rows;
}

TEST(Mapping, DuplicateTestIsOnTheConcatenation) {
    CatalogFixture fixture;
    const Database& db = fixture.db;
    ASSERT_EQ(SaveMapping(db, 0, " a ", "bc", " T恤 ").status, Status::Saved);
    ASSERT_EQ(SaveMapping(db, 0, "O'Neil", "", "x").status, Status::Saved);
    EXPECT_EQ(stored(db), (std::vector<std::string>{"a|bc|T恤", "O'Neil||x"}));

    const MappingSaveResult duplicate = SaveMapping(db, 0, "ab", "c", "y");
    EXPECT_EQ(duplicate.status, Status::Duplicate);
    EXPECT_EQ(duplicate.message, "值:\"abc\" 已存在,请重新输入.");
    EXPECT_EQ(SaveMapping(db, 0, "O'Neil", " ", "z").status, Status::Duplicate);
    EXPECT_EQ(SaveMapping(db, 0, "  ", "女", "z").message, "请输入阿里巴巴产品类别名.");

    const std::int64_t first = ListMappings(db)[0].Uniqid;
    const std::int64_t second = ListMappings(db)[1].Uniqid;
    // The row itself is left out of the test, another row is not.
    EXPECT_EQ(SaveMapping(db, first, "a", "bc", "T恤2").status, Status::Saved);
    EXPECT_EQ(SaveMapping(db, second, "ab", "c", "q").status, Status::Duplicate);
    EXPECT_EQ(stored(db), (std::vector<std::string>{"a|bc|T恤2", "O'Neil||x"}));
}

TEST(Mapping, DeleteSelectedRowsAndTheQuestion) {
    CatalogFixture fixture;
    for (const char* name : {"a", "b", "c", "d"}) {
        SaveMapping(fixture.db, 0, name, "", "t");
    }
    const std::vector<MappingRow> rows = ListMappings(fixture.db);
    DeleteMappings(fixture.db, {rows[0].Uniqid, rows[1].Uniqid, rows[3].Uniqid});
    EXPECT_EQ(stored(fixture.db), (std::vector<std::string>{"c||t"}));
    EXPECT_EQ(DeleteMappingsQuestion(3, "a"), "是否要删除选中的 3 个项?");
    EXPECT_EQ(DeleteMappingsQuestion(1, "a"), "是否要删除: a");
    EXPECT_EQ(MappingCountText(1), " 共 1 项");
}

TEST(MappingImport, FilesInEitherEncoding) {
    CatalogFixture fixture;
    const std::string body = "阿里巴巴产品类别名,阿里巴巴适用性别,对应淘宝类目名称\r\n"
                             "连衣裙,女, 连衣裙\r\n"
                             "\r\n"
                             " T恤,男,T恤\r\n";
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c : {Case{"GB18030", utf8ToGb18030(body)}, Case{"UTF-8", body},
                          Case{"UTF-8 with mark", "\xEF\xBB\xBF" + body}}) {
        SCOPED_TRACE(c.name);
        fixture.db.exec("delete from TB_Mapping");
        const auto file = fixture.home / "import.csv";
        test::writeFile(file, c.bytes);
        std::vector<std::string> busy;
        const MappingImportResult result =
            ImportMappings(fixture.db, file, [&busy](const std::string& text) { busy.push_back(text); });
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.message, "导入成功,请确认. 共 2 项");
        // Fields are stored untrimmed; the blank line is skipped but counted.
        EXPECT_EQ(stored(fixture.db), (std::vector<std::string>{"连衣裙|女| 连衣裙", " T恤|男|T恤"}));
        EXPECT_EQ(busy, (std::vector<std::string>{"正在从文件导入...(1/3)", "正在从文件导入...(3/3)"}));
    }
}

TEST(MappingImport, TitleOnlyBadLineAndMissingFile) {
    CatalogFixture fixture;
    const auto file = fixture.home / "import.csv";

    test::writeFile(file, "类别,性别,类目\n");
    EXPECT_EQ(ImportMappings(fixture.db, file).message, "导入成功,请确认. 共 0 项");

    // A single quote is stored as typed; the two-field line fails and the row before it stays.
    test::writeFile(file, "类别,性别,类目\nO'Neil,男,外套\n裤子,男\n裙,女,裙\n");
    const MappingImportResult bad = ImportMappings(fixture.db, file);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.imported, 1);
    EXPECT_EQ(bad.message.rfind("导入失败请检查csv文件内容是否正确.\r\n其中 1 项已被导入.ERROR:", 0), 0u)
        << bad.message;
    EXPECT_EQ(stored(fixture.db), (std::vector<std::string>{"O'Neil|男|外套"}));

    const MappingImportResult missing = ImportMappings(fixture.db, fixture.home / "none.csv");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.message.rfind("导入失败请检查csv文件内容是否正确.\r\n其中 0 项已被导入.ERROR:", 0), 0u);
}

} // namespace
} // namespace quorlin
