#include "store/database_check.h"

#include "base/text_files.h"

#include <sqlite3.h>

namespace quorlin {

std::vector<std::string> checkDatabaseIntegrity(const Database& db, int maxProblems) {
    std::vector<std::string> problems;
    // integrity_check answers one row "ok" when it finds nothing, else one row per problem.
    Statement check = db.prepare("PRAGMA integrity_check(" + std::to_string(maxProblems) + ")");
    while (check.step()) {
        const std::string row = check.text(0);
        if (row != "ok") {
            problems.push_back(row);
        }
    }
    // cipher_integrity_check answers no row at all when every page authenticates.
    Statement cipher = db.prepare("PRAGMA cipher_integrity_check");
    while (cipher.step() && static_cast<int>(problems.size()) < maxProblems) {
        problems.push_back(cipher.text(0));
    }
    return problems;
}

void refuseDamagedDatabase(const Database& db) {
    std::string reason;
    try {
        // One problem is enough to refuse, and the check costs the same either way: every page
        // is read. The window pays it once at start, where it also fills the page cache that the
        // first list load reads.
        Statement check = db.prepare("PRAGMA quick_check(1)");
        std::string problems;
        while (check.step()) {
            const std::string row = check.text(0);
            if (row != "ok") {
                problems += (problems.empty() ? "" : " ") + row;
            }
        }
        if (!problems.empty()) {
            reason = "database disk image is malformed: " + problems;
        }
    } catch (const DbError& error) {
        // A page that fails its authentication stops the check itself.
        reason = error.what();
    }
    if (reason.empty()) {
        return;
    }
    throw DbError(reason + "\n数据库文件已损坏, 程序没有改动它: " + utf8FromPath(db.path()) +
                      "\n请用备份替换这个文件后再打开程序; 没有备份时请保留这个文件, 交给技术支持检查.",
                  SQLITE_CORRUPT);
}

} // namespace quorlin
