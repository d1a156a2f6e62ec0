#pragma once

// One writer per data folder. The window and the command-line commands that change data hold an
// operating-system lock on a small file beside the database for as long as they may write:
// flock() on POSIX, LockFileEx() on Windows. The system drops the lock with the process that
// held it, so a killed program never leaves the folder blocked. Readers take no lock.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace quorlin {

class WriterLock {
  public:
    WriterLock() = default;
    ~WriterLock();
    WriterLock(WriterLock&& other) noexcept;
    WriterLock& operator=(WriterLock&& other) noexcept;
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // Tries to take the data folder's lock, trying again until `wait` has passed. An empty lock
    // (held() false) when another process holds it; throws std::runtime_error when the lock file
    // cannot be made at all (the folder is missing or not writable).
    static WriterLock acquire(const std::filesystem::path& dataFolder,
                              std::chrono::milliseconds wait = std::chrono::milliseconds(0));

    bool held() const { return m_held; }
    void release();

  private:
#ifdef _WIN32
    using Handle = void*;
#else
    using Handle = int;
#endif
    explicit WriterLock(Handle handle) : m_handle(handle), m_held(true) {}
    Handle m_handle{};
    bool m_held = false;
};

// <data folder>/TBData/Quorlin2.lock
std::filesystem::path writerLockFile(const std::filesystem::path& dataFolder);

// What a second writer is told while another program writes in the folder.
inline constexpr const char* kFolderInUseText =
    "另一个 Quorlin2 程序(或 quorlin2-cli 命令)正在使用此数据文件夹,请先关闭它再试: ";

} // namespace quorlin
