#pragma once

// For widget tests that show that something did NOT happen: instead of waiting a fixed time, they
// wait until everything already posted to the GUI thread's event queue has been handled. A marker
// posted now is handled after every event posted before it, so once it has run, a queued result
// or call that was on its way has arrived too. Header-only, since the shared test support library
// links no Qt.

#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>

#include <memory>

namespace quorlin::test {

// True once the events posted so far have been handled (false if the marker did not come within
// timeoutMs, as when the event loop is blocked).
inline bool handlePostedEvents(int timeoutMs = 5000) {
    auto marker = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [marker] { *marker = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&marker] { return *marker; }, timeoutMs);
}

} // namespace quorlin::test
