#pragma once

// The data service settings as the settings table keeps them (keys 600 to 602).

#include "catalog/service_settings.h"
#include "store/database.h"

#include <string>

namespace quorlin {

// Host, user code and app key from _Parameter (values trimmed; an empty host gives
// kDefaultServiceHost); appVersion as given; accessToken empty.
ServiceConnection loadServiceConnection(const Database& db, const std::string& appVersion);

} // namespace quorlin
