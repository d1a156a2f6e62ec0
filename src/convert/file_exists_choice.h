#pragma once

// What happens to an existing package file when a download run starts: the four answers of the
// file-exists dialog (FileExistsDialog), the confirmation each of them asks for, and the outcome.
// The dialog itself is a widget; the decisions are here so the command line takes the same road.

#include "base/result.h"
#include "convert/package_writer.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace quorlin {

// The dialog's modal results.
enum class FileExistsAnswer { Append = 1, Overwrite = 6, NewFile = 10, Cancel = 2 };

// The dialog's text for an existing package: it names the file and asks what to do.
std::string fileExistsLabel(const std::string& path);
std::string appendQuestion(const std::string& path);
std::string overwriteQuestion(const std::string& path);
std::string newFileQuestion(const std::string& newPath);
std::string overwriteFailedMessage(const std::string& path);

// packageAppendRefusal (package_writer.h) for a UTF-8 path.
std::string appendRefusal(const std::string& path, PackageKind kind);

// The start of a new package's name, which says its kind: "淘宝数据包_" or "阿里数据包_".
std::string newPackagePrefix(PackageKind kind);

// A package path of the kind in the folder of path, named after the local time (to the minute):
// newPackagePrefix + yymmddhhmm + ".csv".
std::string newPackageName(const std::string& path, PackageKind kind,
                           std::chrono::system_clock::time_point now);

// Makes the new package file, empty, under a name nobody holds: newPackageName, or when that is
// taken the same with the seconds (yymmddhhmmss), then with "_2", "_3" ... after them. Each name
// is looked for and made in one step, so two runs in one minute never share a file. Returns the
// path, or the message when the file cannot be made. The window's 新文件 and the command line's
// --new both take this road (chooseForExistingFile).
Result<std::string> createNewPackageFile(const std::string& path, PackageKind kind,
                                         std::chrono::system_clock::time_point now);
std::string newFileFailedMessage(const std::string& newPath, const std::string& reason);

// The run's side of the choice: the kind of rows it writes, and the questions: the dialog's
// answer, the Yes/No confirmations ("提示", question icon) and the error message ("提示", error
// icon). choose gets the appendRefusal() of the file: when it is not empty, the dialog shows it
// and offers no 追加.
struct FileExistsPrompter {
    PackageKind kind = PackageKind::Taobao;
    std::function<FileExistsAnswer(const std::string& label, const std::string& appendRefusal)> choose;
    std::function<bool(const std::string& question)> confirm;
    std::function<void(const std::string& message)> error;
};

struct [[nodiscard]] FileExistsOutcome {
    bool start = false;
    std::string path; // the package path the run writes to (the new name after 新文件)
};

// Nothing is asked when the file does not exist. Overwrite deletes the file once confirmed. Append
// onto a file that does not take the rows (appendRefusal) shows the refusal as the error and does
// not start. New file makes the file (createNewPackageFile) before it asks, and removes it again
// on No; a file that cannot be made is the error.
FileExistsOutcome chooseForExistingFile(const std::string& path, const FileExistsPrompter& prompter,
                                        std::chrono::system_clock::time_point now);

} // namespace quorlin
