#include "convert/description_pictures.h"

#include "base/text_files.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
        {"http://img.example/a/#..", ""},
        {"http://img.example/p.jpg?u=http://x/../y.jpg", "p.jpgu=httpx..y.jpg"},
    };
    for (const auto& [address, name] : cases) {
        const std::optional<DescriptionPicture> picture = descriptionPicture(address);
        EXPECT_EQ(picture ? picture->name : std::string(), name) << address;
    }
}

// What is fetched and what is saved: the fragment is neither, a query tells two pictures apart,
// a protocol-relative address is fetched over http.
TEST(DescriptionPictures, FetchedAddressAndFileName) {
    struct Case {
        const char* address;
        const char* url;
        const char* name;
    };
    const Case cases[] = {
        {"http://h/img/b.png", "http://h/img/b.png", "b.png"},
        {"http://h/img/b.png?v=2", "http://h/img/b.png?v=2", "b.pngv=2"},
        {"//h/img/c.png", "http://h/img/c.png", "c.png"},
        {"http://h/img/d.png#frag", "http://h/img/d.png", "d.png"},
        {"http://h/img/e.png?v=3#top", "http://h/img/e.png?v=3", "e.pngv=3"},
        {" \t//h/f.png \r\n", "http://h/f.png", "f.png"},
    };
    for (const Case& c : cases) {
        const auto picture = descriptionPicture(c.address);
        ASSERT_TRUE(picture) << c.address;
        EXPECT_EQ(picture->url, c.url) << c.address;
        EXPECT_EQ(picture->name, c.name) << c.address;
    }
}

// The link is a file: URL of the saved file that names it in its own characters: only what ends
// an attribute, starts a fragment, a query or an escape, or ends an address (a space, a control
// character) is percent-encoded; marketplace picture names ("!!", "(", ")", ",") and Chinese
// folders are written as they are.
TEST(DescriptionPictures, LocalLinksKeepTheFileNamesCharacters) {
    struct Case {
        const char* folder;
        const char* name;
        const char* link;
    };
    const Case cases[] = {
#ifdef _WIN32
        {"D:\\数据\\包_DESC", "a.jpg", "file:///D:\\数据\\包_DESC\\a.jpg"},
        {"D:\\a b#1%\\x_DESC", "b.pngv=2", "file:///D:\\a%20b%231%25\\x_DESC\\b.pngv=2"},
        {"D:\\数据\\包_DESC", "O1CN01aB3x_!!2206736429175-0-cib.jpg",
         "file:///D:\\数据\\包_DESC\\O1CN01aB3x_!!2206736429175-0-cib.jpg"},
#else
        {"/home/u/数据包_DESC", "a-b_c.~1.jpg", "file:///home/u/数据包_DESC/a-b_c.~1.jpg"},
        {"/home/u/数据包_DESC", "O1CN01aB3x_!!2206736429175-0-cib.jpg",
         "file:///home/u/数据包_DESC/O1CN01aB3x_!!2206736429175-0-cib.jpg"},
        {"/home/u/p_DESC", "TB1(x),y_!!0-item_pic.jpg_430x430q90.jpg",
         "file:///home/u/p_DESC/TB1(x),y_!!0-item_pic.jpg_430x430q90.jpg"},
        {"/d/a\"b c#d%e?f<g>'h\\i:j&k_DESC", "p%201.jpgx=1&y=2",
         "file:///d/a%22b%20c%23d%25e%3Ff<g>'h%5Ci:j&k_DESC/p%25201.jpgx=1&y=2"},
        {"/d/tab\there", "line\r\nend\x7F.jpg", "file:///d/tab%09here/line%0D%0Aend%7F.jpg"},
        {"/d/+;=@$[]{}`^", "a.jpg", "file:///d/+;=@$[]{}`^/a.jpg"},
        // The entities the description's cleaning decodes would change the link: their "&" is
        // escaped, any other stays.
        {"/d/a&amp;b&lt;&gt;&quot;&nbsp;", "x&y=2&ampz.jpg",
         "file:///d/a%26amp;b%26lt;%26gt;%26quot;%26nbsp;/x&y=2&ampz.jpg"},
        // A byte that is no UTF-8 character is encoded as it is.
        {"/d/\xB0\xFC", "a.jpg", "file:///d/%B0%FC/a.jpg"},
#endif
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localPictureAddress(pathFromUtf8(c.folder), c.name), c.link) << c.name;
    }
}

// The decoded path of a local link.
std::string linkedPath(const std::string& link) {
    std::string path = link.substr(link.starts_with("file:///") && link[9] == ':' ? 8 : 7);
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size()) {
            out += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

TEST(DescriptionPictures, ScanAndRewrite) {
    test::TempDir dir;
    const auto folder = dir / "pkg_DESC";
    std::string description = "<img src=\"http://h/a.jpg\"><img src=\"http://h/a.jpg\">"
                              "<td background=\"http://h/bg/b.gif\"><img src=\"http://h/dir/\">"
                              "<img src=\"http://h/../..\"><img src=\"http://h/cut.jpg";
    const LocalisedPictures localised = localiseDescriptionPictures(description, folder, nullptr);
    EXPECT_FALSE(localised.cancelled);
    const auto& jobs = localised.jobs;
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].url, "http://h/a.jpg");
    EXPECT_EQ(jobs[0].path, folder / "a.jpg");
    EXPECT_EQ(jobs[1].url, "http://h/bg/b.gif");
    EXPECT_EQ(jobs[1].path, folder / "b.gif");
    const std::string local = localPictureAddress(folder, "a.jpg");
    // file:// and the folder: POSIX folders bring their own slash, Windows ones need a third.
    const std::string folderText = utf8FromPath(folder / "a.jpg");
    EXPECT_EQ(local, (folderText.starts_with("/") ? "file://" : "file:///") + folderText);
    EXPECT_EQ(description,
              "<img src=\"" + local + "\"><img src=\"" + local + "\"><td background=\"" +
                  localPictureAddress(folder, "b.gif") +
                  "\"><img src=\"http://h/dir/\"><img src=\"http://h/../..\"><img src=\"http://h/cut.jpg");

    std::atomic<bool> cancel{true};
    EXPECT_TRUE(localiseDescriptionPictures(description, folder, &cancel).cancelled);
}

// Every address is rewritten where the description holds it, once: a local link made for one
// picture is not rewritten again because it ends with another picture's address.
TEST(DescriptionPictures, LocalLinksAreNotRewrittenAgain) {
    test::TempDir dir;
    const auto folder = dir / "pkg_DESC";
    std::string description = "<img src=\"http://h/x/a.jpg\"><img src=\"a.jpg\">";
    const auto jobs = localiseDescriptionPictures(description, folder, nullptr).jobs;
    ASSERT_EQ(jobs.size(), 2u);
    const std::string local = localPictureAddress(folder, "a.jpg");
    EXPECT_EQ(description, "<img src=\"" + local + "\"><img src=\"" + local + "\">");
}

// Addresses that begin, end or hold one another, entities in addresses and around them: every
// link names a file that a job saves, and only picture values change.
TEST(DescriptionPictures, EveryLinkNamesASavedFile) {
    test::TempDir dir;
    const auto folder = dir / "a b#1%&amp;\"x_DESC";
    std::string description =
        "<p>see http://h/img/b.png</p><img src=\"http://h/img/b.png\"><img src=\"http://h/img/b.png?v=2\">"
        "<img src=\"//h/img/c.png\"><img src=\"http://h/img/c.png\"><img src=\"http://h/img/d.png#frag\">"
        "<img src=\"http://h/q.jpg?x=1&amp;y=2\" alt=\"&quot;\">";
    const auto jobs = localiseDescriptionPictures(description, folder, nullptr).jobs;
    cleanDescription(description);
    std::vector<std::string> saved;
    for (const PictureJob& job : jobs) {
        saved.push_back(utf8FromPath(job.path));
    }
    const std::vector<std::string> expectedUrls = {"http://h/img/b.png", "http://h/img/b.png?v=2",
                                                   "http://h/img/c.png", "http://h/img/d.png",
                                                   "http://h/q.jpg?x=1&y=2"};
    ASSERT_EQ(jobs.size(), expectedUrls.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(jobs[i].url, expectedUrls[i]);
        EXPECT_EQ(jobs[i].path.parent_path(), folder);
    }
    EXPECT_EQ(jobs[1].path.filename(), "b.pngv=2");
    EXPECT_EQ(jobs[4].path.filename(), "q.jpgx=1&y=2");

    std::size_t links = 0;
    for (auto at = description.find("src=\""); at != std::string::npos;
         at = description.find("src=\"", at + 1)) {
        const std::size_t begin = at + 5;
        const std::string link = description.substr(begin, description.find('"', begin) - begin);
        ASSERT_TRUE(link.starts_with("file://")) << link;
        EXPECT_NE(std::find(saved.begin(), saved.end(), linkedPath(link)), saved.end()) << link;
        ++links;
    }
    EXPECT_EQ(links, 6u);
    EXPECT_TRUE(description.starts_with("<p>see http://h/img/b.png</p>")) << description;
    EXPECT_TRUE(description.ends_with("\" alt=\"\"\">")) << description;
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
