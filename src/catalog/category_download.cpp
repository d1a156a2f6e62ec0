#include "catalog/category_download.h"

#include "base/text_utils.h"
#include "catalog/data_service_client.h"

#include <algorithm>
#include <cctype>

namespace quorlin {

namespace {

constexpr int kPieceLimit = 99999;

bool cancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load();
}

// The service sends status as a word ("normal", "deleted") or, for some trees, as a number.
std::string statusValue(const std::string& status) {
    if (IsNumberText(status)) {
        return status;
    }
    return status == "normal" ? "1" : "0";
}

// An element without layer_level or sort_order stores 0 rather than failing the whole download.
std::string orZero(std::string value) {
    return value.empty() ? std::string("0") : value;
}

} // namespace

std::vector<std::string> ItemcatsParams(const TTBAPP& app) {
    return {"fields=cid,parent_cid,name,is_parent,status,sort_order",
            "format=xml",
            "method=user.itemcats.get",
            "app_key=" + app.AppKey,
            "access_token=" + app.AccessToken,
            "v=2.0"};
}

std::string user_itemcats_get(const TTBAPP& app, DiagnosticSink* sink, const std::atomic<bool>* cancel) {
    std::string reply = PostHttps(app, ItemcatsParams(app), sink, cancel);
    if (sink != nullptr && sink->visible()) {
        sink->append(reply);
    }
    return reply;
}

ItemcatsStoreResult ProcessXML_Itemcats(const Database& db, const std::string& responseText,
                                        const std::atomic<bool>* cancel) {
    ItemcatsStoreResult result;
    Transaction transaction(db);
    db.exec("delete from TB_Itemcats");
    Statement insert = db.prepare("Insert into TB_Itemcats(cid,parent_cid,name,is_parent,layer_level,status,"
                                  "sort_order) values(?,?,?,?,?,?,?)");

    for (const std::string& piece : SplitTextLimit(responseText, "</item_cat>", kPieceLimit)) {
        if (cancelled(cancel)) {
            result.cancelled = true;
            return result; // the transaction rolls back
        }
        const std::string name = TextBetween(piece, "<name>", "</name>");
        if (name.empty()) {
            continue;
        }
        insert.reset();
        insert.bind(1, TextBetween(piece, "<cid>", "</cid>"))
            .bind(2, TextBetween(piece, "<parent_cid>", "</parent_cid>"))
            .bind(3, name)
            .bind(4, lowerAscii(TextBetween(piece, "<is_parent>", "</is_parent>")) == "true" ? 1 : 0)
            .bind(5, orZero(TextBetween(piece, "<layer_level>", "</layer_level>")))
            .bind(6, statusValue(TextBetween(piece, "<status>", "</status>")))
            .bind(7, orZero(TextBetween(piece, "<sort_order>", "</sort_order>")))
            .run();
        ++result.stored;
    }
    transaction.commit();
    return result;
}

ItemcatsDownloadResult DownloadItemcats(const TTBAPP& app, const Database& db, DiagnosticSink* sink,
                                        const std::atomic<bool>* cancel) {
    using Outcome = ItemcatsDownloadResult::Outcome;
    const std::string responseText = user_itemcats_get(app, sink, cancel);
    if (cancelled(cancel)) {
        return {Outcome::Cancelled, {}, 0};
    }
    if (isErrorReply(responseText)) {
        return {Outcome::Failed, "获取类目失败.\r\n错误原因: " + ErrorReplyText(responseText), 0};
    }
    try {
        const ItemcatsStoreResult stored = ProcessXML_Itemcats(db, responseText, cancel);
        if (stored.cancelled) {
            return {Outcome::Cancelled, {}, 0};
        }
        return {Outcome::Stored, kItemcatsDoneText, stored.stored};
    } catch (const DbError& error) {
        return {Outcome::Failed, error.what(), 0};
    }
}

std::int64_t CountItemcats(const Database& db) {
    Statement count = db.prepare("select count(*) from TB_Itemcats");
    count.step();
    return count.int64(0);
}

std::string ItemcatsCountText(std::int64_t count) {
    return "记录数:" + std::to_string(count);
}

} // namespace quorlin
