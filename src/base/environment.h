#pragma once

// The names the program goes by. Environment variables are read through base/platform.h.

#include <string_view>

namespace quorlin {

// The program's name: its settings file, its folders under the user's configuration and data
// folders and its keyring entry carry it.
inline constexpr std::string_view kProgramName = "Quorlin2";
// The settings file, beside the programs or in the configuration folder.
inline constexpr std::string_view kSettingsFileName = "Quorlin2.ini";
// The name the user sees: window titles and the texts that speak of the program.
inline constexpr std::string_view kProgramDisplayName = "Norvane";
// Windows' application id (AppUserModelID) of the window program and the update program: the
// taskbar shows the windows of both under one button. The setup program's shortcuts carry the
// same id (packaging/windows/quorlin2.nsi), so a pinned shortcut is that button too.
inline constexpr std::string_view kTaskbarAppId = "Quorlin2.Quorlin2";

} // namespace quorlin
