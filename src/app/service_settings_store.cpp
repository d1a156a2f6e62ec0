/*
 * Moves the service settings between the parameter table and a ServiceSettings value. Loading and
 * storing both create missing rows first, so loading can write to the database too. Storing does
 * not check the host; isValidServiceHost is a separate step for the caller to run beforehand.
 */
#include "app/service_settings_store.h"

#include "store/settings.h"

#include <algorithm>

namespace quorlin::app {

namespace {

// A row that exists is left alone even when its value is empty, so the given value counts only on
// first creation.
void ensureRow(const Database& db, int key, const std::string& value, const std::string& description) {
    if (!HasParameter(db, key)) {
        InsertParameter(db, key, value, description);
    }
}

} // namespace

ServiceSettings loadServiceSettings(const Database& db) {
    ensureRow(db, ParamKey::ServiceHost, kDefaultServiceHost, "数据服务主机");
    ensureRow(db, ParamKey::UserCode, "", "用户代码");
    ensureRow(db, ParamKey::AppKey, "", "应用密钥");
    ServiceSettings settings;
    settings.host = ReadParameter(db, ParamKey::ServiceHost);
    // An existing row can hold an empty host, which ensureRow does not replace. The default goes
    // into the result only; the row stays empty.
    if (settings.host.empty()) {
        settings.host = kDefaultServiceHost;
    }
    settings.userCode = ReadParameter(db, ParamKey::UserCode);
    settings.appKey = ReadParameter(db, ParamKey::AppKey);
    return settings;
}

void storeServiceSettings(const Database& db, const ServiceSettings& settings) {
    // One transaction spans the row creation and the three writes, so a new host is not committed
    // without the user code and key that belong to it.
    Transaction tx(db);
    ensureRow(db, ParamKey::ServiceHost, kDefaultServiceHost, "数据服务主机");
    ensureRow(db, ParamKey::UserCode, "", "用户代码");
    ensureRow(db, ParamKey::AppKey, "", "应用密钥");
    WriteParameter(db, ParamKey::ServiceHost, settings.host);
    WriteParameter(db, ParamKey::UserCode, settings.userCode);
    WriteParameter(db, ParamKey::AppKey, settings.appKey);
    tx.commit();
}

TTBAPP serviceRecord(const ServiceSettings& settings, const std::string& appVersion) {
    TTBAPP record;
    record.ServiceHost = settings.host;
    record.UserCode = settings.userCode;
    record.AppKey = settings.appKey;
    record.AppVersion = appVersion;
    return record;
}

bool isValidServiceHost(const std::string& host) {
    if (host.empty()) {
        return false;
    }
    // The host is put between "http://" and a path: anything that could change where the request
    // goes (a path, a query, credentials, blanks) is refused.
    return std::none_of(host.begin(), host.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '\\' || c == '?' || c == '#' ||
               c == '@';
    });
}

} // namespace quorlin::app
