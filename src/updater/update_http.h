#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorlin::updater {

// One HTTP request of the update program. It stays on its own libcurl use: the update program
// links nothing of the main program.
struct HttpRequest {
    std::string url;
    bool headOnly = false;
    std::uint64_t maxBytes = 64 * 1024;                     // body cap; a larger reply fails
    std::function<void(std::uint64_t received)> onProgress; // called on the transferring thread
    const std::atomic_bool* cancel = nullptr;               // polled during the transfer
};

struct HttpResponse {
    bool ok = false; // transfer complete and status 2xx
    bool cancelled = false;
    long status = 0; // 0 when no reply arrived
    std::string body;
    std::optional<std::uint64_t> contentLength;
    std::string error; // empty when ok
};

HttpResponse httpFetch(const HttpRequest& request);

} // namespace quorlin::updater
