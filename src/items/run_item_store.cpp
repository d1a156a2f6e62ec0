#include "items/run_item_store.h"

#include "base/text_utils.h"
#include "items/item_row.h"

namespace quorlin {

namespace {

// Expects uniqid, detail_url and IsDownload as columns 0 to 2. Both callers select only rows with
// bcheck=1, which is why checked is set without reading it; salePrice stays empty.
RunItem runItemFrom(const Statement& st) {
    RunItem item;
    item.uniqid = st.int64(0);
    item.detailUrl = trimBlanks(st.text(1));
    item.downloaded = st.int64(2) == 1;
    item.checked = true;
    return item;
}

} // namespace

ItemAdder::ItemAdder(const Database& db)
    : m_exists(db.prepare("select count(*) from TB_URL where num_iid=?\nand tag=?")),
      // One row a statement: the "insert ... select" form would make SQLite keep a statement
      // journal for every row (its NOT NULL columns may abort a multi-row insert part-way), and
      // each journalled page is enciphered.
      m_insert(db.prepare("insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice)\n"
                          "values(?,?,?,?,?,?,?)")) {}

bool ItemAdder::holds(const std::string& offerNumber) {
    m_exists.bind(1, offerNumber).bind(2, ListTag);
    const bool stored = m_exists.step() && m_exists.int64(0) > 0;
    // Ends the read so that the kept statement can be bound again for the next offer number;
    // SQLite refuses new bindings on a statement that is still stepping.
    m_exists.reset();
    return stored;
}

// Inserts without asking holds, so a caller that wants one row per offer must ask first.
void ItemAdder::add(std::int64_t groupId, const NewItem& item) {
    m_insert.bind(1, ListTag)
        .bind(2, groupId)
        .bind(3, item.offerNumber)
        .bind(4, item.address)
        .bind(5, item.title)
        .bind(6, item.saleNum)
        .bind(7, item.salePrice)
        .run();
}

std::vector<RunItem> storedRunItems(const Database& db) {
    std::vector<RunItem> items;
    Statement st = db.prepare("select uniqid,detail_url,SalePrice,bcheck,IsDownload from TB_URL where tag=? "
                              "order by rowid");
    st.bind(1, ListTag);
    while (st.step()) {
        RunItem item;
        item.uniqid = st.int64(0);
        item.detailUrl = trimBlanks(st.text(1));
        // IsDownload is column 4 in this select but column 2 in runItemFrom, so the loop fills the
        // item itself.
        item.downloaded = st.int64(4) == 1;
        item.salePrice = trimBlanks(st.text(2));
        item.checked = st.int64(3) == 1;
        items.push_back(std::move(item));
    }
    return items;
}

std::optional<RunItem> firstCheckedItem(const Database& db) {
    Statement st = db.prepare("select uniqid,detail_url,IsDownload from TB_URL where tag=? and "
                              "bcheck=1 order by rowid limit 1");
    st.bind(1, ListTag);
    if (!st.step()) {
        return std::nullopt;
    }
    return runItemFrom(st);
}

// The row named by uniqid may already be unchecked. If it has been deleted, the inner select
// yields NULL, the comparison matches no row and the result is nullopt, as at the end of the list.
std::optional<RunItem> nextCheckedItemAfter(const Database& db, std::int64_t uniqid) {
    Statement st = db.prepare("select uniqid,detail_url,IsDownload from TB_URL where tag=? and "
                              "bcheck=1 and rowid>(select rowid from TB_URL where uniqid=?) "
                              "order by rowid limit 1");
    st.bind(1, ListTag).bind(2, uniqid);
    if (!st.step()) {
        return std::nullopt;
    }
    return runItemFrom(st);
}

void setItemRemark(const Database& db, std::int64_t uniqid, const std::string& remark) {
    Statement st = db.prepare("update TB_URL set remark=? where uniqid=?");
    st.bind(1, remark).bind(2, uniqid);
    st.run();
}

void setItemSkipped(const Database& db, std::int64_t uniqid, const std::string& remark) {
    Statement st = db.prepare("update TB_URL set remark=?,bcheck=0 where uniqid=?");
    st.bind(1, remark).bind(2, uniqid);
    st.run();
}

// State, remark and mark change in one statement, so no reader finds a downloaded row that still
// waits for the run.
void setItemWritten(const Database& db, std::int64_t uniqid, const std::string& remark) {
    Statement st = db.prepare("update TB_URL set IsDownload=1,remark=?,bcheck=0 where uniqid=?");
    st.bind(1, remark).bind(2, uniqid);
    st.run();
}

std::vector<std::int64_t> setOffersNotDownloaded(const Database& db, const std::vector<std::string>& offers) {
    std::vector<std::int64_t> changed;
    Transaction tx(db);
    Statement find = db.prepare("select uniqid from TB_URL where tag=? and num_iid=? and IsDownload=1");
    Statement reset = db.prepare("update TB_URL set IsDownload=0 where uniqid=?");
    for (const std::string& offer : offers) {
        find.bind(1, ListTag).bind(2, offer);
        while (find.step()) {
            changed.push_back(find.int64(0));
        }
        find.reset();
    }
    for (std::int64_t uniqid : changed) {
        reset.bind(1, uniqid).run();
        reset.reset();
    }
    tx.commit();
    return changed;
}

} // namespace quorlin
