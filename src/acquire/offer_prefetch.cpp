#include "acquire/offer_prefetch.h"

#include "catalog/data_service_client.h"
#include "convert/json_text.h"

#include <algorithm>
#include <exception>

namespace quorlin {

namespace {

// How often a request waiting to leave looks at the cancel and drop flags.
constexpr auto kWaitPoll = std::chrono::milliseconds(20);

} // namespace

OfferPrefetch::OfferPrefetch(ServiceConnection app, DiagnosticSink* sink, const std::atomic<bool>* cancel,
                             int onTheirWay, KeepReply keep, Arrived arrived)
    : m_app(std::move(app)), m_sink(sink), m_cancel(cancel), m_keep(std::move(keep)),
      m_arrived(std::move(arrived)), m_window(std::make_shared<Window>()) {
    m_window->most = std::max(1, onTheirWay);
    m_window->allowed = m_window->most;
}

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

bool OfferPrefetch::stopped() const {
    std::lock_guard lock(m_window->mutex);
    return m_window->stopped;
}

std::size_t OfferPrefetch::callsRefused() const {
    std::lock_guard lock(m_window->mutex);
    return m_window->refused;
}

std::optional<ServiceReply> OfferPrefetch::fetch(Window& window, std::uint64_t ticket,
                                                 const ServiceConnection& app, const std::string& offerNumber,
                                                 DiagnosticSink* sink, const std::atomic<bool>* cancel,
                                                 const CancelFlag& dropped, const KeepReply& keep) {
    const auto givenUp = [&] { return window.stopped || dropped.requested() || (cancel && cancel->load()); };
    std::unique_lock lock(window.mutex);
    // Its turn first: the run takes the rows in list order, so their requests leave in that order.
    while (!givenUp() && (ticket != window.nextToLeave || window.again > 0)) {
        window.changed.wait_for(lock, kWaitPoll);
    }
    if (ticket == window.nextToLeave) {
        do {
            ++window.nextToLeave;
        } while (window.skipped.erase(window.nextToLeave) > 0);
        window.changed.notify_all();
    } else {
        window.skipped.insert(ticket); // given up before its turn: the ones after it go on
    }
    bool askedAgain = false;
    while (true) {
        // A free place among the requests out, and no pause after a refused call.
        while (!givenUp() &&
               (window.out >= window.allowed || std::chrono::steady_clock::now() < window.pausedUntil)) {
            window.changed.wait_for(lock, kWaitPoll);
        }
        if (askedAgain) {
            --window.again;
            askedAgain = false;
        }
        if (givenUp()) {
            window.changed.notify_all();
            return std::nullopt;
        }
        ++window.out;
        lock.unlock();
        ServiceReply reply = requestOffer(app, offerNumber, sink, cancel);
        // Kept before its place goes to the next request: a kill then loses no more replies than
        // the requests on their way.
        if (keep && reply.arrived() && !isErrorReply(reply.body)) {
            try {
                keep(offerNumber, reply.body);
            } catch (...) {
                lock.lock();
                --window.out;
                window.changed.notify_all();
                throw;
            }
        }
        lock.lock();
        --window.out;
        window.changed.notify_all();
        if (reply.arrived() && isErrorReply(reply.body) && callLimitedReply(reply.body)) {
            // Too many calls at once: fewer side by side, a pause for everyone, and this one again
            // before any request that has not left yet.
            ++window.refused;
            window.allowed = std::max(1, window.allowed / 2);
            window.fineInRow = 0;
            window.pausedUntil = std::chrono::steady_clock::now() + kCallLimitPause;
            ++window.again;
            askedAgain = true;
            continue;
        }
        if (reply.cancelled()) {
            return reply;
        }
        if (!reply.arrived() || isErrorReply(reply.body)) {
            window.stopped = true; // nothing more leaves: the run stops on this reply
        } else if (window.allowed < window.most && ++window.fineInRow >= window.allowed) {
            // Back up slowly: one more only after as many fine replies as are allowed out.
            ++window.allowed;
            window.fineInRow = 0;
        }
        return reply;
    }
}

void OfferPrefetch::start(std::int64_t uniqid, const std::string& offerNumber) {
    auto replyPromise = std::make_shared<std::promise<std::optional<ServiceReply>>>();
    Ahead ahead;
    ahead.uniqid = uniqid;
    ahead.offerNumber = offerNumber;
    ahead.reply = replyPromise->get_future().share();
    ahead.job = BackgroundJob<void>::start([app = m_app, sink = m_sink, cancel = m_cancel, keep = m_keep,
                                            arrived = m_arrived, window = m_window, ticket = m_queued++,
                                            offerNumber, replyPromise](const CancelFlag& dropped) {
        // The request runs on a thread of its own: what it throws becomes a failed transfer,
        // which the run reports when it takes this row, as it would a reply it asked for itself.
        std::optional<ServiceReply> reply;
        try {
            reply = fetch(*window, ticket, app, offerNumber, sink, cancel, dropped, keep);
        } catch (const std::exception& error) {
            reply = ServiceReply{ServiceReply::Outcome::Failed, {}, printableText(error.what())};
        } catch (...) {
            reply = ServiceReply{ServiceReply::Outcome::Failed, {}, "未知错误"};
        }
        // Only a reply already kept is handed on: the run drops it from the database once its row
        // is written.
        replyPromise->set_value(reply);
        if (reply && !reply->cancelled() && arrived) {
            arrived();
        }
    });
    m_ahead.push_back(std::move(ahead));
}

void OfferPrefetch::dropFirst() {
    m_ahead.front().job.cancel();
    m_ahead.pop_front(); // waits for a request already on its way
}

std::optional<ServiceReply> OfferPrefetch::take(std::int64_t uniqid, const std::string& offerNumber) {
    const auto queued = std::find_if(m_ahead.begin(), m_ahead.end(), [&](const Ahead& ahead) {
        return ahead.uniqid == uniqid && ahead.offerNumber == offerNumber;
    });
    if (queued == m_ahead.end()) {
        return std::nullopt; // the requests queued are for rows after it
    }
    while (m_ahead.front().uniqid != uniqid || m_ahead.front().offerNumber != offerNumber) {
        dropFirst();
    }
    Ahead ahead = std::move(m_ahead.front());
    m_ahead.pop_front();
    return ahead.reply.get(); // the job ends right after it; its destructor joins
}

} // namespace quorlin
