#include "acquire/download_run.h"
#include "acquire/download_settings.h"
#include "acquire/run_texts.h"
#include "base/text_utils.h"
#include "base/version_text.h"
#include "catalog/service_settings_store.h"
#include "catalog/top_categories.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "cli/cli_output.h"
#include "convert/file_exists_choice.h"
#include "convert/package_journal.h"
#include "convert/package_writer.h"
#include "convert/window_settings.h"
#include "items/run_item_store.h"
#include "store/settings.h"
#include "store/startup.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace quorlin::cli {
namespace {

struct DownloadOptions {
    std::string kind;
    std::string out;
    bool append = false;
    bool overwrite = false;
    bool newFile = false;
    bool pagePrice = false;
    bool noDescLocal = false;
    bool keepLinks = false;
    int parallel = 0; // 0: the stored download setting

    // What to do with a package file that is there already, when the line says it.
    std::optional<FileExistsAnswer> existing() const {
        // The parser lets at most one of the three flags through, so the order of these tests does
        // not matter.
        if (append) {
            return FileExistsAnswer::Append;
        }
        if (overwrite) {
            return FileExistsAnswer::Overwrite;
        }
        if (newFile) {
            return FileExistsAnswer::NewFile;
        }
        return std::nullopt;
    }
};

RunRow runRowOf(const RunItem& item) {
    return RunRow{item.uniqid, item.detailUrl, item.downloaded};
}

// The rows of the partition in table order, with their stored check marks.
std::vector<ListedRow> storedRows(const Database& db) {
    std::vector<ListedRow> rows;
    for (RunItem& item : storedRunItems(db)) {
        ListedRow r;
        r.row = runRowOf(item);
        // The offer number is the part of the address between "/offer/" and ".html": an address
        // ending in /offer/12345.html gives 12345.
        r.numIid = trimBlanks(textBetween(r.row.detailUrl, "/offer/", ".html"));
        // The price can be moved out because the item is not used again, apart from its check
        // mark, which is read separately.
        r.salePrice = std::move(item.salePrice);
        r.checked = item.checked;
        rows.push_back(std::move(r));
    }
    return rows;
}

// The command line's marks are the stored ones: the run stores each change with the row. Each
// offer's outcome is progress, on standard error: one line an offer in a log, a progress line
// on a terminal (with a line of its own for an offer that was skipped or lost pictures).
class CliObserver : public DownloadRunObserver {
  public:
    CliObserver(const Database& db, int total) : m_db(db), m_total(total), m_progress("下载", total) {}

    std::optional<RunRow> nextCheckedRow() override {
        const std::optional<RunItem> item = firstCheckedItem(m_db);
        if (!item) {
            return std::nullopt;
        }
        return runRowOf(*item);
    }
    std::optional<RunRow> nextCheckedAfter(std::int64_t uniqid) override {
        const std::optional<RunItem> item = nextCheckedItemAfter(m_db, uniqid);
        if (!item) {
            return std::nullopt;
        }
        return runRowOf(*item);
    }
    void rowState(std::int64_t, ItemState) override {}
    void rowRemark(std::int64_t, const std::string&) override {}
    void rowChecked(std::int64_t, bool) override {}
    void caption(const std::string&) override {}
    void flow(const FlowState& state) override { m_flow = state.caption; }
    void errorMessage(const std::string& text) override { m_progress.note(text); }
    void offerDone(const OfferDone& done) override {
        std::string line = std::to_string(done.ordinal) + "/" + std::to_string(m_total) + " " +
                           done.offerNumber + " " + (done.written ? "已写入" : "已跳过") + " " + done.remark;
        if (done.written) {
            line += " 图片 " + std::to_string(done.pictures) + " 张, 失败 " +
                    std::to_string(done.failedPictures) + " 张";
        }
        if (m_progress.onTerminal() && (!done.written || done.failedPictures > 0)) {
            m_progress.note(line);
        }
        m_progress.step(done.ordinal, line);
    }
    void finish() { m_progress.finish(); }
    const std::string& flowCaption() const { return m_flow; }

  private:
    const Database& m_db;
    int m_total;
    std::string m_flow;
    ProgressLine m_progress;
};

int download(const DownloadOptions& parsed) {
    takeWriterLock();
    OpenedProgram program = openDatabaseForProgram(programDir());
    const Database& db = program.database;
    // An interrupted save of any package is put right before this run looks at its own package.
    for (const std::string& note : mendPackageJournalsAtStart(db)) {
        std::cerr << "quorlin2-cli: " << note << "\n";
    }
    const ServiceConnection app = loadServiceConnection(db, fileVersionText());

    // Taken against the folder the command runs in, once: the folders and links are made from it.
    const PackageKind kind = parsed.kind == "alibaba" ? PackageKind::Alibaba : PackageKind::Taobao;
    const std::string saveFile =
        absolutePackagePath(trimBlanks(parsed.out.empty() ? storedPackagePath(db, kind) : parsed.out));
    const std::vector<ListedRow> rows = storedRows(db);
    const int total = checkedTotal(rows);
    if (total == 0) {
        std::cerr << NoCheckedRowMessage << "\n";
        return kExitFailed;
    }
    if (const Status folder = checkSaveFolder(saveFile); !folder.ok()) {
        std::cerr << folder.error() << "\n";
        return kExitFailed;
    }

    DownloadRunSettings settings;
    settings.app = app;
    settings.saveFile = saveFile;
    ListingChoices& listing = settings.listing;
    listing.kind = kind;
    listing.pagePrice = parsed.pagePrice;
    listing.descLocal = !parsed.noDescLocal;
    listing.clearLink = !parsed.keepLinks;
    const TopCategoryChoice top = loadTopCategories(db);
    if (top.selected >= 0) {
        listing.preferredTopCid = top.entries[static_cast<std::size_t>(top.selected)].cid;
    }
    // Without --append, --overwrite or --new there is nobody to ask what to do with an existing
    // package: the run does not start.
    bool choiceMissing = false;
    FileExistsPrompter prompter;
    prompter.kind = listing.kind;
    prompter.choose = [&](const std::string&, const std::string&) {
        const std::optional<FileExistsAnswer> existing = parsed.existing();
        if (!existing) {
            choiceMissing = true;
            return FileExistsAnswer::Cancel;
        }
        return *existing;
    };
    prompter.confirm = [](const std::string& question) {
        std::cerr << question << " 是\n";
        return true;
    };
    prompter.error = [](const std::string& message) { std::cerr << message << "\n"; };
    const bool prepared = prepareRun(db, settings, prompter, std::chrono::system_clock::now());
    if (choiceMissing) {
        std::cerr << fileExistsLabel(saveFile) << " (请用 --append、--overwrite 或 --new 说明如何处理)\n";
        return kExitUsage;
    }
    if (!prepared) {
        return kExitFailed;
    }
    fillRowOfferNumbers(rows, settings);
    settings.checkedTotal = total;
    settings.parallelOffers = parsed.parallel > 0 ? parsed.parallel : readParallelOffers(db);
    settings.stillWriter = stillWriter;

    auto cancel = std::make_shared<CancelFlag>();
    const InterruptGuard interrupt(*cancel);

    // Just before the run writes: is this still the folder's writer?
    takeWriterLock();
    CliObserver observer(db, total);
    // The run has its own connection to the database, as it has in the program.
    DownloadRun run(std::move(openDatabaseForProgram(programDir()).database), settings, observer, cancel);
    const RunResult result = run.run();
    observer.finish();
    if (result.written > 0) {
        backUpAfterWrites(db);
    }

    std::cerr << observer.flowCaption() << "\n";
    const auto printCounts = [&result](const char* lead) {
        std::cerr << lead;
        for (const std::string& line : runCountLines(result, true)) {
            std::cerr << "\n" << line;
        }
        std::cerr << "\n";
    };
    switch (result.end) {
    case RunEnd::Completed:
        // The window's end text and its count lines; the package itself is the command's data.
        printCounts("完成下载并生成数据包.");
        std::cout << settings.saveFile << "\n";
        return 0;
    case RunEnd::Cancelled:
        // The rows written before the stop are in the package and marked, as after the window's
        // cancel button.
        printCounts("下载已中断.");
        if (result.written > 0) {
            std::cout << settings.saveFile << "\n";
        }
        return interrupt.interrupted() ? interrupt.exitStatus() : kExitFailed;
    case RunEnd::Failed:
    case RunEnd::WriterFailed:
        return kExitFailed;
    }
    return kExitFailed;
}

} // namespace

void addDownloadCommand(CommandLine& line) {
    auto o = std::make_shared<DownloadOptions>();
    CLI::App* cmd = line.addCommand(
        line.app(), "download",
        "Downloads the checked offers into a package and prints its path on stdout. Progress and "
        "counts go to stderr: one line per offer, or one progress line with "
        "done/total and the time left when stderr is a terminal. Ctrl+C stops "
        "the run after the offer being written; the rows written stay in the "
        "package and the exit status is 130.",
        [o] { return download(*o); });
    cmd->add_option("--kind", o->kind, "the package kind")
        ->required()
        ->check(CLI::IsMember({"taobao", "alibaba"}));
    cmd->add_option("--out", o->out, "the package file (default: the stored save location of the kind)");
    CLI::Option* append =
        cmd->add_flag("--append", o->append, "an existing package of the same kind: add the rows to it");
    CLI::Option* overwrite = cmd->add_flag("--overwrite", o->overwrite, "an existing package: replace it");
    CLI::Option* newFile =
        cmd->add_flag("--new", o->newFile, "an existing package: write a new file of the kind beside it");
    append->excludes(overwrite, newFile);
    overwrite->excludes(newFile);
    cmd->add_flag("--page-price", o->pagePrice, "use the price stored with each address");
    cmd->add_flag("--no-desc-local", o->noDescLocal, "keep the description's pictures on their hosts");
    cmd->add_flag("--keep-links", o->keepLinks, "keep the links inside the description");
    cmd->add_option("--parallel", o->parallel,
                    "offer requests on their way at once (default: the stored download setting, 4)")
        ->check(CLI::Range(kParallelOffersMin, kParallelOffersMax));
}

} // namespace quorlin::cli
