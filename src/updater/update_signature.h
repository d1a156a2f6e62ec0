#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quorlin::updater {

// A raw Ed25519 public key (32 bytes) and signature (64 bytes). The `.sig` file beside a published
// program is the raw signature over the whole program file; scripts/sign-update.sh makes it.
using PublicKey = std::array<std::uint8_t, 32>;
inline constexpr std::size_t kSignatureSize = 64;

// The key the maintainers sign releases with. Only its public half exists in the repository.
const PublicKey& builtInPublicKey();

// True when `signature` is a valid Ed25519 signature of `message` under `key`.
bool verifySignature(std::string_view message, std::string_view signature, const PublicKey& key);

} // namespace quorlin::updater
