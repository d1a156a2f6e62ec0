// A run whose package folder lies on a full disk: whatever meets the full disk first (a picture,
// the row's journal, the row), the run stops on that row and names the full disk, as it stops on a
// package that cannot be saved.

#include "acquire/run_texts.h"
#include "base/text_files.h"
#include "convert/package_files.h"
#include "run_fixture.h"
#include "support/small_disk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace quorlin {
namespace {

using test::ListObserver;
using test::RunFixture;
using ::testing::AnyOf;
using ::testing::EndsWith;
using ::testing::Eq;
using ::testing::StartsWith;
namespace fs = std::filesystem;

TEST(RunFullDisk, TheRunStopsOnTheRowAndNamesTheFullDisk) {
    struct Case {
        const char* name;
        bool picturesOnDisk; // else the picture folders lead to folders on another disk
        int pagesLeft;       // one page takes the row's journal, not the row
    };
    const Case cases[] = {
        {"a picture", true, 0},
        {"the row's journal", false, 0},
        {"the row", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFixture f;
        test::SmallDisk disk;
        if (!disk.mounted()) {
            GTEST_SKIP() << disk.whyNot();
        }
        ListObserver list;
        list.rows = f.listed({"520381707", "520381708"});
        DownloadRunSettings settings = f.settings(PackageKind::Taobao, list);
        settings.saveFile = utf8FromPath(disk / pathFromUtf8("数据包.csv"));
        const fs::path pictures = pictureFolderOf(settings.saveFile);
        const fs::path descPictures = descPictureFolderOf(settings.saveFile);
        if (!c.picturesOnDisk) {
            fs::create_directories(f.out / "pictures");
            fs::create_directories(f.out / "desc");
            fs::create_directory_symlink(f.out / "pictures", pictures);
            fs::create_directory_symlink(f.out / "desc", descPictures);
        }
        ASSERT_TRUE(disk.fill(c.pagesLeft));

        const RunResult result = f.run(settings, list);

        EXPECT_EQ(result.end, RunEnd::WriterFailed);
        EXPECT_EQ(result.written, 0);
        ASSERT_EQ(list.errors.size(), 1u);
        std::string reason;
        if (c.picturesOnDisk) {
            const std::string lead = "下载失败.\r\n错误原因: ";
            EXPECT_THAT(list.errors[0], AnyOf(Eq(lead + "磁盘空间不足: " + utf8FromPath(pictures)),
                                              Eq(lead + "磁盘空间不足: " + utf8FromPath(descPictures))));
            reason = list.errors[0].substr(lead.size());
            // Not a picture of it, not even a temporary file, is left on the disk.
            EXPECT_TRUE(fs::is_empty(pictures));
        } else {
            EXPECT_EQ(list.errors[0], "保存失败,错误:磁盘空间不足: " + settings.saveFile + ",请关闭.");
            reason = list.errors[0];
        }
        // The row in hand: its state from before the run, still checked, and the reason.
        const std::int64_t id = list.rows[0].row.uniqid;
        EXPECT_EQ(list.find(id).state, ItemState::NotDownloaded);
        EXPECT_TRUE(list.checked(id));
        EXPECT_EQ(f.stored(id).isDownload, 0);
        EXPECT_THAT(f.stored(id).remark, StartsWith("失败-"));
        EXPECT_THAT(f.stored(id).remark, EndsWith(":" + reason));
        ASSERT_FALSE(list.find(id).remarks.empty());
        EXPECT_EQ(list.find(id).remarks.back(), f.stored(id).remark);
        // The run stopped there: the next row was never taken.
        const std::int64_t next = list.rows[1].row.uniqid;
        EXPECT_EQ(f.stored(next).remark, "");
        EXPECT_TRUE(list.find(next).remarks.empty());
        EXPECT_TRUE(list.done.empty());
        EXPECT_FALSE(fs::exists(pathFromUtf8(settings.saveFile)));
    }
}

} // namespace
} // namespace quorlin
