#pragma once

// Watching copied offers: the offer of each downloaded row is requested again (one quota unit
// each) and compared with what the row's listing was made from (TB_COPIED). Each row is marked by
// its remark, stored in one transaction with anything else the row needs, so a killed watch leaves
// every row either compared or not:
//   "无变动-<time>"                    nothing that matters changed;
//   "有变动-<time>:<changes>"          the changes in short Chinese ("价格 25.00→27.00; 白色/M 库存 50→0");
//   "已下架-<time>:宝贝不存在或已下架" the offer is gone.
// A row written before snapshots were kept has nothing to compare with: its offer's present
// state is kept as the row's snapshot and the row is marked 无变动 with a note saying so.
// The replies are fetched ahead like a download run's (up to the download setting's number of
// requests on their way at once; the watch reads the quota only once, before it starts). A failed transfer or
// an error reply other than "offer not found" stops the watch after what was done is stored. A watch that
// does not finish (cancelled, stopped, killed) leaves its record: when it began, its groups, and the rows it
// compared, each stored with the row's remark. The next watch of the same groups begun within a day may go on
// with the other rows only, taking the replies the unfinished one kept but had not compared yet, so an
// interrupted watch costs no more than the request it had on its way. A watch that reaches its last row
// clears the record.

#include "acquire/download_settings.h"
#include "catalog/service_settings.h"
#include "convert/offer_snapshot.h"
#include "store/database.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {

class DiagnosticSink;

struct WatchItem {
    std::int64_t uniqid = 0;
    std::string offerNumber;
};

// The downloaded rows of the groups named (every downloaded row when none is), in list order.
std::vector<WatchItem> watchItems(const Database& db, const std::vector<std::string>& groups);

enum class WatchOutcome { Unchanged, Changed, TakenDown, Recorded, Unreadable };

struct WatchedRow {
    std::int64_t uniqid = 0;
    std::string offerNumber;
    WatchOutcome outcome = WatchOutcome::Unchanged;
    std::vector<OfferChange> changes;
    std::string remark; // as stored; empty for an unreadable reply (the row keeps its remark)
};

struct WatchResult {
    int checked = 0; // rows compared (or recorded), taken-down ones included
    int changed = 0;
    int takenDown = 0;
    int failed = 0; // replies that could not be read
    bool cancelled = false;
    // Why the watch stopped early: a failed transfer or an error reply (printable); empty otherwise.
    std::string stopReason;
};

// The remark prefixes the list's 状态 filter looks for.
inline constexpr const char* kWatchUnchangedLead = "无变动-";
inline constexpr const char* kWatchChangedLead = "有变动-";
inline constexpr const char* kWatchTakenDownLead = "已下架-";

// "复查完成: 共复查 12 个, 有变动 3 个, 已下架 1 个, 失败 0 个".
std::string watchSummary(const WatchResult& result);

class WatchObserver {
  public:
    virtual ~WatchObserver() = default;
    // After the row's mark is stored.
    virtual void rowWatched(const WatchedRow& row) = 0;
    // Before each row's reply is taken: done of total.
    virtual void progress(int /*done*/, int /*total*/) {}
};

// Checks every row a watch marked 有变动 and unchecks the others; returns how many are checked.
int checkChangedItems(const Database& db);

// What a watch of some groups would compare, and what an unfinished watch of the same groups left.
struct WatchPlan {
    std::vector<std::string> groups; // sorted, without repeats (none: every group)
    std::vector<WatchItem> items;    // every downloaded row of the groups, in list order
    std::vector<WatchItem> left;     // of those, the rows the unfinished watch has not compared
    // When the unfinished watch of these groups began (less than a day ago); nullopt: none.
    std::optional<std::chrono::system_clock::time_point> unfinishedSince;

    // Whether going on would leave some rows out and still compare some.
    bool canGoOn() const { return unfinishedSince && !left.empty() && left.size() < items.size(); }
    int done() const { return static_cast<int>(items.size() - left.size()); }
};

inline constexpr std::chrono::hours kUnfinishedWatchKeptFor{24};

WatchPlan planWatch(const Database& db, std::vector<std::string> groups,
                    std::chrono::system_clock::time_point now);

// "上次复查已完成 N 项,继续复查其余 M 项?", and without its question mark for a command that goes on
// without asking.
std::string goOnQuestion(const WatchPlan& plan);
std::string goOnFact(const WatchPlan& plan);

// The rows a watch compares and when the watch they belong to began.
struct WatchStart {
    std::vector<WatchItem> items;
    std::chrono::system_clock::time_point startedAt;
    // Going on with an unfinished watch: the replies it kept since it began serve again. A new
    // watch asks for every offer, however recent a kept reply is.
    bool goesOn = false;
    // Offer requests on their way at once (下载设置, as for a download run).
    int parallelOffers = kParallelOffersDefault;
    // Whether the rows are all the watch has left: reaching the last one clears its record. A
    // watch cut short on purpose (a day's units) leaves the record for the next one to go on.
    bool finishesWatch = true;
};

// Stores the watch's start: going on (when the plan can), the unfinished watch's record stays and
// its rows are left out; otherwise this watch's record replaces any other. Replies an hour old go.
WatchStart beginWatch(const Database& db, const WatchPlan& plan, bool goOn,
                      std::chrono::system_clock::time_point now);

// Runs on the caller's thread with the caller's connection (a worker's own, for a window).
// stillWriter is asked before each row's mark is stored (cheaply, it is once a row): when another
// program took the data folder meanwhile, the watch stops with that as its reason. Empty: always.
WatchResult runWatch(const Database& db, const ServiceConnection& app, const WatchStart& watch,
                     const std::atomic<bool>* cancel, WatchObserver& observer, DiagnosticSink* sink = nullptr,
                     const std::function<bool()>& stillWriter = {});

} // namespace quorlin
