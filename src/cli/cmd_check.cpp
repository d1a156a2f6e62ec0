#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "items/group_store.h"
#include "items/item_store.h"

#include <iostream>

namespace quorlin::cli {
namespace {

// The stored check marks choose the offers of the next download run.
int check(const Args& args) {
    if (args.size() == 1 && (args[0] == "--all" || args[0] == "--none")) {
        const Database db = openProgramDbForWriting();
        checkAllItems(db, args[0] == "--all");
        return 0;
    }
    if (args.size() == 2 && args[0] == "--group") {
        const Database db = openProgramDbForWriting();
        if (!findGroupId(db, args[1])) {
            std::cerr << "quorlin2-cli check: no group named " << args[1] << "\n";
            return 1;
        }
        std::cerr << "checked " << checkGroupItems(db, args[1]) << "\n";
        return 0;
    }
    std::cerr << "usage: quorlin2-cli check --all | --group G | --none\n";
    return 2;
}

const CliCommand checkCommand("check", "check --all | --group G | --none  (the stored check marks)", check);

} // namespace
} // namespace quorlin::cli
