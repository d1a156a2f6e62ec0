#pragma once

// MD5 (RFC 1321) through OpenSSL. Main picture files are named by the digest of their address.

#include <string>
#include <string_view>

namespace quorlin {

// The digest of the bytes as 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view bytes);

} // namespace quorlin
