#pragma once

// Keys 600 (data service host), 601 (user code) and 602 (app key) of _Parameter are created by
// the program itself, so that the settings dialog and the command line can always update them.
// Reading them is loadServiceConnection (service_settings_store.h).

#include "store/database.h"

#include <string>

namespace quorlin {

struct ServiceSettings {
    std::string host;
    std::string userCode;
    std::string appKey;
};

// Creates the missing rows: the host with kDefaultServiceHost, the user code and app key empty.
void ensureServiceSettingRows(const Database& db);

// Creates missing rows, then writes all three values in one transaction.
void writeServiceSettings(const Database& db, const ServiceSettings& settings);

// A host[:port] as a user may enter it, optionally after "https://" or "http://": not empty, no
// blanks, no other scheme, path, query or credentials (the host is put between the scheme and a
// path).
bool isValidServiceHost(const std::string& host);

} // namespace quorlin
