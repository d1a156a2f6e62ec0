#pragma once

// WidgetJob: a BackgroundJob whose result is handed to a widget on the GUI thread.
//
//   WidgetJob<Reply> m_fetch{this};   // a member of the widget that takes the result
//   m_fetch.start([](const CancelFlag& cancel) { return fetch(cancel); },
//                 [this](Reply reply) { show(reply); });
//
// The work runs on its own thread; `done` runs later on the receiver's thread, through its event
// queue. The adapter owns the job and joins it when it goes (after cancelling it), and before
// that it closes a gate the job's thread posts through, so a window that closes while a job runs
// neither receives a late result nor has it posted to a deleted object. Because the owner joins,
// long work must poll its cancel flag so that closing a window does not block for long.
//
// Work that can fail returns its failure inside T; an exception escaping the work reaches
// `failed` (by default it is rethrown on the GUI thread, as a fault of the work).

#include "base/background_job.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace quorlin {

template <class T> class WidgetJob {
  public:
    explicit WidgetJob(QObject* receiver) : m_gate(std::make_shared<Gate>()) { m_gate->receiver = receiver; }
    WidgetJob(const WidgetJob&) = delete;
    WidgetJob& operator=(const WidgetJob&) = delete;
    ~WidgetJob() {
        {
            std::lock_guard lock(m_gate->mutex);
            m_gate->receiver = nullptr;
        }
        drop();
    }

    // True from start() until `done` has been called for every job started (or they were dropped).
    bool running() const { return !m_jobs.empty(); }

    // Starts `work` (see BackgroundJob::start). Jobs started earlier go on and deliver their own
    // results; callers that want one at a time check running() first.
    template <class Work, class Done>
    void start(Work work, Done done, CancelFlagPtr cancel = nullptr,
               std::function<void(std::exception_ptr)> failed = nullptr) {
        const int serial = ++m_serial;
        std::shared_ptr<Gate> gate = m_gate;
        auto deliver = [this, serial, done = std::move(done), failed = std::move(failed)]() mutable {
            const auto found = m_jobs.find(serial);
            if (found == m_jobs.end()) {
                return; // dropped meanwhile
            }
            BackgroundJob<T> job = std::move(found->second);
            m_jobs.erase(found);
            if constexpr (std::is_void_v<T>) {
                try {
                    job.get();
                } catch (...) {
                    fail(failed, std::current_exception());
                    return;
                }
                done();
            } else {
                std::exception_ptr error;
                std::optional<T> value;
                try {
                    value.emplace(job.get());
                } catch (...) {
                    error = std::current_exception();
                }
                if (error) {
                    fail(failed, error);
                    return;
                }
                done(std::move(*value));
            }
        };
        m_jobs.emplace(serial, BackgroundJob<T>::start(std::move(work), std::move(cancel),
                                                       [gate, deliver = std::move(deliver)]() mutable {
                                                           std::lock_guard lock(gate->mutex);
                                                           if (gate->receiver != nullptr) {
                                                               QMetaObject::invokeMethod(
                                                                   gate->receiver, std::move(deliver),
                                                                   Qt::QueuedConnection);
                                                           }
                                                       }));
    }

    // Asks every job to stop.
    void cancel() {
        for (auto& [serial, job] : m_jobs) {
            job.cancel();
        }
    }
    // Waits until every job's work has ended; the results are still delivered through the event
    // queue.
    void wait() const {
        for (const auto& [serial, job] : m_jobs) {
            job.wait();
        }
    }
    // Cancels, waits, and drops the results: `done` is not called for these jobs.
    void drop() {
        cancel();
        m_jobs.clear(); // each handle joins its thread
    }

  private:
    struct Gate {
        std::mutex mutex;
        QObject* receiver = nullptr;
    };

    static void fail(const std::function<void(std::exception_ptr)>& failed, std::exception_ptr error) {
        if (failed) {
            failed(error);
        } else {
            std::rethrow_exception(error);
        }
    }

    std::shared_ptr<Gate> m_gate;
    std::map<int, BackgroundJob<T>> m_jobs;
    int m_serial = 0;
};

} // namespace quorlin
