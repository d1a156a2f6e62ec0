/*
 * Registers the group command and runs its list, new, rename and delete actions on the program's
 * database. The parser fills one GroupOptions object, which the callbacks read when they run. The
 * three writing handlers open the database with openProgramDbForWriting, pass the work to the
 * group store and let report turn the outcome into an exit status; listing uses openProgramDb and
 * prints straight to standard output.
 */
#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "items/group_store.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace quorlin::cli {
namespace {

// Only an unchanged outcome that carries a message gives kExitFailed. No change and no message
// counts as success, and a message that comes with a change is still printed but returns 0.
int report(const GroupOutcome& outcome) {
    if (!outcome.message.empty()) {
        std::cerr << outcome.message << "\n";
    }
    return outcome.changed || outcome.message.empty() ? 0 : kExitFailed;
}

int listGroups() {
    const Database db = openProgramDb();
    for (const Group& g : allGroups(db)) {
        std::cout << g.uniqid << '\t' << g.name << '\n';
    }
    return 0;
}

int newGroup(const std::string& name) {
    const Database db = openProgramDbForWriting();
    return report(createGroup(db, name));
}

int renameNamedGroup(const std::string& from, const std::string& to) {
    const Database db = openProgramDbForWriting();
    // Looking up the old name first gives an unknown group its own message and leaves renameGroup
    // uncalled.
    if (!findGroupId(db, from)) {
        std::cerr << "quorlin2-cli group: no group named " << from << "\n";
        return kExitFailed;
    }
    return report(renameGroup(db, from, to));
}

// The confirmation is implied: the groups and every row in them go.
int deleteNamedGroups(const std::vector<std::string>& names) {
    const Database db = openProgramDbForWriting();
    return report(deleteGroups(db, names));
}

struct GroupOptions {
    std::string name;
    std::string newName;
    std::vector<std::string> names;
};

} // namespace

void addGroupCommand(CommandLine& line) {
    // The callbacks run after this function has returned, so each holds its own copy of the shared
    // pointer to keep the bound fields alive.
    auto o = std::make_shared<GroupOptions>();
    CLI::App* group = line.addGroup(line.app(), "group", "The groups that hold the offer addresses.");
    line.addCommand(*group, "list", "Lists the groups: key and name, tab-separated.", listGroups);
    line.addCommand(*group, "new", "Makes a group.", [o] { return newGroup(o->name); })
        ->add_option("NAME", o->name, "the new group's name")
        ->required();
    CLI::App* renameCmd = line.addCommand(*group, "rename", "Renames a group.",
                                          [o] { return renameNamedGroup(o->name, o->newName); });
    // Positional arguments are filled in the order they are added, so OLD must stay ahead of NEW.
    renameCmd->add_option("OLD", o->name, "the group's name")->required();
    renameCmd->add_option("NEW", o->newName, "its new name")->required();
    line.addCommand(*group, "delete", "Deletes groups and every address in them.",
                    [o] { return deleteNamedGroups(o->names); })
        ->add_option("NAME", o->names, "the groups")
        ->required();
}

} // namespace quorlin::cli
