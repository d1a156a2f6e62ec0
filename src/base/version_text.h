#pragma once

#include <string>

namespace quorlin {

// The program's version, major.minor.release.build, e.g. "1.1.0.1".
std::string fileVersionText();

} // namespace quorlin
