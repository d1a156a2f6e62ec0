#include "acquire/watch_run.h"
#include "base/cancel_flag.h"
#include "base/version_text.h"
#include "catalog/quota_query.h"
#include "catalog/service_settings_store.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace quorlin::cli {
namespace {

struct WatchOptions {
    std::vector<std::string> groups;
    bool yes = false;
    bool all = false;
    int parallel = 0; // 0: the stored download setting
};

std::atomic<bool>* g_watchCancel = nullptr;

extern "C" void onWatchInterrupt(int) {
    if (g_watchCancel != nullptr) {
        g_watchCancel->store(true);
    }
}

// One line a changed or taken-down row: offer number, kind of change, details.
class WatchPrinter : public WatchObserver {
  public:
    void rowWatched(const WatchedRow& row) override {
        switch (row.outcome) {
        case WatchOutcome::Changed:
            std::cout << row.offerNumber << "\t有变动\t" << changeRemark(row.changes) << "\n";
            break;
        case WatchOutcome::TakenDown:
            std::cout << row.offerNumber << "\t已下架\t宝贝不存在或已下架\n";
            break;
        case WatchOutcome::Unreadable:
            std::cerr << row.offerNumber << ": 宝贝数据无法读取\n";
            break;
        case WatchOutcome::Unchanged:
        case WatchOutcome::Recorded:
            break;
        }
        std::cout.flush();
    }
};

int watch(const WatchOptions& o) {
    const Database db = openProgramDbForWriting();
    const ServiceConnection app = loadServiceConnection(db, fileVersionText());
    const WatchPlan plan = planWatch(db, o.groups, std::chrono::system_clock::now());
    if (plan.items.empty()) {
        std::cerr << "没有可复查的已下载宝贝\n";
        return 0;
    }
    // An unfinished watch of these groups is taken up where it stopped, unless --all says otherwise.
    const bool goOn = plan.canGoOn() && !o.all;
    if (goOn) {
        std::cerr << goOnFact(plan) << "\n";
    }
    const std::size_t count = goOn ? plan.left.size() : plan.items.size();
    // Every offer costs a unit of the month's quota: asked first, with what is left.
    const FlowState flow = readQuota(app, nullptr);
    std::string question = "将复查 " + std::to_string(count) + " 个已下载宝贝, 每个消耗 1 次流量";
    if (flow.remaining) {
        question += " (当月剩余 " + std::to_string(*flow.remaining) + " 次)";
    }
    if (o.yes) {
        std::cerr << question << ". yes\n";
    } else {
        std::cerr << question << ". 继续吗? [y/N] " << std::flush;
        std::string answer;
        std::getline(std::cin, answer);
        if (answer != "y" && answer != "Y" && answer != "yes") {
            std::cerr << "cancelled\n";
            return kExitFailed;
        }
    }

    std::atomic<bool> cancel = false;
    g_watchCancel = &cancel;
    std::signal(SIGINT, onWatchInterrupt);
    std::signal(SIGTERM, onWatchInterrupt);
    takeWriterLock(); // still the folder's writer before anything is stored
    WatchStart start = beginWatch(db, plan, goOn, std::chrono::system_clock::now());
    start.parallelOffers = o.parallel > 0 ? o.parallel : readParallelOffers(db);
    WatchPrinter printer;
    const WatchResult result = runWatch(db, app, start, &cancel, printer, nullptr, stillWriter);
    g_watchCancel = nullptr;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    std::cerr << watchSummary(result) << "\n";
    if (result.cancelled) {
        std::cerr << "cancelled\n";
        return kExitFailed;
    }
    if (!result.stopReason.empty()) {
        std::cerr << "复查中断: " << result.stopReason << "\n";
        return kExitFailed;
    }
    return 0;
}

} // namespace

void addWatchCommand(CommandLine& line) {
    auto o = std::make_shared<WatchOptions>();
    CLI::App* cmd = line.addCommand(
        line.app(), "watch",
        "Requests every downloaded offer again (one quota unit each) and marks its row 无变动, 有变动 or "
        "已下架; prints one line per changed or taken-down row.",
        [o] { return watch(*o); });
    cmd->add_option("--group", o->groups, "only the rows of this group (may be given more than once)");
    cmd->add_flag("--yes", o->yes, "do not ask before spending the quota");
    cmd->add_flag("--all", o->all,
                  "compare every row, also those an unfinished watch of the same groups compared (by default "
                  "a watch goes on where one begun less than a day ago stopped)");
    cmd->add_option("--parallel", o->parallel,
                    "offer requests on their way at once (default: the stored download setting, 4)")
        ->check(CLI::Range(kParallelOffersMin, kParallelOffersMax));
}

} // namespace quorlin::cli
