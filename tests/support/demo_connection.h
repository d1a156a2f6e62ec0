#pragma once

// The stand-in service's demo account: what a test's program would read from its settings.

#include "catalog/service_settings.h"
#include "store/database.h"
#include "store/settings.h"

#include <string>

namespace quorlin::test {

// Stores a setting whether or not the database has its row yet.
inline void setParameter(const Database& db, int key, const std::string& value) {
    if (hasParameter(db, key)) {
        writeParameter(db, key, value);
    } else {
        insertParameter(db, key, value);
    }
}

inline ServiceConnection demoConnection(const std::string& serviceHost) {
    ServiceConnection app;
    app.serviceHost = serviceHost;
    app.userCode = "demo";
    app.appKey = "demo-app-key";
    app.appVersion = "1.1.0.1";
    return app;
}

// Stores the connection's settings as the settings dialog would, for code that reads them itself.
inline void storeConnection(const Database& db, const ServiceConnection& app) {
    setParameter(db, ParamKey::ServiceHost, app.serviceHost);
    setParameter(db, ParamKey::UserCode, app.userCode);
    setParameter(db, ParamKey::AppKey, app.appKey);
}

} // namespace quorlin::test
