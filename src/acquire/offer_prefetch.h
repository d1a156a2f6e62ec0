#pragma once

// The next checked offers' replies, requested while the current offer's pictures download and its
// row is written. Only the raw replies are fetched ahead; everything the run does with a reply
// happens when the run takes the row, in list order. The requests ahead form one chain: each
// leaves once the quota query after the reply before it is answered (so the quota shown counts
// the units the offers before it used), and each reply's own quota query leaves as soon as the
// reply arrives, without waiting for the run to take it. So only one request is ever on its way,
// and a cancel or a kill costs at most that one quota unit for nothing. A reply that arrives is
// handed to `keep` at once (the run keeps it in the database), so that a run ending before it
// takes the row leaves it for the next run. After a failed transfer or an error reply the chain
// sends nothing more; the run asks for those rows itself.

#include "acquire/offer_request.h"
#include "base/background_job.h"
#include "catalog/quota_query.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace quorlin {

class OfferPrefetch {
  public:
    // keep(offer number, reply) runs on the request's thread for a reply that is neither a failed
    // transfer nor an error reply; it must not throw. queryQuota runs there as well, after every
    // reply that was not cut off by the cancel; it must not throw either.
    using KeepReply = std::function<void(const std::string&, const std::string&)>;
    using QueryQuota = std::function<FlowState()>;
    OfferPrefetch(ServiceConnection app, DiagnosticSink* sink, const std::atomic<bool>* cancel,
                  KeepReply keep = {}, QueryQuota queryQuota = {});
    // Requests that have not left yet never do; one still on its way is waited for (the cancel
    // flag shortens the wait).
    ~OfferPrefetch();
    OfferPrefetch(const OfferPrefetch&) = delete;
    OfferPrefetch& operator=(const OfferPrefetch&) = delete;

    // Adds the offer's reply to the chain. The first request of a chain leaves only once
    // `waitFirst` (when given) has returned, so that a query which must see the quota before this
    // offer spends from it is answered first.
    void start(std::int64_t uniqid, const std::string& offerNumber, std::function<void()> waitFirst = {});
    // Replies ahead that the run has not taken yet.
    std::size_t pending() const { return m_ahead.size(); }
    // The row of the last reply ahead (the one the next reply ahead follows in the list).
    std::optional<std::int64_t> lastRow() const;

    struct Taken {
        ServiceReply reply;
        // The quota query sent after the reply (valid unless the reply was cut off by the cancel).
        std::shared_future<FlowState> quota;
    };
    // The reply fetched ahead for this row and offer, waiting for it if it is still on its way;
    // nullopt when none was fetched for it. Replies ahead of rows before it are dropped (the rows
    // were unchecked meanwhile); a dropped request that had not left yet never leaves.
    std::optional<Taken> take(std::int64_t uniqid, const std::string& offerNumber);

  private:
    struct Ahead {
        std::int64_t uniqid = 0;
        std::string offerNumber;
        // nullopt: not sent (dropped, cancelled, or the reply before it ended the chain)
        std::shared_future<std::optional<ServiceReply>> reply;
        std::shared_future<FlowState> quota;
        BackgroundJob<void> job;
    };
    // Drops the first reply ahead; its request never leaves if it has not left yet.
    void dropFirst();

    ServiceConnection m_app;
    DiagnosticSink* m_sink;
    // The jobs of replies taken: each still sends its quota query, which the run waits for itself.
    std::deque<BackgroundJob<void>> m_taken;
    const std::atomic<bool>* m_cancel;
    KeepReply m_keep;
    QueryQuota m_queryQuota;
    std::deque<Ahead> m_ahead;
};

} // namespace quorlin
