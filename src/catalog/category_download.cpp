#include "catalog/category_download.h"

#include "base/text_utils.h"
#include "catalog/data_service_client.h"
#include "store/db_messages.h"

#include <algorithm>
#include <cctype>

namespace quorlin {

namespace {

bool cancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load();
}

// The service sends status as a word ("normal", "deleted") or, for some trees, as a number.
std::string statusValue(const std::string& status) {
    if (isNumberText(status)) {
        return status;
    }
    return status == "normal" ? "1" : "0";
}

// An element without layer_level or sort_order stores 0 rather than failing the whole download.
std::string orZero(std::string value) {
    return value.empty() ? std::string("0") : value;
}

std::size_t countOf(std::string_view text, std::string_view what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

// The reply without its XML comments: servers append one (which node answered, how long it took)
// after the document, and a comment may mention a tag. CDATA sections are kept whole; an
// unclosed comment (a reply cut short in it) stays, and so the reply is not whole.
std::string withoutComments(std::string_view reply) {
    std::string text;
    text.reserve(reply.size());
    for (std::size_t i = 0; i < reply.size();) {
        const std::size_t next = reply.find('<', i);
        if (next == std::string_view::npos) {
            text.append(reply.substr(i));
            break;
        }
        text.append(reply.substr(i, next - i));
        std::string_view rest = reply.substr(next);
        if (rest.starts_with("<!--") && rest.find("-->", 4) != std::string_view::npos) {
            i = next + rest.find("-->", 4) + 3;
        } else if (rest.starts_with("<![CDATA[")) {
            const std::size_t end = std::min(rest.find("]]>"), rest.size() - 3) + 3;
            text.append(rest.substr(0, end));
            i = next + end;
        } else {
            text += '<';
            i = next + 1;
        }
    }
    return text;
}

// A field of a category piece: the first element of that name, as XML text.
std::string field(std::string_view piece, std::string_view tag) {
    return xmlText(textBetween(piece, "<" + std::string(tag) + ">", "</" + std::string(tag) + ">"));
}

} // namespace

Status checkItemcatsReply(std::string_view replyText) {
    const std::string withoutNotes = withoutComments(replyText);
    const std::string_view reply = withoutNotes;
    // Whole: the list element opens, closes, and nothing but closing tags of the elements around
    // it, processing instructions, comments and blanks follow; every category element in it is closed. A
    // reply cut short in transfer, or one that is not a category document at all, fails here.
    const std::size_t open = reply.find("<item_cats");
    const std::size_t close = reply.rfind("</item_cats>");
    bool whole = open != std::string_view::npos && close != std::string_view::npos && close > open;
    if (whole) {
        std::string_view rest = reply.substr(close + std::string_view("</item_cats>").size());
        while (whole && !rest.empty()) {
            const char c = rest.front();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                rest.remove_prefix(1);
            } else if (rest.starts_with("</") && rest.find('>') != std::string_view::npos) {
                rest.remove_prefix(rest.find('>') + 1);
            } else if (rest.starts_with("<?") && rest.find("?>") != std::string_view::npos) {
                rest.remove_prefix(rest.find("?>") + 2);
            } else {
                whole = false;
            }
        }
    }
    if (!whole) {
        return Failure{"类目数据不完整"};
    }
    const std::string_view list = reply.substr(open, close - open);
    const std::size_t closed = countOf(list, "</item_cat>");
    if (countOf(list, "<item_cat>") + countOf(list, "<item_cat ") != closed) {
        return Failure{"类目数据不完整"};
    }
    constexpr std::string_view pieceEnd = "</item_cat>";
    for (std::size_t from = 0; from < list.size();) {
        const std::size_t end = std::min(list.find(pieceEnd, from), list.size());
        if (!field(list.substr(from, end - from), "name").empty()) {
            return {};
        }
        from = end + pieceEnd.size();
    }
    return Failure{"回复中没有商品类目"};
}

std::vector<std::string> categoryRequestParams(const ServiceConnection& app) {
    return {"fields=cid,parent_cid,name,is_parent,status,sort_order",
            "format=xml",
            "method=user.itemcats.get",
            "app_key=" + app.appKey,
            "access_token=" + app.accessToken,
            "v=2.0"};
}

ServiceReply fetchCategoryTree(const ServiceConnection& app, DiagnosticSink* sink,
                               const std::atomic<bool>* cancel) {
    ServiceReply reply = DataServiceClient(app, sink, cancel).relayCall(categoryRequestParams(app));
    if (sink != nullptr && sink->visible()) {
        sink->append(reply.arrived()
                         ? reply.body
                         : "<error_response><msg>与淘宝网络通讯错误，请稍后重试.</msg></error_response>");
    }
    return reply;
}

ItemcatsStoreResult storeCategoryReply(const Database& db, const std::string& responseText,
                                       const std::atomic<bool>* cancel) {
    ItemcatsStoreResult result;
    Transaction transaction(db);
    db.exec("delete from TB_Itemcats");
    Statement insert = db.prepare("Insert into TB_Itemcats(cid,parent_cid,name,is_parent,layer_level,status,"
                                  "sort_order) values(?,?,?,?,?,?,?)");

    for (const std::string& piece : splitTextLimit(withoutComments(responseText), "</item_cat>", 0)) {
        if (cancelled(cancel)) {
            result.cancelled = true;
            return result; // the transaction rolls back
        }
        const std::string name = field(piece, "name");
        if (name.empty()) {
            continue;
        }
        insert.reset();
        insert.bind(1, field(piece, "cid"))
            .bind(2, field(piece, "parent_cid"))
            .bind(3, name)
            .bind(4, lowerAscii(field(piece, "is_parent")) == "true" ? 1 : 0)
            .bind(5, orZero(field(piece, "layer_level")))
            .bind(6, statusValue(field(piece, "status")))
            .bind(7, orZero(field(piece, "sort_order")))
            .run();
        ++result.stored;
    }
    transaction.commit();
    return result;
}

ItemcatsDownloadResult downloadCategories(const ServiceConnection& app, const Database& db,
                                          DiagnosticSink* sink, const std::atomic<bool>* cancel) {
    using Outcome = ItemcatsDownloadResult::Outcome;
    const ServiceReply reply = fetchCategoryTree(app, sink, cancel);
    if (cancelled(cancel) || reply.cancelled()) {
        return {Outcome::Cancelled, {}, 0};
    }
    if (!reply.arrived()) {
        // Trying again later does not mend a refused certificate: its reason follows on a line
        // of its own.
        const std::string refusal = reply.secureConnectionRefused ? "\r\n" + reply.failure : std::string();
        return {Outcome::Failed,
                std::string("获取类目失败.\r\n错误原因: ") + kItemcatsNetworkFailure + refusal, 0};
    }
    const std::string& responseText = reply.body;
    if (isErrorReply(responseText)) {
        return {Outcome::Failed, "获取类目失败.\r\n错误原因: " + errorReplyText(responseText), 0};
    }
    // Only a whole tree replaces the stored one.
    if (const Status whole = checkItemcatsReply(responseText); !whole.ok()) {
        return {Outcome::Failed, "获取类目失败.\r\n错误原因: " + whole.error(), 0};
    }
    try {
        const ItemcatsStoreResult stored = storeCategoryReply(db, responseText, cancel);
        if (stored.cancelled) {
            return {Outcome::Cancelled, {}, 0};
        }
        return {Outcome::Stored, kItemcatsDoneText, stored.stored};
    } catch (const DbError& error) {
        return {Outcome::Failed, databaseErrorMessage(error), 0};
    }
}

std::int64_t countCategories(const Database& db) {
    Statement count = db.prepare("select count(*) from TB_Itemcats");
    count.step();
    return count.int64(0);
}

std::string categoryCountText(std::int64_t count) {
    return "记录数:" + std::to_string(count);
}

} // namespace quorlin
