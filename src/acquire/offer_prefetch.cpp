#include "acquire/offer_prefetch.h"

#include "catalog/data_service_client.h"
#include "convert/json_text.h"

#include <exception>

namespace quorlin {

OfferPrefetch::OfferPrefetch(ServiceConnection app, DiagnosticSink* sink, const std::atomic<bool>* cancel,
                             KeepReply keep, QueryQuota queryQuota)
    : m_app(std::move(app)), m_sink(sink), m_cancel(cancel), m_keep(std::move(keep)),
      m_queryQuota(std::move(queryQuota)) {}

OfferPrefetch::~OfferPrefetch() {
    for (Ahead& ahead : m_ahead) {
        ahead.job.cancel();
    }
}

std::optional<std::int64_t> OfferPrefetch::lastRow() const {
    if (m_ahead.empty()) {
        return std::nullopt;
    }
    return m_ahead.back().uniqid;
}

void OfferPrefetch::start(std::int64_t uniqid, const std::string& offerNumber,
                          std::function<void()> waitFirst) {
    // The request after another one leaves once the quota query after that one's reply is
    // answered, and only when that reply was one the run goes on from.
    std::shared_future<std::optional<ServiceReply>> before;
    std::shared_future<FlowState> beforeQuota;
    if (!m_ahead.empty()) {
        before = m_ahead.back().reply;
        beforeQuota = m_ahead.back().quota;
    }
    auto replyPromise = std::make_shared<std::promise<std::optional<ServiceReply>>>();
    auto quotaPromise = std::make_shared<std::promise<FlowState>>();
    Ahead ahead;
    ahead.uniqid = uniqid;
    ahead.offerNumber = offerNumber;
    ahead.reply = replyPromise->get_future().share();
    ahead.quota = quotaPromise->get_future().share();
    ahead.job = BackgroundJob<void>::start([app = m_app, sink = m_sink, cancel = m_cancel, keep = m_keep,
                                            queryQuota = m_queryQuota, offerNumber,
                                            waitFirst = std::move(waitFirst), before, beforeQuota,
                                            replyPromise, quotaPromise](const CancelFlag& dropped) {
        // The request runs on a thread of its own: what it throws becomes a failed transfer,
        // which the run reports when it takes this row, as it would a reply it asked for itself.
        std::optional<ServiceReply> reply;
        BackgroundJob<FlowState> quotaQuery;
        try {
            bool send = true;
            if (before.valid()) {
                const std::optional<ServiceReply>& earlier = before.get();
                send = earlier && earlier->arrived() && !isErrorReply(earlier->body);
                beforeQuota.wait();
            } else if (waitFirst) {
                waitFirst();
            }
            if (send && !dropped.requested() && !(cancel && cancel->load())) {
                reply = requestOffer(app, offerNumber, sink, cancel);
                // The quota query leaves at once: the next request waits for its answer, not for
                // the reply to be kept.
                if (!reply->cancelled() && queryQuota) {
                    quotaQuery = BackgroundJob<FlowState>::start([&queryQuota] { return queryQuota(); });
                }
                if (keep && reply->arrived() && !isErrorReply(reply->body)) {
                    keep(offerNumber, reply->body);
                }
            }
        } catch (const std::exception& error) {
            reply = ServiceReply{ServiceReply::Outcome::Failed, {}, printableText(error.what())};
        } catch (...) {
            reply = ServiceReply{ServiceReply::Outcome::Failed, {}, "未知错误"};
        }
        // Only a reply already kept is handed on: the run drops it from the database once its row
        // is written.
        replyPromise->set_value(reply);
        // The chain after this reply waits for this query, answered or not.
        FlowState quota{std::string(), false, std::nullopt};
        try {
            if (quotaQuery.valid()) {
                quota = quotaQuery.get();
            } else if (reply && !reply->cancelled() && queryQuota) {
                quota = queryQuota();
            }
        } catch (...) {
            // As a failed query: the pane hides.
        }
        quotaPromise->set_value(std::move(quota));
    });
    m_ahead.push_back(std::move(ahead));
}

void OfferPrefetch::dropFirst() {
    m_ahead.front().job.cancel();
    m_ahead.pop_front(); // waits for a request already on its way
}

std::optional<OfferPrefetch::Taken> OfferPrefetch::take(std::int64_t uniqid, const std::string& offerNumber) {
    while (!m_ahead.empty() &&
           (m_ahead.front().uniqid != uniqid || m_ahead.front().offerNumber != offerNumber)) {
        dropFirst();
    }
    if (m_ahead.empty()) {
        return std::nullopt;
    }
    Ahead ahead = std::move(m_ahead.front());
    m_ahead.pop_front();
    while (!m_taken.empty() && m_taken.front().ready()) {
        m_taken.pop_front();
    }
    m_taken.push_back(std::move(ahead.job));
    std::optional<ServiceReply> reply = ahead.reply.get();
    if (!reply) {
        return std::nullopt;
    }
    Taken taken{std::move(*reply), {}};
    if (!taken.reply.cancelled()) {
        taken.quota = ahead.quota;
    }
    return taken;
}

} // namespace quorlin
