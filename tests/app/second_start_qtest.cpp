// The window program started twice on one data folder: the second start hands over to the first
// and ends at once with success, and the first runs on. The real program, against the stand-in
// service.

#include "app/instance_channel.h"
#include "base/environment.h"
#include "base/platform.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <memory>

using namespace quorlin;

class SecondStartTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::TempDir> m_dir;
    std::unique_ptr<test::ServiceProcess> m_service;

    std::unique_ptr<QProcess> startProgram() const {
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), QString::fromStdString((m_dir->path() / "home").string()));
        env.insert(QStringLiteral("QUORLIN2_HOME"),
                   QString::fromStdString((m_dir->path() / "data").string()));
        env.insert(QStringLiteral("QUORLIN2_INI"), QString::fromStdString(test::shippedIniPath().string()));
        env.insert(QStringLiteral("http_proxy"), QString::fromStdString(m_service->proxyUrl()));
        env.insert(QStringLiteral("no_proxy"), QString());
        // The platform this test draws on (offscreen where Qt has it; Windows' own under Wine).
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QGuiApplication::platformName());
        program->setProcessEnvironment(env);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const std::filesystem::path file =
            std::filesystem::path(QUORLIN2_BIN_DIR) / executableFileName(kProgramName);
        program->start(QString::fromStdString(file.string()), {});
        return program;
    }

    static void stop(QProcess& program) {
        program.terminate();
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

  private slots:
    void initTestCase() {
        m_dir = std::make_unique<test::TempDir>();
        for (const char* sub : {"home", "data"}) {
            std::filesystem::create_directories(m_dir->path() / sub);
        }
        m_service = std::make_unique<test::ServiceProcess>();
        m_service->start();
    }

    void secondStartShowsTheFirstAndEnds() {
        const std::unique_ptr<QProcess> first = startProgram();
        QVERIFY(first->waitForStarted());
        // The first program answers once it writes in the folder.
        const QString channel = app::instanceChannelName(m_dir->path() / "data");
        // A wait by the clock: under Wine QTRY's steps can end early, its time-out with them.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return app::askRunningInstanceToShow(channel, 500) || first->state() == QProcess::NotRunning;
            },
            20000));
        QCOMPARE(first->state(), QProcess::Running);

        // Refused, it would wait for the lock 5 s and then keep an error box open.
        // Under Wine a program alone can take seconds to start, so a slow end is only named there; a
        // refused start still never ends by itself, with its error box open.
        const bool underWine = qEnvironmentVariableIsSet("QUORLIN2_UNDER_WINE");
        QElapsedTimer clock;
        clock.start();
        const std::unique_ptr<QProcess> second = startProgram();
        QVERIFY(second->waitForFinished(underWine ? 30000 : 4000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        if (underWine && clock.elapsed() >= 4000) {
            qInfo("not shown under Wine: a second start ends within 4 s (this one took %lld ms)",
                  clock.elapsed());
        } else {
            QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        }

        QTest::qWait(300);
        QCOMPARE(first->state(), QProcess::Running);
        stop(*first);
    }
};

QTEST_MAIN(SecondStartTest)
#include "second_start_qtest.moc"
