#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "items/group_store.h"

#include <iostream>

namespace quorlin::cli {
namespace {

int report(const GroupOutcome& outcome) {
    if (!outcome.message.empty()) {
        std::cerr << outcome.message << "\n";
    }
    return outcome.changed || outcome.message.empty() ? 0 : 1;
}

int group(const Args& args) {
    const std::string verb = args.empty() ? std::string() : args[0];
    if (verb == "list" && args.size() == 1) {
        const Database db = openProgramDb();
        for (const Group& g : allGroups(db)) {
            std::cout << g.uniqid << '\t' << g.name << '\n';
        }
        return 0;
    }
    if (verb == "new" && args.size() == 2) {
        const Database db = openProgramDbForWriting();
        return report(createGroup(db, args[1]));
    }
    if (verb == "rename" && args.size() == 3) {
        const Database db = openProgramDbForWriting();
        if (!findGroupId(db, args[1])) {
            std::cerr << "quorlin2-cli group: no group named " << args[1] << "\n";
            return 1;
        }
        return report(renameGroup(db, args[1], args[2]));
    }
    if (verb == "delete" && args.size() >= 2) {
        // The confirmation is implied: the groups and every row in them go.
        const Database db = openProgramDbForWriting();
        return report(deleteGroups(db, std::vector<std::string>(args.begin() + 1, args.end())));
    }
    std::cerr << "usage: quorlin2-cli group list | new NAME | rename OLD NEW | delete NAME...\n";
    return 2;
}

const CliCommand groupCommand("group", "group list | new NAME | rename OLD NEW | delete NAME...", group);

} // namespace
} // namespace quorlin::cli
