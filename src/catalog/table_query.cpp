#include "catalog/table_query.h"

#include "base/text_utils.h"
#include "base/url_encoding.h"
#include "catalog/data_service_client.h"

namespace quorlin {

std::string ItemPropsQuery(const std::string& cid, const std::string& propertyName) {
    return "tablename=TB_ItemProps&cid=" + cid + "&name=" + QueryEncode(propertyName);
}

std::string ItemPropValueQuery(const std::string& cid, const std::string& pid, const std::string& valueText) {
    return "tablename=TB_ItemPropValue&cid=" + cid + "&pid=" + pid + "&name=" + QueryEncode(valueText);
}

Result<std::string> TableQuery(const TTBAPP& app, const std::string& query, DiagnosticSink* sink) {
    const std::string address = app.XmlServiceURL();
    if (sink != nullptr && sink->visible()) {
        sink->append(maskSecrets(address + "?" + query, serviceSecrets(app)));
    }
    return HttpGetText(address, query);
}

} // namespace quorlin
