#pragma once

#include "base/environment.h"
#include "updater/update_signature.h"
#include "updater/update_site.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quorlin::updater {

// Largest program file we accept from the update host.
inline constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

// Shown when the update host answers that nothing newer exists.
inline const std::string kUpToDateText =
    "您的计算机的\"" + std::string(kProgramDisplayName) + "\"软件及组件都是最新的，没有可升级文件．";
// Shown when the update host cannot be asked: no connection, an HTTP error, an unreadable reply.
inline constexpr std::string_view kServerUnreachableText = "无法连接升级服务器,请稍后重试.";

struct [[nodiscard]] CheckResult {
    enum class Outcome { UpToDate, UpdateAvailable, ServerUnreachable };
    Outcome outcome = Outcome::ServerUnreachable;
    std::string localVersion;
    std::string serverVersion; // as published, without surrounding blanks and line breaks
    std::uint64_t packageSize = 0;
    std::string detail; // why the host could not be used; for diagnostics only
    // The https host's certificate was refused (or no secure connection could be made): detail
    // then says so in Chinese, with the host and the reason, and the user is shown it.
    bool secureConnectionRefused = false;
};

// Reads the local version, asks the host for the newest one and, when it is newer, the size of the
// package. Any failure on the way is ServerUnreachable, never "up to date".
CheckResult checkForUpdate(const UpdateSite& site, const std::filesystem::path& programFile,
                           const std::atomic_bool* cancel = nullptr);

// The text for the user after a check that found no update to make.
std::string_view checkMessage(CheckResult::Outcome outcome);
// The same for a whole result: a refused certificate adds its reason on a line of its own, since
// waiting and trying again would not help.
std::string checkMessage(const CheckResult& result);

// What the download row describes: the package name with the server's version, and its size.
std::string downloadDescription(const CheckResult& check);

enum class UpdateOutcome {
    Done,
    DownloadFailed,
    SignatureMissing,
    SignatureInvalid,
    VersionMissing,      // the signed file does not say which version it is
    VersionNotNewer,     // the signed file is the installed version or an older one
    VersionNotAnnounced, // the signed file is another version than the host announced
    ReplaceFailed,
    FolderNotWritable, // the program folder refuses the new file: no permission, read-only
    Cancelled
};

// The status column's text for an outcome; Done reads "完成".
std::string_view statusText(UpdateOutcome outcome);

// The heading and status line once an update run is over: "执行在线升级完毕." when every file was
// installed, otherwise followed by how many failed, so the heading never reads as a plain success.
std::string finishedText(int failedFiles);

struct [[nodiscard]] DownloadResult {
    UpdateOutcome outcome = UpdateOutcome::DownloadFailed;
    std::string program;   // the program file's bytes
    std::string signature; // its detached signature
    std::string detail;
};

// Fetches the program file into memory, reporting the bytes received so far, then its signature.
DownloadResult downloadPackage(const UpdateSite& site, const std::function<void(std::uint64_t)>& onProgress,
                               const std::atomic_bool* cancel = nullptr);

struct [[nodiscard]] InstallResult {
    UpdateOutcome outcome = UpdateOutcome::ReplaceFailed;
    std::string detail;
};

// Installs a downloaded program as `folder`/`programFileName`, only when its signature verifies
// under `key` and the version marker inside it is newer than the installed program's and the same
// as `announcedVersion`, the version the host announced. A signature alone proves only that we
// once published the file: whoever answers for the host could otherwise hand out an old build with
// a known fault. The bytes go to the temporary file first, are checked again as written, get the
// old file's permissions (always executable) and then take its name in one rename, so the folder
// holds either the old or the new program at every moment. On any failure the program file is
// untouched and the temporary file removed.
InstallResult installPackage(const std::filesystem::path& folder, const std::string& programFileName,
                             const DownloadResult& package, const PublicKey& key,
                             std::string_view announcedVersion);

} // namespace quorlin::updater
