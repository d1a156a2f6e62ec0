/*
 * Builds the query strings of two property look-ups and sends a finished query to the XML address,
 * logging it first when a visible sink is given.
 */
#include "catalog/table_query.h"

#include "base/http_client.h"
#include "base/url_encoding.h"
#include "catalog/data_service_client.h"

namespace quorlin {

std::string itemPropsQuery(const std::string& cid, const std::string& propertyName) {
    // cid goes in unencoded, so it must hold no "&" or "#".
    return "tablename=TB_ItemProps&cid=" + cid + "&name=" + queryEncode(propertyName);
}

std::string itemPropValueQuery(const std::string& cid, const std::string& pid, const std::string& valueText) {
    return "tablename=TB_ItemPropValue&cid=" + cid + "&pid=" + pid + "&name=" + queryEncode(valueText);
}

Result<std::string> buildTableQuery(const ServiceConnection& app, const std::string& query,
                                    DiagnosticSink* sink) {
    const std::string address = app.xmlServiceUrl();
    if (sink != nullptr && sink->visible()) {
        // Masking touches the logged copy; the request keeps the real values.
        sink->append(maskSecrets(address + "?" + query, serviceSecrets(app)));
    }
    return fetchTextByQuery(address, query);
}

} // namespace quorlin
