#include "store/owner_only.h"

#include "base/text_files.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quorlin {

namespace {

namespace fs = std::filesystem;

// Files the program writes into its data folder besides TBData: the tips text and the error log.
constexpr std::array<const char*, 3> kOwnRootFiles = {"QRLTips.txt", "QRLTips.txt.part", "Error.log"};

#ifndef _WIN32
[[noreturn]] void throwErrno(const std::string& what, const fs::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + utf8FromPath(path));
}

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

} // namespace

void createOwnerOnlyFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
        return;
    }
    if (folder.has_parent_path()) {
        fs::create_directories(folder.parent_path());
    }
#ifdef _WIN32
    fs::create_directory(folder);
#else
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throwErrno("cannot create the folder", folder);
    }
    // mkdir's mode passes through the umask, which can only take rights away; 0700 it is.
#endif
}

void createOwnerOnlyFile(const fs::path& file) {
#ifdef _WIN32
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        std::ofstream(file, std::ios::binary);
    }
#else
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throwErrno("cannot create the file", file);
    }
    ::close(fd);
#endif
}

namespace {

// A name beside the file that no other writer uses at the same time (another process or thread).
fs::path temporaryBeside(const fs::path& file) {
    static std::atomic<unsigned> counter{0};
    fs::path temp = file;
#ifdef _WIN32
    temp += ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
#else
    temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
#endif
    return temp;
}

// Writes the bytes to a new 0600 file and flushes them to the disk.
void writeTemporary(const fs::path& temp, std::string_view bytes) {
#ifdef _WIN32
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
        throw std::runtime_error("cannot write the file " + utf8FromPath(temp));
    }
#else
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throwErrno("cannot create the file", temp);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            errno = error;
            throwErrno("cannot write the file", temp);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = error;
        throwErrno("cannot flush the file", temp);
    }
    ::close(fd);
#endif
}

} // namespace

bool createOwnerOnlyFileDurably(const fs::path& file, std::string_view bytes) {
    const fs::path temp = temporaryBeside(file);
    writeTemporary(temp, bytes);
#ifdef _WIN32
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    const bool made = MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    const DWORD error = made ? 0 : GetLastError();
    std::error_code ec;
    fs::remove(temp, ec);
    if (!made && error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "cannot create the file " + utf8FromPath(file));
    }
    return made;
#else
    // link() never replaces: it fails with EEXIST when the name is taken.
    bool made = ::link(temp.c_str(), file.c_str()) == 0;
    int error = errno;
    ::unlink(temp.c_str());
    if (!made && (error == EPERM || error == EOPNOTSUPP || error == ENOSYS)) {
        // A file system without hard links (FAT on a memory stick): the name is taken with
        // O_EXCL, and the bytes follow.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        error = errno;
        if (fd >= 0) {
            ::close(fd);
            writeTemporary(file, bytes);
            made = true;
        }
    }
    if (!made && error != EEXIST) {
        errno = error;
        throwErrno("cannot create the file", file);
    }
    if (made) {
        syncFolder(file.parent_path());
    }
    return made;
#endif
}

std::string narrowToOwner(const fs::path& path) {
#ifdef _WIN32
    (void)path;
    return {};
#else
    struct stat st {};
    // lstat: a link is not followed out of the data folder; links carry no rights of their own.
    if (::lstat(path.c_str(), &st) != 0 || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))) {
        return {};
    }
    if ((st.st_mode & 077) == 0) {
        return {};
    }
    const mode_t narrowed = st.st_mode & 07700 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (::chmod(path.c_str(), narrowed) != 0) {
        return "无法收紧权限 (cannot narrow the rights of) " + utf8FromPath(path) + ": " +
               std::strerror(errno);
    }
    return "已收紧为仅本人可用 (narrowed to the owner only) " + utf8FromPath(path) + ": " +
           octal(st.st_mode) + " -> " + octal(narrowed);
#endif
}

std::vector<std::string> secureDataFolder(const fs::path& dataFolder, const fs::path& programDir) {
    std::vector<std::string> notes;
    auto note = [&notes](std::string line) {
        if (!line.empty()) {
            notes.push_back(std::move(line));
        }
    };
    std::error_code ec;
    const bool ownFolder = !fs::exists(programDir, ec) || !fs::equivalent(dataFolder, programDir, ec);
    createOwnerOnlyFolder(dataFolder);
    if (ownFolder) {
        note(narrowToOwner(dataFolder));
        for (const auto& entry : fs::directory_iterator(dataFolder, ec)) {
            if (entry.is_regular_file(ec) && !entry.is_symlink(ec)) {
                note(narrowToOwner(entry.path()));
            }
        }
    } else {
        for (const char* name : kOwnRootFiles) {
            note(narrowToOwner(dataFolder / name));
        }
    }
    const fs::path tbData = dataFolder / "TBData";
    createOwnerOnlyFolder(tbData);
    note(narrowToOwner(tbData));
    for (const auto& entry : fs::directory_iterator(tbData, ec)) {
        if (entry.is_regular_file(ec) && !entry.is_symlink(ec)) {
            note(narrowToOwner(entry.path()));
        }
    }
    return notes;
}

} // namespace quorlin
