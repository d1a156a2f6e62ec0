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

// The workers' reports, taken by the run thread in the order they came.
class ReportQueue {
  public:
    void push(const PictureProgress& report) {
        {
            std::lock_guard lock(m_mutex);
            m_reports.push_back(report);
        }
        m_ready.notify_one();
    }
    // The next report, or nullopt when none came within the wait.
    std::optional<PictureProgress> pop(std::chrono::milliseconds wait) {
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_for(lock, wait, [this] { return !m_reports.empty(); })) {
            return std::nullopt;
        }
        const PictureProgress report = m_reports.front();
        m_reports.pop_front();
        return report;
    }
    std::deque<PictureProgress> takeAll() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_reports, {});
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<PictureProgress> m_reports;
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

    Step offer(const RunRow& row, RunResult& result);
    void startPictures(ConversionResult& converted);
    void dropPictures();
    Step collectAndWrite(const RunRow& row, const std::string& offerNumber, ConversionResult& converted,
                         RunResult& result);
    void handleReport(const PictureProgress& report, std::int64_t uniqid);
    Step write(const RunRow& row, const std::string& offerNumber, const ConversionResult& converted,
               RunResult& result);
    void skipOffer(const RunRow& row, const std::string& offerNumber, const std::string& remark,
                   RunResult& result);
    void storeStart();
    void takeRow(const RunRow& row);
    Step stopRow(RunResult& result, RunEnd end, const std::string& reason);
    Step stopOnFullDisk(const std::string& folder, RunResult& result);
    ServiceReply offerReply(const RunRow& row, const std::string& offerNumber);
    void keepAhead(const std::string& offerNumber, const std::string& reply);
    void requestAhead(const RunRow& row);
    void deliverFlow(bool wait);
    bool cancelled() const { return m_run.m_cancel && m_run.m_cancel->requested(); }
    static std::chrono::system_clock::time_point now() { return std::chrono::system_clock::now(); }
    std::string caption() const { return processingCaption(m_run.m_ordinal, m_s.checkedTotal); }

    DownloadRun& m_run;
    const DownloadRunSettings& m_s;
    DownloadRunObserver& m_obs;
    // What every conversion of the run is given; its rules are read once when the run starts (a
    // change mid-run waits for the next run) and its category text follows the offers converted.
    ConversionOptions m_conversion;
    // The rules as read at the start; each offer's own values are put over them as it is converted.
    ListingRules m_rules;
    int m_finishedParts = 0;
    std::string m_groupProgress[3];
    int m_failedPictures = 0;
    int m_pictures = 0;
    int m_unreadableInRow = 0;
    std::optional<RunRow> m_current; // taken ("下载中") and neither written nor skipped yet
    HttpPool m_picturePool;
    // The look-ups of every offer, over connections kept for the whole run.
    ServiceTableQueries m_tableQueries;
    // The picture groups of the offer in hand, fetched from when the conversion knows them.
    struct OfferPictures {
        ReportQueue queue; // before the workers: they report into it until they are gone
        std::vector<std::unique_ptr<PictureWorker>> workers;
    };
    std::unique_ptr<OfferPictures> m_offerPictures;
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
    std::optional<RunRow> row = m_obs.nextCheckedRow();
    while (row) {
        if (cancelled()) {
            result.end = RunEnd::Cancelled;
            break;
        }
        if (offer(*row, result) == Step::End) {
            break;
        }
        row = m_obs.nextCheckedRow();
        if (row) {
            ++m_run.m_ordinal;
            m_obs.caption(caption());
        }
    }
    if (!row) {
        result.end = RunEnd::Completed;
        result.question = runFinishedQuestion(result);
    }
    if (m_current) {
        // Every step that ends the run gives its row back; this is the guard for any other end.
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

void RunSequence::leaveCurrentRow(const std::string& reason) {
    if (!m_current) {
        return;
    }
    const RunRow row = *m_current;
    m_current.reset();
    const std::string remark = stoppedRemark(now(), reason);
    try {
        setItemRemark(m_run.m_db, row.uniqid, remark);
    } catch (const DbError&) {
        // The table keeps the remark stored when the row was taken, which says as much.
    }
    m_obs.rowState(row.uniqid, row.downloaded ? ItemState::Downloaded : ItemState::NotDownloaded);
    m_obs.rowRemark(row.uniqid, remark);
}

RunSequence::Step RunSequence::offer(const RunRow& row, RunResult& result) {
    takeRow(row);
    const std::string offerNumber = textBetween(row.detailUrl, "/offer/", ".html");

    requestAhead(row);
    const ServiceReply reply = offerReply(row, offerNumber);
    if (reply.cancelled()) {
        return stopRow(result, RunEnd::Cancelled, CancelledReason);
    }
    deliverFlow(false);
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

    m_finishedParts = m_s.listing.descLocal ? 0 : 1;
    for (std::string& text : m_groupProgress) {
        text.clear();
    }
    CategoryResolver categories(m_run.m_db);
    ConversionServices services;
    services.categories = &categories;
    services.tableQueries = &m_tableQueries;
    services.lookupCache = &m_run.m_lookupCache;
    services.parallelLookups = m_s.parallelLookups;
    services.cancel = m_run.m_cancel ? m_run.m_cancel->atomic() : nullptr;
    services.diagnostics = m_s.diagnostics;
    services.remark = [this, id = row.uniqid](const std::string& text) { m_obs.rowRemark(id, text); };
    services.picturesReady = [this](ConversionResult& known) { startPictures(known); };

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
    for (const std::string& error : converted.shownErrors) {
        m_obs.errorMessage(error);
    }
    if (converted.status != ConversionStatus::RecordMade) {
        dropPictures(); // no row: nothing more of its pictures is fetched or written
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
    ++m_finishedParts; // the record
    return collectAndWrite(row, offerNumber, converted, result);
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

// The offer's picture groups go to the pool as soon as the conversion knows them; their reports
// wait in the queue until the conversion is done.
void RunSequence::startPictures(ConversionResult& converted) {
    dropPictures();
    m_offerPictures = std::make_unique<OfferPictures>();
    ReportQueue& queue = m_offerPictures->queue;
    const auto report = [&queue](const PictureProgress& progress) { queue.push(progress); };
    std::vector<std::unique_ptr<PictureWorker>>& workers = m_offerPictures->workers;
    const std::size_t pictureCount = converted.mainPictures.size() + converted.secondPictures.size() +
                                     (converted.descriptionGroup ? converted.descPictures.size() : 0);
    m_run.m_stats.pictureRequests += pictureCount;
    m_pictures = static_cast<int>(pictureCount);
    m_run.m_stats.longestGroupSum +=
        std::max({converted.mainPictures.size(), converted.secondPictures.size(),
                  converted.descriptionGroup ? converted.descPictures.size() : std::size_t{0}});
    workers.push_back(std::make_unique<PictureWorker>(m_picturePool, kMainPictureGroup,
                                                      std::move(converted.mainPictures), report));
    workers.push_back(std::make_unique<PictureWorker>(m_picturePool, kSecondPictureGroup,
                                                      std::move(converted.secondPictures), report));
    if (converted.descriptionGroup) {
        workers.push_back(std::make_unique<PictureWorker>(m_picturePool, kDescPictureGroup,
                                                          std::move(converted.descPictures), report));
    }
    m_failedPictures = 0;
}

// Stops the offer's picture groups and waits for the pool to be done with them.
void RunSequence::dropPictures() {
    m_offerPictures.reset(); // each worker stops and waits as it goes
}

RunSequence::Step RunSequence::collectAndWrite(const RunRow& row, const std::string& offerNumber,
                                               ConversionResult& converted, RunResult& result) {
    if (!m_offerPictures) {
        startPictures(converted);
    }
    ReportQueue& queue = m_offerPictures->queue;
    std::vector<std::unique_ptr<PictureWorker>>& workers = m_offerPictures->workers;

    bool stopped = false;
    while (m_finishedParts < 4) {
        deliverFlow(false);
        std::optional<PictureProgress> next = queue.pop(kCancelPoll);
        if (cancelled() && !stopped) {
            // The workers write and report nothing more; what they sent before still counts.
            for (auto& worker : workers) {
                worker->stop();
            }
            stopped = true;
        }
        if (!next) {
            if (!stopped) {
                continue;
            }
            for (const PictureProgress& sent : queue.takeAll()) {
                handleReport(sent, row.uniqid);
            }
            if (m_finishedParts < 4) {
                dropPictures();
                return stopRow(result, RunEnd::Cancelled, CancelledReason);
            }
            break;
        }
        handleReport(*next, row.uniqid);
        if (!next->diskFull.empty() && !stopped) {
            return stopOnFullDisk(next->diskFull, result);
        }
    }
    for (auto& worker : workers) {
        worker->join();
    }
    m_offerPictures.reset();
    return write(row, offerNumber, converted, result);
}

void RunSequence::handleReport(const PictureProgress& report, std::int64_t uniqid) {
    m_obs.progressReport(report.text());
    const std::string progress =
        "(" + std::to_string(report.ordinal) + "/" + std::to_string(report.count) + ")";
    if (report.groupDone()) {
        ++m_finishedParts;
    }
    if (report.failed) {
        ++m_failedPictures;
    }
    const int group = report.group == 1 ? 1 : report.group == 2 ? 2 : 3;
    m_groupProgress[group - 1] = groupLabel(group) + progress;
    const std::string joined = m_groupProgress[0] + " " + m_groupProgress[1] + " " + m_groupProgress[2];
    m_obs.rowRemark(uniqid, DownloadingRemark + joined);
    m_obs.caption(caption() + "\r\n" + "进度:" + joined);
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

RunSequence::Step RunSequence::write(const RunRow& row, const std::string& offerNumber,
                                     const ConversionResult& converted, RunResult& result) {
    if (m_s.stillWriter && !m_s.stillWriter()) {
        // Another program writes in the folder now: this row and the rest are left to it.
        m_obs.errorMessage(kNoLongerWriterText);
        return stopRow(result, RunEnd::WriterFailed, kNoLongerWriterText);
    }
    const std::filesystem::path package = pathFromUtf8(m_s.saveFile);
    // The journal's record comes first: whatever package the next run writes, it finds this one.
    Status saved = recordPackageJournal(m_run.m_db, package);
    m_obs.rowRemark(row.uniqid, SavingRemark);
    m_obs.caption(caption() + "-完成下载,正在保存中");

    std::error_code ec;
    const bool existed = std::filesystem::exists(package, ec);
    const bool lookupsFailed = allLookupsFailed(converted.lookups);
    // One moment for the remark and the copy's time, which a watch shows side by side.
    const auto savedAt = now();
    const std::string remark = doneRemark(savedAt, converted.categoryCaption, m_failedPictures, lookupsFailed,
                                          converted.noCategory, converted.noPrice, converted.titleKept,
                                          converted.descriptionBanned, converted.ownTitleBanned);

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
                // What the listing was made from, for a later watch of the offer.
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

    m_current.reset();
    m_obs.rowChecked(row.uniqid, false);
    m_obs.rowState(row.uniqid, ItemState::Downloaded);
    m_obs.rowRemark(row.uniqid, remark);
    ++result.written;
    result.failedPictures += m_failedPictures;
    result.lookupsFailed += lookupsFailed ? 1 : 0;
    result.noCategory += converted.noCategory ? 1 : 0;
    result.noPrice += converted.noPrice ? 1 : 0;
    result.titleKept += converted.titleKept ? 1 : 0;
    OfferDone done;
    done.ordinal = m_run.m_ordinal;
    done.uniqid = row.uniqid;
    done.offerNumber = offerNumber;
    done.written = true;
    done.remark = remark;
    done.pictures = m_pictures;
    done.failedPictures = m_failedPictures;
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
