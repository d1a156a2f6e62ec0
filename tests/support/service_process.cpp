/*
 * Starts the service as a child process on Linux, learns its port from its standard output and
 * ends it again; the option and log functions further down are built on Windows too. Standard
 * error goes to a temporary file that outlives stop(), and the request and connection queries read
 * that file afresh on each call. It is removed only with the object, so a test can stop the
 * service first and examine its log afterwards.
 */
#include "service_process.h"

#ifdef _WIN32
#include "wine_host.h"
#endif

#include <fstream>
#include <sstream>

// The service runs on the build machine; this is how a Linux test starts it. The Windows tests,
// run under Wine, start the same Linux program through service_process_windows.cpp.
#ifndef _WIN32

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;
#endif

namespace quorlin::test {

#ifndef _WIN32
namespace {

// mkstemp replaces the X's in place and creates the file, so the returned name is unique and
// already taken.
std::filesystem::path makeLogPath() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorlin2-service-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        throw std::runtime_error("cannot create the service's log file");
    }
    close(fd);
    return pattern;
}

} // namespace

ServiceProcess::ServiceProcess() : ServiceProcess(ServiceOptions{}) {}

ServiceProcess::ServiceProcess(ServiceOptions options) : m_options(std::move(options)) {}

ServiceProcess::~ServiceProcess() {
    stop();
    if (!m_stderrPath.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_stderrPath, ignored);
    }
}

// Does nothing while a service is running. After stop() it can be called again: the log file is
// reused but emptied, and the port may differ, so addresses taken from the earlier run must be
// asked for anew.
void ServiceProcess::start() {
    if (running()) {
        return;
    }
    std::vector<std::string> args = {
        QUORLIN2_SERVICE_BIN, "--data", m_options.dataDir.string(), "--port", "0", "--stdin-eof"};
    const std::vector<std::string> options = optionArguments();
    args.insert(args.end(), options.begin(), options.end());
    // These pointers lead into the strings of args, which must therefore stay unchanged until the
    // spawn is done.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    if (m_stderrPath.empty()) {
        m_stderrPath = makeLogPath();
    }
    int inPipe[2];
    int outPipe[2];
    // Close-on-exec keeps the test's pipe ends out of the service and other programs the test
    // starts. A stray copy of the stdin write end would hold back the end of file that tells the
    // service to quit. The dup2 actions below give the child its own descriptors without that
    // flag.
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    // There is no O_CREAT, as makeLogPath() has already made the file.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_stderrPath.c_str(), O_WRONLY | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies of these ends. If the test kept the stdout write end open, a
    // service that died early would never show up as end of file, and the loop below would wait
    // out its full ten seconds.
    close(inPipe[0]);
    close(outPipe[1]);
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        throw std::runtime_error(std::string("cannot start ") + QUORLIN2_SERVICE_BIN);
    }
    m_pid = pid;
    m_stdinFd = inPipe[1];

    // The first line is "port N", flushed as soon as the service listens.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The line may arrive in pieces, so reads are joined until a newline comes. A poll that times
    // out or is interrupted goes round again, where the deadline decides; end of file or a read
    // error ends the wait at once.
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd pfd{outPipe[0], POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[128];
        const ssize_t n = read(outPipe[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        line.append(buffer, static_cast<size_t>(n));
    }
    close(outPipe[0]);
    // For "port 40123" the number is read from offset 5, giving 40123. Another prefix, or a number
    // that is zero or unreadable, counts as a failed start.
    if (line.rfind("port ", 0) != 0 || (m_port = std::atoi(line.c_str() + 5)) <= 0) {
        const std::string err = stderrText();
        // Ends and reaps the child before throwing, so a failed start leaves running() false and
        // start() can be tried again.
        stop();
        throw std::runtime_error("quorlin2-service did not report its port; stdout: '" + line +
                                 "' stderr: " + err);
    }
}

// Can be called repeatedly, or before any start. The service gets end of file on its stdin and
// then SIGTERM; if it is still there after about five seconds it is killed. On return it has been
// reaped.
void ServiceProcess::stop() {
    if (m_stdinFd >= 0) {
        close(m_stdinFd);
        m_stdinFd = -1;
    }
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // With WNOHANG, zero means the child is still running; its pid ends the loop and also clears
    // away the zombie.
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

#endif

namespace {

// A file's name as the service, which runs on the build machine, must be given it.
std::string serviceSidePath(const std::filesystem::path& file) {
#ifdef _WIN32
    return unixPath(file);
#else
    return file.string();
#endif
}

} // namespace

std::vector<std::string> ServiceProcess::optionArguments() const {
    std::vector<std::string> args;
    if (m_options.latencyMs > 0) {
        args.insert(args.end(), {"--latency-ms", std::to_string(m_options.latencyMs)});
    }
    if (!m_options.fault.empty()) {
        args.insert(args.end(), {"--fault", m_options.fault});
    }
    if (m_options.log) {
        args.emplace_back("--log");
    }
    // The certificate alone decides whether TLS is requested; the key path goes along with it, so
    // both must be set together.
    if (!m_options.tlsCert.empty()) {
        args.insert(args.end(), {"--tls-cert", serviceSidePath(m_options.tlsCert), "--tls-key",
                                 serviceSidePath(m_options.tlsKey)});
    }
    // Extra arguments come last, after those made from the named options.
    args.insert(args.end(), m_options.extraArgs.begin(), m_options.extraArgs.end());
    return args;
}

// Takes the file as it stands at this moment, so a running service may add more right afterwards.
// Empty before the first start, when there is no file yet.
std::string ServiceProcess::stderrText() const {
    std::ifstream in(m_stderrPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> ServiceProcess::requestLog() const {
    std::vector<std::string> lines;
    std::istringstream in(stderrText());
    std::string line;
    while (std::getline(in, line)) {
        // Request lines start with the method; other lines (start-up notes) do not.
        for (const char* method : {"GET ", "POST ", "HEAD ", "PUT ", "DELETE ", "OPTIONS "}) {
            if (line.rfind(method, 0) == 0) {
                lines.push_back(line);
                break;
            }
        }
    }
    return lines;
}

// Counts lines, not occurrences: a request that holds the text twice adds one. Empty text matches
// every request line.
size_t ServiceProcess::countRequests(std::string_view containing) const {
    size_t count = 0;
    for (const auto& line : requestLog()) {
        if (line.find(containing) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// Reads the raw log because requestLog() drops the lines that start with "connection ".
size_t ServiceProcess::connectionCount() const {
    size_t count = 0;
    std::istringstream in(stderrText());
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("connection ", 0) == 0) {
            ++count;
        }
    }
    return count;
}

} // namespace quorlin::test
