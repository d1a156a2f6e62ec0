/*
 * Settles where a package is written when its file already exists: appended to, replaced, or put
 * in a new file beside it. chooseForExistingFile() leads the dialogue through the prompter's
 * callbacks and returns whether to go on and with which path. For a new file,
 * createNewPackageFile() claims a free name by creating the empty file, so the file is on disk
 * before the user confirms it and is removed again on a no. Paths are UTF-8 strings here and are
 * converted for file system calls.
 */
#include "convert/file_exists_choice.h"

#include "base/platform.h"
#include "base/text_files.h"
#include "base/text_utils.h"

#include <system_error>

namespace quorlin {

namespace {

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

// Gives the last two decimal digits with a leading zero: 7 becomes "07", 123 becomes "23". The
// value must not be negative, or the characters would fall below '0'.
std::string twoDigits(int value) {
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) + static_cast<char>('0' + value % 10);
}

// How many names a new package tries within one second before it gives up.
constexpr int kNewNameTries = 1000;

} // namespace

std::string fileExistsLabel(const std::string& path) {
    return quoted(path) + "文件已存在,请选择要做的操作？";
}

std::string appendQuestion(const std::string& path) {
    return "再次确认,是否追加到文件：" + quoted(path) + "?";
}

std::string overwriteQuestion(const std::string& path) {
    return "再次确认,是否覆盖文件：" + quoted(path) + "?";
}

std::string newFileQuestion(const std::string& newPath) {
    return "再次确认,是否建立新文件：" + quoted(newPath) + "?";
}

std::string overwriteFailedMessage(const std::string& path) {
    return quoted(path) + ",另外一个程序正在使用此文件,进程无法访问．请关闭.";
}

// An empty text means that appending is allowed; chooseForExistingFile() relies on this.
std::string appendRefusal(const std::string& path, PackageKind kind) {
    return packageAppendRefusal(pathFromUtf8(path), kind);
}

// Only builds the name and touches no file. Of path just the folder is used: for a Taobao package
// on 1 May 2024 at 10:07 local time the name is 淘宝数据包_2405011007.csv.
std::string newPackageName(const std::string& path, PackageKind kind,
                           std::chrono::system_clock::time_point now) {
    const std::tm local = localTime(now);
    // tm_year counts from 1900, so 2024 is 124 and gives "24"; tm_mon starts at 0, hence the + 1.
    const std::string stamp = twoDigits(local.tm_year % 100) + twoDigits(local.tm_mon + 1) +
                              twoDigits(local.tm_mday) + twoDigits(local.tm_hour) + twoDigits(local.tm_min);
    const std::filesystem::path folder = pathFromUtf8(path).parent_path();
    return utf8FromPath(folder / pathFromUtf8(newPackagePrefix(kind) + stamp + ".csv"));
}

std::string newPackagePrefix(PackageKind kind) {
    return kind == PackageKind::Taobao ? "淘宝数据包_" : "阿里数据包_";
}

// The kind in the name, the seconds and the counter differ on purpose from a name to the minute
// alone (docs/differences.md).
Result<std::string> createNewPackageFile(const std::string& path, PackageKind kind,
                                         std::chrono::system_clock::time_point now) {
    const std::tm local = localTime(now);
    const std::string minute = utf8FromPath(pathFromUtf8(newPackageName(path, kind, now)).stem());
    const std::string second = minute + twoDigits(local.tm_sec);
    const std::filesystem::path folder = pathFromUtf8(path).parent_path();
    std::string candidate = minute;
    // Names are tried in the order minute, second, second_2, second_3 and so on; the last of the
    // 1000 tries ends in _999.
    for (int tries = 0; tries < kNewNameTries; ++tries) {
        const std::filesystem::path file = folder / pathFromUtf8(candidate + ".csv");
        try {
            // Looked for and made in one step: a name another run took a moment ago is never
            // shared, and no other kind's rows are ever appended to it.
            if (createNewEmptyFile(file)) {
                return utf8FromPath(file);
            }
        } catch (const std::system_error& error) {
            // A system error ends the search at once; only a name already taken, reported as
            // false, leads to the next candidate.
            return Failure{newFileFailedMessage(utf8FromPath(file), error.code().message())};
        }
        candidate = tries == 0 ? second : second + "_" + std::to_string(tries + 1);
    }
    return Failure{
        newFileFailedMessage(utf8FromPath(folder / pathFromUtf8(second + ".csv")), "名称都已被占用")};
}

std::string newFileFailedMessage(const std::string& newPath, const std::string& reason) {
    return "无法建立新文件：" + quoted(newPath) + "," + reason + ".";
}

// A first member of false means nothing is to be written, and path then comes back unchanged. A
// file that does not exist goes ahead without a question.
FileExistsOutcome chooseForExistingFile(const std::string& path, const FileExistsPrompter& prompter,
                                        std::chrono::system_clock::time_point now) {
    std::error_code ec;
    if (!std::filesystem::exists(pathFromUtf8(path), ec)) {
        return {true, path};
    }
    // Worked out before the choice, so the prompter can show why appending is not possible; the
    // Append case checks it again in case that answer comes anyway.
    const std::string refusal = appendRefusal(path, prompter.kind);
    switch (prompter.choose(fileExistsLabel(path), refusal)) {
    case FileExistsAnswer::Append:
        if (!refusal.empty()) {
            prompter.error(refusal);
            return {false, path};
        }
        return {prompter.confirm(appendQuestion(path)), path};
    case FileExistsAnswer::Overwrite:
        if (!prompter.confirm(overwriteQuestion(path))) {
            return {false, path};
        }
        // Overwriting means deleting the old file here, after the confirmation, so the caller
        // starts with no file at path. If the removal fails, nothing is written.
        if (!std::filesystem::remove(pathFromUtf8(path), ec) || ec) {
            prompter.error(overwriteFailedMessage(path));
            return {false, path};
        }
        return {true, path};
    case FileExistsAnswer::NewFile: {
        // The file is made before the question names it: the name asked about is the one written.
        const Result<std::string> created = createNewPackageFile(path, prompter.kind, now);
        if (!created.ok()) {
            prompter.error(created.error());
            return {false, path};
        }
        if (!prompter.confirm(newFileQuestion(created.value()))) {
            // Takes away the empty file made for the question, so a no leaves nothing behind.
            std::filesystem::remove(pathFromUtf8(created.value()), ec);
            return {false, path};
        }
        return {true, created.value()};
    }
    case FileExistsAnswer::Cancel:
        break;
    }
    return {false, path};
}

} // namespace quorlin
