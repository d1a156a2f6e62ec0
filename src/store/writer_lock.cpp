#include "store/writer_lock.h"

#include "base/text_files.h"
#include "store/owner_only.h"

#include <stdexcept>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quorlin {

namespace {

// The lock may be the first thing made in a new data folder: it is made owner-only like the rest.
// A failure here shows when the lock file itself cannot be opened.
void createLockFolder(const std::filesystem::path& dataFolder, const std::filesystem::path& lockFolder) {
    try {
        createOwnerOnlyFolder(dataFolder);
        createOwnerOnlyFolder(lockFolder);
    } catch (const std::exception&) {
    }
}

constexpr auto kRetryInterval = std::chrono::milliseconds(100);

} // namespace

std::filesystem::path writerLockFile(const std::filesystem::path& dataFolder) {
    return dataFolder / "TBData" / "Quorlin2.lock";
}

std::filesystem::path keyLockFile(const std::filesystem::path& dataFolder) {
    return dataFolder / "TBData" / "Quorlin2.key.lock";
}

WriterLock::~WriterLock() {
    release();
}

WriterLock::WriterLock(WriterLock&& other) noexcept
    : m_handle(other.m_handle), m_file(std::move(other.m_file)), m_held(std::exchange(other.m_held, false)) {}

WriterLock& WriterLock::operator=(WriterLock&& other) noexcept {
    if (this != &other) {
        release();
        m_handle = other.m_handle;
        m_file = std::move(other.m_file);
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

WriterLock WriterLock::acquire(const std::filesystem::path& dataFolder, std::chrono::milliseconds wait) {
    const std::filesystem::path file = writerLockFile(dataFolder);
    createLockFolder(dataFolder, file.parent_path());
    return lockFile(file, wait, false);
}

WriterLock WriterLock::acquireFileWaiting(const std::filesystem::path& lockFile) {
    createLockFolder(lockFile.parent_path().parent_path(), lockFile.parent_path());
    return WriterLock::lockFile(lockFile, std::chrono::milliseconds(0), true);
}

#ifdef _WIN32

void WriterLock::release() {
    if (!m_held) {
        return;
    }
    OVERLAPPED where{};
    UnlockFileEx(m_handle, 0, 1, 0, &where);
    CloseHandle(m_handle);
    m_held = false;
}

bool WriterLock::stillHeld() {
    // Opened without delete sharing: the file cannot be removed or replaced while it is held.
    return m_held;
}

WriterLock WriterLock::lockFile(const std::filesystem::path& file, std::chrono::milliseconds wait,
                                bool block) {
    // No FILE_SHARE_DELETE: while any program has the file open, nobody can remove it or rename
    // another file over it, so the lock always belongs to the file its path names.
    HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open the lock file " + utf8FromPath(file));
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        OVERLAPPED where{};
        const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (block ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
        if (LockFileEx(handle, flags, 0, 1, 0, &where)) {
            return WriterLock(handle, file);
        }
        if (block) {
            CloseHandle(handle);
            throw std::runtime_error("cannot lock " + utf8FromPath(file));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            CloseHandle(handle);
            return WriterLock();
        }
        std::this_thread::sleep_for(kRetryInterval);
    }
}

#else

namespace {

// Whether the path still names the file open as fd: not removed, not replaced by another file.
bool pathNamesFile(int fd, const std::filesystem::path& file) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0 || ::stat(file.c_str(), &named) != 0) {
        return false;
    }
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

void WriterLock::release() {
    if (!m_held) {
        return;
    }
    // Closing the descriptor drops the flock lock.
    ::close(m_handle);
    m_held = false;
}

bool WriterLock::stillHeld() {
    if (!m_held) {
        return false;
    }
    if (pathNamesFile(m_handle, m_file)) {
        return true;
    }
    // Removed or replaced: whoever locks the file the path names now is the writer. Either that
    // is this program again, or another one already is and this one stops writing.
    try {
        WriterLock again = lockFile(m_file, std::chrono::milliseconds(0), false);
        *this = std::move(again);
    } catch (const std::exception&) {
        release(); // the folder itself is gone or unwritable: nothing to write into either
    }
    return m_held;
}

WriterLock WriterLock::lockFile(const std::filesystem::path& file, std::chrono::milliseconds wait,
                                bool block) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // O_CLOEXEC: a program started from here (the update program) must not inherit the lock.
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            throw std::runtime_error("cannot open the lock file " + utf8FromPath(file) + ": " +
                                     std::strerror(errno));
        }
        bool locked = false;
        for (;;) {
            if (::flock(fd, block ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                break;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EWOULDBLOCK) {
                const int error = errno;
                ::close(fd);
                throw std::runtime_error("cannot lock " + utf8FromPath(file) + ": " + std::strerror(error));
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            std::this_thread::sleep_for(kRetryInterval);
        }
        if (!locked) {
            ::close(fd);
            return WriterLock();
        }
        if (pathNamesFile(fd, file)) {
            return WriterLock(fd, file);
        }
        // The file was removed or replaced between opening and locking it: a lock on it keeps
        // nobody out. Lock the one the path names now.
        ::close(fd);
    }
}

#endif

} // namespace quorlin
