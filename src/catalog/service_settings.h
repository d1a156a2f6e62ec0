#pragma once

// Addresses and credentials of the maker's data service, as one value that every caller of the
// service gets handed (no process-wide globals: the run thread and the UI thread each hold a copy).

#include <string>

namespace quorlin {

struct TTBAPP {
    std::string ServiceHost; // host[:port] of the data service
    std::string UserCode;    // the user's code, sent as codeid
    std::string AppKey;      // sent as app_key
    std::string AccessToken; // sent as access_token; nothing assigns it, so it goes out empty
    std::string AppVersion;  // sent as nvversion

    std::string ServiceBaseURL() const { return "http://" + ServiceHost; }
    std::string OpenApiURL() const { return ServiceBaseURL() + "/openapi/getdata.aspx"; }
    std::string XmlServiceURL() const { return ServiceBaseURL() + "/xml/getxml.asp"; }
    std::string FlowURL() const { return ServiceBaseURL() + "/Quorlin/getflow.asp"; }
};

// Default data service host until the user sets one (service settings, key 600).
inline constexpr const char* kDefaultServiceHost = "service.quorlin2.example";

} // namespace quorlin
