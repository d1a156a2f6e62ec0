/*
 * Returns the version macro from quorlin_version.h as a std::string.
 */
#include "base/version_text.h"

#include "quorlin_version.h"

namespace quorlin {

std::string fileVersionText() {
    return QUORLIN2_VERSION;
}

} // namespace quorlin
