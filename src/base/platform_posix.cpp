#include "base/platform.h"

#include "base/codepage.h"
#include "base/environment.h"
#include "base/text_files.h"
#include "base/text_utils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <iconv.h>
#include <pwd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorlin {

namespace fs = std::filesystem;

// --- Environment and folders ---

fs::path environmentPath(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? fs::path(value) : fs::path();
}

std::string systemRootCertificatesPem() {
    return {};
}

fs::path runningProgramFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return fs::current_path(ec);
    }
    return self.parent_path();
}

fs::path userConfigRoot() {
    fs::path configDir = environmentPath("XDG_CONFIG_HOME");
    if (configDir.empty()) {
        if (const auto home = environmentPath("HOME"); !home.empty()) {
            configDir = home / ".config";
        }
    }
    return configDir;
}

fs::path userDataRoot() {
    // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
    const fs::path xdg = environmentPath("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.is_absolute()) {
        return xdg;
    }
    const fs::path home = environmentPath("HOME");
    if (!home.empty()) {
        return home / ".local" / "share";
    }
    return {};
}

fs::path defaultOutputRoot(const fs::path& programDir) {
    (void)programDir;
    const fs::path home = environmentPath("HOME");
    return home.empty() ? fs::current_path() : home;
}

bool isWritableFolder(const fs::path& folder) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        return false;
    }
    const auto probe = folder / (".quorlin2-write-probe-" + std::to_string(getpid()));
    bool written = false;
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        written = static_cast<bool>(out << 'x') && static_cast<bool>(out.flush());
    }
    fs::remove(probe, ec);
    return written;
}

// --- Names and paths ---

std::string executableFileName(std::string_view name) {
    return std::string(name);
}

std::size_t fileNameLength(std::string_view utf8Name) {
    return utf8Name.size();
}

bool fileNameLengthCountsCharacters() {
    return false;
}

bool isNativePathPunctuation(char c) {
    (void)c;
    return false;
}

std::string_view nativeLineEnd() {
    return "\n";
}

// --- Files ---

namespace {

[[noreturn]] void throwErrno(const std::string& what, const fs::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + utf8FromPath(path));
}

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// A name beside the file that no other writer uses at the same time (another process or thread).
fs::path temporaryBeside(const fs::path& file) {
    static std::atomic<unsigned> counter{0};
    fs::path temp = file;
    temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    return temp;
}

// Writes the bytes to a new 0600 file and flushes them to the disk.
void writeTemporary(const fs::path& temp, std::string_view bytes) {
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
}

} // namespace

void createOwnerOnlyFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
        return;
    }
    if (folder.has_parent_path()) {
        fs::create_directories(folder.parent_path());
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throwErrno("cannot create the folder", folder);
    }
    // mkdir's mode passes through the umask, which can only take rights away; 0700 it is.
}

void createOwnerOnlyFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throwErrno("cannot create the file", file);
    }
    ::close(fd);
}

bool createOwnerOnlyFileDurably(const fs::path& file, std::string_view bytes) {
    const fs::path temp = temporaryBeside(file);
    writeTemporary(temp, bytes);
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
        std::error_code ignored;
        flushFolderToDisk(file.parent_path(), ignored);
    }
    return made;
}

bool createNewEmptyFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) {
            return false;
        }
        throwErrno("cannot create the file", file);
    }
    ::close(fd);
    return true;
}

std::string ownerName(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    const passwd* user = ::getpwuid(st.st_uid);
    return user != nullptr && user->pw_name != nullptr ? user->pw_name : std::to_string(st.st_uid);
}

std::string narrowToOwner(const fs::path& path) {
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
}

bool writeFileDurably(const fs::path& file, const std::string& bytes, std::error_code& opened) {
    errno = 0;
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
        opened = std::error_code(errno, std::generic_category());
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
    ok = ok && ::fsync(::fileno(out)) == 0;
    return std::fclose(out) == 0 && ok;
}

bool flushFileToDisk(const fs::path& file, std::error_code& ec) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    int result = 0;
    while ((result = ::fdatasync(fd)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        ec = std::error_code(errno, std::generic_category());
    }
    ::close(fd);
    return result == 0;
}

bool isDiskFull(const std::error_code& ec) {
    return ec == std::errc::no_space_on_device;
}

bool flushFolderToDisk(const fs::path& folder, std::error_code& ec) {
    const fs::path named = folder.empty() ? fs::path(".") : folder;
    const int fd = ::open(named.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    int result = 0;
    while ((result = ::fsync(fd)) != 0 && errno == EINTR) {
    }
    // Some file systems cannot flush a folder (EINVAL): their names need no flush of ours.
    if (result != 0 && errno != EINVAL) {
        ec = std::error_code(errno, std::generic_category());
        ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

void replaceProgramFile(const fs::path& newFile, const fs::path& programFile, std::error_code& ec) {
    fs::rename(newFile, programFile, ec);
}

// --- Locks ---

namespace {

constexpr auto kLockRetryInterval = std::chrono::milliseconds(100);

// Whether the path still names the file open as fd: not removed, not replaced by another file.
bool pathNamesFile(int fd, const fs::path& file) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0 || ::stat(file.c_str(), &named) != 0) {
        return false;
    }
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

FileLock::~FileLock() {
    release();
}

FileLock::FileLock(FileLock&& other) noexcept
    : m_handle(other.m_handle), m_held(std::exchange(other.m_held, false)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        m_handle = other.m_handle;
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

void FileLock::release() {
    if (!m_held) {
        return;
    }
    // Closing the descriptor drops the flock lock.
    ::close(static_cast<int>(m_handle));
    m_held = false;
}

bool FileLock::namesLockedFile(const fs::path& file) const {
    return m_held && pathNamesFile(static_cast<int>(m_handle), file);
}

FileLock FileLock::lock(const fs::path& file, std::chrono::milliseconds wait, bool block) {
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
            std::this_thread::sleep_for(kLockRetryInterval);
        }
        if (!locked) {
            ::close(fd);
            return FileLock();
        }
        if (pathNamesFile(fd, file)) {
            return FileLock(fd);
        }
        // The file was removed or replaced between opening and locking it: a lock on it keeps
        // nobody out. Lock the one the path names now.
        ::close(fd);
    }
}

// --- Programs and the console ---

std::string findCalculatorProgram(const std::function<std::string(const std::string&)>& findProgram) {
    for (const char* name :
         {"gnome-calculator", "kcalc", "galculator", "mate-calc", "qalculate-gtk", "xcalc"}) {
        std::string found = findProgram(name);
        if (!found.empty()) {
            return found;
        }
    }
    return {};
}

void disableCrashDumps() {
    // The limit alone is not enough: a core pattern that pipes to a collector ignores it. A
    // non-dumpable process gets no core at all, and no other process of the user may attach to it
    // and read its memory either. Neither call can fail for these arguments.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
#ifdef __linux__
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

void useUtf8Console() {}

void allowOtherProgramToComeForward() {}

void joinProgramTaskbarGroup() {}

std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

// --- Time ---

std::tm localTime(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// --- Code pages ---

void ensureIcuData() {}

namespace {

class Converter {
  public:
    // A converter that may be missing (a charset named by outside data): test valid().
    struct MayFail {};
    Converter(const char* to, const char* from, MayFail) : m_cd(iconv_open(to, from)) {}
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            // Every glibc carries these converters; missing ones mean a broken installation.
            throw std::runtime_error(std::string("no code-page converter from ") + from + " to " + to);
        }
    }
    ~Converter() {
        if (valid()) {
            iconv_close(m_cd);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts all of input; a sequence the converter refuses (or that is cut off at the end)
    // is skipped one byte at a time, each skipped byte adding `replacement` once. For UTF-16
    // input the step is one code unit; with skipStep 0 the input is UTF-8 and a whole character
    // is skipped (one replacement per character). `skipped` counts the replacements.
    std::string convert(std::string_view input, std::string_view replacement, std::size_t skipStep = 1,
                        std::size_t* skipped = nullptr, bool gbkEuro = false) {
        std::string out;
        out.reserve(input.size() * 2 + 16);
        std::array<char, 4096> buffer{};
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            char* outPtr = buffer.data();
            std::size_t outLeft = buffer.size();
            const std::size_t rc = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            const int error = errno;
            out.append(buffer.data(), buffer.size() - outLeft);
            if (rc != static_cast<std::size_t>(-1)) {
                continue;
            }
            if (error == E2BIG) {
                continue;
            }
            if (gbkEuro && static_cast<unsigned char>(*in) == 0x80) {
                // Code page 936 has the euro sign on the single byte 0x80; GB18030 has not.
                ++in;
                --inLeft;
                out.append("\xE2\x82\xAC");
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            // EILSEQ, EINVAL (cut-off sequence) or anything unexpected: replace and move on.
            const std::size_t step = skipStep == 0 ? decodeUtf8Char(std::string_view(in, inLeft)).length
                                                   : std::min(skipStep, inLeft);
            in += step;
            inLeft -= step;
            out.append(replacement);
            if (skipped != nullptr) {
                ++*skipped;
            }
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        // Flush any shift state.
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        return out;
    }

  private:
    iconv_t m_cd;
};

} // namespace

struct CharsetConverter::Handles : Converter {
    using Converter::Converter;
};

CharsetConverter::CharsetConverter(const char* to, const char* from, MayFail)
    : m_handles(std::make_unique<Handles>(to, from, Converter::MayFail{})) {}

CharsetConverter::CharsetConverter(const char* to, const char* from)
    : m_handles(std::make_unique<Handles>(to, from)) {}

CharsetConverter::~CharsetConverter() = default;

bool CharsetConverter::valid() const {
    return m_handles->valid();
}

std::string CharsetConverter::convert(std::string_view input, std::string_view replacement,
                                      std::size_t skipStep, std::size_t* skipped, bool gbkEuro) {
    return m_handles->convert(input, replacement, skipStep, skipped, gbkEuro);
}

} // namespace quorlin
