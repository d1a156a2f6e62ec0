#pragma once

// Where the data service is and who the user is to it: keys 600 (host), 601 (user code) and
// 602 (app key) of _Parameter. The rows are created when missing, so that the settings dialog
// and the command line can always update them.

#include "catalog/service_settings.h"
#include "store/database.h"

#include <string>

namespace quorlin::app {

struct ServiceSettings {
    std::string host;
    std::string userCode;
    std::string appKey;
};

// Creates missing rows (host: the default host), then reads the three keys. An empty host reads
// as the default host.
ServiceSettings loadServiceSettings(const Database& db);
void storeServiceSettings(const Database& db, const ServiceSettings& settings);

// The record every data service caller is handed.
TTBAPP serviceRecord(const ServiceSettings& settings, const std::string& appVersion);

// A host[:port] a user may enter: not empty, no blanks, no scheme or path.
bool isValidServiceHost(const std::string& host);

} // namespace quorlin::app
