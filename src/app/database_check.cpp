#include "app/database_check.h"

namespace quorlin::app {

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

} // namespace quorlin::app
