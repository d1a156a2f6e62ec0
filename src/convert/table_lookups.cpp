#include "convert/table_lookups.h"

#include "base/background_job.h"
#include "base/text_utils.h"
#include "catalog/table_query.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace quorlin {

Result<std::string> ServiceTableQueries::get(const std::string& query) {
    return buildTableQuery(m_app, query, nullptr);
}

namespace {

std::size_t occurrences(std::string_view text, std::string_view marker) {
    std::size_t count = 0;
    for (auto at = text.find(marker); at != std::string_view::npos;
         at = text.find(marker, at + marker.size())) {
        ++count;
    }
    return count;
}

} // namespace

bool isCompleteTableAnswer(const std::string& answer) {
    const std::string text = trimBlanks(answer);
    if (!text.ends_with("</rsp>") || text.find("<rsp>") == std::string::npos) {
        return false;
    }
    for (const auto& [open, close] : {std::pair<std::string_view, std::string_view>{"<pid>", "</pid>"},
                                      std::pair<std::string_view, std::string_view>{"<vid>", "</vid>"}}) {
        if (occurrences(text, open) != occurrences(text, close)) {
            return false;
        }
    }
    return true;
}

Result<std::string> LookupCache::answer(TableQueryClient& client, const std::string& query,
                                        bool* sentRequest) {
    std::promise<Result<std::string>> promise;
    std::shared_future<Result<std::string>> known;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_answers.find(query);
        if (it != m_answers.end()) {
            known = it->second;
        } else {
            m_answers.emplace(query, promise.get_future().share());
        }
    }
    if (sentRequest) {
        *sentRequest = !known.valid();
    }
    if (known.valid()) {
        // Waits when the request is still in flight on another thread.
        return known.get();
    }
    ++m_requests;
    std::optional<Result<std::string>> reply;
    try {
        reply.emplace(client.get(query));
    } catch (...) {
        promise.set_exception(std::current_exception());
        std::lock_guard lock(m_mutex);
        m_answers.erase(query);
        throw;
    }
    promise.set_value(*reply);
    // Only a whole answer stands for the query: a failed request or a cut-off or garbled reply
    // leaves the offer that met it without the id, and the next asker tries again.
    if (!reply->ok() || !isCompleteTableAnswer(reply->value())) {
        std::lock_guard lock(m_mutex);
        m_answers.erase(query);
    }
    return *std::move(reply);
}

bool LookupCache::contains(const std::string& query) const {
    std::lock_guard lock(m_mutex);
    return m_answers.count(query) != 0;
}

void OfferLookups::prefetch(const std::vector<std::string>& queries) {
    if (m_parallel <= 1) {
        return;
    }
    std::vector<std::string> missing;
    std::unordered_set<std::string> seen;
    for (const std::string& q : queries) {
        if (seen.insert(q).second && !m_cache.contains(q)) {
            missing.push_back(q);
        }
    }
    if (missing.empty()) {
        return;
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < missing.size(); i = next++) {
            bool sent = false;
            try {
                (void)m_cache.answer(m_client, missing[i], &sent); // only fills the cache
            } catch (...) {
                // The conversion's own look-up of this query meets the failure again and handles it.
            }
            if (sent) {
                ++m_prefetched;
            }
        }
    };
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(m_parallel), missing.size());
    std::vector<BackgroundJob<void>> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        pool.push_back(BackgroundJob<void>::start(work));
    }
    for (BackgroundJob<void>& job : pool) {
        job.get(); // the work catches its own failures
    }
}

Result<std::string> OfferLookups::lookup(const std::string& query) {
    ++m_lookups;
    bool sent = false;
    Result<std::string> reply = m_cache.answer(m_client, query, &sent);
    if (sent) {
        ++m_sentByLookup;
    }
    if (!reply.ok()) {
        ++m_failed;
    }
    return reply;
}

LookupCounts OfferLookups::counts() const {
    return LookupCounts{m_lookups, m_sentByLookup + m_prefetched.load(), m_failed};
}

std::string OfferLookups::peek(const std::string& query) {
    if (!m_cache.contains(query)) {
        return {};
    }
    bool sent = false;
    return m_cache.answer(m_client, query, &sent).valueOr({});
}

} // namespace quorlin
