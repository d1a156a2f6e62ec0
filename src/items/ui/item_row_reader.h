#pragma once

// The rows of a list query, read on a thread of their own and handed to the list in chunks: at a
// million rows the reading takes most of a load, and the window's thread then only files the rows
// it is given (and keeps answering). The query must be the reader's alone while it runs; its
// connection may be used by other threads meanwhile (connections are serialized).

#include "base/background_job.h"
#include "base/cancel_flag.h"
#include "items/item_row.h"
#include "items/item_store.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace quorlin {

class ItemRowReader {
  public:
    // Starts reading at once. The cancel flag (the busy panel's) ends the reading early; the rows
    // read so far are still handed over. The rows of `spare` (a load's that the list no longer
    // shows) are written over before new ones are made.
    ItemRowReader(std::unique_ptr<ItemListQuery> query, CancelFlagPtr cancel,
                  std::vector<std::vector<ItemRow>> spare = {});
    // Stops the reading (without touching the cancel flag given) and waits for its thread.
    ~ItemRowReader();
    ItemRowReader(const ItemRowReader&) = delete;
    ItemRowReader& operator=(const ItemRowReader&) = delete;

    // The rows read since the last call, in the vectors they were read into (the list keeps them
    // as they are), waiting up to `wait` when there are none yet.
    std::vector<std::vector<ItemRow>> take(std::chrono::milliseconds wait);
    // Once the reading has ended: the spare rows it did not need.
    std::vector<std::vector<ItemRow>> takeUnused();
    // True once every row is read (or the reading stopped) and taken.
    bool finished() const;
    // What stopped the reading, if it failed (a database error); null otherwise.
    std::exception_ptr error() const;

  private:
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable arrived;
        std::vector<std::vector<ItemRow>> chunks;
        std::vector<std::vector<ItemRow>> unused;
        bool done = false;
        std::exception_ptr error;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    BackgroundJob<void> m_job;
};

} // namespace quorlin
