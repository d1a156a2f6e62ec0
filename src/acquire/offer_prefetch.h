#pragma once

// The next checked offer's reply, requested while the current offer's pictures download and its
// row is written. Only the raw reply is fetched ahead; everything the run does with a reply
// happens when the run takes the row, in list order. At most one reply is ahead. A reply that
// arrives is handed to `keep` at once (the run keeps it in the database), so that a run ending
// before it takes the row leaves it for the next run; only a request cut off by a cancel or a
// kill before its reply arrived costs a quota unit for nothing.

#include "acquire/offer_request.h"
#include "base/background_job.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorlin {

class OfferPrefetch {
  public:
    // keep(offer number, reply) runs on the request's thread for a reply that is neither a failed
    // transfer nor an error reply; it must not throw.
    using KeepReply = std::function<void(const std::string&, const std::string&)>;
    OfferPrefetch(ServiceConnection app, DiagnosticSink* sink, const std::atomic<bool>* cancel,
                  KeepReply keep = {});
    // Waits for a request still on its way (the cancel flag shortens the wait).
    ~OfferPrefetch() = default;
    OfferPrefetch(const OfferPrefetch&) = delete;
    OfferPrefetch& operator=(const OfferPrefetch&) = delete;

    // Requests the offer's reply in the background, unless a reply is already ahead. The request
    // leaves only once `waitFirst` (when given) has returned, so that a query which must see the
    // quota before this offer spends from it is answered first.
    void start(std::int64_t uniqid, const std::string& offerNumber, std::function<void()> waitFirst = {});
    bool pending() const { return m_reply.valid(); }
    // The reply fetched ahead for this row and offer, waiting for it if it is still on its way;
    // nullopt when none was fetched for it (a reply fetched for another row is dropped).
    std::optional<ServiceReply> take(std::int64_t uniqid, const std::string& offerNumber);

  private:
    ServiceConnection m_app;
    DiagnosticSink* m_sink;
    const std::atomic<bool>* m_cancel;
    KeepReply m_keep;
    std::int64_t m_uniqid = 0;
    std::string m_offerNumber;
    BackgroundJob<ServiceReply> m_reply;
};

} // namespace quorlin
