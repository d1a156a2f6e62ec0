#include "acquire/offer_prefetch.h"

#include "catalog/data_service_client.h"
#include "convert/json_text.h"

#include <exception>

namespace quorlin {

OfferPrefetch::OfferPrefetch(ServiceConnection app, DiagnosticSink* sink, const std::atomic<bool>* cancel,
                             KeepReply keep)
    : m_app(std::move(app)), m_sink(sink), m_cancel(cancel), m_keep(std::move(keep)) {}

void OfferPrefetch::start(std::int64_t uniqid, const std::string& offerNumber,
                          std::function<void()> waitFirst) {
    if (m_reply.valid()) {
        return;
    }
    m_uniqid = uniqid;
    m_offerNumber = offerNumber;
    m_reply =
        BackgroundJob<ServiceReply>::start([app = m_app, sink = m_sink, cancel = m_cancel, keep = m_keep,
                                            offerNumber, waitFirst = std::move(waitFirst)] {
            // The request runs on a thread of its own: what it throws becomes a failed transfer,
            // which the run reports when it takes this row, as it would a reply it asked for itself.
            try {
                if (waitFirst) {
                    waitFirst();
                }
                ServiceReply reply = requestOffer(app, offerNumber, sink, cancel);
                if (keep && reply.arrived() && !isErrorReply(reply.body)) {
                    keep(offerNumber, reply.body);
                }
                return reply;
            } catch (const std::exception& error) {
                return ServiceReply{ServiceReply::Outcome::Failed, {}, printableText(error.what())};
            } catch (...) {
                return ServiceReply{ServiceReply::Outcome::Failed, {}, "未知错误"};
            }
        });
}

std::optional<ServiceReply> OfferPrefetch::take(std::int64_t uniqid, const std::string& offerNumber) {
    if (!m_reply.valid()) {
        return std::nullopt;
    }
    ServiceReply reply = m_reply.get();
    if (uniqid != m_uniqid || offerNumber != m_offerNumber) {
        return std::nullopt;
    }
    return reply;
}

} // namespace quorlin
