#include "acquire/download_run.h"

#include "acquire/offer_prefetch.h"
#include "acquire/offer_request.h"
#include "acquire/picture_worker.h"
#include "acquire/reply_cache.h"
#include "acquire/run_texts.h"
#include "base/background_job.h"
#include "base/platform.h"
#include "base/text_files.h"
#include "base/text_utils.h"
#include "catalog/data_service_client.h"
#include "convert/category_resolver.h"
#include "convert/copied_offers.h"
#include "convert/json_text.h"
#include "convert/listing_rules_store.h"
#include "convert/offer_override_rules.h"
#include "convert/package_journal.h"
#include "convert/package_writer.h"
#include "items/run_item_store.h"
#include "store/db_messages.h"
#include "store/writer_lock.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>

namespace quorlin {

namespace {

constexpr auto kCancelPoll = std::chrono::milliseconds(50);
// Unreadable replies in a row that end the run: by then the service, not an offer, is broken.
constexpr int kUnreadableRepliesToStop = 3;
// Requests queued ahead, per request allowed on its way: the replies of an offer which takes
// longer (the first of a category, with its look-ups) wait while the requests after them go on.
constexpr std::size_t kQueuedPerRequestOut = 2;

// The quota query as the run sends it; a query that fails only hides the pane.
FlowState queryQuota(const ServiceConnection& app, DiagnosticSink* sink) {
    try {
        return readQuota(app, sink);
    } catch (...) {
        return FlowState{std::string(), false, std::nullopt};
    }
}

// The quota pane follows the replies: after a reply arrives the quota is read again, one query at
// a time on a thread of its own (a reply arriving meanwhile asks for one more after it), so no
// offer request waits for the display. The run thread takes the newest figure when it looks.
class FlowRefresher {
  public:
    FlowRefresher(ServiceConnection app, DiagnosticSink* sink) : m_app(std::move(app)), m_sink(sink) {}
    ~FlowRefresher() { m_job = {}; }
    FlowRefresher(const FlowRefresher&) = delete;
    FlowRefresher& operator=(const FlowRefresher&) = delete;

    // From any thread, after a reply arrived. Returns whether this started a query.
    bool refresh() {
        std::lock_guard lock(m_mutex);
        ++m_asked;
        if (m_running) {
            m_again = true;
            return false;
        }
        m_running = true;
        m_job = BackgroundJob<void>::start([this] { loop(); });
        return true;
    }
    std::size_t asked() const {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    // The figure read since the last call, if any; with `wait`, once every query asked for is
    // answered.
    std::optional<FlowState> take(bool wait) {
        std::unique_lock lock(m_mutex);
        if (wait) {
            m_idle.wait(lock, [this] { return !m_running; });
        }
        return std::exchange(m_latest, std::nullopt);
    }

  private:
    void loop() {
        std::unique_lock lock(m_mutex);
        do {
            m_again = false;
            lock.unlock();
            FlowState state = queryQuota(m_app, m_sink);
            lock.lock();
            m_latest = std::move(state);
        } while (m_again);
        m_running = false;
        m_idle.notify_all();
    }

    ServiceConnection m_app;
    DiagnosticSink* m_sink;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    bool m_running = false;
    bool m_again = false;
    std::size_t m_asked = 0;
    std::optional<FlowState> m_latest;
    BackgroundJob<void> m_job; // last: joined before the rest goes
};

// A picture report and the offer it belongs to (the number the run gave the offer when it took it).
struct OfferReport {
    std::uint64_t offer = 0;
    PictureProgress report;
};

// The workers' reports of every offer in hand, taken by the run thread in the order they came.
class ReportQueue {
  public:
    void push(OfferReport report) {
        {
            std::lock_guard lock(m_mutex);
            m_reports.push_back(std::move(report));
        }
        m_ready.notify_one();
    }
    // The next report, or nullopt when none came within the wait.
    std::optional<OfferReport> pop(std::chrono::milliseconds wait) {
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_for(lock, wait, [this] { return !m_reports.empty(); })) {
            return std::nullopt;
        }
        OfferReport report = std::move(m_reports.front());
        m_reports.pop_front();
        return report;
    }
    std::deque<OfferReport> takeAll() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_reports, {});
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<OfferReport> m_reports;
};

// The part of every conversion's options that stays the same for the whole run.
ConversionOptions conversionOptions(const DownloadRunSettings& settings) {
    ConversionOptions options;
    static_cast<ListingChoices&>(options) = settings.listing;
    options.pictureFolder = pictureFolderOf(settings.saveFile);
    options.descPictureFolder = descPictureFolderOf(settings.saveFile);
    options.xmlServiceUrl = settings.app.xmlServiceUrl();
    return options;
}

const char* groupLabel(int group) {
    switch (group) {
    case 1:
        return "属性图片1";
    case 2:
        return "属性图片2";
    default:
        return "描述图片";
    }
}

} // namespace

class RunSequence {
  public:
    explicit RunSequence(DownloadRun& run)
        : m_run(run), m_s(run.m_settings), m_obs(run.m_observer), m_conversion(conversionOptions(m_s)),
          m_picturePool(
              PoolLimits{std::max(1, m_s.pictureConnections), 4L * std::max(1, m_s.pictureConnections)}),
          m_tableQueries(m_s.app, std::max(1, m_s.parallelLookups)),
          m_flowRefresher(m_s.app, m_s.diagnostics),
          m_prefetch(
              m_s.app, m_s.diagnostics, run.m_cancel ? run.m_cancel->atomic() : nullptr,
              clampParallelOffers(m_s.parallelOffers),
              [this](const std::string& offerNumber, const std::string& reply) {
                  keepAhead(offerNumber, reply);
              },
              [this] { m_flowRefresher.refresh(); }) {}
    RunResult run();
    // The row in hand, when the run ends by something it cannot handle (the database): the row
    // gets its own state back and says why.
    void leaveCurrentRow(const std::string& reason);

  private:
    enum class Step { Next, End };

    // An offer converted, its pictures loading: written when its record and every picture group
    // are finished and the offers before it are written.
    struct InHand {
        std::uint64_t id = 0; // what its pictures' reports carry
        int ordinal = 0;
        RunRow row;
        std::string offerNumber;
        ConversionResult converted;
        int finishedParts = 0;
        std::string groupProgress[3];
        int failedPictures = 0;
        int pictures = 0;
        std::string diskFull; // the folder a full disk kept one of its pictures from
        std::vector<std::unique_ptr<PictureWorker>> workers;
        // Taken ("下载中") once it is the first offer in hand and still the first checked row;
        // until then the list shows nothing of it, and a stop or an unchecked row drops it.
        bool taken = false;
        std::string captionBefore; // the category text its conversion followed
        bool complete() const { return finishedParts >= 4; }
    };

    Step offer(const RunRow& row, RunResult& result);
    void startPictures(InHand& inHand, ConversionResult& converted);
    void dropPictures();
    void stopPictures();
    Step writeHead(RunResult& result);
    Step finishInHand(RunResult& result);
    void dropAhead();
    bool takeHead(InHand& head);
    void routeReport(const OfferReport& report);
    void handleReport(InHand& inHand, const PictureProgress& report);
    Step write(InHand& inHand, RunResult& result);
    void skipOffer(const RunRow& row, const std::string& offerNumber, const std::string& remark,
                   RunResult& result);
    void storeStart();
    void takeRow(const RunRow& row);
    bool takeLater(const RunRow& row);
    Step stopRow(RunResult& result, RunEnd end, const std::string& reason);
    Step stopOnFullDisk(const std::string& folder, RunResult& result);
    ServiceReply offerReply(const RunRow& row, const std::string& offerNumber);
    void keepAhead(const std::string& offerNumber, const std::string& reply);
    void requestAhead(const RunRow& row);
    void deliverFlow(bool wait);
    bool cancelled() const { return m_run.m_cancel && m_run.m_cancel->requested(); }
    static std::chrono::system_clock::time_point now() { return std::chrono::system_clock::now(); }
    std::string caption() const { return processingCaption(m_run.m_ordinal, m_s.checkedTotal); }
    // Offers converted and in hand at once: as many as requests on their way, so that the pictures
    // of the offers before the one converted keep loading meanwhile (1: one offer after the other).
    std::size_t inHandAtMost() const {
        return static_cast<std::size_t>(clampParallelOffers(m_s.parallelOffers));
    }

    DownloadRun& m_run;
    const DownloadRunSettings& m_s;
    DownloadRunObserver& m_obs;
    // What every conversion of the run is given; its rules are read once when the run starts (a
    // change mid-run waits for the next run) and its category text follows the offers converted.
    ConversionOptions m_conversion;
    // The rules as read at the start; each offer's own values are put over them as it is converted.
    ListingRules m_rules;
    int m_unreadableInRow = 0;
    std::optional<RunRow> m_current; // taken ("下载中"), its reply not converted yet
    HttpPool m_picturePool;
    // The look-ups of every offer, over connections kept for the whole run.
    ServiceTableQueries m_tableQueries;
    // After the pool, before the offers: the workers report into it until they are gone.
    ReportQueue m_reports;
    // The offer being converted (its pictures start as soon as the conversion lists them), then
    // the offers converted, in list order.
    std::unique_ptr<InHand> m_converting;
    std::deque<std::unique_ptr<InHand>> m_inHand;
    std::uint64_t m_offersTaken = 0;
    int m_rowsTaken = 0;
    bool m_picturesStopped = false; // by the cancel: nothing more is written or reported
    // The connection of the requests made ahead, which keep their replies from their own threads.
    // Opened with the first of them; one reply at a time is kept through it.
    std::mutex m_aheadMutex;
    Database m_aheadDb;
    // The quota pane: "Loading..." once the first query leaves, then every figure read.
    FlowRefresher m_flowRefresher;
    bool m_flowShown = false;
    // The rows whose requests were queued ahead go up to this one.
    std::optional<std::int64_t> m_lastAhead;
    // After m_aheadDb and m_flowRefresher: its requests end before the connection closes and
    // before the pane's queries go.
    OfferPrefetch m_prefetch;
};

RunResult RunSequence::run() {
    RunResult result;
    result.outputFolder = outputFolderOf(m_s.saveFile);
    storeStart();
    m_rules = readListingRules(m_run.m_db).rules;
    std::error_code ec;
    std::filesystem::create_directories(pictureFolderOf(m_s.saveFile), ec);
    std::filesystem::create_directories(descPictureFolderOf(m_s.saveFile), ec);

    m_run.m_ordinal = 1;
    m_obs.caption(caption());
    bool completed = false;
    for (;;) {
        if (cancelled()) {
            // The row in hand is written when it is complete; the offers converted after it go.
            const bool inHand = !m_inHand.empty() && m_inHand.front()->taken;
            if (!inHand || writeHead(result) == Step::Next) {
                dropAhead();
                result.end = RunEnd::Cancelled;
            }
            break;
        }
        // The next row after the offers in hand; the marks may have changed meanwhile.
        std::optional<RunRow> row;
        if (m_inHand.size() < inHandAtMost()) {
            row = m_inHand.empty() ? m_obs.nextCheckedRow()
                                   : m_obs.nextCheckedAfter(m_inHand.back()->row.uniqid);
        }
        if (!row) {
            if (m_inHand.empty()) {
                completed = true;
                break;
            }
            if (writeHead(result) == Step::End) {
                break;
            }
            continue;
        }
        if (offer(*row, result) == Step::End) {
            break;
        }
    }
    if (completed) {
        result.end = RunEnd::Completed;
        result.question = runFinishedQuestion(result);
    }
    if (m_current || !m_inHand.empty()) {
        // Every step that ends the run gives its rows back; this is the guard for any other end.
        leaveCurrentRow(CancelledReason);
    }
    deliverFlow(true);
    return result;
}

// The run's first write, before any request: interrupted saves of any package are put right and
// old kept replies go. A database that refuses it (locked by another program, say) ends the run
// here, before a quota unit is spent or a row changes (DownloadRun::run says why).
void RunSequence::storeStart() {
    std::vector<std::string> notes;
    {
        Transaction start(m_run.m_db);
        notes = mendPackageJournals(m_run.m_db);
        // A journal file beside this run's package whose record went with its row's commit.
        if (std::optional<std::string> note = recoverPackageJournal(m_run.m_db, pathFromUtf8(m_s.saveFile))) {
            notes.push_back(std::move(*note));
        }
        purgeOldReplies(m_run.m_db, now());
        start.commit();
    }
    for (const std::string& note : notes) {
        if (m_s.diagnostics != nullptr) {
            m_s.diagnostics->append(note);
        }
        m_obs.errorMessage(note);
    }
}

ServiceReply RunSequence::offerReply(const RunRow& row, const std::string& offerNumber) {
    if (std::optional<ServiceReply> ahead = m_prefetch.take(row.uniqid, offerNumber)) {
        return std::move(*ahead);
    }
    if (cancelled()) {
        return ServiceReply{ServiceReply::Outcome::Cancelled, {}, {}}; // its request never left
    }
    if (std::optional<std::string> kept = keptReply(m_run.m_db, m_s.app, offerNumber, now())) {
        return ServiceReply{ServiceReply::Outcome::Arrived, std::move(*kept), {}};
    }
    ++m_run.m_stats.offerRequests;
    ServiceReply reply = requestOffer(m_s.app, offerNumber, m_s.diagnostics,
                                      m_run.m_cancel ? m_run.m_cancel->atomic() : nullptr);
    if (reply.arrived() && !isErrorReply(reply.body)) {
        try {
            keepReply(m_run.m_db, m_s.app, offerNumber, reply.body, now());
        } catch (const DbError&) {
            // Not kept: a run killed before this row is written asks for it once more.
        }
    }
    if (!reply.cancelled()) {
        m_flowRefresher.refresh();
    }
    return reply;
}

// Runs on a request's thread, with a connection of its own.
void RunSequence::keepAhead(const std::string& offerNumber, const std::string& reply) {
    std::lock_guard lock(m_aheadMutex);
    try {
        if (!m_aheadDb.isOpen()) {
            m_aheadDb = m_run.m_db.openAnother();
        }
        keepReply(m_aheadDb, m_s.app, offerNumber, reply, now());
    } catch (const std::exception&) {
        // Not kept: the run takes the reply from the request all the same.
    }
}

// This row's and the next checked rows' requests are queued while the offers before them are
// converted, their pictures load and their rows are written; the prefetch lets the allowed number
// of them out side by side. A row with a reply an earlier run kept is not asked for again.
void RunSequence::requestAhead(const RunRow& row) {
    if (!m_s.prefetchOffer) {
        return;
    }
    const std::size_t queued =
        kQueuedPerRequestOut * static_cast<std::size_t>(clampParallelOffers(m_s.parallelOffers));
    if (!m_lastAhead) {
        m_lastAhead = row.uniqid;
        const std::string offerNumber = textBetween(row.detailUrl, "/offer/", ".html");
        if (!keptReply(m_run.m_db, m_s.app, offerNumber, now())) {
            ++m_run.m_stats.offerRequests;
            m_prefetch.start(row.uniqid, offerNumber);
        }
    }
    while (!cancelled() && !m_prefetch.stopped() && m_prefetch.pending() < queued) {
        const std::optional<RunRow> next = m_obs.nextCheckedAfter(*m_lastAhead);
        if (!next) {
            return;
        }
        m_lastAhead = next->uniqid;
        const std::string offerNumber = textBetween(next->detailUrl, "/offer/", ".html");
        if (keptReply(m_run.m_db, m_s.app, offerNumber, now())) {
            continue; // an earlier run left its reply; the run takes it from there
        }
        ++m_run.m_stats.offerRequests;
        ++m_run.m_stats.offersAhead;
        m_prefetch.start(next->uniqid, offerNumber);
    }
}

// The pane says "Loading..." from the first query on, then each figure as it is read; with `wait`,
// the one read after the last reply so far.
void RunSequence::deliverFlow(bool wait) {
    const std::size_t asked = m_flowRefresher.asked();
    if (asked == 0) {
        return;
    }
    if (!m_flowShown) {
        m_flowShown = true;
        m_obs.flow(FlowState{kFlowLoadingCaption, true});
    }
    m_run.m_stats.flowRequests = asked;
    if (std::optional<FlowState> flow = m_flowRefresher.take(wait)) {
        m_obs.flow(*flow);
    }
}

// The row is "下载中" only in the list: the table keeps its state until the transaction that
// writes it, and a remark that says the run broke off, which writing or stopping the row replaces.
// So a killed program leaves no row downloading: the next start lists it with its earlier state
// and that remark (and under 失败).
void RunSequence::takeRow(const RunRow& row) {
    if (m_rowsTaken++ > 0) {
        ++m_run.m_ordinal;
        m_obs.caption(caption());
    }
    setItemRemark(m_run.m_db, row.uniqid, stoppedRemark(now(), InterruptedReason));
    m_current = row;
    m_obs.rowState(row.uniqid, ItemState::Downloading);
}

// The run ends on the row in hand: it keeps its mark and gets its state from before the run back,
// with a remark that says why it stopped.
RunSequence::Step RunSequence::stopRow(RunResult& result, RunEnd end, const std::string& reason) {
    result.end = end;
    leaveCurrentRow(reason);
    return Step::End;
}

// A full disk fails every picture after this one too, and then the package: the run stops here as
// a failed save does, and names the folder that had no room.
RunSequence::Step RunSequence::stopOnFullDisk(const std::string& folder, RunResult& result) {
    dropPictures();
    const std::string reason = diskFullReason(pathFromUtf8(folder));
    m_obs.errorMessage(kFailureLead + reason);
    return stopRow(result, RunEnd::WriterFailed, reason);
}

// Every row the run has taken and not written: the offers in hand in list order, then the one
// being converted.
void RunSequence::leaveCurrentRow(const std::string& reason) {
    dropPictures();
    std::vector<RunRow> rows;
    for (const auto& inHand : m_inHand) {
        if (inHand->taken) {
            rows.push_back(inHand->row);
        }
    }
    m_inHand.clear();
    if (m_current) {
        rows.push_back(*m_current);
    }
    m_current.reset();
    const std::string remark = stoppedRemark(now(), reason);
    for (const RunRow& row : rows) {
        try {
            setItemRemark(m_run.m_db, row.uniqid, remark);
        } catch (const DbError&) {
            // The table keeps the remark stored when the row was taken, which says as much.
        }
        m_obs.rowState(row.uniqid, row.downloaded ? ItemState::Downloaded : ItemState::NotDownloaded);
        m_obs.rowRemark(row.uniqid, remark);
    }
}

RunSequence::Step RunSequence::offer(const RunRow& row, RunResult& result) {
    const bool first = m_inHand.empty();
    if (first) {
        takeRow(row);
    }
    ++m_offersTaken;
    const std::string offerNumber = textBetween(row.detailUrl, "/offer/", ".html");

    requestAhead(row);
    const ServiceReply reply = offerReply(row, offerNumber);
    deliverFlow(false);
    const bool convertible = reply.arrived() && !isErrorReply(reply.body);
    // Whatever this reply does besides making a record (skip the row, stop the run) comes after
    // the offers before it are written, as it would one offer after the other.
    if (!convertible) {
        if (finishInHand(result) == Step::End) {
            return Step::End;
        }
        if (!first && !takeLater(row)) {
            return Step::Next;
        }
    }
    if (reply.cancelled()) {
        return stopRow(result, RunEnd::Cancelled, CancelledReason);
    }
    if (!reply.arrived()) {
        // Waiting for a reply that will never come would hang the run; a failed transfer ends it like an
        // error reply.
        deliverFlow(true);
        m_obs.errorMessage(kFailureLead + reply.failure);
        return stopRow(result, RunEnd::Failed, reply.failure);
    }
    if (isErrorReply(reply.body) && offerTakenDown(reply.body)) {
        // Gone from the marketplace: no row, and the list must not stop on it run after run.
        m_unreadableInRow = 0;
        skipOffer(row, offerNumber, takenDownRemark(now()), result);
        ++result.takenDown;
        return Step::Next;
    }
    if (isErrorReply(reply.body)) {
        deliverFlow(true);
        // The reply's own texts may hold anything; a message box gets printable text only.
        const std::string reason = printableText(errorReplyText(reply.body));
        m_obs.errorMessage(kFailureLead + reason);
        return stopRow(result, RunEnd::Failed, reason);
    }

    requestAhead(row);

    m_converting = std::make_unique<InHand>();
    InHand& taken = *m_converting;
    taken.id = m_offersTaken;
    taken.ordinal = first ? m_run.m_ordinal : 0;
    taken.row = row;
    taken.offerNumber = offerNumber;
    taken.finishedParts = m_s.listing.descLocal ? 0 : 1;
    taken.taken = first;
    taken.captionBefore = m_conversion.previousCategoryCaption;
    CategoryResolver categories(m_run.m_db);
    ConversionServices services;
    services.categories = &categories;
    services.tableQueries = &m_tableQueries;
    services.lookupCache = &m_run.m_lookupCache;
    services.parallelLookups = m_s.parallelLookups;
    services.cancel = m_run.m_cancel ? m_run.m_cancel->atomic() : nullptr;
    services.diagnostics = m_s.diagnostics;
    services.remark = [this, &taken](const std::string& text) {
        if (taken.taken) {
            m_obs.rowRemark(taken.row.uniqid, text);
        }
    };
    services.picturesReady = [this, &taken](ConversionResult& known) { startPictures(taken, known); };

    ConversionResult converted;
    try {
        // The offer's own values as they are now: one edited while the run goes on counts from
        // its next row.
        m_conversion.rules = rulesForOffer(m_rules, offerOverride(m_run.m_db, trimBlanks(offerNumber)));
        converted = convertOffer(reply.body, m_conversion, services);
    } catch (const DbError&) {
        throw; // the database, not the offer: the run ends (see DownloadRun::run)
    } catch (const std::exception& error) {
        converted.status = ConversionStatus::Error;
        converted.errorMessage = kFailureLead + std::string(error.what());
    }
    m_run.m_stats.lookups += converted.lookups.lookups;
    m_run.m_stats.lookupRequests = m_run.m_lookupCache.requestsSent();
    if (converted.status != ConversionStatus::RecordMade) {
        m_converting.reset(); // no row: nothing more of its pictures is fetched or written
        if (finishInHand(result) == Step::End) {
            return Step::End;
        }
        if (!first && !takeLater(row)) {
            return Step::Next;
        }
    }
    for (const std::string& error : converted.shownErrors) {
        m_obs.errorMessage(error);
    }
    switch (converted.status) {
    case ConversionStatus::Cancelled:
        return stopRow(result, RunEnd::Cancelled, CancelledReason);
    case ConversionStatus::Error:
        // An unreadable reply makes no row. One bad offer must not hold up the list, so it is
        // skipped like an offer without data; several in a row mean the service is at fault.
        skipOffer(row, offerNumber, unreadableOfferRemark(now()), result);
        ++result.unreadable;
        if (++m_unreadableInRow >= kUnreadableRepliesToStop) {
            deliverFlow(true);
            m_obs.errorMessage(kFailureLead + std::string(UnreadableRepliesReason));
            result.end = RunEnd::Failed;
            return Step::End;
        }
        return Step::Next;
    case ConversionStatus::NoOffer:
        m_unreadableInRow = 0;
        skipOffer(row, offerNumber, noOfferRemark(now()), result);
        return Step::Next;
    case ConversionStatus::RecordMade:
        m_unreadableInRow = 0;
        break;
    }
    m_conversion.previousCategoryCaption = converted.categoryCaption;
    if (taken.workers.empty()) {
        startPictures(taken, converted);
    }
    taken.converted = std::move(converted);
    ++taken.finishedParts; // the record
    if (first) {
        m_current.reset(); // from here on the row is one of the offers in hand
    }
    m_inHand.push_back(std::move(m_converting));
    return Step::Next;
}

// A reply without an offer (taken off the marketplace, say) or one that cannot be read gives no
// row: the list row says so and is unchecked, and the run goes on with the next one.
void RunSequence::skipOffer(const RunRow& row, const std::string& offerNumber, const std::string& remark,
                            RunResult& result) {
    {
        Transaction transaction(m_run.m_db);
        setItemSkipped(m_run.m_db, row.uniqid, remark);
        dropReply(m_run.m_db, offerNumber);
        transaction.commit();
    }
    m_current.reset();
    m_obs.rowChecked(row.uniqid, false);
    m_obs.rowState(row.uniqid, row.downloaded ? ItemState::Downloaded : ItemState::NotDownloaded);
    m_obs.rowRemark(row.uniqid, remark);
    ++result.skipped;
    OfferDone done;
    done.ordinal = m_run.m_ordinal;
    done.uniqid = row.uniqid;
    done.offerNumber = offerNumber;
    done.remark = remark;
    m_obs.offerDone(done);
}

// The offer's picture groups go to the pool as soon as the conversion knows them, beside the
// pictures of the offers before it; their reports wait in the queue until the run looks.
void RunSequence::startPictures(InHand& inHand, ConversionResult& converted) {
    inHand.workers.clear();
    const auto report = [this, id = inHand.id](const PictureProgress& progress) {
        m_reports.push(OfferReport{id, progress});
    };
    const std::size_t pictureCount = converted.mainPictures.size() + converted.secondPictures.size() +
                                     (converted.descriptionGroup ? converted.descPictures.size() : 0);
    m_run.m_stats.pictureRequests += pictureCount;
    inHand.pictures = static_cast<int>(pictureCount);
    m_run.m_stats.longestGroupSum +=
        std::max({converted.mainPictures.size(), converted.secondPictures.size(),
                  converted.descriptionGroup ? converted.descPictures.size() : std::size_t{0}});
    inHand.workers.push_back(std::make_unique<PictureWorker>(m_picturePool, kMainPictureGroup,
                                                             std::move(converted.mainPictures), report));
    inHand.workers.push_back(std::make_unique<PictureWorker>(m_picturePool, kSecondPictureGroup,
                                                             std::move(converted.secondPictures), report));
    if (converted.descriptionGroup) {
        inHand.workers.push_back(std::make_unique<PictureWorker>(m_picturePool, kDescPictureGroup,
                                                                 std::move(converted.descPictures), report));
    }
    inHand.failedPictures = 0;
}

// Stops every offer's picture groups and waits for the pool to be done with them.
void RunSequence::dropPictures() {
    m_converting.reset(); // each worker stops and waits as it goes
    for (auto& inHand : m_inHand) {
        inHand->workers.clear();
    }
}

// The cancel: the workers write and report nothing more; what they sent before still counts.
void RunSequence::stopPictures() {
    if (m_picturesStopped) {
        return;
    }
    m_picturesStopped = true;
    for (auto& inHand : m_inHand) {
        for (auto& worker : inHand->workers) {
            worker->stop();
        }
    }
}

void RunSequence::routeReport(const OfferReport& report) {
    for (auto& inHand : m_inHand) {
        if (inHand->id == report.offer) {
            handleReport(*inHand, report.report);
            return;
        }
    }
    if (m_converting && m_converting->id == report.offer) {
        handleReport(*m_converting, report.report);
    }
    // Else the offer's row was left; its late reports say nothing.
}

// Waits for the first offer in hand to be complete and writes it. A cancel stops every offer's
// pictures; the first offer is written only when it was complete by then.
RunSequence::Step RunSequence::writeHead(RunResult& result) {
    InHand& head = *m_inHand.front();
    if (!head.taken && !takeHead(head)) {
        return Step::Next; // dropped with the rest; the run goes on from the first checked row
    }
    while (!head.complete()) {
        if (!head.diskFull.empty() && !m_picturesStopped) {
            return stopOnFullDisk(head.diskFull, result);
        }
        deliverFlow(false);
        std::optional<OfferReport> next = m_picturesStopped ? std::nullopt : m_reports.pop(kCancelPoll);
        if (cancelled()) {
            stopPictures();
        }
        if (next) {
            routeReport(*next);
            continue;
        }
        if (!m_picturesStopped) {
            continue;
        }
        for (const OfferReport& sent : m_reports.takeAll()) {
            routeReport(sent);
        }
        if (!head.complete()) {
            return stopRow(result, RunEnd::Cancelled, CancelledReason);
        }
    }
    for (auto& worker : head.workers) {
        worker->join();
    }
    head.workers.clear();
    const Step step = write(head, result);
    if (step == Step::Next) {
        m_inHand.pop_front();
    }
    return step;
}

// The first offer in hand becomes the row in hand, when it is still the first checked row and no
// cancel came; otherwise it and the offers after it go (their replies stay kept).
bool RunSequence::takeHead(InHand& head) {
    const std::optional<RunRow> firstChecked = cancelled() ? std::nullopt : m_obs.nextCheckedRow();
    if (!firstChecked || firstChecked->uniqid != head.row.uniqid) {
        dropAhead();
        return false;
    }
    takeRow(head.row);
    m_current.reset();
    head.taken = true;
    head.ordinal = m_run.m_ordinal;
    if (head.finishedParts > 1 || !head.groupProgress[0].empty()) {
        const std::string joined =
            head.groupProgress[0] + " " + head.groupProgress[1] + " " + head.groupProgress[2];
        m_obs.rowRemark(head.row.uniqid, DownloadingRemark + joined);
    }
    return true;
}

// The row whose reply makes no record, once the offers before it are written.
bool RunSequence::takeLater(const RunRow& row) {
    const std::optional<RunRow> firstChecked = cancelled() ? std::nullopt : m_obs.nextCheckedRow();
    if (!firstChecked || firstChecked->uniqid != row.uniqid) {
        return false;
    }
    takeRow(row);
    return true;
}

// The offers converted after the row in hand go: nothing of them was shown or stored, and the
// conversions after them follow the category text from before them.
void RunSequence::dropAhead() {
    for (auto it = m_inHand.begin(); it != m_inHand.end(); ++it) {
        if (!(*it)->taken) {
            m_conversion.previousCategoryCaption = (*it)->captionBefore;
            m_inHand.erase(it, m_inHand.end());
            break;
        }
    }
}

// Writes every offer in hand, in list order.
RunSequence::Step RunSequence::finishInHand(RunResult& result) {
    while (!m_inHand.empty()) {
        if (writeHead(result) == Step::End) {
            return Step::End;
        }
    }
    return Step::Next;
}

void RunSequence::handleReport(InHand& inHand, const PictureProgress& report) {
    m_obs.progressReport(report.text());
    const std::string progress =
        "(" + std::to_string(report.ordinal) + "/" + std::to_string(report.count) + ")";
    if (report.groupDone()) {
        ++inHand.finishedParts;
    }
    if (report.failed) {
        ++inHand.failedPictures;
    }
    if (!report.diskFull.empty() && inHand.diskFull.empty()) {
        inHand.diskFull = report.diskFull;
    }
    const int group = report.group == 1 ? 1 : report.group == 2 ? 2 : 3;
    inHand.groupProgress[group - 1] = groupLabel(group) + progress;
    const std::string joined =
        inHand.groupProgress[0] + " " + inHand.groupProgress[1] + " " + inHand.groupProgress[2];
    if (!inHand.taken) {
        return; // shown when the row is taken
    }
    m_obs.rowRemark(inHand.row.uniqid, DownloadingRemark + joined);
    if (inHand.ordinal == m_run.m_ordinal) {
        m_obs.caption(caption() + "\r\n" + "进度:" + joined);
    }
}

namespace {

// The row on the disk before the item table says 已下载: once that commit is there, a power cut
// must not take the row away. One flush for the row's writes; the folder once, when the row made
// the package.
Status flushPackageRow(const std::filesystem::path& package, bool created) {
    std::error_code ec;
    if (flushFileToDisk(package, ec) && created) {
        flushFolderToDisk(package.parent_path(), ec);
    }
    if (isDiskFull(ec)) {
        return Failure{diskFullReason(package)};
    }
    if (ec) {
        return Failure{"Cannot write file \"" + utf8FromPath(package) + "\". " + ec.message()};
    }
    return {};
}

} // namespace

RunSequence::Step RunSequence::write(InHand& inHand, RunResult& result) {
    const RunRow& row = inHand.row;
    const std::string& offerNumber = inHand.offerNumber;
    const ConversionResult& converted = inHand.converted;
    if (m_s.stillWriter && !m_s.stillWriter()) {
        // Another program writes in the folder now: this row and the rest are left to it.
        m_obs.errorMessage(kNoLongerWriterText);
        return stopRow(result, RunEnd::WriterFailed, kNoLongerWriterText);
    }
    const std::filesystem::path package = pathFromUtf8(m_s.saveFile);
    // The journal's record comes first: whatever package the next run writes, it finds this one.
    Status saved = recordPackageJournal(m_run.m_db, package);
    m_obs.rowRemark(row.uniqid, SavingRemark);
    m_obs.caption(processingCaption(inHand.ordinal, m_s.checkedTotal) + "-完成下载,正在保存中");

    std::error_code ec;
    const bool existed = std::filesystem::exists(package, ec);
    const bool lookupsFailed = allLookupsFailed(converted.lookups);
    // One moment for the remark and the copy's time, which a watch shows side by side.
    const auto savedAt = now();
    const std::string remark = doneRemark(
        savedAt, converted.categoryCaption, inHand.failedPictures, lookupsFailed, converted.noCategory,
        converted.noPrice, converted.titleKept, converted.descriptionBanned, converted.ownTitleBanned);

    const PackageWriteMode mode = existed ? PackageWriteMode::Append : PackageWriteMode::Create;
    PackageJournalEntry journal;
    if (existed) {
        journal.previousSize = std::filesystem::file_size(package, ec);
    }
    journal.uniqid = row.uniqid;
    journal.row = packageRowBytes(m_s.listing.kind, converted.recordText, package, mode);
    if (saved.ok()) {
        saved = writePackageJournal(package, journal);
    }
    if (saved.ok()) {
        saved = writePackageBytes(m_s.listing.kind, journal.row, package, mode);
    }
    if (saved.ok()) {
        saved = flushPackageRow(package, !existed);
    }
    if (saved.ok()) {
        try {
            Transaction transaction(m_run.m_db);
            // The unchecking is stored with the state: a run killed after this row never takes it
            // again, whether the marks were last stored by the window or the command line.
            setItemWritten(m_run.m_db, row.uniqid, remark);
            if (converted.snapshot) {
                // What the listing was made from, for a later watch of the inHand.
                rememberCopiedOffer(m_run.m_db, offerNumber, {*converted.snapshot, remarkTime(savedAt)});
            }
            dropReply(m_run.m_db, offerNumber); // written: the reply has served
            // The record goes with the row's commit: from here on no mending takes the row out.
            forgetPackageJournal(m_run.m_db, package);
            transaction.commit();
        } catch (const DbError& dbError) {
            saved = Failure{dbError.what()};
        }
    }
    if (!saved.ok()) {
        // The package keeps whole rows only: a row the table does not record is taken out again.
        try {
            (void)recoverPackageJournal(m_run.m_db, package);
        } catch (const DbError&) {
            // The database cannot tell now; the journal and its record stay for the next start.
        }
        m_obs.errorMessage(saveFailedMessage(saved.error()));
        return stopRow(result, RunEnd::WriterFailed, saveFailedMessage(saved.error()));
    }
    removePackageJournal(package);

    m_obs.rowChecked(row.uniqid, false);
    m_obs.rowState(row.uniqid, ItemState::Downloaded);
    m_obs.rowRemark(row.uniqid, remark);
    ++result.written;
    result.failedPictures += inHand.failedPictures;
    result.lookupsFailed += lookupsFailed ? 1 : 0;
    result.noCategory += converted.noCategory ? 1 : 0;
    result.noPrice += converted.noPrice ? 1 : 0;
    result.titleKept += converted.titleKept ? 1 : 0;
    OfferDone done;
    done.ordinal = inHand.ordinal;
    done.uniqid = row.uniqid;
    done.offerNumber = offerNumber;
    done.written = true;
    done.remark = remark;
    done.pictures = inHand.pictures;
    done.failedPictures = inHand.failedPictures;
    m_obs.offerDone(done);
    return Step::Next;
}

DownloadRun::DownloadRun(Database db, DownloadRunSettings settings, DownloadRunObserver& observer,
                         CancelFlagPtr cancel)
    : m_db(std::move(db)), m_settings(std::move(settings)), m_observer(observer),
      m_cancel(std::move(cancel)) {
    // The folders and the description's links are made from this path: never a relative one.
    m_settings.saveFile = absolutePackagePath(m_settings.saveFile);
}

DownloadRun::~DownloadRun() = default;

RunResult DownloadRun::run() {
    // The run is a thread's whole work: nothing may leave it, or the program would end.
    std::string message;
    std::string reason;
    std::optional<RunSequence> sequence;
    try {
        sequence.emplace(*this);
        return sequence->run();
    } catch (const DbError& error) {
        // The database refused a statement of the run: say so and end; nothing half-done stays.
        message = databaseErrorMessage(error);
        reason = printableText(error.what());
    } catch (const std::exception& error) {
        reason = printableText(error.what());
        message = kFailureLead + reason;
    } catch (...) {
        reason = "未知错误";
        message = kFailureLead + reason;
    }
    try {
        if (sequence) {
            sequence->leaveCurrentRow(reason);
        }
    } catch (...) {
        // The observer is gone as well; the table keeps the remark stored when the row was taken.
    }
    RunResult result;
    result.end = RunEnd::Failed;
    result.outputFolder = outputFolderOf(m_settings.saveFile);
    try {
        m_observer.errorMessage(message);
    } catch (...) {
        // Nothing is left to tell it with.
    }
    return result;
}

int checkedTotal(const std::vector<ListedRow>& rows) {
    return static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [](const ListedRow& r) { return r.checked; }));
}

void fillRowOfferNumbers(const std::vector<ListedRow>& rows, DownloadRunSettings& settings) {
    settings.listing.rowOfferNumbers.clear();
    settings.listing.rowPagePrices.clear();
    for (const ListedRow& r : rows) {
        settings.listing.rowOfferNumbers.push_back(r.numIid);
        settings.listing.rowPagePrices.push_back(r.salePrice);
    }
}

bool prepareRun(const Database& db, DownloadRunSettings& settings, const FileExistsPrompter& prompter,
                std::chrono::system_clock::time_point now) {
    const std::string package = absolutePackagePath(settings.saveFile);
    if (const Status checked = checkSaveFolder(package); !checked.ok()) {
        prompter.error(checked.error());
        return false;
    }
    if (const std::optional<std::string> note = recoverPackageJournal(db, pathFromUtf8(package))) {
        prompter.error(*note); // told once: the record goes with it
    }
    const FileExistsOutcome outcome = chooseForExistingFile(package, prompter, now);
    if (!outcome.start) {
        return false;
    }
    settings.saveFile = absolutePackagePath(outcome.path);
    return true;
}

} // namespace quorlin
