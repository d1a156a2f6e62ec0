// A job whose result goes to a widget: it arrives on the GUI thread through the event queue, and
// a receiver that is destroyed while its job runs neither gets the result nor waits long for the
// work to end.

#include "base/ui/widget_job.h"
#include "support/posted_events.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace quorlin;
using namespace std::chrono_literals;

namespace {

// Stands in for a window: owns its job as a member, as the program's windows do.
class Receiver : public QObject {
  public:
    WidgetJob<std::string> job{this};
};

} // namespace

class BackgroundJobWidgetQTest : public QObject {
    Q_OBJECT
  private slots:
    void deliversTheTypedResultOnTheGuiThread() {
        Receiver receiver;
        std::optional<std::string> result;
        bool onGuiThread = false;
        receiver.job.start([] { return std::string("页面"); },
                           [&](std::string page) {
                               result = std::move(page);
                               onGuiThread = QThread::currentThread() == receiver.thread();
                           });
        QVERIFY(receiver.job.running());
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, std::string("页面"));
        QVERIFY(onGuiThread);
        QVERIFY(!receiver.job.running());
    }

    void jobsStartedTogetherEachDeliverTheirOwn() {
        Receiver receiver;
        std::vector<std::string> results;
        for (const char* name : {"a", "b", "c"}) {
            receiver.job.start([name] { return std::string(name); },
                               [&](std::string r) { results.push_back(std::move(r)); });
        }
        QTRY_COMPARE(results.size(), std::size_t{3});
        std::sort(results.begin(), results.end());
        QCOMPARE(results, (std::vector<std::string>{"a", "b", "c"}));
    }

    void anExceptionOfTheWorkReachesTheFailureHandler() {
        Receiver receiver;
        std::string failure;
        bool done = false;
        receiver.job.start([]() -> std::string { throw std::runtime_error("网络错误:超时"); },
                           [&](const std::string&) { done = true; }, nullptr,
                           [&](std::exception_ptr error) {
                               try {
                                   std::rethrow_exception(error);
                               } catch (const std::runtime_error& e) {
                                   failure = e.what();
                               }
                           });
        QTRY_VERIFY(!failure.empty());
        QCOMPARE(failure, std::string("网络错误:超时"));
        QVERIFY(!done);
    }

    void aReceiverDestroyedWhileItsJobRunsGetsNothingAndDoesNotWaitLong() {
        auto delivered = std::make_shared<std::atomic<bool>>(false);
        auto started = std::make_shared<std::atomic<bool>>(false);
        auto receiver = std::make_unique<Receiver>();
        // Work that would run for a minute unless cancelled, as a slow transfer does.
        receiver->job.start(
            [started](const CancelFlag& cancel) {
                *started = true;
                for (int i = 0; i < 60000 && !cancel.requested(); ++i) {
                    std::this_thread::sleep_for(1ms);
                }
                return std::string("late page");
            },
            [delivered](const std::string&) { *delivered = true; });
        QTRY_VERIFY(started->load());
        QElapsedTimer timer;
        timer.start();
        receiver.reset();
        QVERIFY2(timer.elapsed() < 5000, "closing waited for the whole job");
        // Whatever was queued for the dead receiver is dropped: the work has ended, so anything it
        // posted is in the queue before the marker.
        QVERIFY(test::handlePostedEvents());
        QVERIFY(!delivered->load());
    }

    void dropDiscardsTheResultAndCancels() {
        Receiver receiver;
        bool delivered = false;
        std::atomic<bool> sawCancel{false};
        receiver.job.start(
            [&sawCancel](const CancelFlag& cancel) {
                while (!cancel.requested()) {
                    std::this_thread::sleep_for(1ms);
                }
                sawCancel = true;
                return std::string();
            },
            [&](const std::string&) { delivered = true; });
        receiver.job.drop();
        QVERIFY(sawCancel);
        QVERIFY(!receiver.job.running());
        QVERIFY(test::handlePostedEvents());
        QVERIFY(!delivered);
    }
};

QTEST_MAIN(BackgroundJobWidgetQTest)
#include "background_job_widget_qtest.moc"
