#include "catalog/service_settings_store.h"

#include "base/text_utils.h"
#include "store/settings.h"

namespace quorlin {

ServiceConnection loadServiceConnection(const Database& db, const std::string& appVersion) {
    ServiceConnection app;
    app.serviceHost = trimBlanks(readParameter(db, ParamKey::ServiceHost));
    if (app.serviceHost.empty()) {
        app.serviceHost = kDefaultServiceHost;
    }
    // The user code is trimmed where it is encoded; kept as stored here.
    app.userCode = readParameter(db, ParamKey::UserCode);
    app.appKey = trimBlanks(readParameter(db, ParamKey::AppKey));
    app.appVersion = appVersion;
    return app;
}

} // namespace quorlin
