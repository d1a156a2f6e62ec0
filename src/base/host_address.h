#pragma once

// A host as a setting names it: host[:port], optionally after "https://" or "http://". The data
// service host and the update host are both such settings; every address built from one keeps its
// scheme, so a host the user gave as https is never asked over plain http.

#include <string>
#include <string_view>

namespace quorlin {

struct HostAddress {
    std::string scheme;   // "http" or "https", lower case
    std::string hostPort; // what follows the scheme: host[:port]
};

// The setting split: a leading "http://" or "https://" (any case) is the scheme; without one the
// scheme is "http". The rest is kept as written.
HostAddress parseHostAddress(std::string_view setting);

// scheme + "://" + host[:port], without a trailing slash.
std::string hostBaseUrl(std::string_view setting);

// Whether requests to the host go out unencrypted (no "https://" before it).
bool isPlainHttpHost(std::string_view setting);

} // namespace quorlin
