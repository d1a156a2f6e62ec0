/*
 * Compares downloaded offers with the snapshots recorded for them and keeps a record from which an
 * interrupted watch can go on. planWatch picks the rows and looks for an unfinished watch of the
 * same groups, beginWatch takes that record up or writes a new one, and runWatch fetches, compares
 * and stores row by row. TB_WATCH holds the start time and the groups, TB_WATCHED the rows already
 * compared. Both are emptied when a watch starts afresh and when a run marked as finishing gets
 * through its rows.
 */
#include "acquire/watch_run.h"

#include "acquire/offer_prefetch.h"
#include "acquire/offer_request.h"
#include "acquire/reply_cache.h"
#include "acquire/run_texts.h"
#include "base/text_utils.h"
#include "convert/copied_offers.h"
#include "convert/json_text.h"
#include "convert/offer_conversion.h"
#include "convert/offer_override_rules.h"
#include "items/item_row.h"
#include "items/run_item_store.h"
#include "store/writer_lock.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_set>

namespace quorlin {

namespace {

// An address holding /offer/123.html gives 123.
std::string offerNumberOf(const std::string& address) {
    return trimBlanks(textBetween(address, "/offer/", ".html"));
}

std::int64_t secondsOf(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::chrono::system_clock::time_point timeOf(std::int64_t seconds) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// The groups as the watch record holds them: any name, in one text.
std::string groupsText(const std::vector<std::string>& groups) {
    // The text serves as a key that planWatch compares for equality, so the order of the names
    // matters. No groups give [], which matches only another watch of all groups.
    return nlohmann::json(groups).dump();
}

// The row's mark and remark, that the watch under way has compared it, and a first snapshot where
// the row had none, in one transaction.
void storeWatched(const Database& db, const WatchedRow& row, const std::optional<CopiedOffer>& recorded) {
    // Together or not at all: a row listed as compared without its remark would be skipped when
    // the watch goes on, and its result lost.
    Transaction tx(db);
    setItemRemark(db, row.uniqid, row.remark);
    Statement watched = db.prepare("insert or ignore into TB_WATCHED(uniqid) values(?)");
    watched.bind(1, row.uniqid).run();
    if (recorded) {
        rememberCopiedOffer(db, row.offerNumber, *recorded);
    }
    tx.commit();
}

// Both callers wrap this in a transaction, so a start time never remains without its rows or the
// other way round.
void forgetWatch(const Database& db) {
    db.prepare("delete from TB_WATCH").run();
    db.prepare("delete from TB_WATCHED").run();
}

} // namespace

// Only placeholders are put into the SQL text, and the names are bound. For two groups the list is
// (?,?): parameters 1 and 2 take the tag, 3 and 4 the names. Rows whose address yields no offer
// number are left out.
std::vector<WatchItem> watchItems(const Database& db, const std::vector<std::string>& groups) {
    std::string sql = "select uniqid,detail_url from TB_URL where tag=? and IsDownload=1";
    if (!groups.empty()) {
        sql += " and uGroup in (select Uniqid from Tb_Groups where Tag=? and GroupName in (";
        for (std::size_t i = 0; i < groups.size(); ++i) {
            sql += i == 0 ? "?" : ",?";
        }
        sql += "))";
    }
    sql += " order by rowid";
    Statement st = db.prepare(sql);
    st.bind(1, ListTag);
    if (!groups.empty()) {
        st.bind(2, ListTag);
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        st.bind(static_cast<int>(i) + 3, groups[i]);
    }
    std::vector<WatchItem> items;
    while (st.step()) {
        WatchItem item{st.int64(0), offerNumberOf(st.text(1))};
        if (!item.offerNumber.empty()) {
            items.push_back(std::move(item));
        }
    }
    return items;
}

std::string watchSummary(const WatchResult& result) {
    return "复查完成: 共复查 " + std::to_string(result.checked) + " 个, 有变动 " +
           std::to_string(result.changed) + " 个, 已下架 " + std::to_string(result.takenDown) + " 个, 失败 " +
           std::to_string(result.failed) + " 个";
}

WatchPlan planWatch(const Database& db, std::vector<std::string> groups,
                    std::chrono::system_clock::time_point now) {
    // Sorted and without duplicates, B, A, B and A, B give the same key, so the order of the
    // caller's groups does not hide an unfinished watch.
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    WatchPlan plan;
    plan.items = watchItems(db, groups);
    plan.groups = std::move(groups);
    // The upper bound passes over a record dated in the future, as after the clock was set back.
    Statement st = db.prepare("select max(started_at) from TB_WATCH where groups=? and started_at>? and "
                              "started_at<=?");
    st.bind(1, groupsText(plan.groups))
        .bind(2, secondsOf(now - kUnfinishedWatchKeptFor))
        .bind(3, secondsOf(now));
    // max() returns a row even when nothing matched, with null in it, so the null test is what
    // detects that there is no unfinished watch.
    if (!st.step() || st.isNull(0)) {
        plan.left = plan.items;
        return plan;
    }
    plan.unfinishedSince = timeOf(st.int64(0));
    std::unordered_set<std::int64_t> compared;
    // The rows carry no mark of their watch. They belong to the record found above because
    // beginWatch empties both tables before it writes a new one.
    Statement rows = db.prepare("select uniqid from TB_WATCHED");
    while (rows.step()) {
        compared.insert(rows.int64(0));
    }
    // With rows 1, 2, 3 planned and 2 compared, 1 and 3 are left. A row downloaded since the watch
    // began is in the plan but not compared, so it is left too.
    for (const WatchItem& item : plan.items) {
        if (!compared.contains(item.uniqid)) {
            plan.left.push_back(item);
        }
    }
    return plan;
}

std::string goOnFact(const WatchPlan& plan) {
    return "上次复查已完成 " + std::to_string(plan.done()) + " 项,继续复查其余 " +
           std::to_string(plan.left.size()) + " 项";
}

std::string goOnQuestion(const WatchPlan& plan) {
    return goOnFact(plan) + "?";
}

WatchStart beginWatch(const Database& db, const WatchPlan& plan, bool goOn,
                      std::chrono::system_clock::time_point now) {
    WatchStart start;
    Transaction tx(db);
    purgeOldReplies(db, now);
    if (goOn && plan.canGoOn()) {
        start.items = plan.left;
        // The original start time is kept, so that replies stored before the interruption still
        // count as this watch's.
        start.startedAt = *plan.unfinishedSince;
        start.goesOn = true;
    } else {
        // The record's time in whole seconds, as the kept replies' times are.
        start.items = plan.items;
        start.startedAt = timeOf(secondsOf(now));
        // Must come before the insert, which it would otherwise delete, and it clears the compared
        // rows of the earlier watch.
        forgetWatch(db);
        Statement st = db.prepare("insert into TB_WATCH(started_at,groups) values(?,?)");
        st.bind(1, secondsOf(start.startedAt)).bind(2, groupsText(plan.groups)).run();
    }
    tx.commit();
    return start;
}

int checkChangedItems(const Database& db) {
    Transaction tx(db);
    // The comparison yields 1 or 0, so the same update that checks the changed rows unchecks the
    // others. It relies on runWatch putting the lead at the very start of a remark.
    Statement st = db.prepare("update TB_URL set bcheck=(remark like ?) where tag=?");
    st.bind(1, std::string(kWatchChangedLead) + "%").bind(2, ListTag).run();
    tx.commit();
    Statement count = db.prepare("select count(*) from TB_URL where tag=? and bcheck=1");
    count.bind(1, ListTag);
    return count.step() ? static_cast<int>(count.int64(0)) : 0;
}

// Every early return leaves the watch record as it is, so a later plan can go on from the rows
// stored so far. The result then says cancelled or carries a stop reason, along with the counts up
// to that point.
WatchResult runWatch(const Database& db, const ServiceConnection& app, const WatchStart& watch,
                     const std::atomic<bool>* cancel, WatchObserver& observer, DiagnosticSink* sink,
                     const std::function<bool()>& stillWriter) {
    const std::vector<WatchItem>& items = watch.items;
    WatchResult result;
    // Replies the watch kept before it was interrupted, not yet compared: no second request.
    const auto keptSinceStart = [&](const WatchItem& item) {
        return keptReply(db, app, item.offerNumber, std::chrono::system_clock::now(), watch.startedAt);
    };
    std::vector<bool> kept(items.size());
    // Only a watch that goes on looks for kept replies; a fresh one requests its rows anew. Just a
    // flag per row is held here, and the body is read when its turn comes.
    for (std::size_t i = 0; watch.goesOn && i < items.size(); ++i) {
        kept[i] = keptSinceStart(items[i]).has_value();
    }
    // Every reply is kept as it arrives, as a download run keeps its own: copying a changed offer
    // right after the watch takes it from there. The replies ahead arrive one after another, on a
    // connection of their own.
    Database aheadDb;
    const auto keepAhead = [&db, &aheadDb, &app](const std::string& offerNumber, const std::string& body) {
        try {
            // Opened with the first reply to keep; if that fails, the next reply tries again.
            if (!aheadDb.isOpen()) {
                aheadDb = db.openAnother();
            }
            keepReply(aheadDb, app, offerNumber, body, std::chrono::system_clock::now());
        } catch (const std::exception&) {
            // Not kept: the watch compares the reply all the same.
        }
    };
    const int parallel = clampParallelOffers(watch.parallelOffers);
    std::mutex keeping; // the replies arrive side by side; one at a time is kept
    // Declared after the connection, the mutex and the function its callback uses, so it is
    // destroyed before them.
    OfferPrefetch ahead(app, sink, cancel, parallel,
                        [&](const std::string& offerNumber, const std::string& body) {
                            std::lock_guard lock(keeping);
                            keepAhead(offerNumber, body);
                        });
    std::size_t requested = 0;
    const auto requestAhead = [&](std::size_t upTo) {
        // requested only moves forward, so no row is started twice, and rows with a kept reply are
        // passed over.
        for (; requested < items.size() && requested <= upTo; ++requested) {
            if (!kept[requested]) {
                ahead.start(items[requested].uniqid, items[requested].offerNumber);
            }
        }
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (cancel && cancel->load()) {
            result.cancelled = true;
            return result;
        }
        observer.progress(static_cast<int>(i), static_cast<int>(items.size()));
        // Keeps up to twice the parallel count under way or waiting. With 4 in parallel, row 0
        // starts rows 0 to 7, and row 1 then adds row 8.
        requestAhead(i + 2 * static_cast<std::size_t>(parallel) - 1);
        const WatchItem& item = items[i];
        // If the kept reply is gone by now, both this and the prefetch give nothing, and the row
        // falls through to a direct request.
        std::optional<std::string> keptBody = kept[i] ? keptSinceStart(item) : std::nullopt;
        const std::optional<ServiceReply> taken =
            kept[i] ? std::nullopt : ahead.take(item.uniqid, item.offerNumber);
        ServiceReply reply;
        if (keptBody) {
            reply = ServiceReply{ServiceReply::Outcome::Arrived, std::move(*keptBody), {}};
        } else if (taken) {
            reply = *taken;
        } else {
            reply = requestOffer(app, item.offerNumber, sink, cancel);
            // Error replies are not kept, so going on later asks for that offer again.
            if (reply.arrived() && !isErrorReply(reply.body)) {
                try {
                    keepReply(db, app, item.offerNumber, reply.body, std::chrono::system_clock::now());
                } catch (const DbError&) {
                    // Not kept: the reply is compared all the same.
                }
            }
        }
        // Tested before arrived(), so that a cancel is not reported as a failure.
        if (reply.cancelled()) {
            result.cancelled = true;
            return result;
        }
        if (!reply.arrived()) {
            result.stopReason = reply.failure;
            return result;
        }
        const auto now = std::chrono::system_clock::now();
        WatchedRow row{item.uniqid, item.offerNumber, WatchOutcome::Unchanged, {}, {}};
        std::optional<CopiedOffer> recorded;
        if (isErrorReply(reply.body)) {
            // Any error other than a withdrawn offer ends the whole watch; this row is not stored
            // and remains to be done.
            if (!offerTakenDown(reply.body)) {
                result.stopReason = printableText(errorReplyText(reply.body));
                return result;
            }
            row.outcome = WatchOutcome::TakenDown;
            row.remark = kWatchTakenDownLead + remarkTime(now) + ":宝贝不存在或已下架";
        } else {
            OfferJson offer;
            std::string error;
            std::optional<OfferSnapshot> present;
            switch (readOfferReply(reply.body, offer, error)) {
            case OfferReplyStatus::Read:
                try {
                    present = snapshotOfOffer(offer);
                } catch (const std::exception&) {
                }
                break;
            case OfferReplyStatus::NoOffer:
                row.outcome = WatchOutcome::TakenDown;
                row.remark = kWatchTakenDownLead + remarkTime(now) + ":宝贝不存在或已下架";
                break;
            case OfferReplyStatus::Unreadable:
                break;
            }
            // Covers a body that could not be read and a snapshot that threw. The row counts as
            // failed, not as checked; it keeps its old remark and is not listed as compared.
            if (row.outcome != WatchOutcome::TakenDown && !present) {
                row.outcome = WatchOutcome::Unreadable;
                ++result.failed;
                observer.rowWatched(row);
                continue;
            }
            if (present) {
                if (const std::optional<CopiedOffer> copied = copiedOffer(db, item.offerNumber)) {
                    // The recorded snapshot is not replaced after a difference, so the comparison
                    // stays with the recorded data and not with the last watch.
                    row.changes = compareSnapshots(copied->snapshot, *present);
                    const std::optional<OfferOverride> own = offerOverride(db, item.offerNumber);
                    for (OfferChange& change : row.changes) {
                        if (change.kind == OfferChangeKind::Price) {
                            change.text = withOwnPriceNote(change.text, own);
                        }
                    }
                    row.outcome = row.changes.empty() ? WatchOutcome::Unchanged : WatchOutcome::Changed;
                    row.remark = row.changes.empty()
                                     ? kWatchUnchangedLead + remarkTime(now)
                                     : kWatchChangedLead + remarkTime(now) + ":" + changeRemark(row.changes);
                } else {
                    // Without an earlier snapshot there is nothing to compare: the present data
                    // becomes the basis for the next watch, and the row counts as checked but not
                    // as changed.
                    row.outcome = WatchOutcome::Recorded;
                    row.remark = kWatchUnchangedLead + remarkTime(now) + ":首次复查,已记下宝贝现在的数据";
                    recorded = CopiedOffer{*present, remarkTime(now)};
                }
            }
        }
        // Asked right before the write, since the request may have taken long enough for another
        // writer to take over.
        if (stillWriter && !stillWriter()) {
            result.stopReason = kNoLongerWriterText;
            return result;
        }
        // Stored before it is reported, so the list does not show a remark that the database
        // failed to take.
        storeWatched(db, row, recorded);
        // Unchanged, changed, withdrawn and first-time rows all count as checked. Three unchanged,
        // one changed, one withdrawn and one unreadable give 5 checked, 1 changed, 1 taken down
        // and 1 failed.
        ++result.checked;
        result.changed += row.outcome == WatchOutcome::Changed ? 1 : 0;
        result.takenDown += row.outcome == WatchOutcome::TakenDown ? 1 : 0;
        observer.rowWatched(row);
    }
    // Reached only when the loop got through its rows. A run not marked as finishing leaves the
    // record for a later one to go on from.
    if (watch.finishesWatch) {
        Transaction tx(db);
        forgetWatch(db); // finished: the next watch compares every row again
        tx.commit();
    }
    // Inside the loop the index counts the rows already done, so 8 rows end at 7 of 8; this brings
    // the display to 8 of 8.
    observer.progress(static_cast<int>(items.size()), static_cast<int>(items.size()));
    return result;
}

} // namespace quorlin
