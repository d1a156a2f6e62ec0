#include "store/writer_lock.h"

#include "base/text_utils.h"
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

WriterLock::~WriterLock() {
    release();
}

WriterLock::WriterLock(WriterLock&& other) noexcept
    : m_handle(other.m_handle), m_held(std::exchange(other.m_held, false)) {}

WriterLock& WriterLock::operator=(WriterLock&& other) noexcept {
    if (this != &other) {
        release();
        m_handle = other.m_handle;
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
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

WriterLock WriterLock::acquire(const std::filesystem::path& dataFolder, std::chrono::milliseconds wait) {
    const std::filesystem::path file = writerLockFile(dataFolder);
    createLockFolder(dataFolder, file.parent_path());
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open the lock file " + utf8FromPath(file));
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        OVERLAPPED where{};
        if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
            return WriterLock(handle);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            CloseHandle(handle);
            return WriterLock();
        }
        std::this_thread::sleep_for(kRetryInterval);
    }
}

#else

void WriterLock::release() {
    if (!m_held) {
        return;
    }
    // Closing the descriptor drops the flock lock.
    ::close(m_handle);
    m_held = false;
}

WriterLock WriterLock::acquire(const std::filesystem::path& dataFolder, std::chrono::milliseconds wait) {
    const std::filesystem::path file = writerLockFile(dataFolder);
    createLockFolder(dataFolder, file.parent_path());
    // O_CLOEXEC: a program started from here (the update program) must not inherit the lock.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot open the lock file " + utf8FromPath(file) + ": " +
                                 std::strerror(errno));
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return WriterLock(fd);
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("cannot lock " + utf8FromPath(file) + ": " + std::strerror(error));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return WriterLock();
        }
        std::this_thread::sleep_for(kRetryInterval);
    }
}

#endif

} // namespace quorlin
