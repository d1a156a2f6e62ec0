/*
 * Writes small Taobao and Alibaba packages into temporary folders, damages some of them, and
 * checks what readPackageView reports for each. A Package object sets up the folders and pictures,
 * builds records that have no problems, and writes them through the real package writer; a test
 * then spoils a record before it is written or the bytes afterwards. The first test runs a table
 * of such damages and compares kind, problems, line numbers and the place where reading stopped.
 * The second checks the values shown for one good row of each kind, and what a lost picture
 * changes.
 */
#include "base/codepage.h"
#include "base/text_files.h"
#include "convert/package_files.h"
#include "convert/package_reader.h"
#include "convert/package_record.h"
#include "convert/sale_properties.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace quorlin {
namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file; the temporary stream is flushed and closed at the end of the statement,
// so the bytes can be read back at once.
void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string linkTo(const fs::path& file) {
    const std::string text = utf8FromPath(file);
    return (text.starts_with("/") ? "file://" : "file:///") + text;
}

// A package in a folder of its own, with a picture folder holding the picture "aa" and a
// description picture folder holding "d.jpg".
struct Package {
    // The members below are initialised from the ones above them, so their order matters: dir,
    // then file, then the two folders derived from file.
    test::TempDir dir;
    fs::path file = dir / pathFromUtf8("数据包.csv");
    fs::path pictures = pictureFolderOf(utf8FromPath(file));
    fs::path descPictures = descPictureFolderOf(utf8FromPath(file));

    // The picture is stored under both suffixes, .tbi for Taobao rows and .ali for Alibaba rows,
    // so one fixture serves both kinds.
    Package() {
        fs::create_directories(pictures);
        fs::create_directories(descPictures);
        writeBytes(pictures / "aa.tbi", "picture");
        writeBytes(pictures / "aa.ali", "picture");
        writeBytes(descPictures / "d.jpg", "picture");
    }

    // A record without problems: its picture and its description link both lead to files made by
    // the constructor. Cases change one thing in it, so the problem they expect comes from that
    // change.
    TaobaoRecord taobao(const std::string& offer) const {
        TaobaoRecord r = taobaoDefaults();
        r.title = "连衣裙 " + offer;
        r.cid = "162104";
        r.price = "68.00";
        r.num = "2";
        r.num_id = offer;
        r.picture = "aa:1:0:|;";
        r.skuProps = "68.00:1::20509:28314;1627207:28320;68.00:1::20509:28315;1627207:28320;";
        r.description = "<p><img src=\"" + linkTo(descPictures / "d.jpg") + "\"></p>";
        return r;
    }
    // The amounts differ on purpose: 300 for the offer and 50 for its single SKU, so a test can
    // tell which of them is shown as stock.
    AlibabaRecord alibaba(const std::string& offer) const {
        AlibabaRecord a;
        a.offerId = offer;
        a.subject = "连衣裙 " + offer;
        a.postCategryId = "1031910";
        a.imageList = "aa:1:0:|;";
        a.priceRanges = "2:12.5`10:11";
        a.amountOnSale = "300";
        a.skuArray =
            alibabaQuoted(R"([{"specAttributes":{"3216":"白色"},"amountOnSale":"50","price":"12.5"}])");
        a.details = alibabaQuoted("<p><img src=\"" + linkTo(descPictures / "d.jpg") + "\"></p>");
        return a;
    }
    // The first record creates the file and the later ones are appended. A failed ASSERT_TRUE
    // leaves this method only; the test that called it runs on.
    void write(PackageKind kind, const std::vector<std::string>& records) const {
        for (const std::string& record : records) {
            const PackageWriteMode mode =
                fs::exists(file) ? PackageWriteMode::Append : PackageWriteMode::Create;
            const Status written = kind == PackageKind::Taobao ? writeTaobaoRow(record, file, mode)
                                                               : writeAlibabaRow(record, file, mode);
            ASSERT_TRUE(written.ok()) << written.error();
        }
    }
    // A row of bare text appended as it stands (fields separated by tabs).
    void appendRaw(const std::string& row) const {
        // The writer puts no line end after the last row, so the new row has to bring one in front
        // of it. The text is added in UTF-16LE, like the rest of the file.
        writeBytes(file, readBytes(file) + utf8ToUtf16Le("\r\n" + row));
    }
};

TEST(PackageReaderTest, DamagedPackagesShowTheirProblemsAndWhereTheyStop) {
    // stopLine 0 with an empty stopReason means the file was read to its end.
    struct Case {
        const char* name;
        std::function<void(Package&)> make;
        std::optional<PackageKind> kind;
        std::vector<std::vector<std::string>> problems; // per row read
        int stopLine = 0;
        std::string stopReason;
    };
    const std::vector<Case> cases = {
        {"a whole Taobao package",
         [](Package& p) {
             p.write(PackageKind::Taobao, {serialiseTaobao(p.taobao("1")), serialiseTaobao(p.taobao("2"))});
         },
         PackageKind::Taobao,
         {{}, {}}},
        {"a short row",
         [](Package& p) {
             p.write(PackageKind::Taobao, {serialiseTaobao(p.taobao("1"))});
             // Title, category and one more field: the row is still listed, its title is accepted,
             // and the price it does not reach counts as empty.
             p.appendRaw("\"短行\"\t162104\t\"0\"");
         },
         PackageKind::Taobao,
         {{}, {"字段数 3 (应为 50)", "价格为空"}}},
        {"a missing picture",
         [](Package& p) {
             TaobaoRecord r = p.taobao("1");
             // The first entry has its file and the second does not: entries after the first are
             // looked up too.
             r.picture = "aa:1:0:|;bb:1:1:|;";
             TaobaoRecord first = p.taobao("2");
             first.picture = "cc:1:0:|;";
             p.write(PackageKind::Taobao, {serialiseTaobao(r), serialiseTaobao(first)});
         },
         PackageKind::Taobao,
         {{"缺少图片 bb.tbi"}, {"缺少图片 cc.tbi"}}},
        {"a broken link",
         [](Package& p) {
             TaobaoRecord r = p.taobao("1");
             // The link is reported as it is written, with %20 left as it stands. The expected
             // text holds the temporary folder's path, so the loop below puts it in place of the
             // table's placeholder.
             r.description += "<img src=\"" + linkTo(p.descPictures / "gone%20away.jpg") + "\">";
             p.write(PackageKind::Taobao, {serialiseTaobao(r)});
         },
         PackageKind::Taobao,
         {{"(the link, below)"}}},
        {"an empty title and price",
         [](Package& p) {
             TaobaoRecord r = p.taobao("1");
             r.title.clear();
             r.price.clear();
             p.write(PackageKind::Taobao, {serialiseTaobao(r)});
         },
         PackageKind::Taobao,
         {{"标题为空", "价格为空"}}},
        {"a file cut off inside the description",
         [](Package& p) {
             p.write(PackageKind::Taobao, {serialiseTaobao(p.taobao("1")), serialiseTaobao(p.taobao("2"))});
             const std::string bytes = readBytes(p.file);
             const std::string cut = utf8ToUtf16Le("<p><img");
             // rfind finds the description of the second row, and the cut falls just behind
             // "<p><img", inside its quotes. The row keeps 21 fields, title and price among them,
             // so the field count is its one problem.
             writeBytes(p.file, bytes.substr(0, bytes.rfind(cut) + cut.size()));
         },
         PackageKind::Taobao,
         {{}, {"字段数 21 (应为 50)"}},
         5,
         "文件在引号内结束, 最后一行不完整"},
        {"half a character at the end",
         [](Package& p) {
             p.write(PackageKind::Taobao, {serialiseTaobao(p.taobao("1"))});
             // One byte is half a UTF-16 unit. The row before it is still read whole.
             writeBytes(p.file, readBytes(p.file) + "\r");
         },
         PackageKind::Taobao,
         {{}},
         4,
         "文件末尾只有半个字符, 文件不完整"},
        {"no byte-order mark",
         [](Package& p) { writeBytes(p.file, "title\tcid\r\n"); },
         std::nullopt,
         {},
         1,
         "文件不以 UTF-16LE 的字节顺序标记开头, 不是数据包"},
        {"an Alibaba package with a short row and an empty subject",
         [](Package& p) {
             AlibabaRecord a = p.alibaba("1");
             a.subject.clear();
             p.write(PackageKind::Alibaba, {serialiseAlibaba(p.alibaba("2")), serialiseAlibaba(a)});
             p.appendRaw("3\t短行");
         },
         PackageKind::Alibaba,
         {{}, {"标题为空"}, {"字段数 2 (应为 25)", "价格为空"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Package p;
        c.make(p);
        const std::string before = readBytes(p.file);
        const PackageView view = readPackageView(p.file);
        EXPECT_EQ(readBytes(p.file), before) << "reading changed the file";
        EXPECT_EQ(view.kind, c.kind);
        EXPECT_EQ(view.stopLine, c.stopLine);
        EXPECT_EQ(view.stopReason, c.stopReason);
        ASSERT_EQ(view.rows.size(), c.problems.size());
        int problems = 0;
        for (std::size_t i = 0; i < view.rows.size(); ++i) {
            SCOPED_TRACE(i);
            std::vector<std::string> expected = c.problems[i];
            if (std::string(c.name) == "a broken link") {
                expected = {"描述链接没有对应的文件: " + linkTo(p.descPictures / "gone%20away.jpg")};
            }
            EXPECT_EQ(view.rows[i].problems, expected);
            EXPECT_EQ(view.rows[i].line, static_cast<int>(i) + 4);
            problems += static_cast<int>(expected.size());
        }
        EXPECT_EQ(view.problemCount(), problems);
    }
}

TEST(PackageReaderTest, RowsShowWhatTheSellerToolsImport) {
    Package p;
    p.write(PackageKind::Taobao, {serialiseTaobao(p.taobao("77"))});
    PackageView view = readPackageView(p.file);
    ASSERT_EQ(view.rows.size(), 1u);
    const PackageRowView& t = view.rows[0];
    EXPECT_EQ(t.offerId, "77");
    EXPECT_EQ(t.title, "连衣裙 77");
    EXPECT_EQ(t.category, "162104");
    EXPECT_EQ(t.price, "68.00");
    EXPECT_EQ(t.stock, "2");
    EXPECT_EQ(t.skuCount, 2);
    EXPECT_EQ(t.mainPicture, p.pictures / "aa.tbi");
    EXPECT_FALSE(t.mainPictureMissing);
    EXPECT_EQ(packageSummary(view), "共 1 个宝贝, 0 个有问题 (共 0 个问题)");

    Package a;
    a.write(PackageKind::Alibaba, {serialiseAlibaba(a.alibaba("88"))});
    view = readPackageView(a.file);
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows[0].price, "12.5");
    // The offer's amount, not the 50 of its SKU.
    EXPECT_EQ(view.rows[0].stock, "300");
    EXPECT_EQ(view.rows[0].skuCount, 1);
    EXPECT_EQ(view.rows[0].category, "1031910");
    // aa.tbi stays in the folder, yet the picture is missing: an Alibaba row needs the .ali file.
    fs::remove(a.pictures / "aa.ali");
    view = readPackageView(a.file);
    EXPECT_TRUE(view.rows[0].mainPictureMissing);
    EXPECT_EQ(packageSummary(view), "共 1 个宝贝, 1 个有问题 (共 1 个问题)");
}

} // namespace
} // namespace quorlin
