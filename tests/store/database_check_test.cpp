#include "base/text_files.h"
#include "store/database_check.h"
#include "store/db_messages.h"
#include "store/program_database.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace quorlin {
namespace {

const std::string kPassword = "test-password";

std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A real encrypted database whose item table fills a few hundred pages.
void makeDatabaseWithRows(const std::filesystem::path& folder) {
    const Database db = openProgramDatabase(folder, kPassword);
    Transaction tx(db);
    Statement insert = db.prepare("insert into TB_URL(num_iid, detail_url, title) values(?, ?, ?)");
    for (int i = 0; i < 3000; ++i) {
        const std::string number = std::to_string(600000000 + i);
        insert.reset();
        insert.bind(1, number)
            .bind(2, "http://detail.1688.com/offer/" + number + ".html")
            .bind(3, "批发 商品 标题 " + number)
            .run();
    }
    tx.commit();
}

// Overwrites bytes inside a page in the middle of the file (an item table page); the header page
// stays whole, so the key still opens the file.
void damageMiddlePage(const std::filesystem::path& file) {
    const auto pages = static_cast<long>(std::filesystem::file_size(file) / 1024);
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(pages / 2 * 1024 + 300);
    out << std::string(64, '\xff');
}

// A damaged page is found when the database is opened, reported as an opening failure with the
// engine's reason and what to do, and the file is left as it was; a sound database passes.
TEST(DatabaseCheckTest, DamagedPageIsRefusedAtOpenAndTheFileKept) {
    test::TempDir dir;
    makeDatabaseWithRows(dir.path());
    const auto file = databaseFile(dir.path());
    EXPECT_NO_THROW(refuseDamagedDatabase(openProgramDatabase(dir.path(), kPassword)));

    damageMiddlePage(file);
    const std::string damaged = readBytes(file);
    try {
        refuseDamagedDatabase(openProgramDatabase(dir.path(), kPassword));
        ADD_FAILURE() << "a damaged database passed the check";
    } catch (const DbError& e) {
        const std::string message = openErrorMessage(e);
        EXPECT_TRUE(message.starts_with("打开数据库失败: database disk image is malformed")) << message;
        EXPECT_NE(message.find("\n数据库文件已损坏, 程序没有改动它: " + utf8FromPath(file) +
                               "\n请用备份替换这个文件后再打开程序"),
                  std::string::npos)
            << message;
    }
    EXPECT_EQ(readBytes(file), damaged);
}

} // namespace
} // namespace quorlin
