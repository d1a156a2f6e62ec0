/*
 * Pins down the INI dialect that IniFile accepts, by parsing one text that packs the odd cases
 * together and asking for values by section and key. Lookups answer nullopt for what is not there,
 * which keeps a missing key apart from an empty one. Loading from disk is checked separately,
 * where failure is an exception that names the path.
 */
#include "base/ini_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quorlin {
namespace {

TEST(IniFile, ReadsSectionsKeysAndComments) {
    // The text opens with a UTF-8 byte-order mark and mixes CR LF with bare LF; neither may leak
    // into a name or value.
    const IniFile ini = IniFile::parse("\xEF\xBB\xBF"
                                       "top=before any section\r\n"
                                       "; a comment=not a value\r\n"
                                       "[Hidden]\r\n"
                                       "  Key = value with = sign  \r\n"
                                       "# another comment\n"
                                       "Quoted=\" padded \"\n"
                                       "Key=second value is ignored\n"
                                       "line without equals\n"
                                       "Empty=\n"
                                       "[ 更新 ]\n"
                                       "地址=中文值\n"
                                       "[Hidden]\n"
                                       "Later=also in Hidden");
    EXPECT_EQ(ini.value("", "top"), "before any section");
    // Only the first "=" splits the line, and the first of two equal keys wins.
    EXPECT_EQ(ini.value("Hidden", "Key"), "value with = sign");
    EXPECT_EQ(ini.value("hidden", "KEY"), "value with = sign");
    // Quotes go, but the spaces inside them stay.
    EXPECT_EQ(ini.value("Hidden", "Quoted"), " padded ");
    EXPECT_EQ(ini.value("Hidden", "Empty"), "");
    // A section that is opened again adds to the earlier one.
    EXPECT_EQ(ini.value("Hidden", "Later"), "also in Hidden");
    EXPECT_EQ(ini.value("更新", "地址"), "中文值");
    EXPECT_EQ(ini.value("Hidden", "; a comment"), std::nullopt);
    EXPECT_EQ(ini.value("", "a comment"), std::nullopt);
    EXPECT_EQ(ini.value("Hidden", "top"), std::nullopt);
    EXPECT_EQ(ini.value("Other", "Key"), std::nullopt);
    EXPECT_TRUE(ini.hasSection("HIDDEN"));
    EXPECT_FALSE(ini.hasSection("Other"));
}

TEST(IniFile, UnreadableFileNamesTheFile) {
    test::TempDir dir;
    // The second path is a folder: it exists, yet cannot be read as an INI file.
    for (const auto& file : {dir / "missing.ini", dir.path()}) {
        try {
            IniFile::load(file);
            ADD_FAILURE() << "no error for " << file;
        } catch (const IniFileError& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        }
    }
    std::ofstream(dir / "ok.ini") << "[A]\nb=c\n";
    EXPECT_EQ(IniFile::load(dir / "ok.ini").value("A", "b"), "c");
}

} // namespace
} // namespace quorlin
