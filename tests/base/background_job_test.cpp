/*
 * Exercises a job that runs a callable on another thread and hands its result, or its exception,
 * to whoever calls get(). Work that takes a CancelFlag polls it and returns by itself once the
 * flag is requested. The tests use atomics as handshakes, so the order of events between the
 * threads does not rest on timing alone.
 */
#include "base/background_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace quorlin {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundJob, RunsOnAnotherThreadAndHandsBackTheTypedResult) {
    const std::thread::id caller = std::this_thread::get_id();
    auto job = BackgroundJob<std::thread::id>::start([] { return std::this_thread::get_id(); });
    ASSERT_TRUE(job.valid());
    EXPECT_NE(job.get(), caller);
    EXPECT_FALSE(job.valid()); // taken
}

TEST(BackgroundJob, CarriesTheWorksExceptionToTheTaker) {
    // The return type is spelled out because a lambda that only throws would be deduced as void. A
    // failed job also counts as ready, and wait() leaves the exception for get().
    auto job = BackgroundJob<int>::start([]() -> int { throw std::runtime_error("no reply"); });
    job.wait();
    EXPECT_TRUE(job.ready());
    try {
        (void)job.get();
        FAIL() << "the exception was lost";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no reply");
    }

    auto none = BackgroundJob<void>::start([] { throw std::logic_error("void too"); });
    EXPECT_THROW(none.get(), std::logic_error);
}

TEST(BackgroundJob, CancelReachesTheWorkThroughItsFlag) {
    std::atomic<bool> started{false};
    auto job = BackgroundJob<std::string>::start([&started](const CancelFlag& cancel) {
        started = true;
        while (!cancel.requested()) {
            std::this_thread::sleep_for(1ms);
        }
        return std::string("stopped");
    });
    // Once started is set, the work can end only through the flag, so ready() must be false below.
    while (!started) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(job.ready());
    job.cancel();
    EXPECT_EQ(job.get(), "stopped");

    // A shared flag (a busy panel's cancel button) stops the job as well.
    auto shared = std::make_shared<CancelFlag>();
    auto second = BackgroundJob<bool>::start(
        [](const CancelFlag& cancel) {
            while (!cancel.requested()) {
                std::this_thread::sleep_for(1ms);
            }
            return true;
        },
        shared);
    EXPECT_EQ(second.cancelFlag(), shared);
    shared->request();
    EXPECT_TRUE(second.get());
}

TEST(BackgroundJob, DestructorWaitsForTheWorkInsteadOfLeavingItRunning) {
    std::atomic<bool> ended{false};
    {
        auto job = BackgroundJob<void>::start([&ended] {
            std::this_thread::sleep_for(50ms);
            ended = true; // would write to a dead stack frame if the thread were left running
        });
    }
    EXPECT_TRUE(ended);

    // Assigning a new job over a running one waits for the old one too.
    std::atomic<int> finished{0};
    auto job = BackgroundJob<void>::start([&finished] {
        std::this_thread::sleep_for(30ms);
        ++finished;
    });
    // The new job starts before the assignment, so its increment may or may not be counted yet: at
    // least 1 here, exactly 2 after get().
    job = BackgroundJob<void>::start([&finished] { ++finished; });
    EXPECT_GE(finished.load(), 1);
    job.get();
    EXPECT_EQ(finished.load(), 2);
}

TEST(BackgroundJob, WaiterAndFinishedCallbackSeeTheResultStored) {
    std::atomic<bool> callbackSawReady{false};
    BackgroundJob<int>* self = nullptr;
    std::atomic<bool> selfSet{false};
    // The callback needs the job's address, which is known only after start() returns. The work
    // therefore spins until selfSet, and that atomic store also publishes the plain pointer
    // written just before it.
    auto job = BackgroundJob<int>::start(
        [&selfSet] {
            while (!selfSet) {
                std::this_thread::sleep_for(1ms);
            }
            return 42;
        },
        nullptr, [&] { callbackSawReady = self->ready(); });
    self = &job;
    selfSet = true;
    // Another thread waits through a waiter while the owner still holds the job.
    std::thread other(job.waiter());
    other.join();
    EXPECT_TRUE(job.ready());
    EXPECT_EQ(job.get(), 42);
    EXPECT_TRUE(callbackSawReady);
}

} // namespace
} // namespace quorlin
