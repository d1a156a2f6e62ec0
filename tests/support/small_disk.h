#pragma once

// A real full disk for the tests: a file system of its own, a few pages large (tmpfs), mounted on
// a fresh folder, that a test fills so that the next write meets ENOSPC as it would on a full
// drive. Mounting takes the right to mount (root, as here and in CI); where that is missing, and on
// Windows, mounted() is false and whyNot() says why, for GTEST_SKIP.

#include "support/temp_dir.h"

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace quorlin::test {

class SmallDisk {
  public:
    SmallDisk() {
#ifdef _WIN32
        m_whyNot = "no tmpfs on Windows";
#else
        if (::mount("tmpfs", m_folder.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
            m_whyNot = std::string("mounting a tmpfs is not permitted here: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
#endif
    }
    ~SmallDisk() {
#ifndef _WIN32
        if (m_mounted) {
            ::umount2(m_folder.path().c_str(), MNT_DETACH);
        }
#endif
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const {
        return m_mounted;
    }
    const std::string& whyNot() const {
        return m_whyNot;
    }
    const std::filesystem::path& path() const {
        return m_folder.path();
    }
    std::filesystem::path operator/(const std::filesystem::path& child) const {
        return path() / child;
    }

    // Fills the disk with one file, a page at a time, until the disk refuses a page for want of
    // room; then gives `pagesLeft` pages back. False when the disk was not full in the end.
    bool fill(int pagesLeft = 0) {
#ifdef _WIN32
        (void)pagesLeft;
        return false;
#else
        const long page = ::sysconf(_SC_PAGESIZE);
        const int fd = ::open((path() / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        const std::string bytes(static_cast<std::size_t>(page), 'f');
        off_t size = 0;
        int error = 0;
        for (;;) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n <= 0) {
                error = n < 0 ? errno : 0;
                break;
            }
            size += n;
        }
        const bool full = error == ENOSPC && ::ftruncate(fd, size - pagesLeft * page) == 0;
        ::close(fd);
        return full;
#endif
    }

  private:
    TempDir m_folder;
    bool m_mounted = false;
    std::string m_whyNot;
};

} // namespace quorlin::test
