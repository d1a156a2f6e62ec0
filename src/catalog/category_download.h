#pragma once

// The local copy of the Taobao category tree (TB_Itemcats): one relay call fetches the whole
// tree, and the reply replaces the table in one transaction.

#include "base/diagnostics.h"
#include "base/result.h"
#include "catalog/data_service_client.h"
#include "catalog/service_settings.h"
#include "store/database.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

inline constexpr const char* kItemcatsQuestion = "是否开始下载淘宝商品类目?";
inline constexpr const char* kItemcatsBusyText = "下载所有商品类目中，请耐心等待...(2.20MB)";
inline constexpr const char* kItemcatsDoneText = "商品类目下载完成，请确认";

// The relay call's parameter lines, in the order the service expects.
std::vector<std::string> categoryRequestParams(const ServiceConnection& app);

// What a category download shows after "错误原因: " when the call itself failed (no reply, an
// HTTP error status, a time-out).
inline constexpr const char* kItemcatsNetworkFailure = "与淘宝网络通讯错误，请稍后重试.,,";

// Fetches the tree. While the diagnostic box is visible the whole reply is appended to it (for a
// failed call, an error reply that says the call failed).
ServiceReply fetchCategoryTree(const ServiceConnection& app, DiagnosticSink* sink,
                               const std::atomic<bool>* cancel = nullptr);

// Whether the reply is a complete item_cats document holding at least one named category
// (comments, processing instructions and blanks may follow it); the failure says why not ("类目数据不完整",
// "回复中没有商品类目").
Status checkItemcatsReply(std::string_view reply);

struct ItemcatsStoreResult {
    bool cancelled = false;
    std::int64_t stored = 0; // rows inserted (committed unless cancelled)
};

// Replaces TB_Itemcats with the categories of a reply: one piece per "</item_cat>" outside XML
// comments, the first occurrence of each field tag in it read as XML text (xmlText: "&amp;" is
// "&"); pieces without a name are skipped. All
// in one transaction: a cancel (polled once per piece) or a database error (thrown as DbError)
// leaves the earlier table as it was.
ItemcatsStoreResult storeCategoryReply(const Database& db, const std::string& responseText,
                                       const std::atomic<bool>* cancel = nullptr);

struct [[nodiscard]] ItemcatsDownloadResult {
    enum class Outcome { Stored, Failed, Cancelled };
    Outcome outcome = Outcome::Failed;
    std::string message; // for Stored and Failed: the text to show
    std::int64_t stored = 0;
};

// The whole download: relay call, then the store. A failed call, a reply that is not a complete
// category document or holds no category, or a database error gives Failed with the message to
// show (the table untouched); a set cancel flag gives Cancelled. Every category of a complete
// reply is stored, however many.
ItemcatsDownloadResult downloadCategories(const ServiceConnection& app, const Database& db,
                                          DiagnosticSink* sink, const std::atomic<bool>* cancel = nullptr);

// "select count(*) from TB_Itemcats"
std::int64_t countCategories(const Database& db);
// The text that tells how many categories are stored.
std::string categoryCountText(std::int64_t count);

} // namespace quorlin
