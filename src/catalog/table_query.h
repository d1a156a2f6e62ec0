#pragma once

// Look-ups in the data service's copies of the Taobao property tables.

#include "base/diagnostics.h"
#include "base/result.h"
#include "catalog/service_settings.h"

#include <string>

namespace quorlin {

// The query that looks up a property of the category in TB_ItemProps by its name.
std::string itemPropsQuery(const std::string& cid, const std::string& propertyName);
// The query that looks up a value of the property in TB_ItemPropValue by its text.
std::string itemPropValueQuery(const std::string& cid, const std::string& pid, const std::string& valueText);

// GET of xmlServiceUrl + "?" + query; the reply as received, or a failure whose text begins with
// "网络错误:" (callers then find no id). The address goes to the diagnostic box while it is
// visible. sink may be null.
Result<std::string> buildTableQuery(const ServiceConnection& app, const std::string& query,
                                    DiagnosticSink* sink);

} // namespace quorlin
