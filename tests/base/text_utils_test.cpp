#include "base/text_utils.h"

#include "quorlin_version.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace quorlin {
namespace {

using Strings = std::vector<std::string>;

TEST(TextBetween, CutsBetweenFirstMarkers) {
    struct Case {
        const char* source;
        const char* start;
        const char* end;
        const char* expected;
    } cases[] = {
        {"a/offer/123.html?x", "/offer/", ".html", "123"},
        {"C:\\Program\\", "", "\\", "C:"},
        {"abc", "", "", "abc"},
        {"", "", "", ""},
        {"", "a", "b", ""},
        {"abc/offer/", "/offer/", "", ""},                // start marker only at the very end
        {"x.html/offer/7.html", "/offer/", ".html", "7"}, // end marker searched after the start
        {"a/offer/123", "/offer/", ".html", ""},          // missing end marker: empty, not the rest
        {"abc", "x", "", ""},                             // missing start marker
        {"<b></b>", "<b>", "</b>", ""},                   // markers meet
        {"k=1;k=2;", "k=", ";", "1"},                     // first occurrences
        {"价格:12元", "价格:", "元", "12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " | " + c.start + " | " + c.end);
        EXPECT_EQ(textBetween(c.source, c.start, c.end), c.expected);
    }
}

TEST(SplitText, OneMoreEntryThanSeparators) {
    struct Case {
        const char* text;
        char separator;
        Strings expected;
    } cases[] = {
        {"", ',', {""}},        {"a,,b", ',', {"a", "", "b"}},
        {"a,", ',', {"a", ""}}, {"a:b:c", ':', {"a", "b", "c"}},
        {":", ':', {"", ""}},   {"abc", ',', {"abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitText(c.text, c.separator), c.expected);
    }
}

TEST(SplitTextLimit, SplitsAtMostLimitTimes) {
    struct Case {
        const char* text;
        const char* separator;
        int limit;
        Strings expected;
    } cases[] = {
        {"1|2|3|4", "|", 2, {"1", "2", "3|4"}},
        {"1|2|3|4", "|", 0, {"1", "2", "3", "4"}},
        {"1|2|3|4", "|", -1, {"1", "2", "3", "4"}},
        {"1|2|3|4", "|", 99999, {"1", "2", "3", "4"}},
        {"a<br>b<br>", "<br>", 99999, {"a", "b", ""}},
        {"a<br>b<br>c", "<br>", 1, {"a", "b<br>c"}},
        {"", "||", 0, {""}},
        {"abc", "", 0, {"abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " limit " + std::to_string(c.limit));
        EXPECT_EQ(SplitTextLimit(c.text, c.separator, c.limit), c.expected);
    }
}

TEST(SplitTextLimit, CallsBackBeforeEachSplitAndCanCancel) {
    int calls = 0;
    EXPECT_EQ(SplitTextLimit("a;b;c", ";", 0,
                             [&] {
                                 ++calls;
                                 return true;
                             }),
              (Strings{"a", "b", "c"}));
    EXPECT_EQ(calls, 2);

    calls = 0;
    const Strings cancelled = SplitTextLimit("a;b;c;d", ";", 0, [&] { return ++calls < 2; });
    EXPECT_TRUE(cancelled.empty());
    EXPECT_EQ(calls, 2);
}

TEST(QuotedSQL, DoublesSingleQuotes) {
    EXPECT_EQ(QuotedSQL("it's"), "it''s");
    EXPECT_EQ(QuotedSQL("''"), "''''");
    EXPECT_EQ(QuotedSQL("无引号"), "无引号");
    EXPECT_EQ(QuotedSQL(""), "");
}

TEST(IsNumberText, DigitsWithAtMostOneInnerPoint) {
    // 100.5 and 100.50 are numbers: a price with more than one 0 before the point is a price.
    const char* numbers[] = {"12", "0.5", "10.25", "1000", "100.5", "100.50", "10.5", "0", "007", "1001.01"};
    const char* notNumbers[] = {"",    ".",   ".5",  "5.",    "1.2.3", "-3",
                                "1e5", "12 ", " 12", "1,000", "１２",  "+1"};
    for (const char* text : numbers) {
        EXPECT_TRUE(IsNumberText(text)) << text;
    }
    for (const char* text : notNumbers) {
        EXPECT_FALSE(IsNumberText(text)) << text;
    }
}

TEST(FlagText, TrueAndDeletedAreOne) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {{"1", "1"},     {"0", "0"}, {"true", "1"}, {"TRUE", "1"}, {"deleted", "1"}, {"Deleted", "1"},
                 {"false", "0"}, {"", "0"},  {"yes", "0"},  {"2", "0"},    {" true", "0"},   {"真", "0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FlagText(c.text), c.expected) << c.text;
    }
}

TEST(CleanFileName, DropsWildcardsAndTrims) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a?b*c|d>e<f\"g", "abcdefg"},
        {"  \t名字.jpg \r\n", "名字.jpg"},
        {"C:\\dir/sub:x.jpg", "C:\\dir/sub:x.jpg"},
        {" ? ", ""},
        {"\x01x\x1F", "x"},
        {"a b", "a b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanFileName(c.text), c.expected) << c.text;
    }
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(SaveUnicodeText, WritesUtf16LeWithOrWithoutMark) {
    test::TempDir dir;
    const std::string text = "A中\t\r\n";
    const std::string utf16 = std::string("A\0\x2D\x4E\t\0\r\0\n\0", 10);

    EXPECT_TRUE(SaveUnicodeText(dir / "mark.csv", text, true).ok());
    EXPECT_EQ(readFile(dir / "mark.csv"), "\xFF\xFE" + utf16);

    EXPECT_TRUE(SaveUnicodeText(dir / "plain.csv", text, false).ok());
    EXPECT_EQ(readFile(dir / "plain.csv"), utf16);

    // Replaces an existing file whole.
    writeFile(dir / "old.csv", std::string(100, 'x'));
    EXPECT_TRUE(SaveUnicodeText(dir / "old.csv", "B", false).ok());
    EXPECT_EQ(readFile(dir / "old.csv"), std::string("B\0", 2));
}

TEST(SaveUnicodeText, EmptyTextWritesNothingAndErrorsBecomeText) {
    test::TempDir dir;
    EXPECT_TRUE(SaveUnicodeText(dir / "empty.csv", "", true).ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.csv"));

    const auto missing = dir / "no such folder" / "x.csv";
    const Status saved = SaveUnicodeText(missing, "text", true);
    EXPECT_FALSE(saved.ok());
    const std::string& error = saved.error();
    EXPECT_NE(error.find(missing.string()), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST(AppendUnicodeText, AppendsAfterTheLastByte) {
    test::TempDir dir;
    const auto file = dir / "package.csv";
    // Earlier content need not be valid UTF-16: it is never read or rewritten.
    const std::string earlier = "\xFF\xFE" + std::string("x\0\xFF", 3);
    writeFile(file, earlier);
    EXPECT_TRUE(appendUnicodeText(file, "行1\r\n").ok());
    EXPECT_TRUE(appendUnicodeText(file, "2").ok());
    EXPECT_TRUE(appendUnicodeText(file, "").ok());
    EXPECT_EQ(readFile(file), earlier + std::string("\x4C\x88"
                                                    "1\0\r\0\n\0"
                                                    "2\0",
                                                    10));
}

TEST(AppendUnicodeText, MissingFileIsAnErrorAndStaysMissing) {
    test::TempDir dir;
    const auto file = dir / "missing.csv";
    const Status appended = appendUnicodeText(file, "row");
    EXPECT_FALSE(appended.ok());
    const std::string& error = appended.error();
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(appendUnicodeText(file, "").ok()); // nothing to do, nothing to fail
}

#ifndef _WIN32
// A full disk and a closed port, made with POSIX calls.
// Lowers the process's file-size limit, so that writes past it fail part-way (EFBIG) as on a
// full disk, and restores it on the way out.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST(AppendUnicodeText, FailedWriteLeavesTheFileAsItWas) {
    test::TempDir dir;
    const auto file = dir / "package.csv";
    const std::string earlier = "\xFF\xFE" + std::string("h\0e\0a\0d\0\r\0\n\0", 12);
    writeFile(file, earlier);
    Status appended;
    {
        // Room for a few bytes of the new row only: the write starts and then fails.
        FileSizeLimit limit(earlier.size() + 5);
        appended = appendUnicodeText(file, std::string(200, 'r'));
    }
    EXPECT_FALSE(appended.ok());
    const std::string& error = appended.error();
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_EQ(readFile(file), earlier);

    // The file stays usable: the next append goes right after the earlier content.
    EXPECT_TRUE(appendUnicodeText(file, "ok").ok());
    EXPECT_EQ(readFile(file), earlier + std::string("o\0k\0", 4));
}

// A loopback port that nothing listens on: bound once to learn a free number, then closed.
int closedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    close(fd);
    return port;
}

TEST(FetchTextByQuery, UnreachableHostGivesNetworkErrorText) {
    const std::string address = "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/xml.asp";
    const Result<std::string> reply = fetchTextByQuery(address, "tablename=TB_ItemProps&cid=1");
    ASSERT_FALSE(reply.ok());
    const std::string& result = reply.error();
    const std::string requested = address + "?tablename=TB_ItemProps&cid=1";
    ASSERT_EQ(result.rfind("网络错误:", 0), 0u) << result;
    EXPECT_GT(result.size(), std::string("网络错误:\r\n").size() + requested.size()) << "no reason given";
    EXPECT_EQ(result.substr(result.size() - requested.size() - 2), "\r\n" + requested);

    // An empty query still asks for address + "?".
    const std::string bare = fetchTextByQuery(address, "").error();
    EXPECT_EQ(bare.substr(bare.size() - address.size() - 3), "\r\n" + address + "?");
}
#endif

TEST(AsciiCase, OnlyAsciiLettersIgnoreCase) {
    struct Case {
        std::string_view a, b;
        bool equal, prefix;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"Content-Type", "content-type", true, true},
             {"TRUE", "true", true, true},
             {"颜色分类", "颜色", false, true},
             {"尺码", "颜色", false, false},
             {"Ä", "ä", false, false}, // not ASCII: bytes must match
             {"ab", "abc", false, false},
             {"", "", true, true},
         }) {
        EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(startsWithIgnoringAsciiCase(c.a, c.b), c.prefix) << c.a << " / " << c.b;
    }
}

// Left to right, a match never overlapping the one before it, and a replacement never searched
// again (so a replacement holding the pattern cannot loop or grow).
TEST(ReplaceAll, LeftToRightWithoutRescanning) {
    struct Case {
        std::string text, from, to, out;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"a&nbsp;b&nbsp;&nbsp;c", "&nbsp;", " ", "a b  c"}, // adjacent matches
             {"aaaa", "aa", "b", "bb"},                          // overlapping candidates
             {"aaa", "aa", "b", "ba"},                           // the rest too short
             {"abab", "aba", "X", "Xb"},                         // the second would overlap
             {"abc", "", "X", "abc"},                            // an empty pattern changes nothing
             {"", "a", "b", ""},
             {"xax", "a", "aa", "xaax"}, // replacement holds the pattern
             {"aa", "a", "ab", "abab"},
             {"&amp;lt;", "&amp;", "&", "&lt;"}, // not decoded twice
             {"no match", "zz", "y", "no match"},
             {"ab", "ab", "", ""},                       // the whole text
             {"颜色分类颜色", "颜色", "色", "色分类色"}, // UTF-8 characters
             {"红\\/绿\\/", "\\/", "/", "红/绿/"},
         }) {
        std::string text = c.text;
        replaceAll(text, c.from, c.to);
        EXPECT_EQ(text, c.out) << c.text << " / " << c.from;
    }
    // Many matches in a long text: every one is replaced, nothing else moves.
    std::string many;
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        many += "&nbsp;x";
        expected += " x";
    }
    replaceAll(many, "&nbsp;", " ");
    EXPECT_EQ(many, expected);
}

// Several pairs in one pass: the earliest pair wins where two start at one place, and no
// replacement is searched again (a local link holding another address's name stays as it is).
TEST(ReplaceEach, OnePassEarliestPairFirst) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string text;
        Pairs pairs;
        std::string out;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"<img src=\"http://x/a.jpg\"><img src=\"a.jpg\">",
              {{"http://x/a.jpg", "file:///D/a.jpg"}, {"a.jpg", "file:///D/b.jpg"}},
              "<img src=\"file:///D/a.jpg\"><img src=\"file:///D/b.jpg\">"},
             {"abcd", {{"bc", "1"}, {"abc", "2"}}, "2d"},  // leftmost start first
             {"abcd", {{"ab", "1"}, {"abc", "2"}}, "1cd"}, // earlier pair at the same start
             {"abcd", {{"abc", "2"}, {"ab", "1"}}, "2d"},
             {"aaa", {{"a", "aa"}}, "aaaaaa"},
             {"x", {{"", "y"}}, "x"},
             {"红绿红", {{"红", "蓝"}, {"绿", ""}}, "蓝蓝"},
             {"text", {}, "text"},
         }) {
        std::string text = c.text;
        replaceEach(text, c.pairs);
        EXPECT_EQ(text, c.out) << c.text;
    }
}

TEST(Utf8Path, ChineseNamesRoundTripAndReachTheFile) {
    test::TempDir dir;
    const std::string name = "数据包_淘宝 2024.csv";
    const std::string folderText = utf8FromPath(dir.path());
    const std::filesystem::path file = pathFromUtf8(folderText + "/" + name);
    EXPECT_EQ(utf8FromPath(file.filename()), name);
    EXPECT_TRUE(file.filename().u8string() == u8"数据包_淘宝 2024.csv");
    EXPECT_EQ(pathFromUtf8(utf8FromPath(file)), file);
    std::ofstream(file) << "x";
    EXPECT_TRUE(std::filesystem::exists(dir / std::filesystem::path(u8"数据包_淘宝 2024.csv")));
}

TEST(FileVersionText, IsTheBuildVersion) {
    EXPECT_EQ(FileVersionText(), QUORLIN2_VERSION);
    EXPECT_EQ(SplitText(FileVersionText(), '.').size(), 4u);
}

} // namespace
} // namespace quorlin
