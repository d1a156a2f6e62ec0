#pragma once

// One writer per data folder. The window and the command-line commands that change data hold an
// operating-system lock on a small file beside the database for as long as they may write:
// flock() on POSIX, LockFileEx() on Windows. The system drops the lock with the process that
// held it, so a killed program never leaves the folder blocked. Readers take no writer lock, only
// the key lock below for the moment they open the database.
//
// The lock belongs to the file the path named when it was taken. On POSIX the file can be removed
// or replaced while it is held (rm, mv over it), and the next program would then lock a new file
// beside the first one. So whoever takes a lock checks afterwards that the path still names the
// file it locked (device and inode) and starts again when it does not; and a holder checks the
// same with stillHeld() before it writes, taking the lock again on the file the path names now, or
// giving up writing when someone else holds that one. On Windows the file is opened without
// delete sharing: it cannot be removed or replaced while it is held.

#include "base/platform.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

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

    // Takes the lock on the given lock file, waiting as long as another holder keeps it. For the
    // short sections that every opening runs (see keyLockFile); never call it while holding the
    // same file's lock (another descriptor of the same process waits too).
    static WriterLock acquireFileWaiting(const std::filesystem::path& lockFile);

    bool held() const { return m_lock.held(); }

    // Whether this lock still keeps other writers out: true when the lock file was neither
    // removed nor replaced, or when it was and the lock could be taken again on the file the path
    // names now. False (and the lock released) when another process holds that one: then that
    // process is the writer and this one must not write.
    bool stillHeld();

    void release();

    // Whether a lock of this process holds the data folder's writer lock. Another process's lock
    // does not count: this is how an opening learns that it is the folder's writer, the one
    // program that may change what every other program relies on (the form of the database key).
    static bool heldInThisProcess(const std::filesystem::path& dataFolder);

  private:
    WriterLock(FileLock lock, std::filesystem::path file);
    static WriterLock lockFile(const std::filesystem::path& file, std::chrono::milliseconds wait, bool block);
    // Takes this lock's file off the list of files this process holds locks on.
    void unlist();
    FileLock m_lock;
    std::filesystem::path m_file;
    bool m_listed = false;
};

// <data folder>/TBData/Quorlin2.lock
std::filesystem::path writerLockFile(const std::filesystem::path& dataFolder);

// <data folder>/TBData/Quorlin2.key.lock: held by every opening of the folder's database, readers
// included, while it makes the folder's id and key and re-keys an old database; only for that
// moment, so a reader never waits for a writer's whole run.
std::filesystem::path keyLockFile(const std::filesystem::path& dataFolder);

// What a second writer is told while another program writes in the folder; the program goes by the
// name the user sees.
std::string folderInUseText();

// What a writer is told when another program took the folder from it while it worked (its lock
// file was removed or replaced and the other program locked the new one): it stops before its next
// write.
inline constexpr const char* kNoLongerWriterText = "另一个程序正在使用本数据文件夹,已停止.";

} // namespace quorlin
