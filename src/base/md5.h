#pragma once

// Digests through OpenSSL. Main picture files are named by the MD5 (RFC 1321) of their address; a
// kept offer reply carries the SHA-256 of the user code it was fetched with, never the code itself.

#include <string>
#include <string_view>

namespace quorlin {

// The digest of the bytes as 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view bytes);
// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

} // namespace quorlin
