#pragma once

// The data package files: UTF-16LE, tab-separated, three header lines, one line per offer. A new
// file starts with the byte-order mark, the header and the first row; each later row is appended
// in place after a CR LF, so the file never ends with a line end.

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace quorlin {

// The two kinds of package: the Taobao Assistant package and the Alibaba business assistant package.
enum class PackageKind { Taobao = 0, Alibaba = 1 };

enum class PackageWriteMode { Create = 0, Append = 1 };

// A package, folder or picture path as it is used and written into links: absolute (a relative
// path is taken against the current folder) and normal ("." and ".." resolved in the text, as the
// user reads it; no link is followed). A relative path must never reach a "file:" link, where it
// would name a folder under the root. An empty path stays empty, and so does a path the system
// cannot make absolute.
std::filesystem::path absoluteNormalPath(const std::filesystem::path& path);
// The same for a package path as UTF-8 text.
std::string absolutePackagePath(const std::string& saveFile);

// The longest file or folder name the file system takes, in the unit fileNameLength
// (base/platform.h) counts.
inline constexpr std::size_t kFileNameLimit = 255;

// Header templates: cells separated by "," (the writer turns them into tabs), lines by CR LF.
const std::string& taobaoPackageHeader();
const std::string& alibabaPackageHeader();

// Write the record (recordText, fields separated by "{[,]}") to the Taobao Assistant or the
// Alibaba business assistant package. A failure carries the error's text; a failed append leaves
// the file as it was. Appending to an empty file writes it as a new package (byte-order mark and
// header first): rows without a header are no package. An append to an existing file that is no
// package of the writer's kind fails with packageAppendRefusal's text and leaves the file alone,
// whoever chose to append: rows of the other kind would make a package no seller tool reads.
Status writeTaobaoRow(const std::string& record, const std::filesystem::path& path, PackageWriteMode mode);
Status writeAlibabaRow(const std::string& record, const std::filesystem::path& path, PackageWriteMode mode);

// What an existing file holds, judged by its start: a package of one of the two kinds (the
// byte-order mark and the three header lines exactly as the writer writes them, then the end of
// the file or a line end), nothing at all, or anything else (a file that cannot be read included).
enum class PackageFileContent { Empty, Taobao, Alibaba, Other };
// The bytes a write of the record adds to the file at path: for a new file (Create) or an empty
// one, the byte-order mark, the header and the row; else a line end and the row. A save's journal
// keeps them, so that mending an interrupted save can tell its own bytes from anything written
// over the package since.
std::string packageRowBytes(PackageKind kind, const std::string& record, const std::filesystem::path& path,
                            PackageWriteMode mode);
// Writes them: the whole new file (Create), or appended in place (Append) to a package of the kind
// (or an empty file), where a failed write leaves the file as it was. A failure carries the
// error's text, or why the file is no package of the kind.
Status writePackageBytes(PackageKind kind, const std::string& bytes, const std::filesystem::path& path,
                         PackageWriteMode mode);

PackageFileContent packageFileContent(const std::filesystem::path& path);

// Why rows of the kind may not be appended to the existing file at path, empty when they may: the
// file is a package of the other kind, or no package this program writes. An empty file takes
// them (the writer gives it its header).
std::string packageAppendRefusal(const std::filesystem::path& path, PackageKind kind);

} // namespace quorlin
