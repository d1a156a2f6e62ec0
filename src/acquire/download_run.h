#pragma once

// The download run: the checked rows of the item list into one data package. One plain sequence
// on the thread that calls run(): take the next checked row, request the offer (or take its reply,
// requested ahead while the offers before it were finished), convert it (its three picture groups
// start loading side by side as soon as the conversion has listed them, while its look-ups are
// answered), and take the next row while its pictures load, up to as many offers in hand as
// requests on their way; the first offer in hand is written when its record and all groups are
// finished, and marked, so rows are written in list order whatever the number. Every status change
// goes to the observer, which also answers the one question the run asks (the first checked row
// now; the marks may change while the run goes on). Cancel is a flag polled where the run can
// stop: the offer in hand may still be written, no further offer starts.

#include "acquire/download_settings.h"
#include "acquire/run_texts.h"
#include "base/cancel_flag.h"
#include "base/diagnostics.h"
#include "base/result.h"
#include "catalog/quota_query.h"
#include "catalog/service_settings.h"
#include "convert/file_exists_choice.h"
#include "convert/offer_conversion.h"
#include "convert/package_files.h"
#include "convert/table_lookups.h"
#include "items/item_row.h"
#include "store/database.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {

// A checked row as the run needs it.
struct RunRow {
    std::int64_t uniqid = 0;
    std::string detailUrl;
    bool downloaded = false; // the row's state before the run took it
};

enum class RunEnd {
    Completed,    // no checked row left; the end question follows
    Cancelled,    // cancel was requested
    Failed,       // an error message was shown; the run ended
    WriterFailed, // the package could not be written; the busy panel stays until cancel
};

// The counts (RunCounts) say what the run did with the offers it took.
struct [[nodiscard]] RunResult : RunCounts {
    RunEnd end = RunEnd::Completed;
    std::string question;     // the end question (Completed)
    std::string outputFolder; // outputDir: the folder of the package
};

// One offer done: written to the package, or skipped (taken down, no offer data, unreadable).
struct OfferDone {
    int ordinal = 0;
    std::int64_t uniqid = 0;
    std::string offerNumber;
    bool written = false;
    std::string remark;
    int pictures = 0;
    int failedPictures = 0;
};

class DownloadRunObserver {
  public:
    virtual ~DownloadRunObserver() = default;

    // The first checked row in list order now, or nullopt.
    virtual std::optional<RunRow> nextCheckedRow() = 0;
    // The first checked row after the given one in list order now, or nullopt: the row whose
    // reply the run may request ahead. The default asks for nothing ahead.
    virtual std::optional<RunRow> nextCheckedAfter(std::int64_t /*uniqid*/) { return std::nullopt; }

    // The row's caption and image ("下载中" 2, "已下载" 1, "未下载" 0). A row the run takes is
    // always given its own state again when the run leaves it, whatever ends the run.
    virtual void rowState(std::int64_t uniqid, ItemState state) = 0;
    // The row's remark column.
    virtual void rowRemark(std::int64_t uniqid, const std::string& remark) = 0;
    // The row's check mark, already stored in the table by the run.
    virtual void rowChecked(std::int64_t uniqid, bool checked) = 0;
    // _lblCaption of the busy panel.
    virtual void caption(const std::string& text) = 0;
    // The quota pane, after every reply ("Loading..." first).
    virtual void flow(const FlowState& state) = 0;
    // A message box, caption "提示", error icon.
    virtual void errorMessage(const std::string& text) = 0;
    // Every picture report as the run handles it, in its text form (PictureProgress::text).
    virtual void progressReport(const std::string& /*report*/) {}
    virtual void offerDone(const OfferDone& /*done*/) {}
};

// What a run is to do: made once by the window or the command from the person's choices, settled
// by prepareRun and handed to the run, which hands `listing` on to every conversion.
struct DownloadRunSettings {
    ListingChoices listing;
    ServiceConnection app;
    // The package path (trimmed); prepareRun settles it after the file-exists choice and the run
    // makes it absolute and normal.
    std::string saveFile;
    int checkedTotal = 0;
    // Look-ups side by side: connections of the run's look-up pool (1: each in turn, when the
    // conversion makes it). A new category's first offer sends a dozen or more in one round.
    int parallelLookups = 16;
    // Pictures side by side: connections per host of the run's picture pool (1: one at a time).
    // Eight, the top of what browsers open to one host (six to eight): the pictures of the offers in hand
    // load side by side, and at four offers on their way they keep up with the replies.
    int pictureConnections = 8;
    // The next checked offers' replies are requested while the current offer is finished.
    bool prefetchOffer = true;
    // Offer requests on their way at once (1: one after the other). The package is the same
    // whatever the figure: rows are written in list order.
    int parallelOffers = kParallelOffersDefault;
    DiagnosticSink* diagnostics = nullptr;
    // Whether this program is still the data folder's writer, asked before every row is saved:
    // false when another program took the folder meanwhile, and the run stops before it writes
    // an offer that one may write too. It is asked once a row, so it must be cheap. Empty: always.
    std::function<bool()> stillWriter;
};

// Counts for the benchmark: what the run sent, and what a strictly sequential run would send.
struct RunStats {
    std::size_t offerRequests = 0;
    std::size_t flowRequests = 0;
    std::size_t lookups = 0;         // look-ups of the conversions (each a request when sent in turn)
    std::size_t lookupRequests = 0;  // look-up requests actually sent
    std::size_t pictureRequests = 0; // pictures of the offers (a retry is not counted again)
    std::size_t offersAhead = 0;     // offer replies requested ahead
    std::size_t callsRefused = 0;    // offer calls the data service refused for its call limit
    std::size_t longestGroupSum = 0; // per offer, the longest picture group, summed
};

class DownloadRun {
  public:
    // db: the run's own connection to the program database.
    DownloadRun(Database db, DownloadRunSettings settings, DownloadRunObserver& observer,
                CancelFlagPtr cancel);
    ~DownloadRun();
    DownloadRun(const DownloadRun&) = delete;
    DownloadRun& operator=(const DownloadRun&) = delete;

    // The whole run; blocks the calling thread.
    RunResult run();

    int currentOrdinal() const { return m_ordinal; }
    const RunStats& stats() const { return m_stats; }

  private:
    friend class RunSequence;
    Database m_db;
    DownloadRunSettings m_settings;
    DownloadRunObserver& m_observer;
    CancelFlagPtr m_cancel;
    LookupCache m_lookupCache;
    RunStats m_stats;
    int m_ordinal = 0;
};

// The checked rows' count, and the offer numbers and page prices of all rows, from the rows as
// listed (helpers for the callers that build the settings).
struct ListedRow {
    RunRow row;
    std::string numIid;
    std::string salePrice;
    bool checked = false;
};
int checkedTotal(const std::vector<ListedRow>& rows);
void fillRowOfferNumbers(const std::vector<ListedRow>& rows, DownloadRunSettings& settings);

// The steps between starting a run and the run itself, the same for every caller: an interrupted
// save of the package is put right, an existing package is settled through the prompter (append,
// overwrite, a new name, or no run), and settings.saveFile becomes the package path the run writes
// (absolute and normal). The package is checked as checkSaveFolder does; a refusal goes to the
// prompter's error. The rows (offer numbers, page prices, checked total) are the caller's, as it
// lists them. False when the run does not start. Database errors arrive as exceptions.
bool prepareRun(const Database& db, DownloadRunSettings& settings, const FileExistsPrompter& prompter,
                std::chrono::system_clock::time_point now);

} // namespace quorlin
