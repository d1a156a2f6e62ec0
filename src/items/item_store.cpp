#include "items/item_store.h"

#include <algorithm>

namespace quorlin {

namespace {

// Every remark a run gives a row it skipped or stopped begins with "失败-" (the download run's
// remarks); a written row's begins with "完成-".
constexpr std::string_view kFailedRemarkPattern = "失败-%";
constexpr std::string_view kChangedRemarkPattern = "有变动-%";
constexpr std::string_view kTakenDownRemarkPattern = "已下架-%";

std::string_view trimmed(std::string_view text) {
    const auto isBlank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t end = text.size();
    while (end > 0 && isBlank(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    std::size_t begin = 0;
    while (begin < end && isBlank(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    return text.substr(begin, end - begin);
}

// The offer number cut from an address: between "/offer/" and the first ".html" after it.
std::string_view offerNumberInAddress(std::string_view address) {
    static constexpr std::string_view start = "/offer/";
    const std::size_t at = address.find(start);
    if (at == std::string_view::npos) {
        return {};
    }
    const std::size_t from = at + start.size();
    const std::size_t to = address.find(".html", from);
    if (to == std::string_view::npos) {
        return {};
    }
    return address.substr(from, to - from);
}

std::string placeholders(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += i == 0 ? "?" : ", ?";
    }
    return text;
}

// The conditions shared by the list statement and its count. With no group checked, nearly every
// row is listed: reading the table straight through is then much faster than looking each row up
// through the group index ("+uGroup" keeps the index out), and the rows come in the order they
// were stored. Checked groups are read through the index, group by group.
std::string whereClause(const ItemFilter& filter) {
    std::string sql = filter.groups.empty() ? "where +uGroup in (\nselect Uniqid from Tb_Groups where 1=1"
                                            : "where uGroup in (\nselect Uniqid from Tb_Groups where 1=1";
    if (!filter.groups.empty()) {
        sql += " and GroupName in (" + placeholders(filter.groups.size()) + ")";
    }
    sql += "\nand Tag=?)";
    if (!filter.keyword.empty()) {
        sql += "\nand (detail_url like '%'||?||'%'\nor title like '%'||?||'%')";
    }
    switch (filter.status) {
    case ItemStatusFilter::Downloaded:
        sql += "\nand isDownload=1";
        break;
    case ItemStatusFilter::NotDownloaded:
        sql += "\nand isDownload=0";
        break;
    case ItemStatusFilter::Failed:
    case ItemStatusFilter::Changed:
    case ItemStatusFilter::TakenDown:
        sql += "\nand remark like ?";
        break;
    case ItemStatusFilter::All:
        break;
    }
    return sql;
}

void bindFilter(Statement& st, const ItemFilter& filter) {
    int index = 1;
    for (const std::string& name : filter.groups) {
        st.bind(index++, name);
    }
    st.bind(index++, ListTag);
    if (!filter.keyword.empty()) {
        st.bind(index++, filter.keyword);
        st.bind(index++, filter.keyword);
    }
    switch (filter.status) {
    case ItemStatusFilter::Failed:
        st.bind(index++, std::string(kFailedRemarkPattern));
        break;
    case ItemStatusFilter::Changed:
        st.bind(index++, std::string(kChangedRemarkPattern));
        break;
    case ItemStatusFilter::TakenDown:
        st.bind(index++, std::string(kTakenDownRemarkPattern));
        break;
    default:
        break;
    }
}

// Runs "<head> (?, ?, ...)" over the ids in chunks, inside the caller's transaction, so that
// long id lists never meet SQLite's parameter limit. Extra leading values are bound first.
constexpr std::size_t kChunk = 500;

template <typename BindLeading>
void runForIds(const Database& db, std::string_view head, int leadingCount, BindLeading bindLeading,
               const std::vector<std::int64_t>& ids) {
    Statement full;
    bool fullReady = false;
    for (std::size_t begin = 0; begin < ids.size(); begin += kChunk) {
        const std::size_t n = std::min(kChunk, ids.size() - begin);
        Statement partial;
        Statement* st = &partial;
        if (n == kChunk) {
            if (!fullReady) {
                full = db.prepare(std::string(head) + placeholders(kChunk) + ")");
                fullReady = true;
            }
            st = &full;
        } else {
            partial = db.prepare(std::string(head) + placeholders(n) + ")");
        }
        bindLeading(*st);
        for (std::size_t i = 0; i < n; ++i) {
            st->bind(leadingCount + 1 + static_cast<int>(i), ids[begin + i]);
        }
        st->run();
    }
}

} // namespace

ItemStatusFilter itemStatusFilterFromText(std::string_view text) {
    if (text == "已下载") {
        return ItemStatusFilter::Downloaded;
    }
    if (text == "未下载") {
        return ItemStatusFilter::NotDownloaded;
    }
    if (text == "失败") {
        return ItemStatusFilter::Failed;
    }
    if (text == "有变动") {
        return ItemStatusFilter::Changed;
    }
    if (text == "已下架") {
        return ItemStatusFilter::TakenDown;
    }
    return ItemStatusFilter::All;
}

std::string itemListSql(const ItemFilter& filter) {
    return "select uniqid,detail_url,title,SaleNum,SalePrice,IsDownload,bcheck,remark from TB_URL " +
           whereClause(filter);
}

ItemListQuery::ItemListQuery(const Database& db, const ItemFilter& filter)
    : m_db(db), m_filter(filter), m_stmt(db.prepare(itemListSql(filter))) {
    bindFilter(m_stmt, m_filter);
}

std::int64_t ItemListQuery::count() const {
    Statement st = m_db.prepare("select count(*) from TB_URL " + whereClause(m_filter));
    bindFilter(st, m_filter);
    return st.step() ? st.int64(0) : 0;
}

// The texts go from the statement into the row's strings, trimmed, with no string of their own in
// between: at a million rows each extra copy is felt.
bool ItemListQuery::next(ItemRow& row) {
    if (!m_stmt.step()) {
        return false;
    }
    row.uniqid = m_stmt.int64(0);
    row.detailUrl.assign(trimmed(m_stmt.textView(1)));
    row.title.assign(trimmed(m_stmt.textView(2)));
    // The numbers are stored as numbers (the columns have numeric affinity); a page's text that
    // is none stays text.
    if (!m_stmt.numberText(3, row.saleNum)) {
        row.saleNum.assign(trimmed(m_stmt.textView(3)));
    }
    if (!m_stmt.numberText(4, row.salePrice)) {
        row.salePrice.assign(trimmed(m_stmt.textView(4)));
    }
    row.state = m_stmt.int64(5) != 0 ? ItemState::Downloaded : ItemState::NotDownloaded;
    row.checked = m_stmt.int64(6) != 0;
    row.storedChecked = row.checked;
    row.remark.assign(trimmed(m_stmt.textView(7)));
    row.numIid.assign(trimmed(offerNumberInAddress(row.detailUrl)));
    return true;
}

std::vector<ItemRow> loadItemRows(const Database& db, const ItemFilter& filter) {
    ItemListQuery query(db, filter);
    std::vector<ItemRow> rows;
    ItemRow row;
    while (query.next(row)) {
        rows.push_back(std::move(row));
    }
    return rows;
}

std::int64_t countRows(const Database& db) {
    Statement st = db.prepare("select count(*) from tb_url\nwhere tag=?");
    st.bind(1, ListTag);
    return st.step() ? st.int64(0) : 0;
}

void saveCheckMarks(const Database& db, const std::vector<std::int64_t>& checkedIds,
                    const std::vector<std::int64_t>& uncheckedIds) {
    Transaction tx(db);
    const auto none = [](Statement&) {};
    runForIds(db, "update tb_url set bcheck=1 where uniqid in (", 0, none, checkedIds);
    runForIds(db, "update tb_url set bcheck=0 where uniqid in (", 0, none, uncheckedIds);
    tx.commit();
}

void deleteItems(const Database& db, const std::vector<std::int64_t>& ids) {
    Transaction tx(db);
    runForIds(
        db, "Delete From TB_URL where Uniqid in (", 0, [](Statement&) {}, ids);
    tx.commit();
}

void moveItemsToGroup(const Database& db, std::int64_t groupId, const std::vector<std::int64_t>& ids) {
    Transaction tx(db);
    runForIds(
        db, "Update TB_URL Set uGroup=?\nwhere Uniqid in (", 1,
        [groupId](Statement& st) { st.bind(1, groupId); }, ids);
    tx.commit();
}

void checkAllItems(const Database& db, bool checked) {
    Statement st = db.prepare("update tb_url set bcheck=? where tag=?");
    st.bind(1, checked ? 1 : 0).bind(2, ListTag).run();
}

int checkGroupItems(const Database& db, const std::string& groupName) {
    Statement st = db.prepare("update tb_url set bcheck=1 where uGroup in (\n"
                              "select Uniqid from Tb_Groups where GroupName=? and Tag=?)\nand tag=?");
    st.bind(1, groupName).bind(2, ListTag).bind(3, ListTag).run();
    return db.changes();
}

} // namespace quorlin
