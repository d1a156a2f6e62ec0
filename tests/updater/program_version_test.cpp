#include "updater/program_version.h"

#include "app/version_marker.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quorlin::updater {
namespace {

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(ProgramVersion, FindsTheVersionAfterTheMarker) {
    const std::string nul(1, '\0');
    const struct {
        std::string bytes;
        const char* version;
    } cases[] = {
        {"\x7f"
         "ELF" +
             nul + "QUORLIN2-VERSION-MARKER:1.1.0.1" + nul + "more",
         "1.1.0.1"},
        {"QUORLIN2-VERSION-MARKER:2.0.0.10", "2.0.0.10"}, // at the very end
        {"QUORLIN2-VERSION-MARKER:3.4." + nul, "3.4"},    // a trailing dot is not part of it
        {"QUORLIN2-VERSION-MARKER:" + nul + "QUORLIN2-VERSION-MARKER:5.6", "5.6"}, // a bare prefix is skipped
        {"QUORLIN2-VERSION-MARKER:x1.2", "0"},
        {"no marker here", "0"},
        {"", "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findVersionMarker(c.bytes), c.version) << c.bytes;
    }
}

TEST(ProgramVersion, ReadsFilesBlockByBlock) {
    test::TempDir dir;
    // The reader works in 1 MiB blocks: a marker cut by a block boundary must still be found.
    for (const std::size_t cut : {std::size_t{3}, std::size_t{24}, std::size_t{27}}) {
        std::string bytes((1 << 20) - cut, 'x');
        bytes += "QUORLIN2-VERSION-MARKER:12.34.56.78";
        bytes += std::string(100, '\0');
        writeFile(dir / "Quorlin2", bytes);
        EXPECT_EQ(readProgramVersion(dir / "Quorlin2"), "12.34.56.78") << "cut " << cut;
    }
    writeFile(dir / "plain", std::string(3 << 20, 'y'));
    EXPECT_EQ(readProgramVersion(dir / "plain"), "0");
    EXPECT_EQ(readProgramVersion(dir / "missing"), "0");
}

TEST(ProgramVersion, ReadsTheVersionTheBuildEmbedsInTheMainProgram) {
    // The marker the main program carries must be the one the update program looks for.
    EXPECT_EQ(findVersionMarker(kQuorlinVersionMarker), QUORLIN2_VERSION);
    EXPECT_EQ(readProgramVersion(QUORLIN2_MAIN_PROGRAM), QUORLIN2_VERSION);
}

} // namespace
} // namespace quorlin::updater
