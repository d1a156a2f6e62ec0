/*
 * Sets the stored check marks that the download command later reads to pick its offers. Either all
 * marks are set or cleared at once, or those of one group are added.
 */
#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "cli/cli_output.h"
#include "items/group_store.h"
#include "items/item_store.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace quorlin::cli {
namespace {

struct CheckOptions {
    bool all = false;
    bool none = false;
    std::optional<std::string> group;
};

// The stored check marks choose the offers of the next download run.
int check(const CheckOptions& o) {
    const Database db = openProgramDbForWriting();
    if (!o.group) {
        // Without a group the line held --all or --none, so o.all alone decides: true checks every
        // offer, false clears them.
        checkAllItems(db, o.all);
        return 0;
    }
    if (!findGroupId(db, *o.group)) {
        std::cerr << noGroupText(*o.group) << "\n";
        return kExitFailed;
    }
    std::cerr << "已勾选 " << checkGroupItems(db, *o.group) << " 个\n";
    return 0;
}

} // namespace

void addCheckCommand(CommandLine& line) {
    auto o = std::make_shared<CheckOptions>();
    CLI::App* cmd = line.addCommand(
        line.app(), "check", "Sets the stored check marks that choose the offers of the next download.",
        [o] { return check(*o); });
    cmd->add_flag("--all", o->all, "check every offer");
    cmd->add_option("--group", o->group, "check every offer of this group (the others keep their marks)");
    cmd->add_flag("--none", o->none, "clear every check mark");
    // Exactly one of the three options must be given, which is why check() need not handle an
    // empty line or a combination.
    cmd->require_option(1);
}

} // namespace quorlin::cli
