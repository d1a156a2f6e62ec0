#include "keyring/desktop_keyring.h"
#include "store/database_key.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quorlin {
namespace {

namespace fs = std::filesystem;

const std::string kLegacy = "legacy-shared-password";

std::string firstLine(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line;
}

// The name of a folder's credential in the store.
std::wstring credentialName(const fs::path& dataFolder) {
    const std::string name = "Quorlin2/database key " + firstLine(dataFolder / "TBData" / "TBDataQRL2.id");
    return std::wstring(name.begin(), name.end());
}

// The credential the store keeps for a folder, or "" when it has none.
std::string storedKey(const fs::path& dataFolder) {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(credentialName(dataFolder).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        return {};
    }
    std::string key(reinterpret_cast<const char*>(credential->CredentialBlob),
                    credential->CredentialBlobSize);
    CredFree(credential);
    return key;
}

void forget(const fs::path& dataFolder) {
    CredDeleteW(credentialName(dataFolder).c_str(), CRED_TYPE_GENERIC, 0);
}

class WindowsCredentialStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        _putenv_s("QUORLIN2_KEYRING", "");
        installDesktopKeyring();
    }
    void TearDown() override { setDesktopKeyring(nullptr); }
};

// A new folder's key goes to the account's credential store; no key file is written.
TEST_F(WindowsCredentialStoreTest, ANewFolderKeepsItsKeyInTheStore) {
    test::TempDir dir;
    openFolderDatabase(dir.path(), kLegacy)
        .database.exec("create table kept(x); insert into kept values (7)");
    EXPECT_FALSE(fs::exists(keyFile(dir.path())));
    const std::string key = storedKey(dir.path());
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(openFolderDatabase(dir.path(), kLegacy).database.scalarText("select x from kept"), "7");
    // Without the credential (the folder copied to another account) the database does not open. A
    // process remembers the keys it found, so the store is installed afresh, as a new process has it.
    forget(dir.path());
    installDesktopKeyring();
    EXPECT_THROW(openFolderDatabase(dir.path(), kLegacy), DbError);
}

// A folder made with a key file (before the store was used) has its key moved in at its next opening.
TEST_F(WindowsCredentialStoreTest, AnExistingKeyFileIsMovedIntoTheStore) {
    test::TempDir dir;
    setDesktopKeyring(nullptr);
    openFolderDatabase(dir.path(), kLegacy)
        .database.exec("create table kept(x); insert into kept values (7)");
    const std::string fileKey = firstLine(keyFile(dir.path()));
    ASSERT_EQ(fileKey.size(), 64u);
    installDesktopKeyring();
    EXPECT_EQ(openFolderDatabase(dir.path(), kLegacy).database.scalarText("select x from kept"), "7");
    EXPECT_FALSE(fs::exists(keyFile(dir.path())));
    EXPECT_EQ(storedKey(dir.path()), fileKey);
    forget(dir.path());
}

} // namespace
} // namespace quorlin
