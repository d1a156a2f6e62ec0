#pragma once

// Shared pieces of the fuzz targets: a scratch folder that lives as long as the fuzzing process,
// a program database in it, and a check that aborts loudly so that libFuzzer keeps the input.

#include "store/database.h"
#include "store/program_database.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace quorlin::fuzz {

inline const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorlin2-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// One database per fuzzing process: opening derives the key, far too slow to repeat per input.
// Nothing in it has to survive a crash, so commits need not wait for the disk.
inline const Database& fuzzDatabase() {
    static const Database db = [] {
        Database opened = openProgramDatabase(scratchFolder(), "fuzz");
        opened.exec("PRAGMA synchronous = OFF");
        return opened;
    }();
    return db;
}

// A broken promise of the code under test: report it and abort, so libFuzzer saves the input.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

} // namespace quorlin::fuzz
