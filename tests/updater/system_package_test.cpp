#include "updater/system_package.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorlin::updater {
namespace {

namespace fs = std::filesystem;

// The package's file list names the program by its installed path; the program may be reached
// through a link to its folder (the start scripts do).
TEST(SystemPackageTest, AProgramIsThePackagesOnlyWhenItsListNamesIt) {
    test::TempDir root;
    const fs::path installed = root / "libexec" / "quorlin2";
    fs::create_directories(installed);
    std::ofstream(installed / "Quorlin2") << "program";
    fs::create_directory_symlink(installed, root / "linked");
    std::ofstream(root / "elsewhere") << "program";
    const fs::path database = root / "dpkg";
    fs::create_directory(database);
    std::ofstream(database / "quorlin2.list") << "/.\n" << (installed / "Quorlin2").string() << "\n";
    std::ofstream(database / "other.list") << (root / "elsewhere").string() << "\n";

    EXPECT_TRUE(ownedBySystemPackage(installed / "Quorlin2", database));
    EXPECT_TRUE(ownedBySystemPackage(root / "linked" / "Quorlin2", database));
    EXPECT_FALSE(ownedBySystemPackage(root / "elsewhere", database)) << "another package's file";
    EXPECT_FALSE(ownedBySystemPackage(installed / "Quorlin2", root / "no-dpkg"));
    EXPECT_FALSE(ownedBySystemPackage(installed / "Quorlin2", fs::path()));
}

} // namespace
} // namespace quorlin::updater
