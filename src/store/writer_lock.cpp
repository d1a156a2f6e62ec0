#include "store/writer_lock.h"

#include "base/environment.h"
#include "base/platform.h"
#include "base/text_files.h"
#include "store/owner_only.h"

#include <exception>
#include <utility>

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

} // namespace

std::filesystem::path writerLockFile(const std::filesystem::path& dataFolder) {
    return dataFolder / "TBData" / "Quorlin2.lock";
}

std::filesystem::path keyLockFile(const std::filesystem::path& dataFolder) {
    return dataFolder / "TBData" / "Quorlin2.key.lock";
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

bool WriterLock::stillHeld() {
    if (!m_lock.held()) {
        return false;
    }
    if (m_lock.namesLockedFile(m_file)) {
        return true;
    }
    // Removed or replaced: whoever locks the file the path names now is the writer. Either that
    // is this program again, or another one already is and this one stops writing.
    try {
        *this = lockFile(m_file, std::chrono::milliseconds(0), false);
    } catch (const std::exception&) {
        release(); // the folder itself is gone or unwritable: nothing to write into either
    }
    return m_lock.held();
}

WriterLock WriterLock::lockFile(const std::filesystem::path& file, std::chrono::milliseconds wait,
                                bool block) {
    return WriterLock(FileLock::lock(file, wait, block), file);
}

std::string folderInUseText() {
    return "另一个 " + std::string(kProgramDisplayName) +
           " 程序(或 quorlin2-cli 命令)正在使用此数据文件夹,请先关闭它再试: ";
}

} // namespace quorlin
