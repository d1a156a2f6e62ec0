#pragma once

// Environment variables read as this program's own text: UTF-8 and paths. Windows keeps its
// environment in UTF-16, and getenv's narrow copy is in the ANSI code page, which loses what that
// page cannot hold (a Chinese user name on a western system, say); there the wide value is read.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorlin {

// The program's name: its settings file, its folders under the user's configuration and data
// folders and its keyring entry carry it.
inline constexpr std::string_view kProgramName = "Quorlin2";
// The settings file, beside the programs or in the configuration folder.
inline constexpr std::string_view kSettingsFileName = "Quorlin2.ini";
// The name the user sees: window titles and the texts that speak of the program.
inline constexpr std::string_view kProgramDisplayName = "Norvane";

// The variable's value as a path; empty when it is not set.
std::filesystem::path environmentPath(const char* name);

} // namespace quorlin
