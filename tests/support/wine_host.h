#pragma once

// Under Wine, the Windows tests reach the build machine's Linux programs (the service, python3)
// through the launcher that scripts/test-windows.sh runs outside Wine (QUORLIN2_HOST_LAUNCHER).
#ifdef _WIN32

#include <filesystem>
#include <string>
#include <vector>

namespace quorlin::test {

// The Linux name of a Windows path (a Linux path stays as it is).
std::string unixPath(const std::filesystem::path& path);

// Runs a Linux program (args[0] is its Linux path) to its end; its standard output lands in `out`.
// Returns its exit status, or -1 when it could not be started or did not end within ten minutes;
// throws when no launcher is named or it cannot be reached.
int runHostProgram(const std::vector<std::string>& args, std::string& out);

} // namespace quorlin::test

#endif
