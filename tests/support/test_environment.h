#pragma once

// Setting and removing environment variables in a test, on Linux and on Windows alike. Values are
// UTF-8; Windows gets them in its wide environment, where the program reads them.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quorlin::test {

inline void setEnv(const char* name, const std::string& value) {
#ifdef _WIN32
    const auto wide = [](const std::string& text) {
        return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
    };
    _wputenv_s(wide(name).c_str(), wide(value).c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

inline void unsetEnv(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

} // namespace quorlin::test
