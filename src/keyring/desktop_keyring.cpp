#include "keyring/desktop_keyring.h"

#include "base/environment.h"
#include "store/database_key.h"

#include <cstdlib>
#include <memory>
#include <string>

#ifdef QUORLIN_HAVE_KEYCHAIN
#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <filesystem>
#endif

namespace quorlin {

#ifdef QUORLIN_HAVE_KEYCHAIN

namespace {

// A keyring that asks for its password waits for the user; past this it counts as out of reach.
constexpr int kTimeoutMs = 60000;

bool sessionBusKnown() {
#if defined(__linux__)
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        return true;
    }
    // systemd's user bus, found without the variable by libdbus and GDBus alike.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
    }
    return false;
#else
    return true;
#endif
}

// The jobs report through Qt's event loop; the command line has no application object of its own.
void ensureApplication() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "quorlin2-cli";
        static char* argv[] = {name, nullptr};
        // Lives until the process ends; destroying it during static destruction would outlive Qt.
        new QCoreApplication(argc, argv);
    }
}

// Runs the job to its end or the time limit; false when it timed out (the job is then left to
// free itself whenever it ends).
bool runJob(QKeychain::Job* job) {
    bool done = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!done) {
        loop.exec();
    }
    if (!done) {
        job->disconnect(&loop);
        job->setAutoDelete(true);
    }
    return done;
}

class KeychainSecretStore : public SecretStore {
  public:
    std::string name() const override { return "桌面密钥环 (desktop keyring)"; }

    Lookup read(const std::string& entry) override {
        if (!sessionBusKnown()) {
            return {State::Unreachable, {}};
        }
        ensureApplication();
        auto* job = new QKeychain::ReadPasswordJob(
            QString::fromLatin1(kProgramName.data(), static_cast<qsizetype>(kProgramName.size())));
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->setKey(QString::fromStdString(entry));
        if (!runJob(job)) {
            return {State::Unreachable, {}};
        }
        std::unique_ptr<QKeychain::ReadPasswordJob> owned(job);
        switch (job->error()) {
        case QKeychain::NoError:
            return {State::Found, job->textData().toStdString()};
        case QKeychain::EntryNotFound:
            return {State::Missing, {}};
        // A locked collection whose unlock prompt was dismissed, or a keyring that refuses until
        // it is unlocked.
        case QKeychain::AccessDenied:
        case QKeychain::AccessDeniedByUser:
            return {State::Locked, {}};
        default:
            return {State::Unreachable, {}};
        }
    }

    bool write(const std::string& entry, const std::string& secret) override {
        if (!sessionBusKnown()) {
            return false;
        }
        ensureApplication();
        auto* job = new QKeychain::WritePasswordJob(
            QString::fromLatin1(kProgramName.data(), static_cast<qsizetype>(kProgramName.size())));
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->setKey(QString::fromStdString(entry));
        job->setTextData(QString::fromStdString(secret));
        if (!runJob(job)) {
            return false;
        }
        std::unique_ptr<QKeychain::WritePasswordJob> owned(job);
        return job->error() == QKeychain::NoError;
    }
};

} // namespace

void installDesktopKeyring() {
    if (const char* setting = std::getenv("QUORLIN2_KEYRING"); setting && std::string(setting) == "off") {
        return;
    }
    setDesktopKeyring(std::make_shared<KeychainSecretStore>());
}

#else

void installDesktopKeyring() {}

#endif

} // namespace quorlin
