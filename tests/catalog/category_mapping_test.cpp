/*
 * Saves, deletes and imports category mappings against the database of a CatalogFixture and reads
 * the table back through stored(), so an expectation covers the rows, their fields and their order
 * at once. The import tests take a file from generated bytes or from the mapping fixtures, pass it
 * to importMappings and compare both the result message and the stored rows. Where one test runs
 * several files over the same database, the table is emptied between them unless no case stores a
 * row.
 */
#include "base/codepage.h"
#include "base/text_detect.h"
#include "base/text_utils.h"
#include "catalog/category_mapping.h"
#include "catalog/mapping_import.h"
#include "catalog_fixture.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

namespace quorlin {
namespace {

using test::CatalogFixture;
using Status = MappingSaveResult::Status;

// Joins the three fields of a row with bars, so an empty second value shows as two bars:
// "O'Neil||x".
std::vector<std::string> stored(const Database& db) {
    std::vector<std::string> rows;
    for (const MappingRow& row : listMappings(db)) {
        rows.push_back(row.FromValue01 + "|" + row.FromValue02 + "|" + row.ToValue);
    }
    return rows;
}

// The key of a mapping is its two source values joined without a separator. "a" + "bc" and "ab" +
// "c" both give "abc" and therefore collide.
TEST(Mapping, DuplicateTestIsOnTheConcatenation) {
    CatalogFixture fixture;
    const Database& db = fixture.db;
    // Id 0 adds a new row. The spaces around the source values and the target are gone when the
    // row is read back.
    ASSERT_EQ(saveMapping(db, 0, " a ", "bc", " T恤 ").status, Status::Saved);
    ASSERT_EQ(saveMapping(db, 0, "O'Neil", "", "x").status, Status::Saved);
    EXPECT_EQ(stored(db), (std::vector<std::string>{"a|bc|T恤", "O'Neil||x"}));

    const MappingSaveResult duplicate = saveMapping(db, 0, "ab", "c", "y");
    EXPECT_EQ(duplicate.status, Status::Duplicate);
    EXPECT_EQ(duplicate.message, "值:\"abc\" 已存在,请重新输入.");
    // The second value trims to nothing, so the key is "O'Neil" again.
    EXPECT_EQ(saveMapping(db, 0, "O'Neil", " ", "z").status, Status::Duplicate);
    // A blank first value is refused even though the second one is filled in.
    EXPECT_EQ(saveMapping(db, 0, "  ", "女", "z").message, "请输入阿里巴巴产品类别名.");

    // A non-zero id makes saveMapping change that row instead of adding one, so the ids are read
    // back first.
    const std::int64_t first = listMappings(db)[0].Uniqid;
    const std::int64_t second = listMappings(db)[1].Uniqid;
    // The row itself is left out of the test, another row is not.
    EXPECT_EQ(saveMapping(db, first, "a", "bc", "T恤2").status, Status::Saved);
    // The refused change must leave the second row as it was, which the next check shows.
    EXPECT_EQ(saveMapping(db, second, "ab", "c", "q").status, Status::Duplicate);
    EXPECT_EQ(stored(db), (std::vector<std::string>{"a|bc|T恤2", "O'Neil||x"}));
}

TEST(Mapping, DeleteSelectedRowsAndTheQuestion) {
    CatalogFixture fixture;
    // All four rows share the target "t", because only the source values have to be unique.
    for (const char* name : {"a", "b", "c", "d"}) {
        ASSERT_EQ(saveMapping(fixture.db, 0, name, "", "t").status, MappingSaveResult::Status::Saved);
    }
    const std::vector<MappingRow> rows = listMappings(fixture.db);
    // The third row is left out, so the list has a gap and a deletion by range would be noticed.
    deleteMappings(fixture.db, {rows[0].Uniqid, rows[1].Uniqid, rows[3].Uniqid});
    EXPECT_EQ(stored(fixture.db), (std::vector<std::string>{"c||t"}));
    // With several rows the question gives the count and ignores the name; with one row it gives
    // the name.
    EXPECT_EQ(deleteMappingsQuestion(3, "a"), "是否要删除选中的 3 个项?");
    EXPECT_EQ(deleteMappingsQuestion(1, "a"), "是否要删除: a");
    EXPECT_EQ(mappingCountText(1), " 共 1 项");
}

TEST(MappingImport, FilesInEitherEncoding) {
    CatalogFixture fixture;
    // After the title come three lines: a row, a blank line and a row. Hence two stored rows, but
    // progress out of 3.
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
        // Rows left from the previous encoding would appear in stored() and fail the comparison.
        fixture.db.exec("delete from TB_Mapping");
        const auto file = fixture.home / "import.csv";
        test::writeFile(file, c.bytes);
        std::vector<std::string> busy;
        const MappingImportResult result =
            importMappings(fixture.db, file, [&busy](const std::string& text) { busy.push_back(text); });
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.message, "导入成功,请确认. 共 2 项");
        // Fields are stored untrimmed; the blank line is skipped but counted.
        EXPECT_EQ(stored(fixture.db), (std::vector<std::string>{"连衣裙|女| 连衣裙", " T恤|男|T恤"}));
        // The blank second line reports no progress, so the texts go from 1/3 straight to 3/3.
        EXPECT_EQ(busy, (std::vector<std::string>{"正在从文件导入...(1/3)", "正在从文件导入...(3/3)"}));
    }
}

// Files as Chinese Windows tools, editors and spreadsheet programs save them: the encoding and
// the line ends decide nothing about what is stored.
TEST(MappingImport, RealFilesInEveryEncodingAndLineEnd) {
    CatalogFixture fixture;
    const std::vector<std::string> shortRows = {"女装|女|女装"};
    const std::vector<std::string> longRows = {
        "连衣裙|女|连衣裙", "T恤|男|T恤",        "牛仔裤|男|牛仔裤",
        "衬衫|女|衬衫",     "羽绒服|女|羽绒服",  "运动鞋|男|运动鞋/休闲鞋",
        "毛衣|女|毛针织衫", "卫衣|男|卫衣/绒衫", "半身裙|女|半身裙",
        "西装|男|西服",     "棉衣|女|棉衣/棉服", "童装||童装/婴儿装/亲子装"};
    struct Case {
        const char* file;
        TextFileEncoding encoding;
        std::vector<std::string> rows;
    };
    // 𠀀 and 𪚥 lie outside the Basic Multilingual Plane, where GB18030 needs four bytes per
    // character.
    const std::vector<Case> cases = {
        // GBK bytes that are valid UTF-8 by chance (C5AE D7B0 would read as "Ůװ").
        {"gbk_short.csv", TextFileEncoding::Gb18030, shortRows},
        {"gbk_long.csv", TextFileEncoding::Gb18030, longRows},
        {"gb18030_4byte.csv", TextFileEncoding::Gb18030, {"𠀀连衣裙|女|㐀裙", "䶮服|男|𪚥"}},
        {"utf8_short.csv", TextFileEncoding::Utf8, shortRows},
        {"utf8_long.csv", TextFileEncoding::Utf8, longRows},
        {"utf8_bom_short.csv", TextFileEncoding::Utf8Bom, shortRows},
        {"utf16le_bom.csv", TextFileEncoding::Utf16LeBom, shortRows},
        // CR-only line ends, and CR, LF and CR LF in one file.
        {"gbk_cr.csv", TextFileEncoding::Gb18030, {"女装|女|女装", "T恤|男|T恤"}},
        {"utf8_mixed_ends.csv", TextFileEncoding::Utf8, {"女装|女|女装", "裤子|男|裤子", "童装||童装"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto file = test::fixturesDir() / "mapping" / c.file;
        // Binary mode keeps the line ends as they are in the file, which matters for the CR-only
        // and mixed cases.
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Stops the test when the fixture file is missing or empty, instead of judging the
        // encoding of nothing.
        ASSERT_FALSE(bytes.empty());
        // Checked apart from the import, so a wrongly chosen encoding is told from a fault in
        // storing.
        EXPECT_EQ(readTextFile(bytes).encoding, c.encoding);
        fixture.db.exec("delete from TB_Mapping");
        const MappingImportResult result = importMappings(fixture.db, file);
        EXPECT_TRUE(result.ok) << result.message;
        EXPECT_EQ(result.message, "导入成功,请确认. 共 " + std::to_string(c.rows.size()) + " 项");
        EXPECT_EQ(stored(fixture.db), c.rows);
    }
}

// tests/fixtures/mapping/expected.tsv: real files as Chinese, Taiwanese and Japanese editors and
// spreadsheet programs save them, each with the reading chosen and the rows stored, or the line at
// which the file is refused. A refused file stores nothing, not even its readable lines.
TEST(MappingImport, FixtureTableStoredOrRefused) {
    CatalogFixture fixture;
    // Maps the names in the second column of the table to encodings. The lookup uses at(), which
    // throws on an unknown name instead of adding a default entry.
    const std::map<std::string, TextFileEncoding> readings = {
        {"Utf8", TextFileEncoding::Utf8},         {"Utf8Bom", TextFileEncoding::Utf8Bom},
        {"Gb18030", TextFileEncoding::Gb18030},   {"Big5", TextFileEncoding::Big5},
        {"ShiftJis", TextFileEncoding::ShiftJis}, {"Utf16Le", TextFileEncoding::Utf16Le}};
    const std::string refusal = "行含有无法识别的字符";
    std::ifstream table(test::fixturesDir() / "mapping" / "expected.tsv", std::ios::binary);
    std::string line;
    int cases = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line.starts_with("#")) {
            continue;
        }
        // Columns are the file name, the encoding name, then either the rows to be stored or a
        // single refusal text. At least three are needed because expected[0] is read below.
        const std::vector<std::string> columns = splitText(line, '\t');
        ASSERT_GE(columns.size(), 3u) << line;
        SCOPED_TRACE(columns[0]);
        ++cases;
        const auto file = test::fixturesDir() / "mapping" / columns[0];
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        const TextFileReading reading = readTextFile(bytes);
        EXPECT_EQ(reading.encoding, readings.at(columns[1]));

        fixture.db.exec("delete from TB_Mapping");
        // This row is there before the import: a refused file must leave it alone, and an accepted
        // one must add to it.
        ASSERT_EQ(saveMapping(fixture.db, 0, "旧", "", "旧").status, Status::Saved);
        const MappingImportResult result = importMappings(fixture.db, file);
        const std::vector<std::string> expected(columns.begin() + 2, columns.end());
        if (expected[0].ends_with(refusal)) {
            EXPECT_FALSE(reading.ok());
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.message,
                      "导入失败请检查csv文件内容是否正确.\r\n其中 0 项已被导入.错误原因:" + expected[0]);
            EXPECT_EQ(stored(fixture.db), (std::vector<std::string>{"旧||旧"}));
        } else {
            EXPECT_TRUE(result.ok) << result.message;
            // The earlier row comes first, followed by the imported ones in file order.
            std::vector<std::string> rows = {"旧||旧"};
            rows.insert(rows.end(), expected.begin(), expected.end());
            EXPECT_EQ(stored(fixture.db), rows);
        }
    }
    // If the table could not be opened, the loop would check nothing and still pass; the minimum
    // count prevents that.
    EXPECT_GE(cases, 15);
}

TEST(MappingImport, TitleOnlyBadLineAndMissingFile) {
    CatalogFixture fixture;
    const auto file = fixture.home / "import.csv";

    // A title line alone (with blank lines after it or not) is a file of no mapping: "共 0 项".
    // A file without even its title line is no import file at all.
    const std::string refused =
        "导入失败请检查csv文件内容是否正确.\r\n其中 0 项已被导入.错误原因:文件中没有可导入的行";
    const struct {
        const char* bytes;
        bool ok;
        std::string message;
    } nothingCases[] = {
        {"类别,性别,类目\n", true, "导入成功,请确认. 共 0 项"},
        {"类别,性别,类目", true, "导入成功,请确认. 共 0 项"},
        {"类别,性别,类目\r\n\r\n \r\n", true, "导入成功,请确认. 共 0 项"},
        {"", false, refused},
        {"\n\n", false, refused},
    };
    // No case stores a row, so the table needs no emptying between them.
    for (const auto& c : nothingCases) {
        SCOPED_TRACE(c.bytes);
        test::writeFile(file, c.bytes);
        const MappingImportResult nothing = importMappings(fixture.db, file);
        EXPECT_EQ(nothing.ok, c.ok);
        EXPECT_EQ(nothing.imported, 0);
        EXPECT_EQ(nothing.message, c.message);
    }

    // A single quote is stored as typed; the two-field line fails and the row before it stays.
    test::writeFile(file, "类别,性别,类目\nO'Neil,男,外套\n裤子,男\n裙,女,裙\n");
    // Unlike an undecodable file, a line with too few fields keeps what was stored before it. The
    // good line after it is not stored, so the import ends at the first bad line.
    const MappingImportResult bad = importMappings(fixture.db, file);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.imported, 1);
    // rfind with position 0 tests only the beginning of the message and leaves the wording of the
    // reason open.
    EXPECT_EQ(bad.message.rfind("导入失败请检查csv文件内容是否正确.\r\n其中 1 项已被导入.错误原因:", 0), 0u)
        << bad.message;
    EXPECT_EQ(stored(fixture.db), (std::vector<std::string>{"O'Neil|男|外套"}));

    // A missing file comes back as a failed result with the same lead text and 0 rows.
    const MappingImportResult missing = importMappings(fixture.db, fixture.home / "none.csv");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.message.rfind("导入失败请检查csv文件内容是否正确.\r\n其中 0 项已被导入.错误原因:", 0),
              0u);
}

} // namespace
} // namespace quorlin
