#pragma once

// What happens to an existing package file when a download run starts: the four answers of the
// file-exists dialog (FileExistsDialog), the confirmation each of them asks for, and the outcome.
// The dialog itself is a widget; the decisions are here so the command line takes the same road.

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

// Why rows of the kind may not be appended to the existing file at path, empty when they may: the
// file is a package of the other kind, or no package this program writes. An empty file takes
// them (the writer gives it its header).
std::string appendRefusal(const std::string& path, PackageKind kind);

// A package path in the folder of path, named after the local time (to the minute).
std::string newPackageName(const std::string& path, std::chrono::system_clock::time_point now);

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
// not start.
FileExistsOutcome chooseForExistingFile(const std::string& path, const FileExistsPrompter& prompter,
                                        std::chrono::system_clock::time_point now);

} // namespace quorlin
