#pragma once

// The checked offers' replies, requested ahead of the row the run is on. Only the raw replies are
// fetched ahead; everything the run does with a reply happens when the run takes the row, in list
// order. Up to `onTheirWay` requests are out at once, side by side; the quota display never holds
// one back (the run reads the quota on its own, between replies). A reply that arrives is handed
// to `keep` at once (the run keeps it in the database), so that a run ending before it takes the
// row leaves it for the next run: a cancel or a kill costs at most the requests on their way.
// After a failed transfer or an error reply nothing more leaves (an exhausted quota or a wrong
// app key answers every further call the same way); the run asks for those rows itself and stops.
// A call the data service refused for coming too fast (its call limit) cost nothing: it is asked
// again after a pause, and meanwhile fewer requests go out side by side, one more again after
// every run of replies that came back fine.

#include "acquire/offer_request.h"
#include "base/background_job.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace quorlin {

// How long requests pause after the data service refused a call for its call limit (which counts
// the calls of one second).
inline constexpr std::chrono::milliseconds kCallLimitPause{1000};

class OfferPrefetch {
  public:
    // keep(offer number, reply) runs on the request's thread for a reply that is neither a failed
    // transfer nor an error reply; it must not throw. arrived() runs there too, after every reply
    // that was not cut off by the cancel (after keep); it must not throw either.
    using KeepReply = std::function<void(const std::string&, const std::string&)>;
    using Arrived = std::function<void()>;
    OfferPrefetch(ServiceConnection app, DiagnosticSink* sink, const std::atomic<bool>* cancel,
                  int onTheirWay, KeepReply keep = {}, Arrived arrived = {});
    // Requests that have not left yet never do; those on their way are waited for (the cancel
    // flag shortens the wait).
    ~OfferPrefetch();
    OfferPrefetch(const OfferPrefetch&) = delete;
    OfferPrefetch& operator=(const OfferPrefetch&) = delete;

    // Queues the offer's request; it leaves as soon as fewer than the allowed number are out.
    void start(std::int64_t uniqid, const std::string& offerNumber);
    // Requests queued that the run has not taken yet (on their way, waiting to leave or arrived).
    std::size_t pending() const { return m_ahead.size(); }
    // The row of the last request queued (the one the next request follows in the list).
    std::optional<std::int64_t> lastRow() const;
    // Whether a reply stopped the requests: nothing more leaves, and the run should queue no more.
    bool stopped() const;
    // Calls the data service refused for its call limit (each asked again).
    std::size_t callsRefused() const;

    // The reply for this row and offer, waiting for it if it is still on its way; nullopt when
    // none was queued for it or it never left. When it was queued, the requests queued before it
    // are dropped (their rows were unchecked meanwhile); one that had not left yet never leaves.
    std::optional<ServiceReply> take(std::int64_t uniqid, const std::string& offerNumber);

  private:
    // What the requests share: how many may be out, how many are, and whether they stopped.
    struct Window {
        mutable std::mutex mutex;
        std::condition_variable changed;
        int most = 1;      // the setting
        int allowed = 1;   // now: halved by a refused call, grown back one at a time
        int out = 0;       // on their way
        int fineInRow = 0; // replies since the last change of `allowed`
        // Requests leave in the order they were queued; one asked again goes before them.
        std::uint64_t nextToLeave = 0;
        std::set<std::uint64_t> skipped; // given up before their turn came
        int again = 0;
        bool stopped = false;
        std::size_t refused = 0;
        std::chrono::steady_clock::time_point pausedUntil{};
    };
    struct Ahead {
        std::int64_t uniqid = 0;
        std::string offerNumber;
        // nullopt: not sent (dropped, cancelled, or a reply before it stopped the requests)
        std::shared_future<std::optional<ServiceReply>> reply;
        BackgroundJob<void> job;
    };
    static std::optional<ServiceReply> fetch(Window& window, std::uint64_t ticket,
                                             const ServiceConnection& app, const std::string& offerNumber,
                                             DiagnosticSink* sink, const std::atomic<bool>* cancel,
                                             const CancelFlag& dropped, const KeepReply& keep);
    // Drops the first request; it never leaves if it has not left yet.
    void dropFirst();

    ServiceConnection m_app;
    DiagnosticSink* m_sink;
    const std::atomic<bool>* m_cancel;
    KeepReply m_keep;
    Arrived m_arrived;
    std::shared_ptr<Window> m_window;
    std::deque<Ahead> m_ahead;
    std::uint64_t m_queued = 0;
};

} // namespace quorlin
