#include "convert/package_files.h"
#include "convert/package_reader.h"
#include "items/run_item_store.h"
#include "run_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace quorlin {
namespace {

using test::ListObserver;
using test::RunFixture;
namespace fs = std::filesystem;

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PackageRemoveTest : public ::testing::TestWithParam<PackageKind> {};

// Three offers written; the middle one is taken out of the package: the file is the header and the
// other two rows exactly as they were, every reader reads it, its pictures stay, its row goes back
// to not downloaded, and the next run appends it again to the same file.
TEST_P(PackageRemoveTest, RemovedRowLeavesAPackageEveryReaderReadsAndIsWrittenAgain) {
    const PackageKind kind = GetParam();
    const std::size_t columns = kind == PackageKind::Taobao ? 50 : 25;
    const std::size_t offerColumn = kind == PackageKind::Taobao ? 36 : 0;
    RunFixture f;
    ListObserver list;
    list.rows = f.listed({"520381707", "520381708", "520381709"});
    ASSERT_EQ(f.run(f.settings(kind, list), list).written, 3);
    const fs::path package = pathFromUtf8(f.package());
    const nlohmann::json before = test::readPackage(f.package());
    ASSERT_EQ(before.size(), 6u);
    const std::size_t pictures = std::distance(fs::directory_iterator(pictureFolderOf(f.package())), {});

    const PackageView view = readPackageView(package);
    ASSERT_EQ(view.rows.size(), 3u);
    EXPECT_EQ(view.problemCount(), 0) << packageSummary(view);
    const Result<std::vector<std::string>> removed = removePackageRows(package, view, {1});
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(removed.value(), std::vector<std::string>{"520381708"});
    const std::vector<std::int64_t> reset = setOffersNotDownloaded(f.db, removed.value());
    EXPECT_EQ(reset, std::vector<std::int64_t>{list.rows[1].row.uniqid});

    const nlohmann::json after = test::readPackage(f.package());
    ASSERT_EQ(after.size(), 5u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(after[i], before[i]) << "header line " << i;
    }
    EXPECT_EQ(after[3], before[3]);
    EXPECT_EQ(after[4], before[5]);
    if (const std::string checked = test::packageCheck(f.package()); !checked.empty()) {
        const std::string fields = std::to_string(columns);
        EXPECT_NE(checked.find("python csv:  rows 5, fields per row [" + fields + "]"), std::string::npos)
            << checked;
        EXPECT_NE(checked.find("libreoffice: rows 5, fields per row [" + fields + "]"), std::string::npos)
            << checked;
    }
    EXPECT_EQ(packageFileContent(package),
              kind == PackageKind::Taobao ? PackageFileContent::Taobao : PackageFileContent::Alibaba);
    EXPECT_FALSE(bytesOf(package).ends_with(std::string("\r\0\n\0", 4)));
    EXPECT_FALSE(fs::exists(package.string() + ".removing"));
    EXPECT_EQ(std::distance(fs::directory_iterator(pictureFolderOf(f.package())), {}), pictures);
    EXPECT_EQ(f.stored(list.rows[0].row.uniqid).isDownload, 1);
    EXPECT_EQ(f.stored(list.rows[1].row.uniqid).isDownload, 0);

    // A view read before a change to the file takes nothing out of the changed file.
    const std::string kept = bytesOf(package);
    EXPECT_FALSE(removePackageRows(package, view, {0}).ok());
    EXPECT_EQ(bytesOf(package), kept);

    // The next run of the row writes it to the end of the same file.
    ListObserver again;
    again.rows = {list.rows[1]};
    again.rows[0].checked = true;
    ASSERT_EQ(f.run(f.settings(kind, again), again).written, 1);
    const nlohmann::json rewritten = test::readPackage(f.package());
    ASSERT_EQ(rewritten.size(), 6u);
    for (const auto& line : rewritten) {
        EXPECT_EQ(line.size(), columns);
    }
    EXPECT_EQ(rewritten[5][offerColumn], "520381708");
}

INSTANTIATE_TEST_SUITE_P(Kinds, PackageRemoveTest,
                         ::testing::Values(PackageKind::Taobao, PackageKind::Alibaba),
                         [](const ::testing::TestParamInfo<PackageKind>& kind) {
                             return kind.param == PackageKind::Taobao ? "Taobao" : "Alibaba";
                         });

} // namespace
} // namespace quorlin
