#pragma once

// What differs between the operating systems, in one place: folders, environment, files and their
// rights, locks, program files, the console, local time and code-page converters. The build
// compiles platform_posix.cpp or platform_windows.cpp; every other file is the same everywhere.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quorlin {

// --- Environment and folders ---

// The environment variable's value as a path; empty when it is not set. Windows keeps its
// environment in UTF-16, and getenv's narrow copy is in the ANSI code page, which loses what that
// page cannot hold (a Chinese user name on a western system, say); there the wide value is read.
std::filesystem::path environmentPath(const char* name);

// The system's trusted root certificates as PEM text, for a TLS library that is handed a CA
// bundle and then trusts only that bundle: Windows' own root store there; empty where the TLS
// library's default bundle is the system's store (Debian's CA bundle).
std::string systemRootCertificatesPem();

// The folder of the running program file (where Quorlin2.ini is looked for first); the current
// folder when the system does not tell. For programs that do not run a Qt application.
std::filesystem::path runningProgramFolder();

// The user's configuration folder, under which the program's own folder holds its settings:
// %APPDATA% on Windows, $XDG_CONFIG_HOME or ~/.config elsewhere. Empty when none is known.
std::filesystem::path userConfigRoot();

// The user's data folder, under which the program's own folder holds its data when the program
// folder is not writable: %APPDATA% on Windows, an absolute $XDG_DATA_HOME or ~/.local/share
// elsewhere. Empty when none is known.
std::filesystem::path userDataRoot();

// The folder the program's default output folders are made in: the root of the program's drive
// on Windows, the home folder (the current folder without one) elsewhere.
std::filesystem::path defaultOutputRoot(const std::filesystem::path& programDir);

// Whether files can be created in the folder. Permission bits alone do not say it (read-only
// mounts, ACLs, Windows' Program Files virtualisation), so a probe file is really written.
bool isWritableFolder(const std::filesystem::path& folder);

// --- Names and paths ---

// A program's file name: "name.exe" on Windows, the name itself elsewhere.
std::string executableFileName(std::string_view name);

// The longest file or folder name the file system takes is counted by this length. Linux file
// systems (ext4, xfs, btrfs: NAME_MAX) count the bytes of the name's UTF-8 form, so a Chinese
// character takes 3; Windows (NTFS, exFAT) counts UTF-16 code units, one per Chinese character and
// two for a character beyond the basic plane.
std::size_t fileNameLength(std::string_view utf8Name);
// Whether fileNameLength counts characters (UTF-16 units) rather than bytes.
bool fileNameLengthCountsCharacters();

// Whether the character gives a native path its structure besides '/': '\' and the drive's ':' on
// Windows (D:\folder\name), none elsewhere.
bool isNativePathPunctuation(char c);

// The end of a line in text files written for the user: CR LF on Windows, LF elsewhere.
std::string_view nativeLineEnd();

// --- Files ---

// The data folder holds the service credentials and the item lists, so on a shared machine it
// must be readable by its owner only: folders 0700, files 0600. Windows keeps per-user data under
// the user's profile, whose access list already says so; there these functions only create and
// write.

// Creates the folder (and missing parents) when missing; the folder itself is made 0700.
void createOwnerOnlyFolder(const std::filesystem::path& folder);

// Creates an empty file 0600 when it does not exist yet, so that whatever writes it later (the
// database engine) starts from a file nobody else can read.
void createOwnerOnlyFile(const std::filesystem::path& file);

// Makes the file with these bytes, durably, only when no file of that name exists: the bytes go to
// a 0600 temporary beside it first and then appear under the name in one step that fails when the
// name is taken (a hard link on POSIX, a move without replacing on Windows). Returns false, and
// changes nothing, when the file already exists: someone else made it first, and theirs counts.
bool createOwnerOnlyFileDurably(const std::filesystem::path& file, std::string_view bytes);

// Makes an empty file under the name in one step that fails when the name is taken (O_EXCL on
// POSIX, CREATE_NEW on Windows), with the rights any file of the user gets. Returns false when a
// file of that name exists; throws std::system_error when the file cannot be made otherwise.
bool createNewEmptyFile(const std::filesystem::path& file);

// The user name of the file's or folder's owner; empty where the system does not tell it readily
// (Windows) or the owner has no name.
std::string ownerName(const std::filesystem::path& path);

// Takes the group and others' rights away from an existing file or folder (the owner's are kept).
// Returns a line for the diagnostic box when it changed something, else empty text.
std::string narrowToOwner(const std::filesystem::path& path);

// Writes `bytes` to `file` and makes sure they reached the disk before a rename makes them a
// program. `opened` tells why the file could not even be created.
bool writeFileDurably(const std::filesystem::path& file, const std::string& bytes, std::error_code& opened);

// Sends what was written to the file to the disk, with its new length (fdatasync on POSIX,
// FlushFileBuffers on Windows), so that it is there after a power cut. False, with the reason in
// ec, when the file cannot be opened or the disk does not take it.
bool flushFileToDisk(const std::filesystem::path& file, std::error_code& ec);

// Sends the folder's list of names to the disk (fsync on the folder on POSIX), so that a file just
// created or renamed in it is found under its name after a power cut. Windows' file systems keep
// their names in their own journal; there nothing is to be done. The current folder when empty.
bool flushFolderToDisk(const std::filesystem::path& folder, std::error_code& ec);

// Whether the error says the disk (or the file system's quota) has no room left: ENOSPC, and on
// Windows its own ERROR_DISK_FULL and ERROR_HANDLE_DISK_FULL too. A full disk is the one write
// failure the user can put right at once, so it gets a message of its own.
bool isDiskFull(const std::error_code& ec);
// The same for an errno value, as the file streams leave it.
inline bool isDiskFullErrno(int error) {
    return error != 0 && isDiskFull(std::error_code(error, std::generic_category()));
}

// Puts the new file in the program's place. On Windows a running program's file cannot be
// overwritten, but it can be renamed: the old file moves aside first and is removed once nothing
// runs it (now, or by the next update). A failed replace puts the old file back.
void replaceProgramFile(const std::filesystem::path& newFile, const std::filesystem::path& programFile,
                        std::error_code& ec);

// An exclusive operating-system lock on a file: flock() on POSIX, LockFileEx() on Windows. The
// system drops it with the process that holds it. On Windows the file is opened without delete
// sharing, so it cannot be removed or replaced while it is held; on POSIX it can, and
// namesLockedFile() tells.
class FileLock {
  public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens the file (made 0600 when new) and locks it. With `block` it waits as long as another
    // holder keeps the lock; else it tries again until `wait` has passed and returns a lock that is
    // not held. On POSIX a file removed or replaced between opening and locking is let go and the
    // one the path names then is locked. Throws std::runtime_error when the file cannot be opened
    // or locked.
    static FileLock lock(const std::filesystem::path& file, std::chrono::milliseconds wait, bool block);

    bool held() const { return m_held; }

    // Whether the path still names the locked file: not removed, not replaced by another file.
    bool namesLockedFile(const std::filesystem::path& file) const;

    void release();

  private:
    explicit FileLock(std::intptr_t handle) : m_handle(handle), m_held(true) {}
    std::intptr_t m_handle = 0; // a descriptor on POSIX, a HANDLE on Windows
    bool m_held = false;
};

// --- Programs and the console ---

// Keeps the process's memory out of crash dumps: it holds the database key, the database password
// and the service's app key in clear while it runs, and a dump file would keep them on the disk for
// anyone who reads it. On Linux the process is made non-dumpable and its core size limit 0; on
// Windows the crash box that offers a dump is turned off. Called first thing in each program's main.
void disableCrashDumps();

// The calculator program to start: Windows' own by name; elsewhere the first of the usual
// desktop calculators that `findProgram` finds (it returns a program's path, or empty text).
// Empty when there is none.
std::string findCalculatorProgram(const std::function<std::string(const std::string&)>& findProgram);

// Tells the console that what the program prints is UTF-8 (Windows; elsewhere it is already).
void useUtf8Console();

// Lets another program bring its window in front of this one's: Windows keeps the foreground for
// the program the user is working with; elsewhere there is nothing to allow.
void allowOtherProgramToComeForward();

// Groups the program's windows on the taskbar under kTaskbarAppId (Windows; elsewhere the desktop
// entry groups them). Called first thing in main, before any window exists.
void joinProgramTaskbarGroup();

// The program's command-line arguments as UTF-8, the program itself first. Windows hands main its
// arguments in the ANSI code page, which loses Chinese file names on other systems, so there they
// are taken from the wide command line and argc/argv are not used.
std::vector<std::string> programArguments(int argc, char** argv);

// --- Time ---

// The local calendar time of a moment.
std::tm localTime(std::chrono::system_clock::time_point when);

// --- Code pages ---

// ICU's data, loaded once before the first ICU call that needs it (converters, the charset
// detector, break iterators). Windows builds read the data file shipped beside the programs;
// elsewhere the system's ICU carries its data and this does nothing. Safe from any thread.
void ensureIcuData();

// A converter from one charset to another: glibc's iconv on POSIX; on Windows, which has no iconv
// and whose own code pages differ from system to system (Wine has no GB18030), a pair of ICU
// converters with the same contract.
class CharsetConverter {
  public:
    // A converter that may be missing (a charset named by outside data): test valid().
    struct MayFail {};
    CharsetConverter(const char* to, const char* from, MayFail);
    // Throws std::runtime_error when the system knows no such converter.
    CharsetConverter(const char* to, const char* from);
    ~CharsetConverter();
    CharsetConverter(const CharsetConverter&) = delete;
    CharsetConverter& operator=(const CharsetConverter&) = delete;

    bool valid() const;

    // Converts all of input; a sequence the converter refuses (or that is cut off at the end)
    // is skipped one byte at a time, each skipped byte adding `replacement` once. For UTF-16
    // input the step is one code unit; with skipStep 0 the input is UTF-8 and a whole character
    // is skipped (one replacement per character). `skipped` counts the replacements. With
    // `gbkEuro` the single byte 0x80 becomes the euro sign, as in code page 936.
    std::string convert(std::string_view input, std::string_view replacement, std::size_t skipStep = 1,
                        std::size_t* skipped = nullptr, bool gbkEuro = false);

  private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};

} // namespace quorlin
