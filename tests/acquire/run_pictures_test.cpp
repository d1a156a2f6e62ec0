// Pictures side by side with retries, and the next offer's reply requested ahead: faults on the
// picture host change neither the rows nor leave partial files; a cancel while a reply is on its
// way ahead costs at most that one quota unit; a row unchecked after its reply was fetched ahead
// is left alone.

#include "base/text_files.h"
#include "base/text_utils.h"
#include "run_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace quorlin {
namespace {

using test::ListObserver;
using test::RunFixture;
namespace fs = std::filesystem;

const std::vector<std::string> kOffers = {"520381707", "520381708", "520381709", "520381710", "520381711"};
constexpr const char* kPictureHost = "img.demo-pictures.example";

std::map<std::string, std::string> filesUnder(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            if (entry.path().extension() == ".csv") {
                continue; // the package names its own folder; compared above
            }
            std::ifstream in(entry.path(), std::ios::binary);
            files[utf8FromPath(fs::relative(entry.path(), folder))] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

std::size_t countLines(const std::vector<std::string>& log, const std::string& a, const std::string& b = {}) {
    std::size_t n = 0;
    for (const std::string& line : log) {
        if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

long remainingQuota(const ServiceConnection& app) {
    const std::string caption = readQuota(app, nullptr).caption;
    const auto colon = caption.rfind(':');
    return colon == std::string::npos ? -1 : std::atol(caption.c_str() + colon + 1);
}

TEST(RunPictures, FaultsOnThePictureHostGiveTheSameRowsTheFailedCountsAndNoPartialFiles) {
    RunFixture clean;
    ListObserver cleanList;
    cleanList.rows = clean.listed(kOffers);
    ASSERT_EQ(clean.run(clean.settings(PackageKind::Taobao, cleanList), cleanList).written, 5);

    test::ServiceOptions options;
    options.fault = std::string("http500,host=") + kPictureHost + ",rate=0.3";
    options.extraArgs = {"--seed", "7"};
    RunFixture faulted(options);
    ListObserver list;
    list.rows = faulted.listed(kOffers);
    const RunResult result = faulted.run(faulted.settings(PackageKind::Taobao, list), list);
    ASSERT_EQ(result.end, RunEnd::Completed);
    EXPECT_EQ(result.written, 5);

    // The rows do not depend on which pictures arrived (apart from the folder they name).
    std::string expected = test::readPackage(clean.package()).dump();
    std::string rows = test::readPackage(faulted.package()).dump();
    const auto unfolder = [](std::string text, const std::string& path) {
        // The folder as the JSON text spells it (a Windows folder's backslashes are escaped).
        const std::string quoted = nlohmann::json(path).dump();
        const std::string folder = quoted.substr(1, quoted.size() - 2);
        for (auto at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
            text.replace(at, folder.size(), "OUT");
        }
        return text;
    };
    EXPECT_EQ(unfolder(rows, utf8FromPath(faulted.out.path())),
              unfolder(expected, utf8FromPath(clean.out.path())));

    // Every picture that arrived is whole; none is left under a temporary name.
    const auto want = filesUnder(clean.out.path());
    const auto got = filesUnder(faulted.out.path());
    std::size_t missing = 0;
    for (const auto& [name, bytes] : want) {
        const auto found = got.find(name);
        if (found == got.end()) {
            ++missing;
            continue;
        }
        EXPECT_EQ(found->second, bytes) << name;
    }
    for (const auto& [name, bytes] : got) {
        EXPECT_TRUE(want.contains(name)) << "left behind: " << name;
    }

    // A picture counts as failed only after its second request failed too, and the run counts
    // exactly the pictures that are missing.
    int failed = 0;
    int pictures = 0;
    for (const OfferDone& done : list.done) {
        failed += done.failedPictures;
        pictures += done.pictures;
    }
    EXPECT_EQ(static_cast<std::size_t>(failed), missing);
    const std::vector<std::string> log = faulted.service.requestLog();
    const std::size_t hits = countLines(log, kPictureHost, "fault=http500");
    const std::size_t requests = countLines(log, kPictureHost);
    ASSERT_GT(hits, 0u) << "the fault never hit: the test shows nothing";
    const std::size_t mainPictures = countLines(clean.service.requestLog(), kPictureHost);
    // Each hit on a first request makes one more request; a hit on a second one is a failure.
    EXPECT_EQ(requests, mainPictures + hits - static_cast<std::size_t>(failed));
    EXPECT_LE(2u * static_cast<std::size_t>(failed), hits);
    EXPECT_GT(pictures, failed);

    // Reports still count up per group and end with ordinal = count.
    int lastReports = 0;
    for (const std::string& report : list.reports) {
        const auto fields = splitText(report, ':');
        ASSERT_EQ(fields.size(), 4u) << report;
        lastReports += fields[1] == fields[2] ? 1 : 0;
    }
    EXPECT_EQ(lastReports, 5 * 3);
}

TEST(RunPictures, ACancelWhileTheNextReplyIsOnItsWaySpendsAtMostOneQuotaUnitMore) {
    test::ServiceOptions options;
    options.latencyMs = 300;
    RunFixture f(options);
    ListObserver list;
    list.rows = f.listed({"520381707", "520381708", "520381709"});
    const long before = remainingQuota(f.app);
    ASSERT_GT(before, 0);

    auto cancel = std::make_shared<CancelFlag>();
    // The first picture report comes after the next replies were sent for (the run asks for them
    // as soon as it has the first one), while one of them is on its way.
    list.onReport = [&cancel](const std::string&) { cancel->request(); };
    const RunResult result = f.run(f.settings(PackageKind::Taobao, list), list, cancel);
    EXPECT_EQ(result.end, RunEnd::Cancelled);

    const long used = before - remainingQuota(f.app);
    const long kept = std::stol(f.db.scalarText("select count(*) from TB_REPLY_CACHE").value_or("0"));
    EXPECT_GE(used, 1);
    EXPECT_LE(used, 1 + kept + 1) << "the offer in hand, the replies kept for the next run and at most "
                                     "one on its way";
    for (std::size_t i = 1; i < 3; ++i) {
        const std::int64_t id = list.rows[i].row.uniqid;
        EXPECT_EQ(list.find(id).state, ItemState::NotDownloaded)
            << "a row fetched ahead is not shown as taken";
        EXPECT_EQ(f.stored(id).isDownload, 0);
        EXPECT_TRUE(list.checked(id));
    }
}

TEST(RunPictures, ARowUncheckedAfterItsReplyWasFetchedAheadIsLeftAlone) {
    RunFixture f;
    ListObserver list;
    list.rows = f.listed({"520381707", "520381708", "520381709"});
    // When the first offer is written, its follower's reply was already requested.
    list.onDone = [&list](const OfferDone& done) {
        if (done.ordinal == 1) {
            list.rowChecked(list.rows[1].row.uniqid, false);
        }
    };
    const RunResult result = f.run(f.settings(PackageKind::Taobao, list), list);
    ASSERT_EQ(result.end, RunEnd::Completed);
    EXPECT_EQ(result.written, 2);
    ASSERT_EQ(list.done.size(), 2u);
    EXPECT_EQ(list.done[0].offerNumber, "520381707");
    EXPECT_EQ(list.done[1].offerNumber, "520381709");
    EXPECT_EQ(f.stored(list.rows[1].row.uniqid).isDownload, 0);
    const nlohmann::json lines = test::readPackage(f.package());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3][36], "520381707");
    EXPECT_EQ(lines[4][36], "520381709");
}

// A description with the address shapes descriptions have: a picture and the same one with a
// query, a protocol-relative address and its http twin, an address with a fragment. The package
// lies in a folder whose name holds a space, "#" and "%". Every local link of the written
// package names a picture that was saved, and the fragment was never part of a request.
TEST(RunPictures, EveryDescriptionLinkNamesASavedPicture) {
    test::TempDir data;
    fs::copy(test::demoDataDir(), data.path(), fs::copy_options::recursive);
    const std::string marketplace = "O1CN01aB3x_!!2206736429175-0-cib.jpg";
    const std::string punctuated = "TB1(x),y_!!0-item.jpg";
    for (const std::string& name :
         {std::string("b.png"), std::string("c.png"), std::string("d.png"), marketplace, punctuated}) {
        fs::copy_file(data / "pictures" / "520381707_0.png", data / "pictures" / name);
    }
    const fs::path offerFile = data / "offers" / "520381707.json";
    nlohmann::json offer;
    {
        std::ifstream in(offerFile, std::ios::binary);
        offer = nlohmann::json::parse(in);
    }
    const std::string host = "desc.demo-pictures.example/img/";
    offer["details"] = "<p>" + host + "b.png</p><img src=\"http://" + host + "b.png\"><img src=\"http://" +
                       host + "b.png?v=2\"><img src=\"//" + host + "c.png\"><img src=\"http://" + host +
                       "c.png\"><table background=\"http://" + host +
                       "d.png#frag\"></table><img src=\"http://" + host + marketplace + "\"><img src=\"//" +
                       host + punctuated + "\">";
    std::ofstream(offerFile, std::ios::binary | std::ios::trunc) << offer.dump();

    test::ServiceOptions options;
    options.dataDir = data.path();
    RunFixture f(options);
    ListObserver list;
    list.rows = f.listed({"520381707"});
    const fs::path package = f.out / "a b#1%" / pathFromUtf8("数据包.csv");
    fs::create_directories(package.parent_path());
    DownloadRunSettings s = f.settings(PackageKind::Taobao, list);
    s.saveFile = utf8FromPath(package);
    const RunResult result = f.run(s, list);
    ASSERT_EQ(result.end, RunEnd::Completed) << (list.errors.empty() ? "" : list.errors.back());
    ASSERT_EQ(list.done.size(), 1u);
    EXPECT_EQ(list.done[0].failedPictures, 0);

    const nlohmann::json lines = test::readPackage(utf8FromPath(package));
    ASSERT_EQ(lines.size(), 4u);
    const std::string description = lines[3][20].get<std::string>();
    const fs::path descFolder = descPictureFolderOf(utf8FromPath(package));
    const std::vector<fs::path> files = test::descriptionFiles(description, descFolder);
    ASSERT_EQ(files.size(), 7u) << description;
    for (const fs::path& file : files) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file << "\n" << description;
    }
    const std::vector<fs::path> expected = {
        descFolder / "b.png",     descFolder / "b.pngv=2", descFolder / "c.png", descFolder / "c.png",
        descFolder / marketplace, descFolder / punctuated, descFolder / "d.png"};
    EXPECT_EQ(files, expected);
    // The links name the saved files character for character: a tool that reads a link as a path,
    // without decoding it, finds the file. Only the folder's space, "#" and "%" are escaped.
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator)); // links keep the path's own
    const std::string folderLink =
        test::localAddress(f.out.path()) + sep + "a%20b%231%25" + sep + "数据包_DESC" + sep;
    for (const std::string& name : {marketplace, punctuated}) {
        EXPECT_NE(description.find("src=\"" + folderLink + name + "\""), std::string::npos) << name << "\n"
                                                                                            << description;
    }
    // The text that only mentions an address stays as it is.
    EXPECT_NE(description.find("<p>" + host + "b.png</p>"), std::string::npos) << description;

    EXPECT_EQ(f.service.countRequests("#frag"), 0u);
    EXPECT_EQ(f.service.countRequests("http://" + host + "d.png "), 1u);
    // Both shapes of c.png are one file, fetched once, over http.
    EXPECT_EQ(f.service.countRequests("http://" + host + "c.png "), 1u);
}

} // namespace
} // namespace quorlin
