#include "acquire/run_texts.h"
#include "base/platform.h"
#include "base/text_files.h"
#include "base/text_utils.h"
#include "convert/package_journal.h"
#include "run_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quorlin {
namespace {

using test::descriptionFiles;
using test::ListObserver;
using test::RunFixture;
namespace fs = std::filesystem;

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

TEST(PackageNames, PictureFoldersTakeOffOnlyTheCsvExtension) {
    struct Case {
        const char* package;
        const char* folder;
    };
    const Case cases[] = {
        {"/d/数据包_2405011230.csv", "/d/数据包_2405011230"},
        {"/d/数据包.CSV", "/d/数据包"},
        // No extension: the whole name, never half a character, and a suffix beside the file.
        {"/d/数据包", "/d/数据包_PIC"},
        {"/d/数据包.txt", "/d/数据包.txt_PIC"},
        {"/d/包", "/d/包_PIC"},
        {".csv", ".csv_PIC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8FromPath(pictureFolderOf(c.package)), c.folder) << c.package;
        EXPECT_EQ(utf8FromPath(descPictureFolderOf(c.package)), std::string(c.folder) + "_DESC") << c.package;
    }
}

TEST(PackageNames, JournalNamesFitTheNameLimit) {
    const fs::path folder = "/d";
    EXPECT_EQ(packageJournalPath(folder / pathFromUtf8("数据包.csv")),
              folder / pathFromUtf8("数据包.csv.journal"));
    // 83 Chinese characters + ".csv": 253 bytes, a name the file system takes.
    const std::string longName = repeated("长", 83) + ".csv";
    const std::string other = repeated("长", 82) + "短.csv";
    const fs::path journal = packageJournalPath(folder / pathFromUtf8(longName));
    EXPECT_EQ(journal.parent_path(), folder);
    EXPECT_LE(utf8FromPath(journal.filename()).size() + std::string(".part").size(), 255u);
    EXPECT_TRUE(utf8FromPath(journal.filename()).starts_with(repeated("长", 70)));
    EXPECT_TRUE(utf8FromPath(journal.filename()).ends_with(".journal"));
    EXPECT_NE(packageJournalPath(folder / pathFromUtf8(other)), journal);
}

// The longest package name is the one whose description picture folder still fits the file-name
// limit: names at, under and over it, in ASCII and in Chinese (3 bytes a character where names
// count bytes, one UTF-16 unit on Windows), with and without ".csv".
TEST(PackageNames, RefusesNamesWhosePictureFoldersCannotExist) {
    struct Case {
        const char* what;
        std::string name;
        bool refused;
        std::size_t longest;
    };
    const std::string chinese = "长";
#ifdef _WIN32
    const std::size_t perChinese = 1; // UTF-16 units
#else
    const std::size_t perChinese = 3; // UTF-8 bytes
#endif
    // Chinese characters that fill units of the limit, then ASCII for the rest.
    const auto chineseName = [&](std::size_t units, const std::string& extension) {
        const std::size_t stem = units - extension.size();
        return repeated(chinese, static_cast<int>(stem / perChinese)) + std::string(stem % perChinese, 'a') +
               extension;
    };
    const Case cases[] = {
        {"254-byte .csv name: its _DESC folder is 255", std::string(250, 'a') + ".csv", false, 254},
        {"255-byte .csv name", std::string(251, 'a') + ".csv", true, 254},
        {"256-byte .csv name", std::string(252, 'a') + ".csv", true, 254},
        {"upper-case extension", std::string(251, 'a') + ".CSV", true, 254},
        {"Chinese, the longest", chineseName(254, ".csv"), false, 254},
        {"Chinese, one over", chineseName(255, ".csv"), true, 254},
        {"Chinese, 85 characters", repeated(chinese, 85) + ".csv", perChinese == 3, 254},
        {"no .csv: _PIC_DESC makes 255", std::string(246, 'a'), false, 246},
        {"no .csv, 247", std::string(247, 'a'), true, 246},
        {"no .csv, Chinese", chineseName(247, ""), true, 246},
        {"short", "数据包_2405011230.csv", false, 254},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string package = utf8FromPath(dir.path()) + "/" + c.name;
        EXPECT_EQ(longestPackageName(package), c.longest);
        const Status checked = checkPackageName(package);
        EXPECT_EQ(!checked.ok(), c.refused);
        if (c.refused) {
            EXPECT_EQ(checked.error(), packageNameTooLongMessage(fileNameLength(c.name), c.longest));
        }
#ifndef _WIN32 // under Wine the host's file system, not Windows', sets the limit
        // The check agrees with the file system: a refused name's folder cannot be made.
        std::error_code ec;
        fs::create_directories(descPictureFolderOf(package), ec);
        EXPECT_EQ(static_cast<bool>(ec), c.refused) << ec.message();
#endif
        // The folder check before a run refuses the same names.
        EXPECT_EQ(!checkSaveFolder(package).ok(), c.refused);
    }
#ifndef _WIN32
    EXPECT_EQ(packageNameTooLongMessage(255, 254),
              "数据包文件名太长(255 字节),图片文件夹无法创建.文件名最长 254 字节(一个汉字占 3 字节),"
              "请改用短一些的名称.");
#endif
}

// The default package folder is made when a run is about to save there, one level only; any other
// missing folder is refused with the message, and nothing is made.
TEST(PackageNames, TheDefaultFolderIsMadeWhenAPackageIsFirstSavedThere) {
    test::TempDir dir;
    const std::string root = utf8FromPath(dir.path());
    EXPECT_TRUE(checkSaveFolder(root + "/NVDownload/数据包_2701050800.csv").ok());
    EXPECT_TRUE(fs::is_directory(dir / "NVDownload"));
    for (const std::string& folder : {root + "/其他", root + "/gone/NVDownload"}) {
        SCOPED_TRACE(folder);
        const Status checked = checkSaveFolder(folder + "/数据包.csv");
        EXPECT_EQ(checked.error(),
                  missingFolderMessage(outputFolderOf(absolutePackagePath(folder + "/数据包.csv"))));
        EXPECT_FALSE(fs::exists(pathFromUtf8(folder)));
    }
}

// Package names and folders as users have them: each run writes the offer, its pictures land in
// the folders the links name, and the package reads back whole.
TEST(PackageNames, RunsIntoNamesAndFoldersUsersHave) {
    RunFixture f;
    ListObserver list;
    list.rows = f.listed({"520381707"});
    struct Case {
        const char* name;
        fs::path package;
        PackageKind kind;
        std::size_t columns;
        std::size_t descColumn;
        const char* extension;
    };
    const std::vector<Case> cases = {
        {"no .csv extension", f.out / pathFromUtf8("数据包"), PackageKind::Taobao, 50, 20, ".tbi"},
        {"253-byte name", f.out / pathFromUtf8(repeated("长", 83) + ".csv"), PackageKind::Alibaba, 25, 7,
         ".ali"},
        {"the longest name allowed", f.out / pathFromUtf8(repeated("长", 83) + "a.csv"), PackageKind::Taobao,
         50, 20, ".tbi"},
#ifndef _WIN32 // Windows names cannot hold these characters
        {"folder with ? * | < > \"", f.out / "a?b*c|d<e>f\"g" / "数据包.csv", PackageKind::Taobao, 50, 20,
         ".tbi"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(c.package.parent_path());
        for (ListedRow& r : list.rows) {
            r.checked = true;
        }
        list.done.clear();
        DownloadRunSettings s = f.settings(c.kind, list);
        s.saveFile = utf8FromPath(c.package);
        const RunResult result = f.run(s, list);
        ASSERT_EQ(result.end, RunEnd::Completed) << (list.errors.empty() ? "" : list.errors.back());
        EXPECT_EQ(result.written, 1);
        ASSERT_EQ(list.done.size(), 1u);
        EXPECT_GT(list.done[0].pictures, 0);
        EXPECT_EQ(list.done[0].failedPictures, 0);
        EXPECT_EQ(result.question, RunFinishedQuestion);
        EXPECT_FALSE(fs::exists(packageJournalPath(c.package)));

        const nlohmann::json lines = test::readPackage(utf8FromPath(c.package));
        ASSERT_EQ(lines.size(), 4u);
        for (const auto& line : lines) {
            EXPECT_EQ(line.size(), c.columns);
        }
        const fs::path folder = pictureFolderOf(utf8FromPath(c.package));
        std::size_t mainPictures = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            EXPECT_EQ(entry.path().extension(), c.extension);
            ++mainPictures;
        }
        EXPECT_GT(mainPictures, 0u);
        const std::vector<fs::path> local = descriptionFiles(lines[3][c.descColumn].get<std::string>(),
                                                             descPictureFolderOf(utf8FromPath(c.package)));
        ASSERT_FALSE(local.empty());
        for (const fs::path& file : local) {
            EXPECT_TRUE(fs::is_regular_file(file)) << file;
        }
    }
}

// A description picture address with an entity: the file is saved under the name the rewritten
// link names, both made from the decoded address.
TEST(PackageNames, DescriptionPictureAddressWithEntities) {
    test::TempDir data;
    fs::copy(test::demoDataDir(), data.path(), fs::copy_options::recursive);
    const fs::path offer = data / "offers" / "520381707.json";
    std::string json;
    {
        std::ifstream in(offer, std::ios::binary);
        json.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string plain = "desc_520381707_b.png\\\"";
    ASSERT_NE(json.find(plain), std::string::npos);
    json.replace(json.find(plain), plain.size(), "desc_520381707_b.png?x=1&amp;y=2\\\"");
    std::ofstream(offer, std::ios::binary | std::ios::trunc) << json;

    test::ServiceOptions options;
    options.dataDir = data.path();
    RunFixture f(options);
    ListObserver list;
    list.rows = f.listed({"520381707"});
    const RunResult result = f.run(f.settings(PackageKind::Taobao, list), list);
    ASSERT_EQ(result.end, RunEnd::Completed) << (list.errors.empty() ? "" : list.errors.back());
    ASSERT_EQ(list.done.size(), 1u);
    EXPECT_EQ(list.done[0].failedPictures, 0);
    // The picture was asked for by its decoded address.
    EXPECT_EQ(f.service.countRequests("desc_520381707_b.png?x=1&y=2"), 1u);

    const nlohmann::json lines = test::readPackage(f.package());
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.size(), 50u);
    }
    const fs::path descFolder = descPictureFolderOf(f.package());
    const std::string description = lines[3][20].get<std::string>();
    const std::vector<fs::path> files = descriptionFiles(description, descFolder);
    EXPECT_NE(std::find(files.begin(), files.end(), descFolder / "desc_520381707_b.pngx=1&y=2"), files.end())
        << description;
    for (const fs::path& file : files) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    EXPECT_TRUE(fs::is_regular_file(descFolder / "desc_520381707_b.pngx=1&y=2"));
}

} // namespace
} // namespace quorlin
