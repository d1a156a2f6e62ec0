#include "store/writer_lock.h"

#include "base/environment.h"
#include "base/platform.h"
#include "base/text_files.h"
#include "store/owner_only.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace quorlin {

namespace {

// The lock may be the first thing made in a new data folder: it is made owner-only like the rest.
// A folder the user may not write into is said so (whose it is); any other failure shows when the
// lock file itself cannot be opened.
void createLockFolder(const std::filesystem::path& dataFolder, const std::filesystem::path& lockFolder) {
    try {
        createDataFolder(dataFolder);
        createDataFolder(lockFolder);
    } catch (const std::system_error&) {
    }
}

// The lock files this process holds locks on, once per held lock.
struct HeldFiles {
    std::mutex mutex;
    std::vector<std::filesystem::path> files;
};

// Never destroyed: a lock kept in a static (the command line's) is let go after other statics.
HeldFiles& heldFiles() {
    static auto* held = new HeldFiles;
    return *held;
}

} // namespace

WriterLock::WriterLock(FileLock lock, std::filesystem::path file)
    : m_lock(std::move(lock)), m_file(std::move(file)) {
    if (m_lock.held()) {
        HeldFiles& held = heldFiles();
        std::lock_guard guard(held.mutex);
        held.files.push_back(m_file);
        m_listed = true;
    }
}

WriterLock::~WriterLock() {
    unlist();
}

WriterLock::WriterLock(WriterLock&& other) noexcept
    : m_lock(std::move(other.m_lock)), m_file(other.m_file), m_listed(std::exchange(other.m_listed, false)) {}

WriterLock& WriterLock::operator=(WriterLock&& other) noexcept {
    if (this != &other) {
        unlist();
        m_lock = std::move(other.m_lock);
        m_file = other.m_file;
        m_listed = std::exchange(other.m_listed, false);
    }
    return *this;
}

void WriterLock::release() {
    unlist();
    m_lock.release();
}

void WriterLock::unlist() {
    if (!m_listed) {
        return;
    }
    m_listed = false;
    HeldFiles& held = heldFiles();
    std::lock_guard guard(held.mutex);
    const auto found = std::find(held.files.begin(), held.files.end(), m_file);
    if (found != held.files.end()) {
        held.files.erase(found);
    }
}

bool WriterLock::heldInThisProcess(const std::filesystem::path& dataFolder) {
    const std::filesystem::path file = writerLockFile(dataFolder);
    HeldFiles& held = heldFiles();
    std::lock_guard guard(held.mutex);
    for (const auto& listed : held.files) {
        // The same folder may be named in another way (a relative path, a link).
        std::error_code ec;
        if (listed == file || std::filesystem::equivalent(listed, file, ec)) {
            return true;
        }
    }
    return false;
}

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
