#include "service_process.h"
#include "wine_host.h"

// The Windows test programs run under Wine, and the service they talk to is the build machine's
// own quorlin2-service. Starting a Linux program through Wine's own process launching gives no
// handle to wait on and no pipes, and it loads the Wine session with a shell per test, so
// scripts/test-windows.sh runs a launcher outside Wine (tests/support/host_launcher.py) and names
// it in QUORLIN2_HOST_LAUNCHER; the tests ask it over a loopback connection. A service lives as
// long as the test keeps that connection open, so it also ends when the test program dies.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <winsock2.h> // before windows.h, which would bring the old winsock
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace quorlin::test {

namespace {

constexpr const char* kLauncherVariable = "QUORLIN2_HOST_LAUNCHER";

std::filesystem::path uniqueTempFile(const char* stem) {
    std::random_device random;
    return std::filesystem::temp_directory_path() /
           (std::string(stem) + "-" + std::to_string(random()) + "-" + std::to_string(random()));
}

std::string launcherVariable() {
    const char* value = std::getenv(kLauncherVariable);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(
            std::string(kLauncherVariable) +
            " is not set: under Wine the tests start the build machine's programs "
            "(quorlin2-service, python3) through tests/support/host_launcher.py; run them "
            "with scripts/test-windows.sh, which starts it and sets " +
            kLauncherVariable + "=127.0.0.1:PORT");
    }
    return value;
}

SOCKET connectToLauncher() {
    // Winsock stays up for the rest of the test program.
    static const bool winsockStarted = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    const std::string where = launcherVariable();
    const auto colon = where.rfind(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    const int port = colon == std::string::npos ? 0 : std::atoi(where.c_str() + colon + 1);
    if (port <= 0 || port > 65535 ||
        inet_pton(AF_INET, where.substr(0, colon).c_str(), &address.sin_addr) != 1) {
        throw std::runtime_error(std::string(kLauncherVariable) + " is not HOST:PORT: '" + where + "'");
    }
    address.sin_port = htons(static_cast<u_short>(port));
    const SOCKET s = winsockStarted ? socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
    if (s == INVALID_SOCKET) {
        throw std::runtime_error("no socket for the host launcher");
    }
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = WSAGetLastError();
        closesocket(s);
        throw std::runtime_error("cannot reach the host launcher at " + where + " (" + kLauncherVariable +
                                 "), winsock error " + std::to_string(error));
    }
    return s;
}

void setReceiveTimeout(SOCKET s, std::chrono::milliseconds timeout) {
    const DWORD ms = static_cast<DWORD>(timeout.count());
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}

bool sendAll(SOCKET s, const std::string& data) {
    for (std::size_t sent = 0; sent < data.size();) {
        const int n = send(s, data.data() + sent, static_cast<int>(data.size() - sent), 0);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// One line with its '\n'; shorter when the connection ends or the time-out passes first.
std::string receiveLine(SOCKET s) {
    std::string line;
    char c = 0;
    while (c != '\n' && recv(s, &c, 1, 0) == 1) {
        line += c;
    }
    return line;
}

std::string receiveBytes(SOCKET s, std::size_t count) {
    std::string data(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const int n =
            recv(s, data.data() + got, static_cast<int>(std::min<std::size_t>(count - got, 1 << 20)), 0);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
}

std::string requestLine(const char* run, const std::vector<std::string>& args,
                        const std::string& stderrPath = {}) {
    nlohmann::json request = {{"run", run}, {"args", args}};
    if (!stderrPath.empty()) {
        request["stderr"] = stderrPath;
    }
    return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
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

int runHostProgram(const std::vector<std::string>& args, std::string& out) {
    const SOCKET s = connectToLauncher();
    // The launcher gives a program ten minutes; a little more here sees its answer either way.
    setReceiveTimeout(s, std::chrono::minutes(11));
    int status = -1;
    if (sendAll(s, requestLine("program", args))) {
        std::istringstream header(receiveLine(s));
        std::string word;
        std::size_t bytes = 0;
        if (header >> word >> status >> bytes && word == "exit") {
            out = receiveBytes(s, bytes);
            if (out.size() != bytes) {
                status = -1;
            }
        } else {
            status = -1;
        }
    }
    closesocket(s);
    return status;
}

ServiceProcess::ServiceProcess() : ServiceProcess(ServiceOptions{}) {}

ServiceProcess::ServiceProcess(ServiceOptions options) : m_options(std::move(options)) {}

ServiceProcess::~ServiceProcess() {
    stop();
    if (!m_stderrPath.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_stderrPath, ignored);
    }
}

void ServiceProcess::start() {
    if (running()) {
        return;
    }
    if (m_stderrPath.empty()) {
        m_stderrPath = uniqueTempFile("quorlin2-service");
        std::ofstream{m_stderrPath}; // its Linux name is asked for below
    }
    std::vector<std::string> args = {"--data", unixPath(m_options.dataDir), "--port", "0"};
    const std::vector<std::string> options = optionArguments();
    args.insert(args.end(), options.begin(), options.end());

    const SOCKET s = connectToLauncher();
    m_launcherSocket = static_cast<std::uintptr_t>(s);
    m_pid = 1;
    setReceiveTimeout(s, std::chrono::seconds(30));
    std::string line;
    if (sendAll(s, requestLine("service", args, unixPath(m_stderrPath)))) {
        line = receiveLine(s);
    }
    if (line.rfind("port ", 0) != 0 || (m_port = std::atoi(line.c_str() + 5)) <= 0) {
        stop();
        throw std::runtime_error("quorlin2-service did not report its port; launcher: '" + line +
                                 "' stderr: " + stderrText());
    }
}

void ServiceProcess::stop() {
    if (m_pid <= 0) {
        return;
    }
    // The end of our side tells the launcher to stop the service; its closing answer comes once the
    // service is gone, so a test that stops the service finds its port closed.
    const auto s = static_cast<SOCKET>(m_launcherSocket);
    shutdown(s, SD_SEND);
    setReceiveTimeout(s, std::chrono::seconds(15));
    char buffer[256];
    while (recv(s, buffer, sizeof buffer, 0) > 0) {
    }
    closesocket(s);
    m_launcherSocket = ~std::uintptr_t{0};
    m_pid = -1;
}

} // namespace quorlin::test

#endif
