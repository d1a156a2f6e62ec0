#pragma once

// BackgroundJob: the one way this program runs work off the calling thread.
//
//   auto job = BackgroundJob<Count>::start([](const CancelFlag& cancel) { return countRows(cancel); });
//   ...
//   job.cancel();          // asks the work to stop; the work polls the flag
//   Count n = job.get();   // waits; an exception thrown by the work is thrown here
//
// Each job runs on a thread of its own, carries a cancel flag (shared, so a busy panel's cancel
// button can be the same flag), and hands back a typed result or the exception the work threw.
// The handle owns its thread: its destructor waits for the work to end and never detaches, so a
// job can not outlive what it reads. Work that may block for long should therefore poll its flag
// (an HTTP request through HttpRequest::cancel does) and the owner should cancel before it goes.
//
// T is copied out of the job (get), so it is a copyable value.
//
// The optional `finished` callback runs on the job's thread right after the result is stored;
// the Qt adapter (background_job_widget.h) uses it to post the result to the GUI thread.

#include "base/cancel_flag.h"

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace quorlin {

template <class T> class BackgroundJob {
  public:
    BackgroundJob() = default;
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;
    BackgroundJob(BackgroundJob&&) noexcept = default;
    BackgroundJob& operator=(BackgroundJob&& other) noexcept {
        if (this != &other) {
            join();
            m_cancel = std::move(other.m_cancel);
            m_result = std::move(other.m_result);
            m_thread = std::move(other.m_thread);
        }
        return *this;
    }
    ~BackgroundJob() { join(); }

    // `work` is called with the job's cancel flag (`const CancelFlag&`) or with no argument.
    template <class Work>
    [[nodiscard]] static BackgroundJob start(Work work, CancelFlagPtr cancel = nullptr,
                                             std::function<void()> finished = nullptr) {
        BackgroundJob job;
        job.m_cancel = cancel ? std::move(cancel) : std::make_shared<CancelFlag>();
        std::promise<T> promise;
        job.m_result = promise.get_future().share();
        job.m_thread = std::thread([work = std::move(work), flag = job.m_cancel, promise = std::move(promise),
                                    finished = std::move(finished)]() mutable {
            try {
                if constexpr (std::is_void_v<T>) {
                    call(work, *flag);
                    promise.set_value();
                } else {
                    promise.set_value(call(work, *flag));
                }
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
            if (finished) {
                finished();
            }
        });
        return job;
    }

    // A default-constructed or taken job is not valid.
    bool valid() const { return m_result.valid(); }
    bool ready() const {
        return valid() && m_result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    void wait() const {
        if (valid()) {
            m_result.wait();
        }
    }
    // Waits, then returns the result or throws what the work threw. Once per job.
    T get() {
        std::shared_future<T> result = std::move(m_result);
        join();
        if constexpr (std::is_void_v<T>) {
            result.get();
        } else {
            return result.get();
        }
    }
    // A callable that waits for the work from any thread (it does not take the result).
    std::function<void()> waiter() const {
        return [result = m_result] {
            if (result.valid()) {
                result.wait();
            }
        };
    }
    void cancel() {
        if (m_cancel) {
            m_cancel->request();
        }
    }
    const CancelFlagPtr& cancelFlag() const { return m_cancel; }

  private:
    template <class Work> static decltype(auto) call(Work& work, const CancelFlag& flag) {
        if constexpr (std::is_invocable_v<Work&, const CancelFlag&>) {
            return work(flag);
        } else {
            return work();
        }
    }
    void join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    CancelFlagPtr m_cancel;
    std::shared_future<T> m_result;
    std::thread m_thread;
};

} // namespace quorlin
