#include "base/text_files.h"
#include "base/text_utils.h"
#include "store/program_database.h"
#include "store/settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace quorlin {
namespace {

const std::string kPassword = "test-password-\xe5\xaf\x86\xe7\xa0\x81";

// Binary mode keeps every byte as stored, which the before-and-after comparisons need. A file that
// cannot be opened gives an empty string, not an error.
std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parent folder is made first because an output stream creates files but not folders. An
// existing file is replaced, and the temporary stream closes at the end of its statement, so the
// bytes are on disk when the function returns.
void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::set<std::string> columnsOf(const Database& db, const std::string& table) {
    std::set<std::string> columns;
    Statement st = db.prepare("PRAGMA table_info(" + table + ")");
    while (st.step()) {
        columns.insert(lowerAscii(st.text(1)));
    }
    return columns;
}

// Each index as "table(col1,col2)", lower case.
std::set<std::string> indexesOf(const Database& db) {
    std::set<std::string> result;
    Statement tables = db.prepare("select name from sqlite_master where type='table'");
    while (tables.step()) {
        const std::string table = tables.text(0);
        // Field 1 of index_list is the index name, which feeds the index_info query below; the
        // name itself is not part of the result.
        Statement list = db.prepare("PRAGMA index_list(" + table + ")");
        while (list.step()) {
            Statement info = db.prepare("PRAGMA index_info(" + list.text(1) + ")");
            std::string columns;
            while (info.step()) {
                // index_info lists columns in index order, so the text keeps that order: "num_iid"
                // first, then "num_iid,tag". An index on the same columns the other way round
                // gives a different entry.
                columns += (columns.empty() ? "" : ",") + info.text(2);
            }
            result.insert(lowerAscii(table + "(" + columns + ")"));
        }
    }
    return result;
}

// For queries that yield one number. The value arrives as text, so "2" becomes 2; a missing value
// or text that does not start with a number throws and fails the test.
std::int64_t count(const Database& db, const std::string& sql) {
    return std::stoll(db.scalarText(sql).value());
}

TEST(ProgramDatabaseTest, NewFileHasEveryTableIndexAndRequiredRow) {
    test::TempDir dir;
    const Database db = openProgramDatabase(dir.path(), kPassword);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "TBData" / "TBDataQRL2.db"));
    EXPECT_EQ(databaseFile(dir.path()), dir / "TBData" / "TBDataQRL2.db");

    const std::vector<std::pair<std::string, std::set<std::string>>> tables = {
        {"_Parameter", {"nm", "paravalue", "paradesc"}},
        {"TB_URL",
         {"uniqid", "tag", "ugroup", "num_iid", "detail_url", "title", "salenum", "saleprice", "isdownload",
          "bcheck", "remark"}},
        {"Tb_Groups", {"uniqid", "groupname", "tag"}},
        {"TB_Itemcats", {"cid", "parent_cid", "name", "is_parent", "layer_level", "status", "sort_order"}},
        {"tb_mapping", {"uniqid", "fromvalue01", "fromvalue02", "tovalue"}},
        {"TB_JOURNAL", {"journal_path", "package_path"}},
        {"TB_REPLY_CACHE", {"offer_id", "reply", "fetched_at", "service_host", "user_digest"}},
        {"TB_COPIED", {"offer_id", "snapshot", "copied_at"}},
        {"TB_WATCH", {"started_at", "groups"}},
        {"TB_WATCHED", {"uniqid"}},
        {"TB_OVERRIDE", {"offer_id", "title", "price", "stock"}},
    };
    for (const auto& [table, columns] : tables) {
        EXPECT_EQ(columnsOf(db, table), columns) << table;
    }

    const std::set<std::string> indexes = indexesOf(db);
    for (const char* wanted : {"tb_url(num_iid,tag)", "tb_url(ugroup)", "tb_itemcats(cid)",
                               "tb_itemcats(parent_cid)", "tb_mapping(fromvalue01,fromvalue02)"}) {
        EXPECT_TRUE(indexes.count(wanted)) << wanted;
    }

    for (int key : {4, 10, 11, 500, 502}) {
        EXPECT_TRUE(hasParameter(db, key)) << key;
        EXPECT_EQ(readParameter(db, key), "") << key;
    }
    // 501 and the shop-search keys are created by the program itself when missing.
    EXPECT_EQ(count(db, "select count(*) from _Parameter"), 5);
}

// The statements other parts of the program run, in their spellings, against a new file: keys
// come from the database, quoted numbers are accepted where numbers are compared, and the
// flags a new row does not set read as 0.
TEST(ProgramDatabaseTest, NewFileServesTheProgramsStatements) {
    test::TempDir dir;
    const Database db = openProgramDatabase(dir.path(), kPassword);

    db.exec("insert into _Parameter(NM,ParaValue) select 501,'1'");
    // The key is given as the text '12' but must be found below by the number 12, so the NM column
    // has to turn numeric text into a number.
    db.exec("Insert Into _Parameter(NM,ParaValue,ParaDesc)\nSelect '12','0','添加阿里巴巴店铺地址-店铺类型'");
    EXPECT_EQ(readParameter(db, 501), "1");
    EXPECT_EQ(readParameter(db, 12), "0");

    Statement group = db.prepare("insert into tb_groups(GroupName,Tag) select ?,0");
    group.bind(1, "店铺A").run();
    const auto groupId = db.lastInsertId();
    // The group is looked up by its text and must give the same id that lastInsertId reported,
    // because the items below store that id as their group.
    EXPECT_EQ(count(db, "select Uniqid from TB_Groups where Groupname='店铺A' and Tag=0"), groupId);

    Statement item = db.prepare("insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice)\n"
                                "select 0,?,?,?,'',0,0");
    // The same prepared statement runs twice, so run must leave it ready for new bindings.
    item.bind(1, groupId).bind(2, "123").bind(3, "http://detail.example/offer/123.html").run();
    item.bind(1, groupId).bind(2, "456").bind(3, "http://detail.example/offer/456.html").run();
    // Ids start at 1 in a new table, so the second row is 2. The update below relies on this when
    // it addresses the first item as uniqid=1.
    EXPECT_EQ(db.lastInsertId(), 2);
    // The inserts did not name isDownload. If it were left null, the comparison with 0 would match
    // nothing and the count would be 0 instead of 2.
    EXPECT_EQ(count(db, "select count(*) from tb_url where tag=0\nand isDownload=0"), 2);
    db.exec("update TB_URL set IsDownload=1\n,remark='完成'\nwhere uniqid=1");
    // Item 456 was not touched by the update, so it must still match, with bcheck also reading as
    // 0 without having been set.
    EXPECT_EQ(
        count(db, "select count(*) from TB_URL where num_iid='456' and tag=0 and isDownload=0 and bcheck=0"),
        1);

    db.exec("Insert into TB_Itemcats(cid,parent_cid,name,is_parent,layer_level,status,sort_order)\n"
            "select '16'\n,'0'\n,'女装'\n,1\n,1\n,1\n,2");
    db.exec("Insert into TB_Itemcats(cid,parent_cid,name,is_parent,layer_level,status,sort_order)\n"
            "select '50000671'\n,'16'\n,'T恤'\n,0\n,2\n,1\n,1");
    // Parents were inserted as quoted text and are compared here with an unquoted 0. Only the row
    // with cid 16 has parent 0, and scalarText gives the first column of that row.
    EXPECT_EQ(db.scalarText("select cid,name from tb_itemcats where parent_cid=0 order by sort_order"), "16");
    EXPECT_EQ(db.scalarText("select parent_cid from TB_Itemcats where cid='50000671'"), "16");

    db.exec("Insert Into TB_Mapping(FromValue01,FromValue02,ToValue)\nselect\n'T恤',\n'女',\n'T恤'");
    EXPECT_EQ(db.scalarText("select tovalue from tb_mapping\nwhere FromValue01='T恤'\nand FromValue02='女'"),
              "T恤");
    // Joining 'T恤' and '女' gives 'T恤女', so the pair can be matched as one string. The id test
    // holds because the database assigned a nonzero key.
    EXPECT_EQ(
        count(db, "select count(*) from TB_Mapping where FromValue01||FromValue02='T恤女' and uniqid<>0"), 1);
}

// A file from before SaleNum and SalePrice existed.
void makeOldFile(const std::filesystem::path& folder, bool withSaleNum) {
    // Database::open is used directly because openProgramDatabase would bring the file up to date
    // at once and leave nothing to upgrade. The caller has to create the TBData folder beforehand.
    const Database db = Database::open(databaseFile(folder), kPassword, true);
    db.exec("create table _Parameter (NM integer primary key, ParaValue text, ParaDesc text);"
            "create table Tb_Groups (Uniqid integer primary key, GroupName text, Tag integer);"
            "create table TB_Itemcats (cid integer, parent_cid integer, name text, is_parent integer,"
            " layer_level integer, status integer, sort_order integer);"
            "create table tb_mapping (Uniqid integer primary key, FromValue01 text, FromValue02 text, "
            "ToValue text);"
            "create table TB_URL (uniqid integer primary key, tag integer, uGroup integer, num_iid text,"
            " detail_url text, title text, IsDownload integer, bcheck integer, remark text);"
            "insert into TB_URL(tag,uGroup,num_iid,detail_url) values(0,0,'1','a'),(0,0,'2','b');"
            "insert into _Parameter(NM,ParaValue) values(500,'C:\\out.csv');");
    if (withSaleNum) {
        // The value 7 differs from the default 0, so the test can tell a kept column from one that
        // was added again or reset.
        db.exec("alter table TB_URL add SaleNum int not null default 0; update TB_URL set SaleNum=7;");
    }
}

TEST(ProgramDatabaseTest, UpgradeAddsMissingSaleColumnsOnceAndKeepsRows) {
    for (const bool withSaleNum : {false, true}) {
        SCOPED_TRACE(withSaleNum ? "SalePrice missing" : "both missing");
        test::TempDir dir;
        std::filesystem::create_directories(dir / "TBData");
        makeOldFile(dir.path(), withSaleNum);
        {
            const Database db = openProgramDatabase(dir.path(), kPassword);
            EXPECT_TRUE(columnsOf(db, "TB_URL").count("salenum"));
            EXPECT_TRUE(columnsOf(db, "TB_URL").count("saleprice"));
            EXPECT_EQ(count(db, "select count(*) from TB_URL where SalePrice=0"), 2);
            EXPECT_EQ(count(db, "select sum(SaleNum) from TB_URL"), withSaleNum ? 14 : 0);
            EXPECT_EQ(readParameter(db, 500), "C:\\out.csv");
            // The download run's tables arrive empty.
            EXPECT_EQ(columnsOf(db, "TB_JOURNAL"), (std::set<std::string>{"journal_path", "package_path"}));
            EXPECT_EQ(
                columnsOf(db, "TB_REPLY_CACHE"),
                (std::set<std::string>{"offer_id", "reply", "fetched_at", "service_host", "user_digest"}));
            EXPECT_EQ(columnsOf(db, "TB_COPIED"),
                      (std::set<std::string>{"offer_id", "snapshot", "copied_at"}));
            EXPECT_EQ(count(db, "select count(*) from TB_JOURNAL"), 0);
            EXPECT_EQ(count(db, "select count(*) from TB_REPLY_CACHE"), 0);
            EXPECT_EQ(count(db, "select count(*) from TB_COPIED"), 0);
            // Not null with a default: a later insert that leaves them out still gets 0.
            db.exec("insert into TB_URL(tag,uGroup,num_iid,detail_url) values(0,0,'3','c')");
            EXPECT_EQ(count(db, "select SaleNum+SalePrice from TB_URL where num_iid='3'"), 0);
        }
        const std::string afterUpgrade = readBytes(databaseFile(dir.path()));
        {
            const Database db = openProgramDatabase(dir.path(), kPassword);
            EXPECT_EQ(count(db, "select count(*) from TB_URL"), 3);
        }
        EXPECT_EQ(readBytes(databaseFile(dir.path())), afterUpgrade) << "a second open changed the file";
    }
}

// A file of the version before the copied-offers and watch tables (whose kept replies did not say
// where they came from) gains the tables and the replies' source columns, and keeps its cached
// replies.
TEST(ProgramDatabaseTest, UpgradeAddsTheCopiedOffersTable) {
    test::TempDir dir;
    {
        const Database db = openProgramDatabase(dir.path(), kPassword);
        db.exec("drop table TB_COPIED; drop table TB_REPLY_CACHE; drop table TB_WATCH; drop table TB_WATCHED;"
                "create table TB_REPLY_CACHE (offer_id text primary key, reply text not null,"
                " fetched_at integer not null);"
                "insert into TB_REPLY_CACHE values('1','{}',0)");
    }
    const Database db = openProgramDatabase(dir.path(), kPassword);
    EXPECT_EQ(count(db, "select count(*) from TB_COPIED"), 0);
    EXPECT_EQ(count(db, "select count(*) from TB_REPLY_CACHE"), 1);
    EXPECT_EQ(count(db, "select count(*) from TB_WATCH"), 0);
    EXPECT_EQ(columnsOf(db, "TB_REPLY_CACHE"),
              (std::set<std::string>{"offer_id", "reply", "fetched_at", "service_host", "user_digest"}));
}

// A file that cannot be opened is reported with SQLite's message and left exactly as it was:
// never recreated, never upgraded.
TEST(ProgramDatabaseTest, UnopenableFileThrowsAndStaysUnchanged) {
    // make builds a file in an empty folder, and password is what the test then tries to open it
    // with. make is a plain function pointer, so the lambdas below can capture nothing and use
    // only their argument and names of namespace scope.
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path& folder);
        std::string password;
    };
    const std::vector<Case> cases = {
        {"wrong password",
         [](const std::filesystem::path& folder) { openProgramDatabase(folder, kPassword); },
         "wrong-password"},
        {"password differs by case",
         [](const std::filesystem::path& folder) { openProgramDatabase(folder, kPassword); },
         "TEST-PASSWORD-\xe5\xaf\x86\xe7\xa0\x81"},
        {"garbage bytes",
         [](const std::filesystem::path& folder) {
             std::string bytes;
             // The bytes are the same on every run: i=0 gives 0, i=1 gives 138 and i=2 gives 25.
             // They do not begin with SQLite's header text.
             for (int i = 0; i < 8192; ++i) {
                 bytes += static_cast<char>((i * 7919) % 251);
             }
             writeBytes(databaseFile(folder), bytes);
         },
         kPassword},
        {"encrypted file cut short",
         [](const std::filesystem::path& folder) {
             openProgramDatabase(folder, kPassword);
             // The old content is read in full before writeBytes truncates the file, so the first
             // 100 bytes of a real encrypted database remain.
             writeBytes(databaseFile(folder), readBytes(databaseFile(folder)).substr(0, 100));
         },
         kPassword},
        {"plain unencrypted database",
         [](const std::filesystem::path& folder) {
             // sqlite3_open can create the file but not its folder.
             std::filesystem::create_directories(folder / "TBData");
             sqlite3* db = nullptr;
             // The C interface is used with no key, so a valid but unencrypted database is
             // written. It must be refused like the other cases, not taken over or encrypted in
             // place.
             sqlite3_open(databaseFile(folder).string().c_str(), &db);
             sqlite3_exec(db, "create table TB_URL(uniqid integer primary key)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         kPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        c.make(dir.path());
        const auto file = databaseFile(dir.path());
        const std::string before = readBytes(file);
        // Without this check, a make function that failed would leave two empty strings to
        // compare, and the test would pass without testing anything.
        ASSERT_FALSE(before.empty());
        // A try block is used because the message is checked as well as the type. An exception of
        // another type is not caught here and fails the test.
        try {
            openProgramDatabase(dir.path(), c.password);
            ADD_FAILURE() << "opened";
        } catch (const DbError& e) {
            EXPECT_EQ(std::string(e.what()), "file is encrypted or is not a database");
        }
        EXPECT_EQ(readBytes(file), before);
        // A leftover write-ahead log would show that the failed open had already begun to work on
        // the file.
        EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    }
}

TEST(ProgramDatabaseTest, WrongPasswordLeavesTheRealOneWorking) {
    test::TempDir dir;
    // The temporary database closes at the end of this statement, so the change is stored before
    // the wrong password is tried.
    openProgramDatabase(dir.path(), kPassword).exec("update _Parameter set ParaValue='kept' where NM=10");
    EXPECT_THROW(openProgramDatabase(dir.path(), "wrong"), DbError);
    EXPECT_EQ(readParameter(openProgramDatabase(dir.path(), kPassword), 10), "kept");
}

TEST(ProgramDatabaseTest, EmptyPasswordIsRefusedBeforeAnyFileIsMade) {
    test::TempDir dir;
    EXPECT_THROW(openProgramDatabase(dir.path(), ""), DbError);
    EXPECT_FALSE(std::filesystem::exists(dir / "TBData" / "TBDataQRL2.db"));
}

// The file on disk is unreadable without the password, by SQLite itself and by other tools.
TEST(ProgramDatabaseTest, FileCannotBeReadWithoutThePassword) {
    test::TempDir dir;
    openProgramDatabase(dir.path(), kPassword)
        .exec("update _Parameter set ParaValue='秘密 value' where NM=11");
    const auto file = databaseFile(dir.path());
    const std::string bytes = readBytes(file);
    // An unencrypted SQLite file starts with these 16 bytes. The length is passed explicitly
    // because the last one is a zero, where the string would otherwise end.
    EXPECT_NE(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
    // SQLite keeps the text of each create statement in the file, so a plain file would contain
    // this column name even without any rows.
    EXPECT_EQ(bytes.find("ParaValue"), std::string::npos);
    EXPECT_EQ(bytes.find("秘密 value"), std::string::npos);

    sqlite3* plain = nullptr;
    // Opening succeeds even on an encrypted file because SQLite does not read the content yet. The
    // first query has to read it, and that is where the refusal is expected.
    ASSERT_EQ(sqlite3_open_v2(utf8FromPath(file).c_str(), &plain, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(plain, "select count(*) from sqlite_master", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(plain);

#ifndef _WIN32
    // python3's sqlite3 module: exit 3 means it refused the file, 0 that it could read it.
    const std::string python =
        "python3 -c \"import sqlite3,sys\n"
        "try:\n"
        "    sqlite3.connect(sys.argv[1]).execute('select count(*) from sqlite_master')\n"
        "except sqlite3.DatabaseError:\n"
        "    sys.exit(3)\n\" '" +
        file.string() + "'";
    // The status from system is packed, so it is taken apart with the wait macros. A shell that
    // cannot find python3 exits with 127, which fails this check too.
    const int status = std::system(python.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << python;
    // The command-line tool is optional: its check runs only where the shell can find it.
    if (std::system("command -v sqlite3 >/dev/null 2>&1") == 0) {
        const std::string cli =
            "sqlite3 '" + file.string() + "' 'select count(*) from sqlite_master' >/dev/null 2>&1";
        EXPECT_NE(std::system(cli.c_str()), 0);
    }
#endif

    // Shows that the text searched for above really was stored, so its absence from the raw bytes
    // means something.
    EXPECT_EQ(readParameter(openProgramDatabase(dir.path(), kPassword), 11), "秘密 value");
}

} // namespace
} // namespace quorlin
