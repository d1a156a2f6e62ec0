#include "service_process.h"
#include "wine_host.h"

#include "base/text_files.h"

// The Windows test programs run under Wine, and the service they talk to is the build machine's
// own quorlin2-service: Wine starts a Linux program given by its Z: path like any other. Wine
// hands out no process handle for it, so a shell watches over the service and ends it when told
// by a file; the service's first line ("port N") is read from a file, not a pipe.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <winsock2.h> // before windows.h, which would bring the old winsock
#include <windows.h>
// clang-format on

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quorlin::test {

namespace {

std::filesystem::path uniqueTempFile(const char* stem) {
    std::random_device random;
    return std::filesystem::temp_directory_path() /
           (std::string(stem) + "-" + std::to_string(random()) + "-" + std::to_string(random()));
}

} // namespace

// The Linux name of a Windows path, as the Linux service must be given it.
std::string unixPath(const std::filesystem::path& path) {
    const std::string generic = path.generic_string();
    if (!path.has_root_name()) {
        return generic; // already a Linux path ("/work/...")
    }
    using UnixName = char*(__cdecl*)(const wchar_t*);
    const auto toUnix = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) {
        return generic;
    }
    char* name = toUnix(path.wstring().c_str());
    if (name == nullptr) {
        return generic;
    }
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

namespace {

std::wstring quotedArgument(const std::string& arg) {
    std::wstring wide = pathFromUtf8(arg).wstring(); // the arguments are UTF-8
    if (!wide.empty() && wide.find_first_of(L" \t\"") == std::wstring::npos) {
        return wide;
    }
    std::wstring quoted = L"\"";
    for (wchar_t c : wide) {
        if (c == L'"') {
            quoted += L'\\';
        }
        quoted += c;
    }
    return quoted + L"\"";
}

HANDLE inheritableFile(const std::filesystem::path& file, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    return CreateFileW(file.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether something still accepts connections on the loopback port.
bool portOpen(int port) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool open = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    closesocket(s);
    return open;
}

} // namespace

int runHostProgram(const std::vector<std::string>& args, std::string& out) {
    const std::filesystem::path outFile = uniqueTempFile("quorlin2-host-out");
    const std::filesystem::path doneFile = uniqueTempFile("quorlin2-host-done");
    // A shell runs the program and leaves its exit status in a file: Wine hands out no process
    // handle to wait on.
    std::wstring commandLine =
        L"Z:/bin/sh -c " +
        quotedArgument("\"$0\" \"$@\" >'" + unixPath(outFile) + "'; echo $? >'" + unixPath(doneFile) +
                       ".tmp'; mv '" + unixPath(doneFile) + ".tmp' '" + unixPath(doneFile) + "'");
    for (const auto& arg : args) {
        commandLine += L" " + quotedArgument(arg);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return -1;
    }
    if (process.hProcess != nullptr) {
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    std::error_code ignored;
    while (!std::filesystem::exists(doneFile, ignored)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    out = fileText(outFile);
    const int status = std::atoi(fileText(doneFile).c_str());
    std::filesystem::remove(outFile, ignored);
    std::filesystem::remove(doneFile, ignored);
    return status;
}

ServiceProcess::ServiceProcess() : ServiceProcess(ServiceOptions{}) {}

ServiceProcess::ServiceProcess(ServiceOptions options) : m_options(std::move(options)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
}

ServiceProcess::~ServiceProcess() {
    stop();
    if (!m_stderrPath.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_stderrPath, ignored);
    }
    WSACleanup();
}

namespace {

// The file whose appearance tells the service's watchdog to end it.
std::filesystem::path stopFileOf(const std::filesystem::path& stderrPath) {
    std::filesystem::path stop = stderrPath;
    stop += ".stop";
    return stop;
}

} // namespace

void ServiceProcess::start() {
    if (running()) {
        return;
    }
    if (m_stderrPath.empty()) {
        m_stderrPath = uniqueTempFile("quorlin2-service");
    }
    const std::filesystem::path stopFile = stopFileOf(m_stderrPath);
    std::error_code ignored;
    std::filesystem::remove(stopFile, ignored);
    // Wine hands a Linux program an input that is already at its end and no error stream, so a
    // shell runs the service with its errors in the log file and ends it when the stop file
    // appears or this test program is gone.
    const std::string watchdog =
        "\"$0\" \"$@\" 2>'" + unixPath(m_stderrPath) + "' & service=$!; parent=$PPID; " + "while [ ! -e '" +
        unixPath(stopFile) + "' ] && kill -0 $parent 2>/dev/null && " +
        "kill -0 $service 2>/dev/null; do sleep 0.05; done; kill $service 2>/dev/null; wait";
    std::vector<std::string> args = {
        "Z:/bin/sh", "-c", watchdog, QUORLIN2_SERVICE_BIN, "--data", unixPath(m_options.dataDir),
        "--port",    "0"};
    const std::vector<std::string> options = optionArguments();
    args.insert(args.end(), options.begin(), options.end());
    std::wstring commandLine;
    for (const auto& arg : args) {
        commandLine += (commandLine.empty() ? L"" : L" ") + quotedArgument(arg);
    }

    const std::filesystem::path stdoutPath = uniqueTempFile("quorlin2-service-port");
    HANDLE outFile = inheritableFile(stdoutPath, GENERIC_WRITE, CREATE_ALWAYS);
    if (outFile == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot create the service's output file");
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outFile;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(outFile);
    if (!started) {
        throw std::runtime_error(std::string("cannot start ") + QUORLIN2_SERVICE_BIN);
    }
    if (process.hProcess != nullptr) {
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    m_pid = 1;

    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        line = fileText(stdoutPath);
        if (line.find('\n') != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::filesystem::remove(stdoutPath, ignored);
    if (line.rfind("port ", 0) != 0 || (m_port = std::atoi(line.c_str() + 5)) <= 0) {
        const std::string err = stderrText();
        stop();
        throw std::runtime_error("quorlin2-service did not report its port; stdout: '" + line +
                                 "' stderr: " + err);
    }
}

void ServiceProcess::stop() {
    if (m_pid <= 0) {
        return;
    }
    const std::filesystem::path stopFile = stopFileOf(m_stderrPath);
    std::ofstream{stopFile};
    // A test that stops the service expects its port closed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_port > 0 && portOpen(m_port) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::error_code ignored;
    std::filesystem::remove(stopFile, ignored);
    m_pid = -1;
}

} // namespace quorlin::test

#endif
