#include "convert/description_pictures.h"

#include "base/text_utils.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

// A local name never leaves the description picture folder.
TEST(DescriptionPictures, SafeLocalNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://img.example/a/b.jpg", "b.jpg"},
        {"http://img.example/a/", ""},
        {"http://img.example/..", ""},
        {"http://img.example/.", ""},
        {"http://img.example/..\\..\\evil.jpg", "....evil.jpg"},
        {"http://img.example/x\\..", "x.."},
        {"http://img.example/\\..", ""},
        {"http://img.example/p%201.jpg?x=1", "p%201.jpgx=1"},
        {"http://img.example/ \"*<>| ", ""},
        {"C:evil.jpg", "Cevil.jpg"},
        {"http://img.example/ a.jpg ", "a.jpg"},
    };
    for (const auto& [address, name] : cases) {
        EXPECT_EQ(descriptionPictureName(address), name) << address;
    }
}

TEST(DescriptionPictures, ScanAndRewrite) {
    test::TempDir dir;
    const auto folder = dir / "pkg_DESC";
    std::string description = "<img src=\"http://h/a.jpg\"><img src=\"http://h/a.jpg\">"
                              "<td background=\"http://h/bg/b.gif\"><img src=\"http://h/dir/\">"
                              "<img src=\"http://h/../..\"><img src=\"http://h/cut.jpg";
    bool cancelled = true;
    const auto addresses = scanDescriptionPictures(description, nullptr, cancelled);
    EXPECT_FALSE(cancelled);
    const std::vector<std::string> expected = {"http://h/a.jpg", "http://h/dir/", "http://h/../..",
                                               "http://h/bg/b.gif"};
    EXPECT_EQ(addresses, expected);

    const auto jobs = localiseDescriptionPictures(description, addresses, folder);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].path, folder / "a.jpg");
    EXPECT_EQ(jobs[1].path, folder / "b.gif");
    for (const auto& job : jobs) {
        EXPECT_EQ(job.path.parent_path(), folder);
    }
    const std::string local = localPictureAddress(folder, "a.jpg");
    // file:// and the folder: POSIX folders bring their own slash, Windows ones need a third.
    const std::string folderText = utf8FromPath(folder / "a.jpg");
    EXPECT_EQ(local, (folderText.starts_with("/") ? "file://" : "file:///") + folderText);
    EXPECT_EQ(description,
              "<img src=\"" + local + "\"><img src=\"" + local + "\"><td background=\"" +
                  localPictureAddress(folder, "b.gif") +
                  "\"><img src=\"http://h/dir/\"><img src=\"http://h/../..\"><img src=\"http://h/cut.jpg");

    std::atomic<bool> cancel{true};
    scanDescriptionPictures(description, &cancel, cancelled);
    EXPECT_TRUE(cancelled);
}

// Every address is rewritten where the description holds it, once: a local link made for one
// picture is not rewritten again because it ends with another picture's address.
TEST(DescriptionPictures, LocalLinksAreNotRewrittenAgain) {
    test::TempDir dir;
    const auto folder = dir / "pkg_DESC";
    std::string description = "<img src=\"http://h/x/a.jpg\"><img src=\"a.jpg\">";
    bool cancelled = true;
    const auto addresses = scanDescriptionPictures(description, nullptr, cancelled);
    const auto jobs = localiseDescriptionPictures(description, addresses, folder);
    ASSERT_EQ(jobs.size(), 2u);
    const std::string local = localPictureAddress(folder, "a.jpg");
    EXPECT_EQ(description, "<img src=\"" + local + "\"><img src=\"" + local + "\">");
}

TEST(DescriptionPictures, CleaningAndLinks) {
    struct Case {
        const char* in;
        bool clearLink;
        const char* out;
    };
    const Case cases[] = {
        {"&amp;lt;b&gt; &quot;x&quot;&nbsp;", false, "&lt;b> \"x\" "},
        {"alt=\"\"", false, "alt=\"\""}, // quotes are doubled only when the row is written
        {"<a href=\"1\">x</a><A HREF=\"2\">y</A><A>z</A>", true, "x</a>yz"},
        {"<a href=\"1\">x<a href=\"1\">y", true, "xy"},
        {"<a href=\"1\" unclosed", true, "<a href=\"1\" unclosed"},
        {"&lt;a href=&quot;1&quot;&gt;x", true, "x"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        std::vector<std::string> traced;
        cleanDescription(text);
        if (c.clearLink) {
            EXPECT_TRUE(removeLinks(text, nullptr, [&](const std::string& line) { traced.push_back(line); }));
        }
        EXPECT_EQ(text, c.out) << c.in;
    }
}

} // namespace
} // namespace quorlin
