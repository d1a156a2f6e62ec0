#include "items/ui/item_row_reader.h"

#include <algorithm>
#include <utility>

namespace quorlin {

namespace {

// The first chunk is small, so that the first rows show at once; later ones grow, so that the
// hand-over costs little.
constexpr std::size_t kFirstChunk = 500;
constexpr std::size_t kLargestChunk = 65536;

} // namespace

ItemRowReader::ItemRowReader(std::unique_ptr<ItemListQuery> query, CancelFlagPtr cancel) {
    m_job = BackgroundJob<void>::start(
        [shared = m_shared, query = std::move(query), cancel = std::move(cancel)](const CancelFlag& stopped) {
            const auto cancelled = [&] { return stopped.requested() || (cancel && cancel->requested()); };
            const auto handOver = [&shared](std::vector<ItemRow>& rows, bool done, std::exception_ptr error) {
                {
                    const std::lock_guard lock(shared->mutex);
                    if (!rows.empty()) {
                        shared->chunks.push_back(std::move(rows));
                    }
                    shared->done = done;
                    shared->error = std::move(error);
                }
                shared->arrived.notify_one();
                rows = {};
            };
            std::size_t chunk = kFirstChunk;
            std::vector<ItemRow> rows;
            rows.reserve(chunk);
            try {
                ItemRow row;
                while (!cancelled() && query->next(row)) {
                    rows.push_back(std::move(row));
                    if (rows.size() >= chunk) {
                        handOver(rows, false, nullptr);
                        chunk = std::min(chunk * 2, kLargestChunk);
                        rows.reserve(chunk);
                    }
                }
                // The list keeps the vector as it is: the room of a last chunk that came out short
                // is given back.
                if (rows.capacity() > 2 * rows.size()) {
                    rows.shrink_to_fit();
                }
                handOver(rows, true, nullptr);
            } catch (...) {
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

bool ItemRowReader::finished() const {
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->done && m_shared->chunks.empty();
}

std::exception_ptr ItemRowReader::error() const {
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->error;
}

} // namespace quorlin
