#include "store/schema.h"

#include "store/settings.h"

#include <strings.h>

#include <array>
#include <string>

namespace quorlin {

namespace {

// Keys are assigned by the database (INTEGER PRIMARY KEY). Column names are spelled as the
// statements of the program use them; SQLite compares identifiers without regard to case.
// IsDownload and bcheck are never set by the insert of a new row and must read as 0, which the
// "not downloaded" filter (isDownload=0) relies on.
constexpr const char* kCreateTables = R"sql(
create table _Parameter (
    NM integer primary key,
    ParaValue text,
    ParaDesc text
);
create table TB_URL (
    uniqid integer primary key,
    tag integer not null default 0,
    uGroup integer not null default 0,
    num_iid text not null default '',
    detail_url text not null default '',
    title text not null default '',
    SaleNum int not null default 0,
    SalePrice money not null default 0,
    IsDownload integer not null default 0,
    bcheck integer not null default 0,
    remark text not null default ''
);
create index TB_URL_num_iid_tag on TB_URL(num_iid, tag);
create index TB_URL_uGroup on TB_URL(uGroup);
create table Tb_Groups (
    Uniqid integer primary key,
    GroupName text not null default '',
    Tag integer not null default 0
);
create table TB_Itemcats (
    cid integer,
    parent_cid integer,
    name text,
    is_parent integer,
    layer_level integer,
    status integer,
    sort_order integer
);
create index TB_Itemcats_cid on TB_Itemcats(cid);
create index TB_Itemcats_parent_cid on TB_Itemcats(parent_cid);
create table tb_mapping (
    Uniqid integer primary key,
    FromValue01 text not null default '',
    FromValue02 text not null default '',
    ToValue text not null default ''
);
create index tb_mapping_FromValue01_FromValue02 on tb_mapping(FromValue01, FromValue02);
)sql";

// The download run's own tables: where the journal of a package save in progress lies (so that an
// interrupted save is put right whatever package the next run writes), offer replies fetched but
// not yet written (so that no offer costs a second quota unit; each with the service host and the
// digest of the user code that gave it), and what each written listing was made from (its offer's
// snapshot, compared when the offer is watched), and the watch under way (when it began, the
// groups it watches, and the rows it has compared, each stored with the row's remark), so that a
// watch that does not finish is taken up where it stopped, and the reseller's own title, price
// and stock of single offers (gone with the last row of the offer, whichever statement deletes
// it). Created in a new file and added to an older one the same way.
constexpr const char* kRunTables = R"sql(
create table if not exists TB_JOURNAL (
    journal_path text primary key,
    package_path text not null
);
create table if not exists TB_REPLY_CACHE (
    offer_id text primary key,
    reply text not null,
    fetched_at integer not null,
    service_host text not null default '',
    user_digest text not null default ''
);
create table if not exists TB_COPIED (
    offer_id text primary key,
    snapshot text not null,
    copied_at text not null
);
create table if not exists TB_WATCH (
    started_at integer not null,
    groups text not null
);
create table if not exists TB_WATCHED (
    uniqid integer primary key
);
create table if not exists TB_OVERRIDE (
    offer_id text primary key,
    title text,
    price text,
    stock integer
);
create trigger if not exists TB_OVERRIDE_ROW_GONE after delete on TB_URL
when not exists (select 1 from TB_URL where num_iid=old.num_iid)
begin
    delete from TB_OVERRIDE where offer_id=old.num_iid;
end;
)sql";

// The settings the program updates but never inserts: a new file must carry them.
constexpr std::array kRequiredKeys = {ParamKey::CheckedGroups, ParamKey::ShopAddress, ParamKey::ShopKeyword,
                                      ParamKey::SaveLocation, ParamKey::PreferredCategory};

// True when the table has a column of that name (letter case ignored, as SQLite does).
// PRAGMA takes no bound parameters; the table name is always one of our own constants.
bool hasColumn(const Database& db, const char* table, const char* column) {
    Statement st = db.prepare(std::string("PRAGMA table_info(") + table + ")");
    while (st.step()) {
        if (strcasecmp(st.text(1).c_str(), column) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

void createSchema(const Database& db) {
    db.exec(kCreateTables);
    db.exec(kRunTables);
    for (int key : kRequiredKeys) {
        insertParameter(db, key, "");
    }
}

void upgradeItemTable(const Database& db) {
    const bool hasSaleNum = hasColumn(db, "TB_URL", "SaleNum");
    const bool hasSalePrice = hasColumn(db, "TB_URL", "SalePrice");
    if (hasSaleNum && hasSalePrice) {
        return;
    }
    // Both columns or neither: an error in the second leaves the table as it was.
    Transaction tx(db);
    if (!hasSaleNum) {
        db.exec("alter Table TB_URL\nadd SaleNum int not null default 0");
    }
    if (!hasSalePrice) {
        db.exec("alter Table TB_URL\nadd SalePrice money not null default 0");
    }
    tx.commit();
}

} // namespace quorlin

namespace quorlin {

void upgradeRunTables(const Database& db) {
    // Reading the table list needs no write lock: a file that has the tables is left alone even
    // while another connection writes.
    Statement st =
        db.prepare("select count(*) from sqlite_master where (type='table' and name in "
                   "('TB_JOURNAL','TB_REPLY_CACHE','TB_COPIED','TB_WATCH','TB_WATCHED','TB_OVERRIDE'))"
                   " or (type='trigger' and name='TB_OVERRIDE_ROW_GONE')");
    if (st.step() && st.int64(0) == 7 && hasColumn(db, "TB_REPLY_CACHE", "user_digest")) {
        return;
    }
    Transaction tx(db);
    db.exec(kRunTables);
    // Replies kept before they carried their source keep the empty default, which no connection
    // matches: they are never used, and leave with the next purge.
    if (!hasColumn(db, "TB_REPLY_CACHE", "service_host")) {
        db.exec("alter table TB_REPLY_CACHE add service_host text not null default ''");
    }
    if (!hasColumn(db, "TB_REPLY_CACHE", "user_digest")) {
        db.exec("alter table TB_REPLY_CACHE add user_digest text not null default ''");
    }
    tx.commit();
}

} // namespace quorlin
