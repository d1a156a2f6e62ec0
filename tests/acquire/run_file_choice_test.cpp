/*
 * Tests what happens when a download run's target file already exists. chooseForExistingFile gets
 * a path, a prompter and a fixed time, and returns whether the run starts and which path it
 * writes. The tests play the user through the prompter's choose, confirm and error callbacks,
 * record the texts passed to them, and then compare those texts, the outcome and the files left on
 * disk. Existing packages are made with the real row writers, so the append checks in
 * appendRefusal see the writers' own headers.
 */
#include "base/text_files.h"
#include "convert/file_exists_choice.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace quorlin {
namespace {

namespace fs = std::filesystem;

// 12:30 on 1 May 2024, local time.
std::chrono::system_clock::time_point mayFirst() {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 mean May 2024.
    t.tm_year = 124;
    t.tm_mon = 4;
    t.tm_mday = 1;
    t.tm_hour = 12;
    t.tm_min = 30;
    // A negative value lets mktime work out daylight saving itself. With 0, a zone on summer time
    // in May would turn 12:30 into 13:30, and the expected names ending in 2405011230 would no
    // longer match.
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

std::string fileBytes(const fs::path& path) {
    // Binary mode keeps the UTF-16 bytes exact; text mode on Windows would translate line ends. A
    // file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary, so it is closed at the end of this statement and the bytes can be
    // read by the next one.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A package of the kind with one row, as the writer leaves it.
std::string packageBytes(const fs::path& folder, PackageKind kind) {
    const fs::path path = folder / "written.csv";
    // Clears any leftover, so the bytes come from a single Create call however often the folder is
    // used.
    fs::remove(path);
    const Status written = kind == PackageKind::Taobao
                               ? writeTaobaoRow("a{[,]}b", path, PackageWriteMode::Create)
                               : writeAlibabaRow("a{[,]}b", path, PackageWriteMode::Create);
    EXPECT_TRUE(written.ok()) << written.error();
    std::string bytes = fileBytes(path);
    fs::remove(path);
    return bytes;
}

// One answer and its expected result. newPath marks the new-file answer even when it is declined,
// so the tests combine it with start. fileKept is false just for the confirmed overwrite, which
// removes the old file before the run. An empty question means that neither confirm nor error may
// be called.
struct ChoiceCase {
    const char* name;
    FileExistsAnswer answer;
    bool confirm;
    bool start;
    bool newPath;
    bool fileKept;
    const char* question; // the confirmation asked, {P} the path, {N} the new name
};

class FileChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(FileChoiceTest, AnswerLeadsToItsOutcome) {
    const ChoiceCase c = GetParam();
    test::TempDir dir;
    // The non-ASCII name checks that the path is treated as UTF-8 throughout; it is converted with
    // pathFromUtf8 before each file access.
    const std::string path = utf8FromPath(dir / pathFromUtf8("包.csv"));
    writeBytes(pathFromUtf8(path), packageBytes(dir.path(), PackageKind::Alibaba));
    std::vector<std::string> asked;
    std::string label;
    // A start value that differs from the expected empty refusal, so the check below also fails if
    // choose was never called.
    std::string refusal = "not asked";
    FileExistsPrompter prompter;
    prompter.kind = PackageKind::Alibaba;
    prompter.choose = [&](const std::string& text, const std::string& appendRefusal) {
        label = text;
        refusal = appendRefusal;
        return c.answer;
    };
    prompter.confirm = [&](const std::string& q) {
        asked.push_back(q);
        return c.confirm;
    };
    // Errors share the list with the questions, marked by a prefix. Comparing the whole list
    // therefore also shows that no error was reported and that the question came exactly once.
    prompter.error = [&](const std::string& m) { asked.push_back("error:" + m); };

    const FileExistsOutcome outcome = chooseForExistingFile(path, prompter, mayFirst());
    const std::string newName = utf8FromPath(dir / pathFromUtf8("阿里数据包_2405011230.csv"));
    EXPECT_EQ(label, "\"" + path + "\"文件已存在,请选择要做的操作？");
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(outcome.start, c.start);
    // A declined new file leaves the original path in the outcome: newFileNo has newPath true but
    // start false, so path is expected.
    EXPECT_EQ(outcome.path, c.newPath && c.start ? newName : path);
    EXPECT_EQ(fs::exists(pathFromUtf8(path)), c.fileKept);
    // The new file is there, empty, exactly when the run is to write it.
    EXPECT_EQ(fs::exists(pathFromUtf8(newName)), c.newPath && c.start);
    std::string question = c.question;
    // The real paths depend on the temporary folder, so the table holds three-character
    // placeholders that are filled in here.
    if (auto p = question.find("{P}"); p != std::string::npos) {
        question.replace(p, 3, path);
    }
    if (auto p = question.find("{N}"); p != std::string::npos) {
        question.replace(p, 3, newName);
    }
    if (question.empty()) {
        EXPECT_TRUE(asked.empty());
    } else {
        EXPECT_EQ(asked, std::vector<std::string>{question});
    }
}

// The last argument names each test after its case; googletest needs these names to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Answers, FileChoiceTest,
                         ::testing::Values(ChoiceCase{"append", FileExistsAnswer::Append, true, true, false,
                                                      true, "再次确认,是否追加到文件：\"{P}\"?"},
                                           ChoiceCase{"appendNo", FileExistsAnswer::Append, false, false,
                                                      false, true, "再次确认,是否追加到文件：\"{P}\"?"},
                                           ChoiceCase{"overwrite", FileExistsAnswer::Overwrite, true, true,
                                                      false, false, "再次确认,是否覆盖文件：\"{P}\"?"},
                                           ChoiceCase{"overwriteNo", FileExistsAnswer::Overwrite, false,
                                                      false, false, true, "再次确认,是否覆盖文件：\"{P}\"?"},
                                           ChoiceCase{"newFile", FileExistsAnswer::NewFile, true, true, true,
                                                      true, "再次确认,是否建立新文件：\"{N}\"?"},
                                           ChoiceCase{"newFileNo", FileExistsAnswer::NewFile, false, false,
                                                      true, true, "再次确认,是否建立新文件：\"{N}\"?"},
                                           ChoiceCase{"cancel", FileExistsAnswer::Cancel, true, false, false,
                                                      true, ""}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(FileChoiceEdgeTest, AbsentFileStartsWithoutAQuestion) {
    test::TempDir dir;
    FileExistsPrompter prompter;
    prompter.choose = [](const std::string&, const std::string&) -> FileExistsAnswer {
        // ADD_FAILURE records the failure and carries on, so the callback still has to return an
        // answer.
        ADD_FAILURE() << "asked";
        return FileExistsAnswer::Cancel;
    };
    const FileExistsOutcome outcome =
        chooseForExistingFile(utf8FromPath(dir / "a.csv"), prompter, mayFirst());
    EXPECT_TRUE(outcome.start);
}

TEST(FileChoiceEdgeTest, OverwriteThatCannotDeleteShowsTheMessageAndDoesNotStart) {
    test::TempDir dir;
    // A folder with content stands for a file another program holds: it cannot be deleted.
    const std::string path = utf8FromPath(dir / "b.csv");
    fs::create_directories(path);
    // The file inside matters: an empty folder can be removed by a plain delete, and then no error
    // would be shown.
    std::ofstream(pathFromUtf8(path) / "x") << "x";
    std::vector<std::string> errors;
    FileExistsPrompter prompter;
    prompter.choose = [](const std::string&, const std::string&) { return FileExistsAnswer::Overwrite; };
    prompter.confirm = [](const std::string&) { return true; };
    prompter.error = [&](const std::string& m) { errors.push_back(m); };
    const FileExistsOutcome outcome = chooseForExistingFile(path, prompter, mayFirst());
    EXPECT_FALSE(outcome.start);
    EXPECT_EQ(errors,
              std::vector<std::string>{"\"" + path + "\",另外一个程序正在使用此文件,进程无法访问．请关闭."});
}

// A new file is one that did not exist: its name says its kind, and a name taken already (by a
// run of the other kind in the same minute, or of the same kind) gives way to the seconds, then to
// a counter. What was there stays as it was.
TEST(FileChoiceEdgeTest, NewFileIsAFileThatDidNotExist) {
    test::TempDir dir;
    const std::string package = utf8FromPath(dir / "p.csv");
    writeBytes(pathFromUtf8(package), packageBytes(dir.path(), PackageKind::Taobao));
    // Seven seconds past the minute makes the longer name recognisable: 2405011230 becomes
    // 240501123007.
    const auto at = mayFirst() + std::chrono::seconds(7);
    // The cases share one folder and depend on their order. The first two take the minute name of
    // each kind. The third finds the Alibaba minute name taken and adds the seconds; the fourth
    // finds both taken and adds _2. The last finds the minute name from the first case and the
    // "old" file under the seconds name, so it also ends in _2.
    const struct {
        PackageKind kind;
        const char* taken; // a file put there before, or nullptr
        const char* made;
    } cases[] = {
        {PackageKind::Taobao, nullptr, "淘宝数据包_2405011230.csv"},
        {PackageKind::Alibaba, nullptr, "阿里数据包_2405011230.csv"},
        {PackageKind::Alibaba, nullptr, "阿里数据包_240501123007.csv"},
        {PackageKind::Alibaba, nullptr, "阿里数据包_240501123007_2.csv"},
        {PackageKind::Taobao, "淘宝数据包_240501123007.csv", "淘宝数据包_240501123007_2.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.made);
        if (c.taken != nullptr) {
            writeBytes(dir / pathFromUtf8(c.taken), "old");
        }
        FileExistsPrompter prompter;
        prompter.kind = c.kind;
        prompter.choose = [](const std::string&, const std::string&) { return FileExistsAnswer::NewFile; };
        prompter.confirm = [](const std::string&) { return true; };
        prompter.error = [](const std::string& m) { ADD_FAILURE() << m; };
        const FileExistsOutcome outcome = chooseForExistingFile(package, prompter, at);
        EXPECT_TRUE(outcome.start);
        EXPECT_EQ(outcome.path, utf8FromPath(dir / pathFromUtf8(c.made)));
        EXPECT_EQ(fileBytes(pathFromUtf8(outcome.path)), "");
        if (c.taken != nullptr) {
            EXPECT_EQ(fileBytes(dir / pathFromUtf8(c.taken)), "old");
        }
    }
    // After five runs the package still has the bytes of a freshly written one, which relies on
    // the writer giving the same output each time.
    EXPECT_EQ(fileBytes(pathFromUtf8(package)), packageBytes(dir.path(), PackageKind::Taobao));
}

// Rows go only into a package of their own kind (or an empty file, which the writer gives its
// header); anything else would end up as neither kind of package.
TEST(FileChoiceEdgeTest, AppendOnlyOntoAPackageOfTheSameKind) {
    test::TempDir dir;
    const std::string taobao = packageBytes(dir.path(), PackageKind::Taobao);
    const std::string alibaba = packageBytes(dir.path(), PackageKind::Alibaba);
    // A line break in UTF-16 little-endian is the four bytes 0D 00 0A 00. The explicit length is
    // needed because a plain literal would end at the first zero byte. The last break stands
    // between header and row, so the cut leaves the header without a trailing break; this holds as
    // long as the writer puts no break after the row.
    const std::string taobaoHeader = taobao.substr(0, taobao.rfind(std::string("\r\0\n\0", 4)));
    const std::string notOurs = "该文件不是本程序生成的数据包,不能追加。";
    // An empty refusal means appending is allowed. The altered contents differ from a real package
    // in one way each: substr(2) drops the two-byte order mark, the tab and x add one column to
    // the header, and the cut at the first break plus 4 keeps just the first line of the Alibaba
    // header, which has more than one.
    const struct {
        const char* name;
        std::string bytes;
        PackageKind kind;
        std::string refusal;
    } cases[] = {
        {"taobaoIntoTaobao", taobao, PackageKind::Taobao, ""},
        {"alibabaIntoAlibaba", alibaba + std::string("\r\0\n\0c\0", 6), PackageKind::Alibaba, ""},
        {"alibabaIntoTaobao", taobao, PackageKind::Alibaba,
         "该文件是淘宝助理数据包,不能追加阿里巴巴商机助理数据。"},
        {"taobaoIntoAlibaba", alibaba, PackageKind::Taobao,
         "该文件是阿里巴巴商机助理数据包,不能追加淘宝助理数据。"},
        {"emptyFile", "", PackageKind::Alibaba, ""},
        {"headerOnly", taobaoHeader, PackageKind::Taobao, ""},
        {"otherText", "old", PackageKind::Taobao, notOurs},
        {"noByteOrderMark", taobao.substr(2), PackageKind::Taobao, notOurs},
        {"headerWithAnotherColumn", taobaoHeader + std::string("\t\0x\0", 4), PackageKind::Taobao, notOurs},
        {"firstHeaderLineOnly", alibaba.substr(0, alibaba.find(std::string("\r\0\n\0", 4)) + 4),
         PackageKind::Alibaba, notOurs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".csv");
        writeBytes(file, c.bytes);
        EXPECT_EQ(appendRefusal(utf8FromPath(file), c.kind), c.refusal);
    }

    // Append chosen all the same (the command line's --append): the refusal is the error, nothing
    // is confirmed, the run does not start and the file stays as it was.
    const std::string path = utf8FromPath(dir / "taobao.csv");
    writeBytes(pathFromUtf8(path), taobao);
    std::string offered;
    std::vector<std::string> asked;
    FileExistsPrompter prompter;
    prompter.kind = PackageKind::Alibaba;
    // Inside this callback appendRefusal is the text handed in, not the function called in the
    // loop above.
    prompter.choose = [&](const std::string&, const std::string& appendRefusal) {
        offered = appendRefusal;
        return FileExistsAnswer::Append;
    };
    // Agreeing here makes the test strict: a question asked by mistake would be recorded without
    // the error prefix and break the comparison of asked.
    prompter.confirm = [&](const std::string& q) {
        asked.push_back(q);
        return true;
    };
    prompter.error = [&](const std::string& m) { asked.push_back("error:" + m); };
    const FileExistsOutcome outcome = chooseForExistingFile(path, prompter, mayFirst());
    EXPECT_FALSE(outcome.start);
    EXPECT_EQ(offered, "该文件是淘宝助理数据包,不能追加阿里巴巴商机助理数据。");
    EXPECT_EQ(asked, std::vector<std::string>{"error:" + offered});
    EXPECT_EQ(fileBytes(pathFromUtf8(path)), taobao);
}

} // namespace
} // namespace quorlin
