/*
 * Checks how the update host is chosen, which hosts are accepted, and which addresses are built
 * from the host and the program's file name. The choice is tested with a temporary folder holding
 * a Quorlin2.ini and with QUORLIN2_UPDATE_HOST. That variable belongs to the whole process, so the
 * test that sets it also removes it.
 */
#include "updater/update_site.h"

#include "support/temp_dir.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace quorlin::updater {
namespace {

TEST(UpdateSite, BuildsTheThreeAddresses) {
    const UpdateSite site{"127.0.0.1:8080", "Quorlin2"};
    EXPECT_EQ(site.versionCheckAddress(), "http://127.0.0.1:8080/Quorlin2/versioninfo.asp");
    EXPECT_EQ(site.packageAddress(), "http://127.0.0.1:8080/Quorlin2/Quorlin2");
    EXPECT_EQ(site.signatureAddress(), "http://127.0.0.1:8080/Quorlin2/Quorlin2.sig");
#ifdef _WIN32
    EXPECT_EQ(mainProgramFileName(), "Quorlin2.exe");
#else
    EXPECT_EQ(mainProgramFileName(), "Quorlin2");
#endif
}

// A host set with https:// is asked over https for all three files; without a scheme, over http.
TEST(UpdateSite, AddressesKeepTheSchemeTheHostNames) {
    // The last row shows that the scheme is recognised in capitals too and comes out in small
    // letters.
    const struct {
        const char* host;
        const char* versionCheck;
    } cases[] = {
        {"127.0.0.1:8080", "http://127.0.0.1:8080/Quorlin2/versioninfo.asp"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/Quorlin2/versioninfo.asp"},
        {"https://update.example", "https://update.example/Quorlin2/versioninfo.asp"},
        {"HTTPS://update.example:8443", "https://update.example:8443/Quorlin2/versioninfo.asp"},
    };
    for (const auto& c : cases) {
        const UpdateSite site{c.host, "Quorlin2"};
        EXPECT_TRUE(isValidHost(c.host)) << c.host;
        EXPECT_EQ(site.versionCheckAddress(), c.versionCheck);
        const std::string base =
            std::string(c.versionCheck).substr(0, std::string(c.versionCheck).rfind('/') + 1);
        EXPECT_EQ(site.packageAddress(), base + "Quorlin2");
        EXPECT_EQ(site.signatureAddress(), base + "Quorlin2.sig");
    }
    // In turn: a scheme without a host, a scheme other than http and https, a path after the host,
    // and a scheme given twice.
    for (const char* host :
         {"https://", "ftp://a.example", "https://a.example/x", "https://https://a.example"}) {
        EXPECT_FALSE(isValidHost(host)) << host;
    }
}

TEST(UpdateSite, ReadsTheHostFromTheUpdateSectionOnly) {
    // The Host under [Hidden] comes first, so a reader that ignored sections would return "wrong".
    // The spaces around key and value and the line break must not end up in the host.
    EXPECT_EQ(updateHostFromIni("[Hidden]\nHost=wrong\n[Update]\n; comment\n host = a.example:81 \r\n"),
              "a.example:81");
    // Section and key names match in any case.
    EXPECT_EQ(updateHostFromIni("[update]\r\nHOST=b.example\r\n"), "b.example");
    EXPECT_EQ(updateHostFromIni("[Hidden]\nHost=wrong\n"), "");
    EXPECT_EQ(updateHostFromIni(""), "");
}

TEST(UpdateSite, ReadsTheSettingsFileAsTheMainProgramDoes) {
    // An editor that saves with a byte-order mark, and a value in quotes, are read as the main
    // program reads the same file.
    EXPECT_EQ(updateHostFromIni("\xEF\xBB\xBF[Update]\r\nHost=\"bom.example\"\r\n"), "bom.example");
    test::TempDir dir;
    // The unnamed stream is closed at the end of the statement, so the file is complete before
    // updateSiteFor reads it. Binary mode keeps the line ends as written.
    std::ofstream(dir / "Quorlin2.ini", std::ios::binary)
        << "\xEF\xBB\xBF[Update]\r\nHost = \"q.example:8081\"\r\n";
    EXPECT_EQ(updateSiteFor(dir.path()).host, "q.example:8081");
}

TEST(UpdateSite, RefusesHostsThatWouldChangeTheAddress) {
    for (const char* host : {"update.quorlin2.example", "127.0.0.1:4711", "[::1]:80"}) {
        EXPECT_TRUE(isValidHost(host)) << host;
    }
    // Each of these is empty or holds a character that would end or shift the host part of a URL:
    // a slash, @, ?, # or a space.
    for (const char* host : {"", "a.example/evil", "user@a.example", "a.example?x", "a b", "a.example#"}) {
        EXPECT_FALSE(isValidHost(host)) << host;
    }
}

TEST(UpdateSite, EnvironmentOverridesSettingsFileOverridesDefault) {
    test::TempDir dir;
    // A value inherited from the shell would win over both the file and the default.
    quorlin::test::unsetEnv("QUORLIN2_UPDATE_HOST");
    EXPECT_EQ(updateSiteFor(dir.path()).host, kDefaultUpdateHost);

    std::ofstream(dir / "Quorlin2.ini") << "[Hidden]\n[Update]\nHost=ini.example\n";
    EXPECT_EQ(updateSiteFor(dir.path()).host, "ini.example");

    quorlin::test::setEnv("QUORLIN2_UPDATE_HOST", "127.0.0.1:9");
    EXPECT_EQ(updateSiteFor(dir.path()).host, "127.0.0.1:9");
    // A host with a slash is not valid, so the variable is passed over and the settings file
    // decides again.
    quorlin::test::setEnv("QUORLIN2_UPDATE_HOST", "bad/host");
    EXPECT_EQ(updateSiteFor(dir.path()).host, "ini.example");
    quorlin::test::unsetEnv("QUORLIN2_UPDATE_HOST");

    // The shipped settings file carries the placeholder host.
    EXPECT_EQ(updateSiteFor(QUORLIN2_BIN_DIR).host, kDefaultUpdateHost);
    EXPECT_EQ(updateSiteFor(dir.path()).programFileName, mainProgramFileName());
}

} // namespace
} // namespace quorlin::updater
