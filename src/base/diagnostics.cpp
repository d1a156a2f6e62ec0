/*
 * Masks the secrets one after another, in list order.
 */
#include "base/diagnostics.h"

namespace quorlin {

std::string maskSecrets(std::string text, const std::vector<std::string>& secrets) {
    for (const auto& secret : secrets) {
        // An empty secret matches at every position, so the loop would never end.
        if (secret.empty()) {
            continue;
        }
        std::size_t pos = 0;
        while ((pos = text.find(secret, pos)) != std::string::npos) {
            text.replace(pos, secret.size(), "***");
            pos += 3;
        }
    }
    return text;
}

} // namespace quorlin
