/*
 * Decides whether a run may start and which path it writes to when its package file may already
 * exist. chooseForExistingFile works out the append refusal first, passes it to the prompter's
 * choose, and then asks for the confirmation that belongs to the answer. All user contact goes
 * through the prompter's callbacks, so the same decisions serve a dialog or a console. Apart from
 * deleting a file on a confirmed overwrite, nothing on disk is changed.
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

// Keeps the last two decimal digits and pads with zero: 7 gives "07", 124 gives "24".
std::string twoDigits(int value) {
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) + static_cast<char>('0' + value % 10);
}

// The kinds as the start commands name them.
std::string kindName(PackageKind kind) {
    return kind == PackageKind::Taobao ? "淘宝助理" : "阿里巴巴商机助理";
}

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

std::string appendRefusal(const std::string& path, PackageKind kind) {
    const PackageFileContent content = packageFileContent(pathFromUtf8(path));
    if (content == PackageFileContent::Empty) {
        return {};
    }
    if (content == PackageFileContent::Other) {
        return "该文件不是本程序生成的数据包,不能追加。";
    }
    // Empty and Other have returned above, so whatever is not Taobao here is taken as Alibaba.
    const PackageKind fileKind =
        content == PackageFileContent::Taobao ? PackageKind::Taobao : PackageKind::Alibaba;
    if (fileKind == kind) {
        return {};
    }
    return "该文件是" + kindName(fileKind) + "数据包,不能追加" + kindName(kind) + "数据。";
}

std::string newPackageName(const std::string& path, std::chrono::system_clock::time_point now) {
    const std::tm local = localTime(now);
    // tm_year counts from 1900 and tm_mon from 0, so 2024-05-01 10:07 becomes 2405011007.
    const std::string stamp = twoDigits(local.tm_year % 100) + twoDigits(local.tm_mon + 1) +
                              twoDigits(local.tm_mday) + twoDigits(local.tm_hour) + twoDigits(local.tm_min);
    const std::filesystem::path folder = pathFromUtf8(path).parent_path();
    return utf8FromPath(folder / pathFromUtf8("数据包_" + stamp + ".csv"));
}

FileExistsOutcome chooseForExistingFile(const std::string& path, const FileExistsPrompter& prompter,
                                        std::chrono::system_clock::time_point now) {
    std::error_code ec;
    if (!std::filesystem::exists(pathFromUtf8(path), ec)) {
        return {true, path};
    }
    const std::string refusal = appendRefusal(path, prompter.kind);
    switch (prompter.choose(fileExistsLabel(path), refusal)) {
    case FileExistsAnswer::Append:
        // The refusal was already handed to choose, but a prompter can still answer Append, so it
        // is enforced here before any confirmation.
        if (!refusal.empty()) {
            prompter.error(refusal);
            return {false, path};
        }
        return {prompter.confirm(appendQuestion(path)), path};
    case FileExistsAnswer::Overwrite:
        if (!prompter.confirm(overwriteQuestion(path))) {
            return {false, path};
        }
        // remove returns false without an error when there was nothing to delete, so a file that
        // vanished during the questions also ends in the message and no start.
        if (!std::filesystem::remove(pathFromUtf8(path), ec) || ec) {
            prompter.error(overwriteFailedMessage(path));
            return {false, path};
        }
        return {true, path};
    case FileExistsAnswer::NewFile: {
        const std::string newPath = newPackageName(path, now);
        if (!prompter.confirm(newFileQuestion(newPath))) {
            return {false, path};
        }
        return {true, newPath};
    }
    case FileExistsAnswer::Cancel:
        break;
    }
    // Cancel arrives here, as would a value outside the enumeration: the run does not start and
    // the path is unchanged.
    return {false, path};
}

} // namespace quorlin
