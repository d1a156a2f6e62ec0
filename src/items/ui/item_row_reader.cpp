#include "items/ui/item_row_reader.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace quorlin {

namespace {

// The first chunk is small, so that the first rows show at once; later ones grow, so that the
// hand-over costs little.
constexpr std::size_t kFirstChunk = 500;
constexpr std::size_t kLargestChunk = 65536;

} // namespace

ItemRowReader::ItemRowReader(std::unique_ptr<ItemListQuery> query, CancelFlagPtr cancel,
                             std::vector<std::vector<ItemRow>> spare) {
    m_job =
        BackgroundJob<void>::start([shared = m_shared, query = std::move(query), cancel = std::move(cancel),
                                    spare = std::move(spare)](const CancelFlag& stopped) mutable {
            const auto cancelled = [&] { return stopped.requested() || (cancel && cancel->requested()); };
            std::size_t nextSpare = 0;
            const auto handOver = [&](std::vector<ItemRow>& rows, bool done, std::exception_ptr error) {
                {
                    const std::lock_guard lock(shared->mutex);
                    if (!rows.empty()) {
                        shared->chunks.push_back(std::move(rows));
                    }
                    if (done) {
                        shared->unused.assign(
                            std::make_move_iterator(spare.begin() + static_cast<std::ptrdiff_t>(nextSpare)),
                            std::make_move_iterator(spare.end()));
                    }
                    shared->done = done;
                    shared->error = std::move(error);
                }
                shared->arrived.notify_one();
                rows = {};
            };
            // Rows of an earlier load are written over where there are any: their texts' room is
            // reused, so that a reload allocates and frees next to nothing.
            std::size_t chunk = kFirstChunk;
            std::size_t target = 0; // the rows that fill the chunk in hand
            const auto nextChunk = [&] {
                std::vector<ItemRow> rows;
                if (nextSpare < spare.size()) {
                    rows = std::move(spare[nextSpare++]);
                } else {
                    rows.reserve(chunk);
                }
                target = rows.empty() ? chunk : rows.size();
                return rows;
            };
            std::vector<ItemRow> rows = nextChunk();
            std::size_t used = 0;
            try {
                while (!cancelled()) {
                    if (used == rows.size()) {
                        rows.emplace_back();
                    }
                    if (!query->next(rows[used])) {
                        break;
                    }
                    ++used;
                    if (used == target) {
                        handOver(rows, false, nullptr);
                        chunk = std::min(chunk * 2, kLargestChunk);
                        rows = nextChunk();
                        used = 0;
                    }
                }
                // The rows not written over go, and the list keeps the vector as it is: the room of
                // a last chunk that came out short is given back.
                rows.resize(used);
                if (rows.capacity() > 2 * rows.size()) {
                    rows.shrink_to_fit();
                }
                handOver(rows, true, nullptr);
            } catch (...) {
                rows.resize(used);
                handOver(rows, true, std::current_exception());
            }
        });
}

ItemRowReader::~ItemRowReader() {
    m_job.cancel();
}

std::vector<std::vector<ItemRow>> ItemRowReader::take(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_shared->mutex);
    m_shared->arrived.wait_for(lock, wait, [this] { return !m_shared->chunks.empty() || m_shared->done; });
    return std::exchange(m_shared->chunks, {});
}

std::vector<std::vector<ItemRow>> ItemRowReader::takeUnused() {
    const std::lock_guard lock(m_shared->mutex);
    return std::exchange(m_shared->unused, {});
}

bool ItemRowReader::finished() const {
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->done && m_shared->chunks.empty();
}

std::exception_ptr ItemRowReader::error() const {
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->error;
}

} // namespace quorlin
