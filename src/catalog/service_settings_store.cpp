#include "catalog/service_settings_store.h"

#include "store/settings.h"

namespace quorlin {

namespace {

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

TTBAPP ReadServiceSettings(const Database& db, const std::string& appVersion) {
    TTBAPP app;
    app.ServiceHost = trimmed(ReadParameter(db, ParamKey::ServiceHost));
    if (app.ServiceHost.empty()) {
        app.ServiceHost = kDefaultServiceHost;
    }
    // The user code is trimmed where it is encoded; kept as stored here.
    app.UserCode = ReadParameter(db, ParamKey::UserCode);
    app.AppKey = trimmed(ReadParameter(db, ParamKey::AppKey));
    app.AppVersion = appVersion;
    return app;
}

} // namespace quorlin
