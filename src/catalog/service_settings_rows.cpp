#include "catalog/service_settings_rows.h"

#include "base/host_address.h"
#include "catalog/service_settings.h"
#include "store/settings.h"

#include <algorithm>

namespace quorlin {

void ensureServiceSettingRows(const Database& db) {
    struct Row {
        int key;
        const char* value;
        const char* description;
    };
    for (const Row& row : {Row{ParamKey::ServiceHost, kDefaultServiceHost, "数据服务主机"},
                           Row{ParamKey::UserCode, "", "用户代码"}, Row{ParamKey::AppKey, "", "应用密钥"}}) {
        // A row that exists is left alone, even when its value is empty.
        if (!hasParameter(db, row.key)) {
            insertParameter(db, row.key, row.value, row.description);
        }
    }
}

void writeServiceSettings(const Database& db, const ServiceSettings& settings) {
    Transaction tx(db);
    ensureServiceSettingRows(db);
    writeParameter(db, ParamKey::ServiceHost, settings.host);
    writeParameter(db, ParamKey::UserCode, settings.userCode);
    writeParameter(db, ParamKey::AppKey, settings.appKey);
    tx.commit();
}

bool isValidServiceHost(const std::string& setting) {
    const std::string host = parseHostAddress(setting).hostPort;
    if (host.empty()) {
        return false;
    }
    return std::none_of(host.begin(), host.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '\\' || c == '?' || c == '#' ||
               c == '@';
    });
}

} // namespace quorlin
