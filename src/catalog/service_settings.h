#pragma once

// Addresses and credentials of the maker's data service, as one value that every caller of the
// service gets handed (no process-wide globals: the run thread and the UI thread each hold a copy).

#include "base/host_address.h"

#include <string>

namespace quorlin {

struct ServiceConnection {
    std::string serviceHost; // host[:port] of the data service, optionally after "https://" or "http://"
    std::string userCode;    // the user's code, sent as codeid
    std::string appKey;      // sent as app_key
    std::string accessToken; // sent as access_token; nothing assigns it, so it goes out empty
    std::string appVersion;  // sent as nvversion

    // Every call to the service goes to the scheme the host names ("http" when it names none).
    std::string serviceBaseUrl() const { return hostBaseUrl(serviceHost); }
    std::string openApiUrl() const { return serviceBaseUrl() + "/openapi/getdata.aspx"; }
    std::string xmlServiceUrl() const { return serviceBaseUrl() + "/xml/getxml.asp"; }
    std::string flowUrl() const { return serviceBaseUrl() + "/Quorlin/getflow.asp"; }
};

// Default data service host until the user sets one (service settings, key 600).
inline constexpr const char* kDefaultServiceHost = "service.quorlin2.example";

} // namespace quorlin
