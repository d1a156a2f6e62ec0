#include "base/platform.h"

#include "base/codepage.h"
#include "base/environment.h"
#include "base/text_files.h"
#include "base/text_utils.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <io.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <unicode/ucnv.h>
#include <unicode/udata.h>
#include <wincrypt.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace quorlin {

namespace fs = std::filesystem;

// --- Environment and folders ---

fs::path environmentPath(const char* name) {
    const std::wstring wideName = pathFromUtf8(name).wstring();
    const wchar_t* value = ::_wgetenv(wideName.c_str());
    return value != nullptr ? fs::path(value) : fs::path();
}

std::string systemRootCertificatesPem() {
    // Schannel trusts only the bundle it is handed, so the store's roots go into that bundle too.
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr) {
        return {};
    }
    std::string pem;
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
        DWORD size = 0;
        if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, CRYPT_STRING_BASE64HEADER,
                                  nullptr, &size) ||
            size == 0) {
            continue;
        }
        std::string text(size, '\0');
        if (CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, CRYPT_STRING_BASE64HEADER,
                                 text.data(), &size)) {
            text.resize(size);
            pem += text;
        }
    }
    CertCloseStore(store, 0);
    return pem;
}

fs::path runningProgramFolder() {
    std::error_code ec;
    std::wstring file(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size()));
        if (length == 0) {
            return fs::current_path(ec);
        }
        if (length < file.size()) {
            file.resize(length);
            return fs::path(file).parent_path();
        }
        file.resize(file.size() * 2); // the name was cut off: ask again with more room
    }
}

fs::path userConfigRoot() {
    return environmentPath("APPDATA");
}

fs::path userDataRoot() {
    return environmentPath("APPDATA");
}

fs::path defaultOutputRoot(const fs::path& programDir) {
    return programDir.root_name() / "\\";
}

bool isWritableFolder(const fs::path& folder) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        return false;
    }
    const auto probe = folder / ".quorlin2-write-probe";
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
    return std::string(name) + ".exe";
}

std::size_t fileNameLength(std::string_view utf8Name) {
    std::size_t units = 0;
    for (const char c : utf8Name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1; // a four-byte character is a surrogate pair
        }
    }
    return units;
}

bool fileNameLengthCountsCharacters() {
    return true;
}

bool isNativePathPunctuation(char c) {
    // D:\folder\name: the form the seller tool reads; ':' can only be the drive's there.
    return c == '\\' || c == ':';
}

std::string_view nativeLineEnd() {
    return "\r\n";
}

// --- Files ---

namespace {

// A name beside the file that no other writer uses at the same time (another process or thread).
fs::path temporaryBeside(const fs::path& file) {
    static std::atomic<unsigned> counter{0};
    fs::path temp = file;
    temp += ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    return temp;
}

// Writes the bytes to a new file and flushes them to the disk.
void writeTemporary(const fs::path& temp, std::string_view bytes) {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
        throw std::runtime_error("cannot write the file " + utf8FromPath(temp));
    }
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
    fs::create_directory(folder);
}

void createOwnerOnlyFile(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        std::ofstream(file, std::ios::binary);
    }
}

bool createOwnerOnlyFileDurably(const fs::path& file, std::string_view bytes) {
    const fs::path temp = temporaryBeside(file);
    writeTemporary(temp, bytes);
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
}

bool createNewEmptyFile(const fs::path& file) {
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            return false;
        }
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "cannot create the file " + utf8FromPath(file));
    }
    CloseHandle(handle);
    return true;
}

std::string ownerName(const fs::path& path) {
    (void)path;
    return {};
}

std::string narrowToOwner(const fs::path& path) {
    (void)path;
    return {};
}

bool writeFileDurably(const fs::path& file, const std::string& bytes, std::error_code& opened) {
    errno = 0;
    std::FILE* out = ::_wfopen(file.c_str(), L"wb");
    if (out == nullptr) {
        opened = std::error_code(errno, std::generic_category());
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
    // fflush only hands the bytes to the system; _commit (FlushFileBuffers) puts them on the disk,
    // so that a power cut after the rename cannot leave an empty program in its place.
    ok = ok && ::_commit(::_fileno(out)) == 0;
    return std::fclose(out) == 0 && ok;
}

bool flushFileToDisk(const fs::path& file, std::error_code& ec) {
    // FlushFileBuffers needs a handle with write access; the sharing lets other handles stay open.
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        ec = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        return false;
    }
    const bool flushed = FlushFileBuffers(handle) != 0;
    if (!flushed) {
        ec = std::error_code(static_cast<int>(GetLastError()), std::system_category());
    }
    CloseHandle(handle);
    return flushed;
}

bool isDiskFull(const std::error_code& ec) {
    // The file streams report errno values; the file system functions and the handles report the
    // system's own codes, for which the two disk-full errors have no portable name.
    if (ec == std::errc::no_space_on_device) {
        return true;
    }
    return ec.category() == std::system_category() &&
           (ec.value() == static_cast<int>(ERROR_DISK_FULL) ||
            ec.value() == static_cast<int>(ERROR_HANDLE_DISK_FULL));
}

bool flushFolderToDisk(const fs::path& folder, std::error_code& ec) {
    (void)folder;
    (void)ec;
    return true;
}

void replaceProgramFile(const fs::path& newFile, const fs::path& programFile, std::error_code& ec) {
    std::error_code ignored;
    fs::path asideFile = programFile;
    asideFile += ".old";
    fs::remove(asideFile, ignored);
    if (fs::is_directory(programFile, ignored)) {
        ec = std::make_error_code(std::errc::is_a_directory); // only a program file is moved aside
        return;
    }
    const bool hadProgram = fs::exists(programFile, ignored);
    if (hadProgram) {
        fs::rename(programFile, asideFile, ec);
        if (ec) {
            return;
        }
    }
    fs::rename(newFile, programFile, ec);
    if (ec) {
        if (hadProgram) {
            fs::rename(asideFile, programFile, ignored);
        }
        return;
    }
    fs::remove(asideFile, ignored);
}

// --- Locks ---

namespace {

constexpr auto kLockRetryInterval = std::chrono::milliseconds(100);

HANDLE handleOf(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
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
    OVERLAPPED where{};
    UnlockFileEx(handleOf(m_handle), 0, 1, 0, &where);
    CloseHandle(handleOf(m_handle));
    m_held = false;
}

bool FileLock::namesLockedFile(const fs::path& file) const {
    // Opened without delete sharing: the file cannot be removed or replaced while it is held.
    (void)file;
    return m_held;
}

FileLock FileLock::lock(const fs::path& file, std::chrono::milliseconds wait, bool block) {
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
            return FileLock(reinterpret_cast<std::intptr_t>(handle));
        }
        if (block) {
            CloseHandle(handle);
            throw std::runtime_error("cannot lock " + utf8FromPath(file));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            CloseHandle(handle);
            return FileLock();
        }
        std::this_thread::sleep_for(kLockRetryInterval);
    }
}

// --- Programs and the console ---

std::string findCalculatorProgram(const std::function<std::string(const std::string&)>& findProgram) {
    (void)findProgram;
    return "calc.exe";
}

void disableCrashDumps() {
    // The crash box of Windows' error reporting is what lets a user save the memory of a crashed
    // program to a file; without it a crash simply ends the process. (Dumps an administrator sets
    // up for every program are that administrator's.)
    SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
}

void useUtf8Console() {
    SetConsoleOutputCP(CP_UTF8);
}

void allowOtherProgramToComeForward() {
    AllowSetForegroundWindow(ASFW_ANY);
}

void joinProgramTaskbarGroup() {
    // Without an explicit id Windows groups by the program file, so the update program's window
    // would get a button of its own. A failure leaves exactly that, which is no reason to stop.
    const std::wstring id = pathFromUtf8(kTaskbarAppId).wstring();
    (void)SetCurrentProcessExplicitAppUserModelID(id.c_str());
}

std::vector<std::string> programArguments(int argc, char** argv) {
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        args.push_back(utf8FromPath(fs::path(wide[i])));
    }
    LocalFree(wide);
    return args;
}

// --- Time ---

std::tm localTime(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

// --- Code pages ---

// Windows has no iconv, and its own code pages differ from system to system (Wine has no GB18030),
// so there the conversions go through ICU's converters. ICU's data file ships beside the programs
// and is read through the standard library, which opens wide paths.
void ensureIcuData() {
    static std::once_flag once;
    std::call_once(once, [] {
        static std::string data;
        const std::filesystem::path file = runningProgramFolder() / "icudt72l.dat";
        if (std::ifstream in{file, std::ios::binary}) {
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (!data.empty()) {
            UErrorCode status = U_ZERO_ERROR;
            udata_setCommonData(data.data(), &status);
        }
    });
}

namespace {

// The same contract as glibc's iconv on the other systems, over a pair of ICU converters: the
// input is decoded to UTF-16 and encoded again, and a sequence either side refuses is skipped and
// replaced exactly as there.
class Converter {
  public:
    struct MayFail {};
    Converter(const char* to, const char* from, MayFail) {
        ensureIcuData();
        UErrorCode status = U_ZERO_ERROR;
        m_from = ucnv_open(from, &status);
        if (U_SUCCESS(status)) {
            m_to = ucnv_open(to, &status);
        }
        if (U_FAILURE(status)) {
            close();
            return;
        }
        for (UConverter* converter : {m_from, m_to}) {
            status = U_ZERO_ERROR;
            ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
            ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        }
    }
    Converter(const char* to, const char* from) : Converter(to, from, MayFail{}) {
        if (!valid()) {
            // ICU's data carries these converters; missing ones mean a broken installation.
            throw std::runtime_error(std::string("no code-page converter from ") + from + " to " + to);
        }
    }
    ~Converter() { close(); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return m_from != nullptr && m_to != nullptr; }

    std::string convert(std::string_view input, std::string_view replacement, std::size_t skipStep = 1,
                        std::size_t* skipped = nullptr, bool gbkEuro = false) {
        std::string out;
        out.reserve(input.size() * 2 + 16);
        std::array<UChar, 2048> middle{};
        const char* in = input.data();
        const char* const inEnd = input.data() + input.size();
        std::size_t carried = 0; // a high surrogate whose low half comes with the next piece
        ucnv_resetToUnicode(m_from);
        while (in < inEnd) {
            UChar* target = middle.data() + carried;
            UErrorCode status = U_ZERO_ERROR;
            ucnv_toUnicode(m_from, &target, middle.data() + middle.size(), &in, inEnd, nullptr, true,
                           &status);
            std::size_t decoded = static_cast<std::size_t>(target - middle.data());
            carried = 0;
            if (status == U_BUFFER_OVERFLOW_ERROR && decoded > 0 && U16_IS_LEAD(middle[decoded - 1])) {
                carried = 1;
                --decoded;
            }
            encode(std::u16string_view(middle.data(), decoded), out, replacement, skipped);
            if (carried != 0) {
                middle[0] = middle[decoded];
            }
            if (status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status)) {
                continue;
            }
            // The refused bytes are the last ones read: go back to the first of them.
            std::array<char, 32> refused{};
            int8_t refusedLength = static_cast<int8_t>(refused.size());
            UErrorCode ignored = U_ZERO_ERROR;
            ucnv_getInvalidChars(m_from, refused.data(), &refusedLength, &ignored);
            in -= std::max<int8_t>(refusedLength, 0);
            ucnv_resetToUnicode(m_from);
            const std::size_t left = static_cast<std::size_t>(inEnd - in);
            if (gbkEuro && static_cast<unsigned char>(*in) == 0x80) {
                // Code page 936 has the euro sign on the single byte 0x80; GB18030 has not.
                ++in;
                out.append("\xE2\x82\xAC");
                continue;
            }
            const std::size_t step =
                skipStep == 0 ? decodeUtf8Char(std::string_view(in, left)).length : std::min(skipStep, left);
            in += std::max<std::size_t>(step, 1);
            out.append(replacement);
            if (skipped != nullptr) {
                ++*skipped;
            }
        }
        return out;
    }

  private:
    // UTF-16 to the output charset; a character it lacks becomes one replacement.
    void encode(std::u16string_view text, std::string& out, std::string_view replacement,
                std::size_t* skipped) {
        std::array<char, 4096> buffer{};
        const UChar* in = text.data();
        const UChar* const inEnd = text.data() + text.size();
        ucnv_resetFromUnicode(m_to);
        while (in < inEnd) {
            char* target = buffer.data();
            UErrorCode status = U_ZERO_ERROR;
            ucnv_fromUnicode(m_to, &target, buffer.data() + buffer.size(), &in, inEnd, nullptr, true,
                             &status);
            out.append(buffer.data(), static_cast<std::size_t>(target - buffer.data()));
            if (status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status)) {
                continue;
            }
            ucnv_resetFromUnicode(m_to);
            out.append(replacement);
            if (skipped != nullptr) {
                ++*skipped;
            }
        }
    }

    void close() {
        if (m_from != nullptr) {
            ucnv_close(m_from);
        }
        if (m_to != nullptr) {
            ucnv_close(m_to);
        }
        m_from = nullptr;
        m_to = nullptr;
    }

    UConverter* m_from = nullptr;
    UConverter* m_to = nullptr;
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
