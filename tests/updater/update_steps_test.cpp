/*
 * Runs the update steps (check, download, install) against a real service process on this machine.
 * publish() puts a version reply, a program and its signature into the folder the service serves,
 * installLocal() puts an older program where the updater looks, and the steps then work between
 * the two. Tests of a refused or failed update compare the program's bytes before and after, and
 * most also look for a leftover temporary file. Packages are signed with a key made for the test,
 * whose public half is handed to installPackage.
 */
#include "updater/update_steps.h"

#include "support/service_process.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "test_signing_key.h"
#include "updater/program_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace quorlin::updater {
namespace {

namespace fs = std::filesystem;

using Outcome = CheckResult::Outcome;

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The stream is closed when the statement ends, so the bytes are in the file before the service or
// the updater reads it.
void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// A stand-in main program: a few hundred KB of noise with the version marker inside (none when
// `version` is nothing), large enough for the download to report progress more than once.
std::string programBytes(const std::optional<std::string>& version) {
    // The seed comes from the version, so one version gives the same bytes throughout a run while
    // different versions give different programs. A comparison of file contents can thus tell
    // which build is installed.
    std::mt19937 noise(static_cast<unsigned>(std::hash<std::string>{}(version.value_or("none"))));
    std::string bytes(300 * 1024, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(noise() & 0x7f);
    }
    if (version) {
        // The closing zero byte ends the version. Without it, noise that happens to be a digit or
        // a dot would be read as part of it. An empty `version` leaves the bare prefix followed by
        // zero, a marker without a version.
        const std::string marker = std::string(kVersionMarkerPrefix) + *version + '\0';
        // Overwrites as many bytes as it inserts, so the size stays 300 * 1024 = 307200 with or
        // without a marker.
        bytes.replace(1000, marker.size(), marker);
    }
    return bytes;
}

// Gives each test its own service, signing key and two folders: m_data is what the update host
// serves, m_folder is where the program is installed.
class UpdateStepsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder must exist before publish() is called, as opening a stream for writing does
        // not create folders.
        fs::create_directories(m_data / "update");
        m_service.start();
        m_site = {m_service.host(), mainProgramFileName()};
    }

    fs::path programFile() const { return m_folder / m_site.programFileName; }
    fs::path published(const std::string& name) const { return m_data / "update" / name; }

    // Puts a build on the update host with the given reply of versioninfo.asp.
    std::string publish(const std::string& reply, const std::optional<std::string>& version) {
        // The reply and the version inside the program are separate, so a test can announce one
        // build and serve another. The signature covers the whole program, marker included.
        // Calling this again replaces what was published before.
        std::string program = programBytes(version);
        writeFile(published("versioninfo.txt"), reply);
        writeFile(published(m_site.programFileName), program);
        writeFile(published(m_site.programFileName + ".sig"), m_key.sign(program));
        return program;
    }

    // Returns the bytes written, so that a test can later show that the program was left as it
    // was.
    std::string installLocal(const std::string& version, fs::perms mode) {
        std::string program = programBytes(version);
        writeFile(programFile(), program);
        fs::permissions(programFile(), mode);
        return program;
    }

    // What the window does after a check that announced `announced`.
    UpdateOutcome downloadAndInstall(const std::string& announced = "1.0.0.2") {
        // A failed download is returned as it is and the installation is not tried, so the outcome
        // tells which of the two steps refused.
        const DownloadResult download = downloadPackage(m_site, {});
        if (download.outcome != UpdateOutcome::Done) {
            return download.outcome;
        }
        return installPackage(m_folder.path(), m_site.programFileName, download, m_key.publicKey(), announced)
            .outcome;
    }

    // The order of these members matters: the service is given m_data's path, so m_data must be
    // made first. Destruction runs the other way, so the service object goes before the folder it
    // serves.
    quorlin::test::TempDir m_data;
    quorlin::test::TempDir m_folder;
    quorlin::test::ServiceProcess m_service{quorlin::test::ServiceOptions{.dataDir = m_data.path()}};
    test::TestSigningKey m_key;
    UpdateSite m_site;
};

TEST_F(UpdateStepsTest, NewerSignedBuildReplacesTheProgramAndKeepsItRunnable) {
    // This is mode 0750 (0700 + 0040 + 0010), unlike what a newly written file usually gets, so
    // finding it after the update shows that it was carried over from the old program.
    constexpr auto mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    installLocal("1.0.0.1", mode);
    const std::string fresh = publish("1.0.0.2\r\n", "1.0.0.2");

    const CheckResult check = checkForUpdate(m_site, programFile());
    ASSERT_EQ(check.outcome, Outcome::UpdateAvailable) << check.detail;
    EXPECT_EQ(check.localVersion, "1.0.0.1");
    EXPECT_EQ(check.serverVersion, "1.0.0.2");
    EXPECT_EQ(check.packageSize, fresh.size());
    // 307200 bytes / 1024 = 300.00 KB.
    EXPECT_EQ(downloadDescription(check), "Corvexa 1.0.0.2 文件大小:(300.00KB)");

    // The callback is given the running total, not the size of the last piece: the values must not
    // fall, and the last one equals the size of the package.
    std::vector<std::uint64_t> progress;
    const DownloadResult download =
        downloadPackage(m_site, [&](std::uint64_t received) { progress.push_back(received); });
    ASSERT_EQ(download.outcome, UpdateOutcome::Done) << download.detail;
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), fresh.size());

    const InstallResult install = installPackage(m_folder.path(), m_site.programFileName, download,
                                                 m_key.publicKey(), check.serverVersion);
    ASSERT_EQ(install.outcome, UpdateOutcome::Done) << install.detail;
    EXPECT_EQ(statusText(install.outcome), "完成");
    EXPECT_EQ(readFile(programFile()), fresh);
#ifndef _WIN32 // Windows has no group and other permission bits
    EXPECT_EQ(fs::status(programFile()).permissions(), mode);
#endif
    EXPECT_EQ(readProgramVersion(programFile()), "1.0.0.2");
    EXPECT_FALSE(fs::exists(m_folder / std::string(kTemporaryFileName)));
}

#ifdef _WIN32
// Windows keeps a running program's file from being overwritten, but not from being renamed: the
// new build takes the name while the old one still runs.
TEST_F(UpdateStepsTest, ARunningProgramIsReplacedByMovingItAside) {
    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    fs::copy_file(fs::path(system) / "cmd.exe", programFile());
    const std::string fresh = publish("1.0.0.2\r\n", "1.0.0.2");
    // TRUE makes the pipe handles inheritable; without it cmd could not use the read end as its
    // standard input.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    HANDLE inRead = nullptr;
    HANDLE inWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&inRead, &inWrite, &attributes, 0)); // cmd waits on its input
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    PROCESS_INFORMATION running{};
    // CreateProcessW may write into the command line, so it needs a buffer of its own that can be
    // changed. The quotes keep a path with spaces in one piece.
    std::wstring commandLine = L"\"" + programFile().wstring() + L"\"";
    ASSERT_TRUE(CreateProcessW(programFile().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &startup, &running));

    EXPECT_EQ(downloadAndInstall(), UpdateOutcome::Done);
    EXPECT_EQ(readFile(programFile()), fresh);
    EXPECT_FALSE(fs::exists(m_folder / std::string(kTemporaryFileName)));

    // The process must have ended before the fixture removes the folder, since Windows does not
    // delete the file of a running program.
    TerminateProcess(running.hProcess, 0);
    WaitForSingleObject(running.hProcess, 10000);
    CloseHandle(running.hProcess);
    CloseHandle(running.hThread);
    CloseHandle(inRead);
    CloseHandle(inWrite);
}
#endif

TEST_F(UpdateStepsTest, MissingProgramIsInstalledExecutable) {
    // No local program is installed here. A missing file reads as version "0", so the published
    // version is newer.
    const std::string fresh = publish("1.0.0.2", "1.0.0.2");

    const CheckResult check = checkForUpdate(m_site, programFile());
    ASSERT_EQ(check.outcome, Outcome::UpdateAvailable) << check.detail;
    EXPECT_EQ(check.localVersion, "0");
    ASSERT_EQ(downloadAndInstall(), UpdateOutcome::Done);
    EXPECT_EQ(readFile(programFile()), fresh);
    // There is no old file whose mode could be taken over, so the installation itself has to make
    // the program executable.
    EXPECT_NE(fs::status(programFile()).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(UpdateStepsTest, DecidesByNumericVersionAndCountsUnreadableRepliesAsFailures) {
    const struct {
        const char* local;
        const char* reply;
        Outcome outcome;
    } cases[] = {
        {"1.1.0.1", "1.1.0.1", Outcome::UpToDate},
        {"1.1.0.1", "1.1.0.1\r\n", Outcome::UpToDate}, // a line break does not make it newer
        {"1.1.0.2", "1.1.0.1", Outcome::UpToDate},
        {"2.0.0.9", "2.0.0.10", Outcome::UpdateAvailable},
        {"2.0.0.10", "2.0.0.9", Outcome::UpToDate},
        {"1.1.0.1", "<html>Service Unavailable</html>", Outcome::ServerUnreachable},
        {"1.1.0.1", "", Outcome::ServerUnreachable},
    };
    for (const auto& c : cases) {
        installLocal(c.local, fs::perms::owner_all);
        publish(c.reply, "9.9.9.9");
        const CheckResult check = checkForUpdate(m_site, programFile());
        EXPECT_EQ(check.outcome, c.outcome) << c.local << " vs \"" << c.reply << "\"";
        if (c.outcome == Outcome::ServerUnreachable) {
            // The failure quotes what the host sent instead of a version.
            EXPECT_NE(check.detail.find('"' + std::string(c.reply) + '"'), std::string::npos) << check.detail;
        }
    }
}

// The failures build on one another: first the program is gone, then the version reply as well,
// then the whole service. Each must give the same outcome, and the local program must come through
// unchanged.
TEST_F(UpdateStepsTest, CheckFailuresSayTheServerCouldNotBeReached) {
    const std::string local = installLocal("1.0.0.1", fs::perms::owner_all);
    publish("1.0.0.2", "1.0.0.2");

    fs::remove(published(m_site.programFileName)); // the HEAD request fails
    CheckResult check = checkForUpdate(m_site, programFile());
    EXPECT_EQ(check.outcome, Outcome::ServerUnreachable);

    fs::remove(published("versioninfo.txt")); // the version request fails
    check = checkForUpdate(m_site, programFile());
    EXPECT_EQ(check.outcome, Outcome::ServerUnreachable);

    m_service.stop(); // nobody answers at all
    check = checkForUpdate(m_site, programFile());
    EXPECT_EQ(check.outcome, Outcome::ServerUnreachable);
    EXPECT_FALSE(check.detail.empty());
    EXPECT_EQ(checkMessage(check.outcome), "无法连接升级服务器,请稍后重试.");
    EXPECT_EQ(checkMessage(Outcome::UpToDate),
              "您的计算机的\"Norvane\"软件及组件都是最新的，没有可升级文件．");
    EXPECT_EQ(readFile(programFile()), local);
}

TEST_F(UpdateStepsTest, RefusesTamperedPackagesAndSignaturesAndKeepsTheProgram) {
    const test::TestSigningKey stranger;
    const struct {
        const char* name;
        std::function<void(std::string& program, std::string& signature)> tamper;
        UpdateOutcome outcome;
    } cases[] = {
        {"package changed after signing", [](auto& program, auto&) { program[5000] ^= 1; },
         UpdateOutcome::SignatureInvalid},
        {"package cut short", [](auto& program, auto&) { program.resize(program.size() / 2); },
         UpdateOutcome::SignatureInvalid},
        {"signed with another key",
         [&](auto& program, auto& signature) { signature = stranger.sign(program); },
         UpdateOutcome::SignatureInvalid},
        {"signature changed", [](auto&, auto& signature) { signature[10] ^= 1; },
         UpdateOutcome::SignatureInvalid},
        {"signature cut short", [](auto&, auto& signature) { signature.resize(63); },
         UpdateOutcome::SignatureInvalid},
        {"signature missing", [](auto&, auto& signature) { signature.clear(); },
         UpdateOutcome::SignatureMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Program and package are written anew in each round, so the tampering of one case does
        // not reach the next.
        const std::string local = installLocal("1.0.0.1", fs::perms::owner_all);
        publish("1.0.0.2", "1.0.0.2");
        std::string program = readFile(published(m_site.programFileName));
        std::string signature = readFile(published(m_site.programFileName + ".sig"));
        c.tamper(program, signature);
        writeFile(published(m_site.programFileName), program);
        // An emptied signature stands for one that was never published: the file is removed, not
        // served with no bytes in it.
        if (signature.empty()) {
            fs::remove(published(m_site.programFileName + ".sig"));
        } else {
            writeFile(published(m_site.programFileName + ".sig"), signature);
        }

        // The check does not judge the signature: it still announces the update, and the refusal
        // comes in the steps after it.
        ASSERT_EQ(checkForUpdate(m_site, programFile()).outcome, Outcome::UpdateAvailable);
        EXPECT_EQ(downloadAndInstall(), c.outcome);
        EXPECT_EQ(readFile(programFile()), local);
#ifndef _WIN32 // Windows has no group and other permission bits
        EXPECT_EQ(fs::status(programFile()).permissions(), fs::perms::owner_all);
#endif
        EXPECT_FALSE(fs::exists(m_folder / std::string(kTemporaryFileName)));
    }
    EXPECT_EQ(statusText(UpdateOutcome::SignatureInvalid), "失败-升级文件签名无效,未安装.");
    EXPECT_EQ(statusText(UpdateOutcome::SignatureMissing), "失败-升级文件缺少签名,未安装.");
}

// A signature only proves that a build was once published. Whoever answers for the update host
// could announce a new version and serve an old signed build with a known fault; only the marker
// inside the signed bytes tells which build it is.
TEST_F(UpdateStepsTest, InstallsOnlyTheAnnouncedBuildAndOnlyWhenNewer) {
    const struct {
        const char* name;
        const char* announced;
        std::optional<std::string> marker;
        UpdateOutcome outcome;
    } cases[] = {
        {"older build", "1.1.0.2", "1.0.0.0", UpdateOutcome::VersionNotNewer},
        {"the installed build", "1.1.0.2", "1.1.0.1", UpdateOutcome::VersionNotNewer},
        {"the installed build, written longer", "1.1.0.2", "1.1.0.1.0", UpdateOutcome::VersionNotNewer},
        {"newer build than announced", "1.1.0.2", "1.1.0.3", UpdateOutcome::VersionNotAnnounced},
        {"older build than announced", "1.1.0.3", "1.1.0.2", UpdateOutcome::VersionNotAnnounced},
        {"no version marker", "1.1.0.2", std::nullopt, UpdateOutcome::VersionMissing},
        {"marker without a version", "1.1.0.2", "", UpdateOutcome::VersionMissing},
        {"the announced newer build", "1.1.0.2\r\n", "1.1.0.2", UpdateOutcome::Done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string local = installLocal("1.1.0.1", fs::perms::owner_all);
        const std::string served = publish(c.announced, c.marker);

        const CheckResult check = checkForUpdate(m_site, programFile());
        ASSERT_EQ(check.outcome, Outcome::UpdateAvailable) << check.detail;
        // Passes on the version the check read, not the raw reply, which ends in a line break in
        // the last row.
        EXPECT_EQ(downloadAndInstall(check.serverVersion), c.outcome);
        // Comparing inside EXPECT_TRUE keeps a failure down to the short message; EXPECT_EQ would
        // print both programs of 300 KB.
        EXPECT_TRUE(readFile(programFile()) == (c.outcome == UpdateOutcome::Done ? served : local))
            << "the program file holds the wrong bytes";
        EXPECT_FALSE(fs::exists(m_folder / std::string(kTemporaryFileName)));
    }
    EXPECT_EQ(statusText(UpdateOutcome::VersionNotNewer), "升级文件版本不高于当前版本,未安装.");
    EXPECT_EQ(statusText(UpdateOutcome::VersionNotAnnounced), "升级文件版本与服务器公布的版本不符,未安装.");
    EXPECT_EQ(statusText(UpdateOutcome::VersionMissing), "升级文件没有版本标记,未安装.");
}

TEST_F(UpdateStepsTest, FailedDownloadOrReplacementKeepsTheProgram) {
    const std::string local = installLocal("1.0.0.1", fs::perms::owner_all);
    publish("1.0.0.2", "1.0.0.2");
    ASSERT_EQ(checkForUpdate(m_site, programFile()).outcome, Outcome::UpdateAvailable);

    // Cancelled by the user while the transfer runs.
    const std::atomic_bool cancel{true};
    // The flag is already set when the download starts, so the result does not depend on how fast
    // the transfer runs.
    EXPECT_EQ(downloadPackage(m_site, {}, &cancel).outcome, UpdateOutcome::Cancelled);

    // Gone from the host between the check and the download.
    fs::remove(published(m_site.programFileName));
    // The signature is still published, but without the program the download as a whole fails and
    // nothing reaches the installation.
    EXPECT_EQ(downloadAndInstall(), UpdateOutcome::DownloadFailed);
    EXPECT_EQ(statusText(UpdateOutcome::DownloadFailed), "失败-HTTP 网络出错或源文件不存在.");
    EXPECT_EQ(readFile(programFile()), local);
    EXPECT_FALSE(fs::exists(m_folder / std::string(kTemporaryFileName)));
}

TEST_F(UpdateStepsTest, ReplacementThatCannotTakeTheNameLeavesNoTemporaryFile) {
    // Something that a rename cannot replace sits where the program should be.
    fs::create_directories(programFile() / "busy");
    publish("1.0.0.2", "1.0.0.2");
    // This outcome also shows that the signature and the version were accepted, so the failure
    // lies in the last step, taking the name.
    EXPECT_EQ(downloadAndInstall(), UpdateOutcome::ReplaceFailed);
    EXPECT_TRUE(fs::is_directory(programFile() / "busy"));
    EXPECT_FALSE(fs::exists(m_folder / std::string(kTemporaryFileName)));
}

// An update host set as https:// is checked and downloaded over TLS; one whose certificate is
// refused is asked nothing, over https or plain http, and the user is told why.
TEST_F(UpdateStepsTest, AnHttpsHostIsUsedOnlyWithAVerifiedCertificate) {
    installLocal("1.0.0.1", fs::perms::owner_all);
    const std::string fresh = publish("1.0.0.2", "1.0.0.2");
    const quorlin::test::TestCertificates certs(m_data.path());
    // A named object, so that QUORLIN2_CA_FILE stays set for all the cases; a temporary would
    // unset it at the end of this statement.
    const quorlin::test::ExtraCaFile trust(certs.caFile);
    const struct {
        const char* name;
        quorlin::test::CertificateFiles served;
        const char* refusal; // empty: the update goes through
    } cases[] = {
        {"trusted", certs.server, ""},
        {"another name", certs.wrongName, "证书与主机名不符"},
        {"self-signed", certs.untrusted, "签发者不受信任"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a service of its own with its own certificate, serving the same published
        // files. The fixture's service keeps running, but m_site.host no longer points to it.
        quorlin::test::ServiceProcess service(quorlin::test::ServiceOptions{
            .dataDir = m_data.path(), .log = true, .tlsCert = c.served.cert, .tlsKey = c.served.key});
        service.start();
        m_site.host = "https://" + service.host();
        const CheckResult check = checkForUpdate(m_site, programFile());
        EXPECT_EQ(service.stderrText().find("plain http"), std::string::npos) << service.stderrText();
        if (*c.refusal == '\0') {
            ASSERT_EQ(check.outcome, Outcome::UpdateAvailable) << check.detail;
            EXPECT_EQ(check.packageSize, fresh.size());
            EXPECT_EQ(downloadAndInstall(), UpdateOutcome::Done);
            EXPECT_EQ(readFile(programFile()), fresh);
            // Two requests come from checkForUpdate and two from downloadAndInstall.
            EXPECT_EQ(service.countRequests(" /Quorlin2/"), 4u); // version, size, program, signature
            // Puts the older version back, so that a following case again has an update to find.
            installLocal("1.0.0.1", fs::perms::owner_all);
            continue;
        }
        EXPECT_EQ(check.outcome, Outcome::ServerUnreachable);
        // The outcome is the same as for a host that does not answer; this flag tells a refused
        // certificate apart, and the message then gives the reason on a second line.
        EXPECT_TRUE(check.secureConnectionRefused);
        const std::string message =
            "无法连接升级服务器,请稍后重试.\n证书无法验证: " + service.host() + ": " + c.refusal;
        // Compares the beginning of the message, so more text may follow the reason.
        EXPECT_EQ(checkMessage(check).substr(0, message.size()), message) << checkMessage(check);
        // The connection is given up during the TLS handshake, before any request is sent, so the
        // log must hold none.
        EXPECT_TRUE(service.requestLog().empty());
    }
}

} // namespace
} // namespace quorlin::updater
