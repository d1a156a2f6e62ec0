#pragma once

// The files of a package on disk, named in one place: the package's folder, its two picture
// folders beside it, the checks that a package name leaves room for them, and the default package
// path when none is set. The rows go through PackageWriter (package_writer.h), their journal
// through package_journal.h, and an existing file is settled by file_exists_choice.h.

#include "base/result.h"

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorlin {

// The folder part of the package path, with a trailing separator.
std::string outputFolderOf(const std::string& saveFile);
// The message for a package folder that does not exist: it names the folder and asks for
// another one under the label the main window shows for it (存放位置).
std::string missingFolderMessage(const std::string& folder);
// The picture folders: the package path without its ".csv" extension (any letter case), and the
// description pictures' folder, the same with "_DESC" appended. A path
// without the extension is kept whole and gets kNoCsvFolderSuffix, as the file takes its name.
inline constexpr const char* kNoCsvFolderSuffix = "_PIC";
std::filesystem::path pictureFolderOf(const std::string& saveFile);
std::filesystem::path descPictureFolderOf(const std::string& saveFile);

// Refuses a run whose package cannot be written whole: its folder does not exist (an empty package
// name included; the default folder is made first), or checkPackageName refuses its name. A
// relative path is taken against the current folder. The failure is the message to show.
Status checkSaveFolder(const std::string& saveFile);

// The longest package name (its file name, extension included) whose picture folders still fit
// the file-name limit (kFileNameLimit, counted by fileNameLength): 254 for a name ending in
// ".csv", 246 for one without (it gets "_PIC" and then "_DESC").
std::size_t longestPackageName(const std::string& saveFile);
// The message for a package name too long for its picture folders: its length, the longest allowed
// and a plea for a shorter name, in the unit fileNameLength counts (bytes, with a note that a
// Chinese character takes 3, where names count bytes; characters on Windows).
std::string packageNameTooLongMessage(std::size_t length, std::size_t longest);
// Refuses a package name the file system takes but whose description picture folder it does not,
// with the longest length allowed: such a run could write rows but no picture.
Status checkPackageName(const std::string& saveFile);

// The folder for packages when none is set: the program drive's "\NVDownload\" on Windows; the
// home folder's "NVDownload/" elsewhere (there is no drive to speak of). checkSaveFolder makes it
// (one level) when a run is about to save a package there.
inline constexpr std::string_view kDefaultPackageFolderName = "NVDownload";
std::filesystem::path defaultPackageFolder(const std::filesystem::path& programDir);

// A package path in the folder, named after the given local time (to the minute).
std::string defaultPackagePath(const std::filesystem::path& folder, const std::tm& localTime);

// The default path for now, in the default folder (which need not exist yet).
std::string freshDefaultPackagePath(const std::filesystem::path& programDir);

} // namespace quorlin
