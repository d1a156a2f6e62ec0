#pragma once

// --version and --help for the window programs: answered on standard output before any window or
// display is needed, so that scripts, packaging tools and a person at a terminal can ask them.

#include <optional>
#include <string_view>

namespace quorlin {

// When the arguments are exactly one of --version, --help or -h, prints "<program> <version>" or
// the help text and returns the exit status 0; any other arguments are the program's own
// (nullopt).
std::optional<int> answerInfoOption(int argc, const char* const* argv, std::string_view program,
                                    std::string_view help);

} // namespace quorlin
