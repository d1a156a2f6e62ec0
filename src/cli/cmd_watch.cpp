/*
 * Carries out the watch command: downloaded offers are requested again, compared, and printed when
 * they changed or were taken down. addWatchCommand() binds the options to one WatchOptions, which
 * watch() reads once the line is parsed. watch() plans the rows, asks before quota is spent, takes
 * the writer lock and only then begins the run, during which WatchPrinter is told of rows through
 * rowWatched(). Standard output carries result rows alone; questions, progress and errors go to
 * standard error, so the output can be piped.
 */
#include "acquire/watch_run.h"
#include "base/cancel_flag.h"
#include "base/version_text.h"
#include "catalog/quota_query.h"
#include "catalog/service_settings_store.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "cli/cli_output.h"
#include "items/group_store.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace quorlin::cli {
namespace {

struct WatchOptions {
    // Stays empty without --group; the name check in watch() then has nothing to look up.
    std::vector<std::string> groups;
    bool yes = false;
    bool all = false;
    bool json = false;
    int parallel = 0; // 0: the stored download setting
};

// There is no default case, so a compiler that checks enum switches can point out an outcome added
// later. Until it has its own case, such an outcome would read as 无变动.
const char* watchOutcomeText(WatchOutcome outcome) {
    switch (outcome) {
    case WatchOutcome::Changed:
        return "有变动";
    case WatchOutcome::TakenDown:
        return "已下架";
    case WatchOutcome::Unreadable:
        return "无法读取";
    case WatchOutcome::Unchanged:
    case WatchOutcome::Recorded:
        break;
    }
    return "无变动";
}

// A changed or taken-down row is data (standard output): offer number, kind of change, details,
// tab-separated or as a JSON object. Every row compared is progress (standard error).
class WatchPrinter : public WatchObserver {
  public:
    // total is the denominator of the progress text, so it has to be the number of rows the run
    // reports; watch() passes the size of start.items.
    WatchPrinter(bool json, int total) : m_json(json), m_total(total), m_progress("复查", total) {}

    // The count goes up before anything is shown, so the first row reads 1/total. An unreadable
    // row becomes a progress note, and a script reading standard output gets no line for it.
    void rowWatched(const WatchedRow& row) override {
        ++m_done;
        switch (row.outcome) {
        case WatchOutcome::Changed:
            printRow(row, "changed", changeRemark(row.changes));
            break;
        case WatchOutcome::TakenDown:
            printRow(row, "takenDown", "宝贝不存在或已下架");
            break;
        case WatchOutcome::Unreadable:
            m_progress.note(row.offerNumber + ": 宝贝数据无法读取");
            break;
        case WatchOutcome::Unchanged:
        case WatchOutcome::Recorded:
            break;
        }
        // Flushed before the progress step, so a program reading the pipe gets a row as soon as it
        // is found instead of when the buffer fills.
        std::cout.flush();
        m_progress.step(m_done, std::to_string(m_done) + "/" + std::to_string(m_total) + " " +
                                    row.offerNumber + " " + watchOutcomeText(row.outcome));
    }
    void finish() { m_progress.finish(); }

  private:
    // change is the fixed word for JSON readers; the tab-separated form takes its text from the
    // outcome instead. The same row is "changed" in one and 有变动 in the other.
    void printRow(const WatchedRow& row, const char* change, const std::string& details) {
        if (m_json) {
            nlohmann::ordered_json changes = nlohmann::ordered_json::array();
            for (const OfferChange& c : row.changes) {
                changes.push_back(c.text);
            }
            printJsonLine({{"offerNumber", row.offerNumber},
                           {"change", change},
                           {"details", details},
                           {"changes", changes},
                           {"key", row.uniqid}});
            return;
        }
        std::cout << tsvField(row.offerNumber) << '\t' << watchOutcomeText(row.outcome) << '\t'
                  << tsvField(details) << "\n";
    }

    bool m_json;
    int m_total;
    int m_done = 0;
    ProgressLine m_progress;
};

// Returns the exit status: 0 for a finished run or when there is nothing to compare, kExitFailed
// for an unknown group, a declined question or a run that stopped early.
int watch(const WatchOptions& o) {
    const Database db = openProgramDbForWriting();
    // All names are checked before the quota is read or a row planned, so one misspelt group ends
    // the command at once.
    for (const std::string& group : o.groups) {
        if (!findGroupId(db, group)) {
            std::cerr << noGroupText(group) << "\n";
            return kExitFailed;
        }
    }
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
    // The question must name what this run will cost: with 100 rows planned and 40 left it says
    // 40, or 100 under --all.
    const std::size_t count = goOn ? plan.left.size() : plan.items.size();
    // Every offer costs a unit of the month's quota: asked first, with what is left.
    const FlowState flow = readQuota(app, nullptr);
    std::string question = "将复查 " + std::to_string(count) + " 个已下载宝贝, 每个消耗 1 次流量";
    // Without a known remainder the question leaves it out, rather than showing a number that
    // could be taken for an empty quota.
    if (flow.remaining) {
        question += " (当月剩余 " + std::to_string(*flow.remaining) + " 次)";
    }
    if (o.yes) {
        std::cerr << question << ". 是\n";
    } else {
        std::cerr << question << ". 继续吗? [y/N] " << std::flush;
        std::string answer;
        // At the end of input answer stays empty, which counts as no: a script without --yes
        // spends nothing by accident. Only the three exact spellings below are a yes.
        std::getline(std::cin, answer);
        if (answer != "y" && answer != "Y" && answer != "yes") {
            std::cerr << "已取消\n";
            return kExitFailed;
        }
    }

    // Declared before the guard that refers to it, so it is destroyed after the guard.
    std::atomic<bool> cancel = false;
    const InterruptGuard interrupt(cancel);
    takeWriterLock(); // still the folder's writer before anything is stored
    // The clock is read again because the question may have stood open for long since the plan was
    // made.
    WatchStart start = beginWatch(db, plan, goOn, std::chrono::system_clock::now());
    start.parallelOffers = o.parallel > 0 ? o.parallel : readParallelOffers(db);
    WatchPrinter printer(o.json, static_cast<int>(start.items.size()));
    const WatchResult result = runWatch(db, app, start, &cancel, printer, nullptr, stillWriter);
    printer.finish();
    // Done before the result is looked at, so the marks of a cancelled or stopped run are backed
    // up too.
    backUpAfterWrites(db);

    std::cerr << watchSummary(result) << "\n";
    if (result.cancelled) {
        // Every row compared before the stop keeps its mark; the next watch goes on from there.
        std::cerr << "复查已中断\n";
        // The guard's status is used only when an interrupt really came; a cancelled run without
        // one is an ordinary failure.
        return interrupt.interrupted() ? interrupt.exitStatus() : kExitFailed;
    }
    if (!result.stopReason.empty()) {
        std::cerr << "复查中断: " << result.stopReason << "\n";
        return kExitFailed;
    }
    return 0;
}

} // namespace

void addWatchCommand(CommandLine& line) {
    // Shared because the options refer to its fields and the callback runs after this function has
    // returned; the callback's copy keeps it alive.
    auto o = std::make_shared<WatchOptions>();
    CLI::App* cmd = line.addCommand(
        line.app(), "watch",
        "Requests every downloaded offer again (one quota unit each) and marks its row 无变动, 有变动 or "
        "已下架; prints one row per changed or taken-down offer on stdout: offer number, 有变动 or 已下架, "
        "the changes, tab-separated. " +
            std::string(kTsvHelp) +
            " With --json each row is one JSON object a line: offerNumber, change (\"changed\" or "
            "\"takenDown\"), details (the changes as one text), changes (an array of texts), key. "
            "Progress and counts go to stderr: one line per offer, or one progress line with done/total "
            "and the time left when stderr is a terminal. Ctrl+C stops after the offer being compared; "
            "the rows compared keep their marks and the exit status is 130.",
        [o] { return watch(*o); });
    cmd->add_option("--group", o->groups, "only the rows of this group (may be given more than once)");
    cmd->add_flag("--yes", o->yes, "do not ask before spending the quota");
    cmd->add_flag("--all", o->all,
                  "compare every row, also those an unfinished watch of the same groups compared (by default "
                  "a watch goes on where one begun less than a day ago stopped)");
    cmd->add_flag("--json", o->json, "one JSON object per line instead of tab-separated fields");
    // The range is checked while parsing and only for a value that was given, so the default 0 can
    // still stand for the stored setting.
    cmd->add_option("--parallel", o->parallel,
                    "offer requests on their way at once (default: the stored download setting, 4)")
        ->check(CLI::Range(kParallelOffersMin, kParallelOffersMax));
}

} // namespace quorlin::cli
