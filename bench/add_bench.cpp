// `quorlin2-cli add` of many offer addresses (a file of them, into a new group of a fresh data folder)
// against a bare loop of "insert ... values" of the same rows in one transaction, into the database of
// another fresh data folder opened the same way. The command's time is the whole process: start,
// opening, reading and checking the file, the duplicate look-up per address and the inserts. Three
// rounds each, taken in turn so that both see the same machine load; prints min/median/max and fails
// unless the command's median is within 2x the bare loop's median in this same run.
//
//   add_bench [addresses=100000]

#include "bench_figures.h"
#include "store/database.h"
#include "store/startup.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

using namespace quorlin;
using namespace quorlin::bench;
namespace fs = std::filesystem;

namespace {

const fs::path kBinDir = QUORLIN2_BIN_DIR;

std::string offerNumber(int i) {
    return std::to_string(600000000 + i);
}

std::string offerAddress(int i) {
    return "http://detail.1688.com/offer/" + offerNumber(i) + ".html";
}

// Runs quorlin2-cli with the data folder `home`; exits the bench when it fails.
void runCli(const fs::path& home, std::vector<std::string> args) {
    args.insert(args.begin(), (kBinDir / "quorlin2-cli").string());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    setenv("QUORLIN2_HOME", home.c_str(), 1);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "quorlin2-cli %s failed\n", args[1].c_str());
        std::exit(1);
    }
}

// The bare loop: the same columns and values the command stores, one prepared statement, one
// transaction.
void bareInserts(const fs::path& home, int count) {
    setenv("QUORLIN2_HOME", home.c_str(), 1);
    OpenedProgram opened = openDatabaseForProgram(kBinDir);
    const Database& db = opened.database;
    Transaction tx(db);
    Statement insert = db.prepare("insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice) "
                                  "values(?,?,?,?,?,?,?)");
    for (int i = 0; i < count; ++i) {
        insert.bind(1, 0).bind(2, 1).bind(3, offerNumber(i)).bind(4, offerAddress(i)).bind(5, "").bind(6, 0);
        insert.bind(7, 0).run();
    }
    tx.commit();
}

} // namespace

int main(int argc, char** argv) {
    const int count = std::max(1, argc > 1 ? std::atoi(argv[1]) : 100000);
    const fs::path dir = fs::temp_directory_path() / ("quorlin2-add-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path list = dir / "addresses.txt";
    {
        std::ofstream out(list, std::ios::binary);
        for (int i = 0; i < count; ++i) {
            out << offerAddress(i) << "\r\n";
        }
    }

    std::vector<double> commandTimes;
    std::vector<double> bareTimes;
    for (int round = 0; round < 3; ++round) {
        const fs::path command = dir / ("command-" + std::to_string(round));
        const fs::path bare = dir / ("bare-" + std::to_string(round));
        // Both folders get their database (and the group) before the clock starts.
        runCli(command, {"group", "new", "bench"});
        runCli(bare, {"group", "new", "bench"});
        commandTimes.push_back(secondsOf([&] {
            runCli(command, {"add", "--group", "bench", list.string()});
        }));
        bareTimes.push_back(secondsOf([&] { bareInserts(bare, count); }));
    }
    fs::remove_all(dir);

    const Figures c = figuresOf(commandTimes);
    const Figures b = figuresOf(bareTimes);
    const double ratio = c.median / b.median;
    std::printf("%d addresses, s (min / median / max)\n", count);
    printFigures("quorlin2-cli add", c);
    printFigures("bare insert loop", b);
    std::printf("  ratio of medians   %.2f (target <= 2)\n", ratio);
    return ratio <= 2.0 ? 0 : 1;
}
