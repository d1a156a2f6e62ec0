#include "convert/package_writer.h"

#include "convert/package_record.h"
#include "convert/sale_properties.h"
#include "convert_test_support.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

namespace quorlin {
namespace {

// UTF-16LE bytes of an ASCII/BMP UTF-8 text, built independently of the writer's conversion.
std::string utf16le(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        unsigned code = 0;
        if (c < 0x80) {
            code = c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0) {
            code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            i += 2;
        } else {
            code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            i += 3;
        }
        out += static_cast<char>(code & 0xFF);
        out += static_cast<char>(code >> 8);
    }
    return out;
}

TEST(PackageWriter, NewFileAndAppendBytes) {
    test::TempDir dir;
    struct Case {
        const char* name;
        Status (*write)(const std::string&, const std::filesystem::path&, PackageWriteMode);
        std::string firstLine;
        std::size_t columns;
    };
    const Case cases[] = {
        {"taobao", &writeTaobaoRow, "version 1.00" + std::string(49, '\t'), 50},
        {"alibaba", &writeAlibabaRow,
         "appname:alizhuli;version:6.2.20.33894;loginid:b2b-velmont" + std::string(24, '\t'), 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / (std::string(c.name) + ".csv");
        ASSERT_TRUE(c.write("a{[,]}宝贝,1{[,]}", path, PackageWriteMode::Create).ok());
        const std::string header = test::replaced(
            c.name == std::string("taobao") ? taobaoPackageHeader() : alibabaPackageHeader(), ",", "\t");
        EXPECT_TRUE(header.starts_with(c.firstLine + "\r\n"));
        const std::string titles = header.substr(header.rfind("\r\n") + 2);
        EXPECT_EQ(static_cast<std::size_t>(std::count(titles.begin(), titles.end(), '\t')), c.columns - 1);

        const std::string created = "\xFF\xFE" + utf16le(header + "\r\na\t宝贝,1\t");
        EXPECT_EQ(test::readText(path), created);

        ASSERT_TRUE(c.write("b{[,]}c", path, PackageWriteMode::Append).ok());
        EXPECT_EQ(test::readText(path), created + utf16le("\r\nb\tc"));

        // An empty file is appended to because it exists: it becomes the same new package.
        const auto empty = dir / (std::string(c.name) + "-empty.csv");
        std::ofstream(empty).close();
        ASSERT_TRUE(c.write("a{[,]}宝贝,1{[,]}", empty, PackageWriteMode::Append).ok());
        EXPECT_EQ(test::readText(empty), created);

        EXPECT_NE(c.write("x", dir / "missing" / "p.csv", PackageWriteMode::Create).error(), "");
        EXPECT_NE(c.write("x", dir / "absent.csv", PackageWriteMode::Append).error(), "");
    }

    // Whoever asks for an append, a file that is no package of the writer's kind is refused and
    // left as it was: rows of the other kind would make a package no seller tool reads.
    const struct {
        const char* into;
        Status (*write)(const std::string&, const std::filesystem::path&, PackageWriteMode);
        const char* refusal;
    } refused[] = {
        {"taobao.csv", &writeAlibabaRow, "该文件是淘宝助理数据包,不能追加阿里巴巴商机助理数据。"},
        {"alibaba.csv", &writeTaobaoRow, "该文件是阿里巴巴商机助理数据包,不能追加淘宝助理数据。"},
        {"other.csv", &writeTaobaoRow, "该文件不是本程序生成的数据包,不能追加。"},
    };
    std::ofstream(dir / "other.csv") << "a,b";
    for (const auto& r : refused) {
        SCOPED_TRACE(r.into);
        const std::string before = test::readText(dir / r.into);
        EXPECT_EQ(r.write("z{[,]}z", dir / r.into, PackageWriteMode::Append).error(), r.refusal);
        EXPECT_EQ(test::readText(dir / r.into), before);
    }
    EXPECT_TRUE(taobaoPackageHeader()
                    .substr(taobaoPackageHeader().rfind("\r\n") + 2)
                    .starts_with("宝贝名称,宝贝类目,"));
    EXPECT_TRUE(taobaoPackageHeader().ends_with(",退换货承诺"));
}

// A full disk is named as such, with the package; an append it stopped half-way is cut back, so
// the package keeps the rows it had.
TEST(PackageWriter, AFullDiskNamesThePackageAndLeavesItsRowsWhole) {
    struct Case {
        const char* name;
        bool existing;
        PackageWriteMode mode;
    };
    const Case cases[] = {
        {"new package", false, PackageWriteMode::Create},
        {"row appended", true, PackageWriteMode::Append},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SmallDisk disk;
        if (!disk.mounted()) {
            GTEST_SKIP() << disk.whyNot();
        }
        const auto path = disk / "数据包.csv";
        if (c.existing) {
            ASSERT_TRUE(writeTaobaoRow("a{[,]}1", path, PackageWriteMode::Create).ok());
        }
        const std::string before = c.existing ? test::readText(path) : std::string();
        ASSERT_TRUE(disk.fill());

        // More than the room left in the file's last page.
        const Status written = writeTaobaoRow(std::string(5000, 'x'), path, c.mode);
        EXPECT_EQ(written.error(), "磁盘空间不足: " + utf8FromPath(path));
        if (c.existing) {
            EXPECT_EQ(test::readText(path), before);
        }
    }
}

#ifndef _WIN32
// Python reads the package through the shell; the Windows build's packages are compared with
// these byte for byte by scripts/test-windows.sh instead.
// Reads a package back with Python's csv module (tab delimiter, UTF-16) and returns its rows.
nlohmann::json readWithPython(const std::filesystem::path& csv) {
    const std::string command =
        "python3 -c 'import csv,json,sys; f=open(sys.argv[1],encoding=\"utf-16\",newline=\"\"); "
        "print(json.dumps(list(csv.reader(f,delimiter=\"\\t\"))))' \"" +
        csv.string() + "\"";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, n);
        }
        pclose(pipe);
    }
    return nlohmann::json::parse(out);
}

// Every field of a written package reads back, through a real CSV reader, as the value it was
// meant to have: quotes, commas, tabs and line ends inside the quoted fields included.
TEST(PackageWriter, CsvReaderGetsEveryFieldBack) {
    test::TempDir dir;
    TaobaoRecord t = taobaoDefaults();
    t.title = "韩版\"修身\"T恤, 2024";
    t.description = "<p align=\"center\"><img alt=\"\" src=\"x.jpg\"/>\r\n第二行\t\"\"</p>";
    t.outer_id = "\"";
    t.picture = "abc:1:0:|;";
    const auto taobaoPath = dir / "tb.csv";
    ASSERT_TRUE(writeTaobaoRow(serialiseTaobao(t), taobaoPath, PackageWriteMode::Create).ok());
    TaobaoRecord second = taobaoDefaults();
    second.title = "\"开头的引号";
    ASSERT_TRUE(writeTaobaoRow(serialiseTaobao(second), taobaoPath, PackageWriteMode::Append).ok());

    const nlohmann::json rows = readWithPython(taobaoPath);
    ASSERT_EQ(rows.size(), 5u);
    for (int r = 3; r < 5; ++r) {
        const TaobaoRecord& record = r == 3 ? t : second;
        ASSERT_EQ(rows[r].size(), 50u);
        for (std::size_t i = 0; i < 50; ++i) {
            EXPECT_EQ(rows[r][i].get<std::string>(), record.*taobaoFields()[i].member) << "field " << i + 1;
        }
    }

    AlibabaRecord a;
    a.offerId = "1";
    a.subject = "\"爆款\"杯子\t大号"; // a quote at the start and a tab: bare, it would break the row
    a.details = alibabaQuoted("<img src=\"a.jpg\"/>,\t\r\n\"\"");
    a.customizedFeatureList = alibabaQuoted("第一行\r\n第二行"); // line breaks without any quote
    a.skuArray = alibabaQuoted("[{\"price\":\"1\"}]");
    a.unitPrice = "12.5";
    const auto aliPath = dir / "ali.csv";
    ASSERT_TRUE(writeAlibabaRow(serialiseAlibaba(a), aliPath, PackageWriteMode::Create).ok());
    const nlohmann::json aliRows = readWithPython(aliPath);
    ASSERT_EQ(aliRows.size(), 4u);
    ASSERT_EQ(aliRows[3].size(), 25u);
    EXPECT_EQ(aliRows[3][1], "\"爆款\"杯子\t大号");
    EXPECT_EQ(aliRows[3][7], "<img src=\"a.jpg\"/>,\t\r\n\"\"");
    EXPECT_EQ(aliRows[3][10], "第一行\r\n第二行");
    EXPECT_EQ(aliRows[3][17], "12.5");
    EXPECT_EQ(aliRows[3][11], "[{\"price\":\"1\"}]");
    EXPECT_EQ(aliRows[1][8], "details(sub)");
}

// A bare Taobao field holding a tab, a line end or a quote (from a broken reply) is quoted, so it
// cannot shift the fields after it; every other bare field is written exactly as before.
TEST(PackageWriter, BareTaobaoFieldsThatWouldBreakTheRowAreQuoted) {
    test::TempDir dir;
    TaobaoRecord t = taobaoDefaults();
    t.title = "杯子";
    t.num_id = "9000\t06";     // bare
    t.user_name = "店\"主\"";  // bare
    t.features = "a\r\nb";     // bare
    t.item_weight = "1.5\rkg"; // bare
    t.sell_promise = "0";
    const std::string row = serialiseTaobao(t);
    EXPECT_NE(row.find("{[,]}\"9000\t06\"{[,]}"), std::string::npos);
    EXPECT_NE(row.find("{[,]}\"店\"\"主\"\"\"{[,]}"), std::string::npos);
    // Plain bare values stay bare, byte for byte.
    EXPECT_NE(row.find("\"杯子\"{[,]}0{[,]}\"0\"{[,]}1{[,]}"), std::string::npos) << row;
    EXPECT_TRUE(row.ends_with("{[,]}0"));

    const auto path = dir / "tb.csv";
    ASSERT_TRUE(writeTaobaoRow(row, path, PackageWriteMode::Create).ok());
    TaobaoRecord plain = taobaoDefaults();
    plain.num_id = "900006";
    ASSERT_TRUE(writeTaobaoRow(serialiseTaobao(plain), path, PackageWriteMode::Append).ok());
    const nlohmann::json rows = readWithPython(path);
    ASSERT_EQ(rows.size(), 5u);
    for (int r = 0; r < 5; ++r) {
        ASSERT_EQ(rows[r].size(), 50u) << "row " << r;
    }
    for (std::size_t i = 0; i < 50; ++i) {
        EXPECT_EQ(rows[3][i].get<std::string>(), t.*taobaoFields()[i].member) << "field " << i + 1;
        EXPECT_EQ(rows[4][i].get<std::string>(), plain.*taobaoFields()[i].member) << "field " << i + 1;
    }
}
#endif

} // namespace
} // namespace quorlin
