#include "base/text_files.h"

#include "base/codepage.h"
#include "base/platform.h"
#include "base/text_utils.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <system_error>

namespace quorlin {

namespace {

std::string quotedPath(const std::filesystem::path& file) {
    return "\"" + utf8FromPath(file) + "\"";
}

// The reason of the last failed file operation, from errno (which the file streams leave set).
std::string lastErrorReason(int error) {
    if (error == 0) {
        return "the operating system reported no reason";
    }
    return std::error_code(error, std::generic_category()).message();
}

// The failure of a write to the file: its own text on a full disk, else the operation's.
Failure writeFailure(const char* what, const std::filesystem::path& file, int error) {
    if (isDiskFullErrno(error)) {
        return Failure{diskFullReason(file)};
    }
    return Failure{std::string(what) + " file " + quotedPath(file) + ". " + lastErrorReason(error)};
}

} // namespace

std::string diskFullReason(const std::filesystem::path& where) {
    return "磁盘空间不足: " + utf8FromPath(where);
}

std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string cleanFileName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '?':
        case '*':
        case '|':
        case '>':
        case '<':
        case '"':
            break;
        default:
            out.push_back(c);
        }
    }
    return trimControls(out);
}

Status saveUnicodeText(const std::filesystem::path& file, std::string_view text, bool mark) {
    if (text.empty()) {
        return {};
    }
    std::string bytes = mark ? std::string("\xFF\xFE") : std::string();
    bytes += utf8ToUtf16Le(text);
    return saveFileBytes(file, bytes);
}

Status appendUnicodeText(const std::filesystem::path& file, std::string_view text) {
    if (text.empty()) {
        return {};
    }
    return appendFileBytes(file, utf8ToUtf16Le(text));
}

Status saveFileBytes(const std::filesystem::path& file, std::string_view bytes) {
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        return writeFailure("Cannot create", file, errno);
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out.fail()) {
        return writeFailure("Cannot write", file, errno);
    }
    return {};
}

Status appendFileBytes(const std::filesystem::path& file, std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    errno = 0;
    // Read-write without truncation: opening fails when the file does not exist, and writes go
    // after its last byte; nothing already in it is read or rewritten.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    if (!out) {
        return Failure{"Cannot open file " + quotedPath(file) + ". " + lastErrorReason(errno)};
    }
    out.seekp(0, std::ios::end);
    const std::streamoff oldSize = out.tellp();
    if (oldSize < 0) {
        return Failure{"Cannot open file " + quotedPath(file) + ". " + lastErrorReason(errno)};
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    const bool written = !out.fail();
    int error = errno;
    out.close();
    if (written && !out.fail()) {
        return {};
    }
    if (error == 0) {
        error = errno;
    }
    // Part of the text may have reached the file: cut it back so the file holds whole rows only.
    std::error_code cutError;
    std::filesystem::resize_file(file, static_cast<std::uintmax_t>(oldSize), cutError);
    std::string message = writeFailure("Cannot write", file, error).text;
    if (cutError) {
        message += " (cutting the file back to its earlier length failed too: " + cutError.message() + ")";
    }
    return Failure{std::move(message)};
}

} // namespace quorlin
