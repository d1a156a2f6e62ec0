#include "base/host_address.h"

#include "base/text_utils.h"

namespace quorlin {

HostAddress parseHostAddress(std::string_view setting) {
    for (const std::string_view scheme : {std::string_view("https"), std::string_view("http")}) {
        const std::string prefix = std::string(scheme) + "://";
        if (startsWithIgnoringAsciiCase(setting, prefix)) {
            return {std::string(scheme), std::string(setting.substr(prefix.size()))};
        }
    }
    return {"http", std::string(setting)};
}

std::string hostBaseUrl(std::string_view setting) {
    const HostAddress address = parseHostAddress(setting);
    return address.scheme + "://" + address.hostPort;
}

bool isPlainHttpHost(std::string_view setting) {
    return parseHostAddress(setting).scheme == "http";
}

} // namespace quorlin
