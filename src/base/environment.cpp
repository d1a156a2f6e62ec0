/*
 * Reads an environment variable as a path; an unset one gives an empty path.
 */
#include "base/environment.h"

#include "base/text_files.h"

#include <cstdlib>

namespace quorlin {

std::filesystem::path environmentPath(const char* name) {
#ifdef _WIN32
    // The wide lookup keeps characters that the ANSI code page cannot hold.
    const std::wstring wideName = pathFromUtf8(name).wstring();
    const wchar_t* value = ::_wgetenv(wideName.c_str());
    return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
#else
    const char* value = std::getenv(name);
    return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
#endif
}

} // namespace quorlin
