#include "updater/update_steps.h"

#include "base/http_client.h"
#include "base/platform.h"
#include "base/text_files.h"
#include "base/text_utils.h"
#include "updater/program_version.h"
#include "updater/size_text.h"
#include "updater/version_text.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace quorlin::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxVersionReplyBytes = 4096;
constexpr std::uint64_t kMaxSignatureBytes = 4096;

// Takes the result by value, so the versions found before the failure stay in it beside the
// detail.
CheckResult unreachable(CheckResult result, std::string detail) {
    result.outcome = CheckResult::Outcome::ServerUnreachable;
    result.detail = std::move(detail);
    return result;
}

CheckResult unreachable(CheckResult result, const HttpResponse& response) {
    result.secureConnectionRefused = response.secureConnectionRefused;
    return unreachable(std::move(result), response.failureText());
}

// Tells a folder that refuses writing from other faults, as the user gets a different text for it.
// Comparing with std::errc conditions also matches the platform's own error codes for the same
// fault.
bool isPermissionError(const std::error_code& ec) {
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
           ec == std::errc::read_only_file_system;
}

// A file that cannot be opened gives an empty string. installPackage notices this because the
// signature of the program does not fit empty bytes.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// One request to the update host. Redirects are followed (a mirror may answer), there is no
// overall time limit (a large package on a slow line may take long), but a dead connection must
// not hang the program: it gives up after 30 s without a single byte.
HttpResponse fetch(const std::string& address, std::uint64_t maxBytes, const std::atomic_bool* cancel,
                   const std::function<void(std::uint64_t)>& onProgress = {}, bool headOnly = false) {
    HttpRequest request;
    request.method = headOnly ? "HEAD" : "GET";
    request.url = address;
    request.followRedirects = true;
    request.maxRedirects = 3;
    request.connectTimeoutMs = 15000;
    request.readTimeoutMs = 30000;
    request.maxBytes = static_cast<std::size_t>(maxBytes);
    request.cancel = cancel;
    if (onProgress) {
        // Holds the caller's function by reference, so it must not be called after fetch returns.
        // It returns true each time, since a wish to stop travels through request.cancel.
        request.onProgress = [&onProgress](std::int64_t received, std::int64_t) {
            onProgress(static_cast<std::uint64_t>(received));
            return true;
        };
    }
    return httpRequest(request);
}

InstallResult failed(UpdateOutcome outcome, std::string detail) {
    return {outcome, std::move(detail)};
}

} // namespace

CheckResult checkForUpdate(const UpdateSite& site, const fs::path& programFile,
                           const std::atomic_bool* cancel) {
    CheckResult result;
    result.localVersion = readProgramVersion(programFile);

    const HttpResponse version = fetch(site.versionCheckAddress(), kMaxVersionReplyBytes, cancel);
    if (!version.ok()) {
        return unreachable(std::move(result), version);
    }
    result.serverVersion = trimVersionText(version.body);
    const auto order = compareVersions(result.localVersion, result.serverVersion);
    if (!order) {
        // The text is made before the result moves: the order of the arguments is not fixed.
        std::string detail = "the update host sent no version: \"" + result.serverVersion + "\"";
        return unreachable(std::move(result), std::move(detail));
    }
    if (*order >= 0) {
        result.outcome = CheckResult::Outcome::UpToDate;
        return result;
    }

    const HttpResponse head = fetch(site.packageAddress(), 0, cancel, {}, true);
    if (!head.ok()) {
        return unreachable(std::move(result), head);
    }
    if (head.contentLength < 0) {
        return unreachable(std::move(result), "the update host did not say how large the program is");
    }
    if (static_cast<std::uint64_t>(head.contentLength) > kMaxPackageBytes) {
        return unreachable(std::move(result), "the published program is larger than we accept");
    }
    result.packageSize = static_cast<std::uint64_t>(head.contentLength);
    result.outcome = CheckResult::Outcome::UpdateAvailable;
    return result;
}

// Every outcome except UpToDate gets the unreachable text, UpdateAvailable included, so ask only
// after a check that found nothing to install.
std::string_view checkMessage(CheckResult::Outcome outcome) {
    return outcome == CheckResult::Outcome::UpToDate ? kUpToDateText : kServerUnreachableText;
}

std::string checkMessage(const CheckResult& result) {
    std::string message(checkMessage(result.outcome));
    if (result.outcome == CheckResult::Outcome::ServerUnreachable && result.secureConnectionRefused) {
        message += "\n" + result.detail;
    }
    return message;
}

std::string downloadDescription(const CheckResult& check) {
    return "Corvexa " + check.serverVersion + " 文件大小:" + sizeText(check.packageSize);
}

// There is no default case, so compilers can warn when a new outcome has no text. The empty return
// at the end is reached only by a value outside the enumeration.
std::string_view statusText(UpdateOutcome outcome) {
    switch (outcome) {
    case UpdateOutcome::Done:
        return "完成";
    case UpdateOutcome::DownloadFailed:
        return "失败-HTTP 网络出错或源文件不存在.";
    case UpdateOutcome::SignatureMissing:
        return "失败-升级文件缺少签名,未安装.";
    case UpdateOutcome::SignatureInvalid:
        return "失败-升级文件签名无效,未安装.";
    case UpdateOutcome::VersionMissing:
        return "升级文件没有版本标记,未安装.";
    case UpdateOutcome::VersionNotNewer:
        return "升级文件版本不高于当前版本,未安装.";
    case UpdateOutcome::VersionNotAnnounced:
        return "升级文件版本与服务器公布的版本不符,未安装.";
    case UpdateOutcome::ReplaceFailed:
        return "失败-无法替换程序文件,请关闭程序后重试.";
    case UpdateOutcome::FolderNotWritable:
        return "失败-程序所在文件夹没有写入权限,无法替换程序文件.";
    case UpdateOutcome::Cancelled:
        return "已取消";
    }
    return {};
}

std::string finishedText(int failedFiles) {
    if (failedFiles <= 0) {
        return "执行在线升级完毕.";
    }
    return "执行在线升级完毕," + std::to_string(failedFiles) + " 个文件升级失败.";
}

DownloadResult downloadPackage(const UpdateSite& site, const std::function<void(std::uint64_t)>& onProgress,
                               const std::atomic_bool* cancel) {
    DownloadResult result;
    // The program comes first and is the only transfer that reports progress, so the byte count
    // does not start again for the signature.
    HttpResponse program = fetch(site.packageAddress(), kMaxPackageBytes, cancel, onProgress);
    if (!program.ok()) {
        result.outcome = program.cancelled() ? UpdateOutcome::Cancelled : UpdateOutcome::DownloadFailed;
        result.detail = program.failureText();
        return result;
    }

    HttpResponse signature = fetch(site.signatureAddress(), kMaxSignatureBytes, cancel);
    if (!signature.ok()) {
        // A host that answers "not found" has no signature to give; anything else is a transfer fault.
        const bool missing = signature.status >= 400 && signature.status < 500;
        // Cancelling is tested first, whatever the status. After that a 404 means
        // SignatureMissing, while a 503 or no reply at all means DownloadFailed.
        result.outcome = signature.cancelled() ? UpdateOutcome::Cancelled
                         : missing             ? UpdateOutcome::SignatureMissing
                                               : UpdateOutcome::DownloadFailed;
        result.detail = signature.failureText();
        return result;
    }
    result.outcome = UpdateOutcome::Done;
    // The bytes are handed over only when both transfers succeeded; on each earlier return program
    // and signature are still empty.
    result.program = std::move(program.body);
    result.signature = std::move(signature.body);
    return result;
}

InstallResult installPackage(const fs::path& folder, const std::string& programFileName,
                             const DownloadResult& package, const PublicKey& key,
                             std::string_view announcedVersion) {
    // Comes first because the version marker read below is worth believing only once the bytes are
    // known to be signed.
    if (!verifySignature(package.program, package.signature, key)) {
        return failed(UpdateOutcome::SignatureInvalid, "the signature does not match the program");
    }
    const fs::path programFile = folder / programFileName;
    // The marker inside the verified bytes is our own word on which build this is. The installed
    // program is read again, as it lies on the disk now.
    const std::optional<std::string> offered = markedVersion(package.program);
    if (!offered || !parseVersion(*offered)) {
        return failed(UpdateOutcome::VersionMissing, "the program carries no version marker");
    }
    const std::string installed = readProgramVersion(programFile);
    // An equal version is refused too: 2.0.0 offered over 2.0 compares as 0. So is an installed
    // version that cannot be parsed, which leaves the order empty.
    if (const auto order = compareVersions(*offered, installed); !order || *order <= 0) {
        return failed(UpdateOutcome::VersionNotNewer,
                      "the program is version " + *offered + ", the installed one " + installed);
    }
    // An empty optional is unequal to 0, so an announced text that does not parse is refused as
    // well. Missing parts count as zero: 2.1 matches an announced 2.1.0.
    if (compareVersions(*offered, announcedVersion) != 0) {
        return failed(UpdateOutcome::VersionNotAnnounced, "the program is version " + *offered +
                                                              ", the host announced " +
                                                              std::string(announcedVersion));
    }
    // Lies in the program's own folder, because a rename in one step needs both names on the same
    // file system.
    const fs::path temporaryFile = folder / std::string(kTemporaryFileName);
    std::error_code ec;
    // Uses its own error code: ec still holds the reason of the failure when the cleanup runs, and
    // the detail text is made from it afterwards.
    const auto dropTemporary = [&] {
        std::error_code ignored;
        fs::remove(temporaryFile, ignored);
    };

    std::error_code opened;
    if (!writeFileDurably(temporaryFile, package.program, opened)) {
        dropTemporary();
        return failed(isPermissionError(opened) ? UpdateOutcome::FolderNotWritable
                                                : UpdateOutcome::ReplaceFailed,
                      "could not write " + utf8FromPath(temporaryFile) + ": " + opened.message());
    }
    // What lies on the disk is what becomes the program, so that is what must carry the signature.
    if (!verifySignature(readFile(temporaryFile), package.signature, key)) {
        dropTemporary();
        return failed(UpdateOutcome::ReplaceFailed, "the written file differs from the download");
    }

    // Mode 0755, used when no program is installed yet or its status cannot be read. Neither case
    // stops the install.
    fs::perms mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                     fs::perms::others_read | fs::perms::others_exec;
    if (const auto status = fs::status(programFile, ec); !ec && fs::exists(status)) {
        // The new program keeps the old one's permissions; it must stay runnable for its owner.
        mode = status.permissions() | fs::perms::owner_exec;
    }
    // Done while the file still has its temporary name, so the new program does not appear under
    // its final name without the right to run.
    fs::permissions(temporaryFile, mode, ec);
    if (ec) {
        dropTemporary();
        return failed(UpdateOutcome::ReplaceFailed, "could not set permissions: " + ec.message());
    }

    // The last step that can fail. Until it succeeds the old program is in place, and a failure
    // leaves only the temporary file to remove.
    replaceProgramFile(temporaryFile, programFile, ec);
    if (ec) {
        dropTemporary();
        return failed(isPermissionError(ec) ? UpdateOutcome::FolderNotWritable : UpdateOutcome::ReplaceFailed,
                      "could not replace " + utf8FromPath(programFile) + ": " + ec.message());
    }
    return {UpdateOutcome::Done, {}};
}

} // namespace quorlin::updater
