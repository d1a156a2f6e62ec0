// `quorlin2-cli list` of a long list against the same command on a short one, both built in this
// run: the command prints each row as it reads it, so its peak memory must not grow with the
// rows. Three rounds each, taken in turn; prints the peak resident memory and the time
// (min/median/max) and fails unless the long list's median peak is within 1.25x the short one's.
//
//   list_bench [rows=1000000] [short rows=10000]

#include "bench_figures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

using namespace quorlin::bench;
namespace fs = std::filesystem;

namespace {

const fs::path kBinDir = QUORLIN2_BIN_DIR;

struct Run {
    double seconds = 0;
    double peakMb = 0;
};

// Runs quorlin2-cli with the data folder `home`, its standard output thrown away; exits the bench
// when it fails.
Run runCli(const fs::path& home, std::vector<std::string> args) {
    args.insert(args.begin(), (kBinDir / "quorlin2-cli").string());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    setenv("QUORLIN2_HOME", home.c_str(), 1);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Run run;
    int status = 0;
    rusage usage{};
    run.seconds = secondsOf([&] {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "cannot start %s\n", argv[0]);
            std::exit(1);
        }
        wait4(pid, &status, 0, &usage);
    });
    posix_spawn_file_actions_destroy(&files);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "quorlin2-cli %s failed\n", args[1].c_str());
        std::exit(1);
    }
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    return run;
}

// A data folder whose group "bench" holds `rows` offers.
fs::path folderOf(const fs::path& dir, int rows) {
    const fs::path home = dir / ("rows-" + std::to_string(rows));
    const fs::path list = dir / "addresses.txt";
    {
        std::ofstream out(list, std::ios::binary);
        for (int i = 0; i < rows; ++i) {
            out << "http://detail.1688.com/offer/" << 600000000 + i << ".html\r\n";
        }
    }
    runCli(home, {"group", "new", "bench"});
    runCli(home, {"add", "--group", "bench", list.string()});
    return home;
}

} // namespace

int main(int argc, char** argv) {
    const int rows = std::max(1, argc > 1 ? std::atoi(argv[1]) : 1000000);
    const int shortRows = std::max(1, argc > 2 ? std::atoi(argv[2]) : 10000);
    const fs::path dir = fs::temp_directory_path() / ("quorlin2-list-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path longList = folderOf(dir, rows);
    const fs::path shortList = folderOf(dir, shortRows);

    std::vector<double> longTimes, shortTimes, longPeaks, shortPeaks;
    for (int round = 0; round < 3; ++round) {
        const Run l = runCli(longList, {"list"});
        const Run s = runCli(shortList, {"list"});
        longTimes.push_back(l.seconds);
        longPeaks.push_back(l.peakMb);
        shortTimes.push_back(s.seconds);
        shortPeaks.push_back(s.peakMb);
    }
    fs::remove_all(dir);

    const Figures lp = figuresOf(longPeaks);
    const Figures sp = figuresOf(shortPeaks);
    const double ratio = lp.median / sp.median;
    std::printf("quorlin2-cli list, peak memory MB (min / median / max)\n");
    std::printf("  %-18s %.1f / %.1f / %.1f\n", (std::to_string(rows) + " rows").c_str(), lp.min, lp.median,
                lp.max);
    std::printf("  %-18s %.1f / %.1f / %.1f\n", (std::to_string(shortRows) + " rows").c_str(), sp.min,
                sp.median, sp.max);
    std::printf("  ratio of medians   %.2f (target <= 1.25)\n", ratio);
    std::printf("time, s (min / median / max)\n");
    printFigures((std::to_string(rows) + " rows").c_str(), figuresOf(longTimes));
    printFigures((std::to_string(shortRows) + " rows").c_str(), figuresOf(shortTimes));
    return ratio <= 1.25 ? 0 : 1;
}
