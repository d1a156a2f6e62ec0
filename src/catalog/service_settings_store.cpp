#include "catalog/service_settings_store.h"

#include "base/text_utils.h"
#include "store/settings.h"

namespace quorlin {

TTBAPP ReadServiceSettings(const Database& db, const std::string& appVersion) {
    TTBAPP app;
    app.ServiceHost = trimBlanks(ReadParameter(db, ParamKey::ServiceHost));
    if (app.ServiceHost.empty()) {
        app.ServiceHost = kDefaultServiceHost;
    }
    // The user code is trimmed where it is encoded; kept as stored here.
    app.UserCode = ReadParameter(db, ParamKey::UserCode);
    app.AppKey = trimBlanks(ReadParameter(db, ParamKey::AppKey));
    app.AppVersion = appVersion;
    return app;
}

} // namespace quorlin
