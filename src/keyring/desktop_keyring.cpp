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
#elif defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <windows.h>
#include <wincred.h> // after windows.h, which it needs
// clang-format on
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

#elif defined(_WIN32)

namespace {

// Windows' credential store keeps each key as a generic credential of the user's account, encrypted
// by the system for that account: a data folder copied to another account finds no key there. It
// is always there for a signed-in user, so it takes over the key files made before it was used.
class WindowsCredentialStore : public SecretStore {
  public:
    std::string name() const override { return "Windows 凭据管理器 (Windows Credential Manager)"; }

    Lookup read(const std::string& entry) override {
        PCREDENTIALW credential = nullptr;
        if (!CredReadW(target(entry).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
            return {GetLastError() == ERROR_NOT_FOUND ? State::Missing : State::Unreachable, {}};
        }
        std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob),
                           credential->CredentialBlobSize);
        CredFree(credential);
        return {State::Found, std::move(secret)};
    }

    bool write(const std::string& entry, const std::string& secret) override {
        std::wstring name = target(entry);
        std::wstring user = L"Quorlin2";
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = name.data();
        credential.UserName = user.data();
        // This computer only: the key of a folder on this disk has no use on another one.
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
        return CredWriteW(&credential, 0) != FALSE;
    }

    bool takesOverKeyFiles() const override { return true; }

  private:
    // "Quorlin2/database key <folder id>": ASCII, so the wide form is the same text.
    static std::wstring target(const std::string& entry) {
        const std::string name = std::string(kProgramName) + "/" + entry;
        return std::wstring(name.begin(), name.end());
    }
};

} // namespace

void installDesktopKeyring() {
    if (const char* setting = std::getenv("QUORLIN2_KEYRING"); setting && std::string(setting) == "off") {
        return;
    }
    setDesktopKeyring(std::make_shared<WindowsCredentialStore>());
}

#else

void installDesktopKeyring() {}

#endif

} // namespace quorlin
