/*
 * Checks how a database password and a tips address are kept unreadable in the [Hidden] section of
 * a settings file, and how that file is found. Encoding turns the plain values and four key pieces
 * into stored texts; loading reads the section, assembles the key from the pieces and decodes both
 * values. The error cases alter one part of the shipped section at a time and look at the message.
 * The search tests change environment variables, which are put back when each test ends.
 */
#include "base/hidden_values.h"
#include "base/text_files.h"

#include "base/des.h"
#include "base/ini_file.h"
#include "base/own_base64.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace quorlin {
namespace {

TEST(HiddenValues, ShippedSettingsFileDecodes) {
    const auto ini = test::shippedIniPath();
    const StoredHiddenTexts stored = readStoredHiddenTexts(ini);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(stored.keyPieces[i].size(), kHiddenKeyPieceLengths[i]);
    }
    // Base64 carries 3 bytes in 4 characters, so 32 characters hold 24 bytes, which is three DES
    // blocks of 8.
    EXPECT_EQ(stored.password.size(), 32u);
    EXPECT_EQ(stored.tipsAddress.size(), 67u);
    EXPECT_EQ(hiddenTextKey(stored.keyPieces).size(), 23u);
    EXPECT_EQ(base64DecodeOwn(stored.password).size(), 24u);

    const HiddenValues values = loadHiddenValues(ini);
    EXPECT_EQ(values.tipsBaseAddress, "http://tips.quorlin2.example/tips/");
    // The cipher pads to whole blocks of 8, so a password of 16 bytes or fewer would have given at
    // most 16 bytes of ciphertext, not 24.
    EXPECT_GE(values.databasePassword.size(), 17u); // fills the 24-byte ciphertext
    EXPECT_LE(values.databasePassword.size(), 24u);
    // The ciphertext is the password under the first 8 bytes of the assembled key.
    EXPECT_EQ(desDecryptText(base64DecodeOwn(stored.password), hiddenTextKey(stored.keyPieces).substr(0, 8)),
              values.databasePassword);
}

TEST(HiddenValues, EncodingRoundTripsNewValues) {
    const HiddenKeyPieces pieces = newHiddenKeyPieces();
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pieces[i].size(), kHiddenKeyPieceLengths[i]);
        EXPECT_TRUE(isOwnBase64Text(pieces[i]));
    }
    // Password lengths follow from DES blocks and base64 without end padding: "short" is 5 bytes,
    // padded to 8, giving 11 characters; the Chinese one is 12 bytes, padded to 16, giving 22.
    // Both short addresses give 67 characters, the same as the shipped one.
    struct Case {
        std::string password;
        std::string tips;
        std::size_t passwordLength;
        std::size_t tipsLength;
    } cases[] = {
        {"24-byte-password-exactly", "http://a.example/t/", 32, 67},
        {"short", "http://a-much-longer-tips-host.example:8080/some/deeper/path/", 11, 110},
        {"中文密码", "https://x.example/", 22, 67},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        const StoredHiddenTexts stored = encodeHiddenValues({c.password, c.tips}, pieces);
        EXPECT_EQ(stored.password.size(), c.passwordLength);
        EXPECT_EQ(stored.tipsAddress.size(), c.tipsLength);
        // Decoding gets no separate key: the pieces travel inside the stored texts.
        const HiddenValues back = decodeHiddenValues(stored);
        EXPECT_EQ(back.databasePassword, c.password);
        EXPECT_EQ(back.tipsBaseAddress, c.tips);

        // What the maintainers' command prints is what the program reads.
        test::TempDir dir;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is loaded. The section in front shows that [Hidden] is found by name, not by
        // position.
        std::ofstream(dir / "Quorlin2.ini") << "[Other]\nx=1\n" << hiddenSettingsSection(stored);
        const HiddenValues loaded = loadHiddenValues(dir / "Quorlin2.ini");
        EXPECT_EQ(loaded.databasePassword, c.password);
        EXPECT_EQ(loaded.tipsBaseAddress, c.tips);
    }
    EXPECT_THROW(encodeHiddenValues({"", "http://a/"}, pieces), std::invalid_argument);
    // Trailing NULs are taken for padding when deciphering, so a password ending in one could not
    // be read back and is refused.
    EXPECT_THROW(encodeHiddenValues({std::string("x\0", 2), "http://a/"}, pieces), DesError);
}

TEST(HiddenValues, BrokenSettingsFilesGiveClearErrors) {
    const IniFile shipped = IniFile::load(test::shippedIniPath());
    // Rebuilds one line from the shipped file, so that each case differs from a working section
    // only where it means to. The key must exist there, since the value is dereferenced unchecked.
    auto entry = [&](const char* key) {
        return std::string(key) + "=" + *shipped.value("Hidden", key) + "\n";
    };
    const std::string pieces = entry("Piece1") + entry("Piece2") + entry("Piece3") + entry("Piece4");
    const std::string password = entry("Password");
    const std::string tips = entry("Tips");
    // "pppp" passes the character check but decodes to only 3 bytes, less than one DES block, and
    // so deciphers to an empty password. That is why its message speaks of the database password
    // and not of the entry.
    struct Case {
        const char* name;
        std::string content;
        const char* messagePart;
    } cases[] = {
        {"no section", "[Update]\nHost=x\n", "no section [Hidden]"},
        {"missing piece",
         "[Hidden]\n" + entry("Piece1") + entry("Piece2") + entry("Piece4") + password + tips,
         "no entry Piece3"},
        {"empty password", "[Hidden]\n" + pieces + "Password=\n" + tips, "no entry Password"},
        {"short piece",
         "[Hidden]\nPiece1=abc\n" + entry("Piece2") + entry("Piece3") + entry("Piece4") + password + tips,
         "Piece1"},
        {"foreign character", "[Hidden]\n" + pieces + "Password=abc=def\n" + tips, "entry Password"},
        {"password of nothing", "[Hidden]\n" + pieces + "Password=pppp\n" + tips, "database password"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / (std::string(c.name) + ".ini");
        std::ofstream(file) << c.content;
        try {
            loadHiddenValues(file);
            ADD_FAILURE() << "no error";
        } catch (const SettingsFileError& e) {
            const std::string message = e.what();
            // A message has to name both what is wrong and the file it is wrong in.
            EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
        }
    }
    try {
        loadHiddenValues(dir / "missing.ini");
        ADD_FAILURE() << "no error for a missing file";
    } catch (const SettingsFileError& e) {
        EXPECT_NE(std::string(e.what()).find("missing.ini"), std::string::npos) << e.what();
    }
}

// Sets an environment variable for the length of a test.
class ScopedEnv {
  public:
    // The old value is copied into a string before the change, because setting a variable may
    // invalidate the pointer getenv returned. The name is kept as a bare pointer and must outlive
    // the object, as a literal does.
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        quorlin::test::setEnv(name, value.c_str());
    }
    // A variable that was not set before is removed again, not left behind as an empty one.
    ~ScopedEnv() {
        if (m_old) {
            quorlin::test::setEnv(m_name, m_old->c_str());
        } else {
            quorlin::test::unsetEnv(m_name);
        }
    }
    // A copy would restore the old value a second time, at the wrong moment.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(FindSettingsFile, ExplicitThenBesideTheProgramThenConfigFolder) {
    test::TempDir dir;
    const auto program = dir / "program";
    const auto config = dir / "config";
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(config / "Quorlin2");
    // An empty value counts as no named file, and it hides whatever the surrounding environment
    // has set.
    ScopedEnv noExplicit("QUORLIN2_INI", "");
#ifdef _WIN32
    ScopedEnv configHome("APPDATA", utf8FromPath(config));
#else
    ScopedEnv configHome("XDG_CONFIG_HOME", utf8FromPath(config));
#endif

    // The candidates are created from the lowest rank upwards, so each later check shows the new
    // one winning over those already there.
    EXPECT_EQ(findSettingsFile(program), std::nullopt);

    std::ofstream(config / "Quorlin2" / "Quorlin2.ini") << "[Hidden]\n";
    EXPECT_EQ(findSettingsFile(program), config / "Quorlin2" / "Quorlin2.ini");

    std::ofstream(program / "Quorlin2.ini") << "[Hidden]\n";
    EXPECT_EQ(findSettingsFile(program), program / "Quorlin2.ini");

    // This second guard on the same variable is destroyed first and restores the empty value;
    // noExplicit then restores the original.
    ScopedEnv explicitFile("QUORLIN2_INI", utf8FromPath(dir / "named.ini"));
    EXPECT_EQ(findSettingsFile(program), dir / "named.ini"); // named, even before it exists
}

} // namespace
} // namespace quorlin
