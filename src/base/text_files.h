#pragma once

// Texts as files and file names: UTF-8 texts as paths and back, texts written as UTF-16LE files,
// and texts made fit for a file name. All of them may be called from any thread.

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace quorlin {

// A UTF-8 text as a path and back. Paths built straight from a std::string, and path.string(),
// use the ANSI code page on Windows, which loses Chinese names; every place where a UTF-8 text
// becomes a path, or a path becomes text for SQLite, a message or the database, goes through these.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string utf8FromPath(const std::filesystem::path& path);

// Without the characters ? * | > < and the double quote, then without leading and trailing
// blanks and control characters. Slashes, backslashes and colons stay.
std::string cleanFileName(std::string_view text);

// The reason given when a full disk stopped a write: "磁盘空间不足: " and the file or folder that
// could not be written, which tells the user which disk to make room on.
std::string diskFullReason(const std::filesystem::path& where);

// Writes text as UTF-16LE (with the mark FF FE first when mark is set) as the whole file. An empty
// text writes nothing. A failure carries the error's message (diskFullReason on a full disk).
Status saveUnicodeText(const std::filesystem::path& file, std::string_view text, bool mark);

// Appends text as UTF-16LE (no mark) to the end of an existing file, in place. When the write
// fails the file is cut back to its earlier length, so nothing already in it is lost. An empty
// text does nothing. A failure (a missing file included) carries the error's message
// (diskFullReason on a full disk).
Status appendUnicodeText(const std::filesystem::path& file, std::string_view text);

// The same for bytes as they are: the whole file, or appended in place (cut back when the write
// fails). An empty append does nothing; an empty save makes an empty file.
Status saveFileBytes(const std::filesystem::path& file, std::string_view bytes);
Status appendFileBytes(const std::filesystem::path& file, std::string_view bytes);

} // namespace quorlin
