// Start-up: from starting the program (bin/Quorlin2 on the offscreen platform) until its window is
// shown with a list of 100,000 rows loaded (it writes a line to QUORLIN2_READY_FILE then), against
// the floor of a bare program in this same run: a process that starts Qt's widgets, opens the same
// database the same way, reads the same rows with one prepared statement and shows an empty window.
// Five starts of each, taken in turn so that both see the same machine load; prints
// min/median/max. Targets: the program's median within 0.6 s, and within 2x the floor's median.
//
//   startup_qbench [rows=100000]
//   startup_qbench --floor          (the bare program; started by the benchmark itself)

#include "bench_figures.h"
#include "store/database.h"
#include "store/startup.h"

#include <QApplication>
#include <QMainWindow>
#include <QWindow>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace quorlin;
using namespace quorlin::bench;
namespace fs = std::filesystem;

namespace {

const fs::path kBinDir = QUORLIN2_BIN_DIR;

void writeReady(std::size_t rows) {
    std::ofstream out(std::getenv("QUORLIN2_READY_FILE"), std::ios::app);
    out << "ready " << rows << "\n";
}

// The bare program: what any start-up to a shown list must do at least.
int runFloor(int argc, char** argv) {
    QApplication app(argc, argv);
    OpenedProgram opened = openDatabaseForProgram(kBinDir);
    std::size_t rows = 0;
    std::vector<std::string> cells;
    {
        Statement st = opened.database.prepare(
            "select uniqid,detail_url,title,SaleNum,SalePrice,IsDownload,bcheck,remark from TB_URL "
            "where uGroup in (select Uniqid from Tb_Groups where 1=1 and Tag=0)");
        while (st.step()) {
            for (int c = 0; c < 8; ++c) {
                cells.push_back(st.text(c));
            }
            ++rows;
        }
    }
    QMainWindow window;
    window.resize(1100, 700);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QApplication::processEvents();
    writeReady(rows);
    return 0;
}

// Runs `args` with the data folder `home`; returns its pid.
pid_t start(const fs::path& home, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    setenv("QUORLIN2_HOME", home.c_str(), 1);
    // Their messages (the platform's warnings, the command-line notes) would bury the figures.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (failed != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    return pid;
}

void runToEnd(const fs::path& home, std::vector<std::string> args) {
    int status = 0;
    waitpid(start(home, std::move(args)), &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "preparing the data folder failed\n");
        std::exit(1);
    }
}

// Seconds from starting `args` until it writes its ready line; the process is then ended. The line's
// row count must be `rows`.
double timeToReady(const fs::path& home, const std::vector<std::string>& args, const fs::path& readyFile,
                   std::size_t rows) {
    fs::remove(readyFile);
    setenv("QUORLIN2_READY_FILE", readyFile.c_str(), 1);
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = start(home, args);
    std::string line;
    while (true) {
        std::ifstream in(readyFile);
        if (std::getline(in, line) && in) {
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "%s ended before it was ready\n", args[0].c_str());
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (line != "ready " + std::to_string(rows)) {
        std::fprintf(stderr, "%s said \"%s\", not \"ready %zu\"\n", args[0].c_str(), line.c_str(), rows);
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--floor") == 0) {
        return runFloor(argc, argv);
    }
    const int rows = std::max(1, argc > 1 ? std::atoi(argv[1]) : 100000);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path dir = fs::temp_directory_path() / ("quorlin2-startup-bench-" + std::to_string(::getpid()));
    const fs::path home = dir / "data";
    fs::create_directories(dir);
    const fs::path list = dir / "addresses.txt";
    {
        std::ofstream out(list, std::ios::binary);
        for (int i = 0; i < rows; ++i) {
            out << "http://detail.1688.com/offer/" << 600000000 + i << ".html\r\n";
        }
    }
    const std::string cli = (kBinDir / "quorlin2-cli").string();
    runToEnd(home, {cli, "group", "new", "bench"});
    runToEnd(home, {cli, "add", "--group", "bench", list.string()});
    runToEnd(home, {cli, "settings", "set", "4", "bench"}); // the group is checked: its rows are listed

    const fs::path readyFile = dir / "ready";
    const std::vector<std::string> program = {(kBinDir / "Quorlin2").string()};
    const std::vector<std::string> floor = {fs::read_symlink("/proc/self/exe").string(), "--floor"};
    // One start of each first: the files are then in the page cache for every timed start.
    timeToReady(home, program, readyFile, static_cast<std::size_t>(rows));
    timeToReady(home, floor, readyFile, static_cast<std::size_t>(rows));
    std::vector<double> programTimes;
    std::vector<double> floorTimes;
    for (int round = 0; round < 5; ++round) {
        programTimes.push_back(timeToReady(home, program, readyFile, static_cast<std::size_t>(rows)));
        floorTimes.push_back(timeToReady(home, floor, readyFile, static_cast<std::size_t>(rows)));
    }
    fs::remove_all(dir);

    const Figures p = figuresOf(programTimes);
    const Figures f = figuresOf(floorTimes);
    const double ratio = p.median / f.median;
    std::printf("start-up to a shown list of %d rows, s (min / median / max)\n", rows);
    printFigures("Quorlin2", p, " (target: median <= 0.6)");
    printFigures("bare program", f);
    std::printf("  ratio of medians %.2f (target <= 2)\n", ratio);
    return p.median <= 0.6 && ratio <= 2.0 ? 0 : 1;
}
