/*
 * Exercises the file helpers against real files in a temporary folder: paths to and from UTF-8,
 * cleaning of file names, and saving or appending text as UTF-16LE. Results are compared byte by
 * byte through readFile, so marks and line ends count. Saving creates or replaces a file, while
 * appending needs one that exists and must leave it unchanged when the write fails. Failures come
 * back as a Status whose text names the file.
 */
#include "base/text_files.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace quorlin {
namespace {

TEST(Utf8Path, ChineseNamesRoundTripAndReachTheFile) {
    test::TempDir dir;
    const std::string name = "数据包_淘宝 2024.csv";
    const std::string folderText = utf8FromPath(dir.path());
    const std::filesystem::path file = pathFromUtf8(folderText + "/" + name);
    EXPECT_EQ(utf8FromPath(file.filename()), name);
    EXPECT_TRUE(file.filename().u8string() == u8"数据包_淘宝 2024.csv");
    EXPECT_EQ(pathFromUtf8(utf8FromPath(file)), file);
    std::ofstream(file) << "x";
    // The path is built here from a u8 literal, independently of pathFromUtf8, so a conversion
    // wrong in both directions would still be noticed.
    EXPECT_TRUE(std::filesystem::exists(dir / std::filesystem::path(u8"数据包_淘宝 2024.csv")));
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
        // Backslash, slash and colon stay, so a whole path passes through. Trimming also applies
        // to what is left after the dropping, so " ? " ends up empty.
        EXPECT_EQ(cleanFileName(c.text), c.expected) << c.text;
    }
}

// Binary mode keeps CR LF as stored. A file that cannot be opened gives an empty string, just like
// an empty file.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the bytes are on file before the
// caller goes on.
void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(SaveUnicodeText, WritesUtf16LeWithOrWithoutMark) {
    test::TempDir dir;
    const std::string text = "A中\t\r\n";
    // The length is given because the literal holds NUL bytes: 5 characters of 2 bytes each, with
    // 中 (4E2D) stored low byte first.
    const std::string utf16 = std::string("A\0\x2D\x4E\t\0\r\0\n\0", 10);

    EXPECT_TRUE(saveUnicodeText(dir / "mark.csv", text, true).ok());
    EXPECT_EQ(readFile(dir / "mark.csv"), "\xFF\xFE" + utf16);

    EXPECT_TRUE(saveUnicodeText(dir / "plain.csv", text, false).ok());
    EXPECT_EQ(readFile(dir / "plain.csv"), utf16);

    // Replaces an existing file whole.
    writeFile(dir / "old.csv", std::string(100, 'x'));
    EXPECT_TRUE(saveUnicodeText(dir / "old.csv", "B", false).ok());
    EXPECT_EQ(readFile(dir / "old.csv"), std::string("B\0", 2));
}

TEST(SaveUnicodeText, EmptyTextWritesNothingAndErrorsBecomeText) {
    test::TempDir dir;
    // Asking for the mark makes no difference: an empty text does not even create the file.
    EXPECT_TRUE(saveUnicodeText(dir / "empty.csv", "", true).ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.csv"));

    const auto missing = dir / "no such folder" / "x.csv";
    const Status saved = saveUnicodeText(missing, "text", true);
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
    // These are 5 bytes, an odd count, so the new text starts in the middle of a UTF-16 unit.
    writeFile(file, earlier);
    EXPECT_TRUE(appendUnicodeText(file, "行1\r\n").ok());
    EXPECT_TRUE(appendUnicodeText(file, "2").ok());
    EXPECT_TRUE(appendUnicodeText(file, "").ok());
    // The 10 bytes are 行, 1, CR, LF and 2, with no second mark between the appends.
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
// A full disk, made with POSIX calls.
// Lowers the process's file-size limit, so that writes past it fail part-way (EFBIG) as on a
// full disk, and restores it on the way out.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // By default SIGXFSZ ends the process; with it ignored, the write returns an error that
        // the code under test can handle.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Only the soft limit is lowered. With the hard limit untouched, the destructor may raise
        // it again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back before the handler, so the low limit is never in force with the
        // signal's old action.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would restore the process-wide settings a second time, at its own end of life.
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
        // The file has 14 bytes and the limit is 19, while the row needs 400: at most 5 bytes can
        // land before the write fails.
        appended = appendUnicodeText(file, std::string(200, 'r'));
    }
    // The limit is lifted by now, so it cannot disturb what the checks or the next append write.
    EXPECT_FALSE(appended.ok());
    const std::string& error = appended.error();
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    // Bytes of the row that did reach the file must have been cut off again.
    EXPECT_EQ(readFile(file), earlier);

    // The file stays usable: the next append goes right after the earlier content.
    EXPECT_TRUE(appendUnicodeText(file, "ok").ok());
    EXPECT_EQ(readFile(file), earlier + std::string("o\0k\0", 4));
}

#endif

} // namespace
} // namespace quorlin
