/*
 * Answers table queries for a conversion, with one request serving all who ask the same thing at
 * once. A look-up goes from OfferLookups to LookupCache, which either waits on a future already in
 * its map or calls the client and fulfils the promise behind a new one. Prefetching fills the same
 * map earlier through getAll, so the later look-up finds its entry there. The map's mutex is held
 * for map access but not during a request, and an entry goes in before its request starts. Entries
 * whose reply turns out incomplete are taken out again.
 */
#include "convert/table_lookups.h"

#include "base/http_client.h"
#include "base/text_utils.h"
#include "catalog/table_query.h"

#include <algorithm>
#include <condition_variable>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace quorlin {

// A failed query takes its place in the result like any other, so answers[i] belongs to
// queries[i].
std::vector<Result<std::string>> TableQueryClient::getAll(const std::vector<std::string>& queries) {
    std::vector<Result<std::string>> answers;
    answers.reserve(queries.size());
    for (const std::string& query : queries) {
        answers.push_back(get(query));
    }
    return answers;
}

// A connection count of 0 or below is raised to 1, so the pool gets a usable limit.
ServiceTableQueries::ServiceTableQueries(ServiceConnection app, long connections)
    : m_app(std::move(app)), m_connections(std::max(1L, connections)) {}

ServiceTableQueries::~ServiceTableQueries() = default;

Result<std::string> ServiceTableQueries::get(const std::string& query) {
    return buildTableQuery(m_app, query, nullptr);
}

std::vector<Result<std::string>> ServiceTableQueries::getAll(const std::vector<std::string>& queries) {
    // With one query or none there is nothing to run side by side, so no pool is opened; the base
    // version goes through get().
    if (queries.size() <= 1) {
        return TableQueryClient::getAll(queries);
    }
    HttpPool* pool = nullptr;
    {
        // Two threads may arrive here together, and the lock lets just one create the pool. The
        // raw pointer stays good after the lock ends because m_pool is not replaced once set.
        std::lock_guard lock(m_poolMutex);
        if (!m_pool) {
            m_pool = std::make_unique<HttpPool>(PoolLimits{m_connections, m_connections});
        }
        pool = m_pool.get();
    }
    // `left` counts the queries still unanswered, and a slot in `answers` stays empty until its
    // callback fills it. Both are touched under `mutex` once requests are running.
    struct Answers {
        std::mutex mutex;
        std::condition_variable done;
        std::size_t left = 0;
        std::vector<std::optional<Result<std::string>>> answers;
    };
    // Shared with the pool's callbacks, which may end after a failure here.
    auto shared = std::make_shared<Answers>();
    // Must be the full count before the first request goes out: counting up inside the loop could
    // let an early callback reach 0 and end the wait too soon.
    shared->left = queries.size();
    shared->answers.resize(queries.size());
    for (std::size_t i = 0; i < queries.size(); ++i) {
        HttpRequest request = textQueryRequest(m_app.xmlServiceUrl(), queries[i]);
        // Copied out because the request is moved into the pool, while the callback still needs
        // the URL to build its result.
        const std::string url = request.url;
        // The captured index ties a reply to its query, so the order of arrival has no effect on
        // the order of the answers.
        pool->get(std::move(request), [shared, i, url](HttpResponse&& response) {
            Result<std::string> answer = textQueryResult(response, url);
            std::lock_guard lock(shared->mutex);
            shared->answers[i].emplace(std::move(answer));
            if (--shared->left == 0) {
                shared->done.notify_all();
            }
        });
    }
    std::unique_lock lock(shared->mutex);
    // The predicate covers both a last callback that ran before this wait and a spurious wake-up.
    // Once it holds, every slot is filled, which the dereference in the loop below relies on.
    shared->done.wait(lock, [&shared] { return shared->left == 0; });
    std::vector<Result<std::string>> answers;
    answers.reserve(queries.size());
    for (std::optional<Result<std::string>>& answer : shared->answers) {
        answers.push_back(std::move(*answer));
    }
    return answers;
}

namespace {

// Counts matches that do not overlap. The marker must not be empty, or the search would stay at
// one position and never end.
std::size_t occurrences(std::string_view text, std::string_view marker) {
    std::size_t count = 0;
    for (auto at = text.find(marker); at != std::string_view::npos;
         at = text.find(marker, at + marker.size())) {
        ++count;
    }
    return count;
}

} // namespace

// Opening and closing tags are compared by number alone. "<rsp><pid>1</rsp>" has 1 opening and 0
// closing tags and fails, while "<rsp></rsp>" has 0 of each and passes, so a reply without ids can
// be kept too.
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
        // Search and insertion share one lock; otherwise two threads could both miss the query and
        // both send it. If `known` stays invalid, this call has registered the promise and must
        // fulfil it.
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
    // Counted before the call, so a request that fails or throws is included.
    ++m_requests;
    std::optional<Result<std::string>> reply;
    try {
        reply.emplace(client.get(query));
    } catch (...) {
        // Threads already waiting get the same exception. They hold their own copies of the shared
        // future, so erasing the entry does not disturb them; it only makes the next asker start a
        // new request.
        promise.set_exception(std::current_exception());
        std::lock_guard lock(m_mutex);
        m_answers.erase(query);
        throw;
    }
    // Those already waiting receive this reply even when it is incomplete, since the check that
    // drops it from the map comes afterwards.
    promise.set_value(*reply);
    // Only a whole answer stands for the query: a failed request or a cut-off or garbled reply
    // leaves the offer that met it without the id, and the next asker tries again.
    if (!reply->ok() || !isCompleteTableAnswer(reply->value())) {
        std::lock_guard lock(m_mutex);
        m_answers.erase(query);
    }
    return *std::move(reply);
}

// Repeats within `queries` are sent once, because the first one is already in the map when the
// second is checked. For {"a", "b", "a"} with "b" held, only "a" is sent and the result is 1.
std::size_t LookupCache::fill(TableQueryClient& client, const std::vector<std::string>& queries) {
    // Each query this call sends gets a promise in the cache at once, so that an asker of the
    // same query meanwhile waits for this request instead of sending its own.
    std::vector<std::string> sent;
    std::vector<std::promise<Result<std::string>>> promises;
    {
        std::lock_guard lock(m_mutex);
        for (const std::string& query : queries) {
            if (m_answers.count(query) != 0) {
                continue;
            }
            // `promises` and `sent` grow together, so index i means the same query in both and in
            // the replies.
            promises.emplace_back();
            m_answers.emplace(query, promises.back().get_future().share());
            sent.push_back(query);
        }
    }
    if (sent.empty()) {
        return 0;
    }
    m_requests += sent.size();
    std::vector<Result<std::string>> replies;
    try {
        replies = client.getAll(sent);
    } catch (...) {
        // An exception from getAll counts for the whole batch: all its promises receive it and all
        // its entries go.
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            promises[i].set_exception(std::current_exception());
            m_answers.erase(sent[i]);
        }
        throw;
    }
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // Should the client return fewer replies than queries, the rest become failures. A promise
        // dropped without a value would make its waiters throw a broken_promise error instead.
        const Result<std::string> reply =
            i < replies.size() ? replies[i] : Result<std::string>(Failure{"no answer"});
        promises[i].set_value(reply);
        // As in answer(): only a whole answer stands for the query.
        if (!reply.ok() || !isCompleteTableAnswer(reply.value())) {
            std::lock_guard lock(m_mutex);
            m_answers.erase(sent[i]);
        }
    }
    return sent.size();
}

// True also while the request is still in flight, so reading the answer afterwards may block.
bool LookupCache::contains(const std::string& query) const {
    std::lock_guard lock(m_mutex);
    return m_answers.count(query) != 0;
}

void OfferLookups::prefetch(const std::vector<std::string>& queries) {
    if (m_parallel <= 1) {
        return;
    }
    std::vector<std::string> missing;
    // Drops repeats and known queries before the fill. fill() checks again under its own lock, as
    // another offer may have added a query in between.
    std::unordered_set<std::string> seen;
    for (const std::string& q : queries) {
        if (seen.insert(q).second && !m_cache.contains(q)) {
            missing.push_back(q);
        }
    }
    try {
        m_prefetched += m_cache.fill(m_client, missing); // only fills the cache
    } catch (...) {
        // The conversion's own look-ups of these queries meet the failure again and handle it.
    }
}

// `sent` stays false when the answer came from the map, including one that prefetch() put there,
// so a request sent ahead is not counted a second time here.
Result<std::string> OfferLookups::lookup(const std::string& query) {
    ++m_lookups;
    bool sent = false;
    Result<std::string> reply = m_cache.answer(m_client, query, &sent);
    if (sent) {
        ++m_sentByLookup;
    }
    // A failure shared with another asker counts for this offer too. A reply that arrived but is
    // incomplete does not count as failed.
    if (!reply.ok()) {
        ++m_failed;
    }
    return reply;
}

// With 5 look-ups, 3 queries sent ahead and 1 sent by a look-up, requests is 4 and fromCache()
// gives 1.
LookupCounts OfferLookups::counts() const {
    return LookupCounts{m_lookups, m_sentByLookup + m_prefetched.load(), m_failed};
}

// Leaves the look-up counts alone, since planning is not a look-up. It waits if the entry is still
// in flight, and a failed answer reads as empty text.
std::string OfferLookups::peek(const std::string& query) {
    if (!m_cache.contains(query)) {
        return {};
    }
    bool sent = false;
    return m_cache.answer(m_client, query, &sent).valueOr({});
}

} // namespace quorlin
