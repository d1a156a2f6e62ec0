/*
 * Lists, creates, renames and deletes the groups that hold offer addresses. Listing opens the
 * database for reading and prints to standard output; the other three open it for writing and pass
 * the store's outcome through report, which turns it into a message and an exit status. Rename and
 * delete look the names up first, so an unknown one is refused before anything changes.
 */
#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "cli/cli_output.h"
#include "items/group_store.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace quorlin::cli {
namespace {

// Fails only when nothing changed and there is a message. A change with a message prints it and
// still returns 0, and no change without a message also counts as success.
int report(const GroupOutcome& outcome) {
    if (!outcome.message.empty()) {
        std::cerr << outcome.message << "\n";
    }
    return outcome.changed || outcome.message.empty() ? 0 : kExitFailed;
}

int listGroups(bool json) {
    const Database db = openProgramDb();
    for (const Group& g : allGroups(db)) {
        if (json) {
            printJsonLine({{"key", g.uniqid}, {"name", g.name}});
        } else {
            // The name goes through tsvField because a raw tab or line end in it would break the
            // one-line, two-field form.
            std::cout << g.uniqid << '\t' << tsvField(g.name) << '\n';
        }
    }
    return 0;
}

int newGroup(const std::string& name) {
    const Database db = openProgramDbForWriting();
    return report(createGroup(db, name));
}

int renameNamedGroup(const std::string& from, const std::string& to) {
    const Database db = openProgramDbForWriting();
    if (!findGroupId(db, from)) {
        std::cerr << noGroupText(from) << "\n";
        return kExitFailed;
    }
    return report(renameGroup(db, from, to));
}

// The confirmation is implied: the groups and every row in them go. A name that is not there
// fails the whole command before anything goes, as a typing mistake must not delete the others.
int deleteNamedGroups(const std::vector<std::string>& names) {
    const Database db = openProgramDbForWriting();
    // A separate pass over all names: with "A" present and "B" missing, looking up and deleting in
    // one loop would already have removed "A".
    for (const std::string& name : names) {
        if (!findGroupId(db, name)) {
            std::cerr << noGroupText(name) << "\n";
            return kExitFailed;
        }
    }
    return report(deleteGroups(db, names));
}

// One object serves all four subcommands: name is the new group for "new" and the old name for
// "rename", while names belongs to "delete".
struct GroupOptions {
    std::string name;
    std::string newName;
    std::vector<std::string> names;
    bool json = false;
};

} // namespace

void addGroupCommand(CommandLine& line) {
    auto o = std::make_shared<GroupOptions>();
    CLI::App* group = line.addGroup(line.app(), "group", "The groups that hold the offer addresses.");
    line.addCommand(*group, "list",
                    "Lists the groups: key and name, tab-separated. " + std::string(kTsvHelp) +
                        " With --json each group is one JSON object a line: key, name.",
                    [o] { return listGroups(o->json); })
        ->add_flag("--json", o->json, "one JSON object per line instead of tab-separated fields");
    line.addCommand(*group, "new", "Makes a group.", [o] { return newGroup(o->name); })
        ->add_option("NAME", o->name, "the new group's name")
        ->required();
    CLI::App* renameCmd = line.addCommand(*group, "rename", "Renames a group.",
                                          [o] { return renameNamedGroup(o->name, o->newName); });
    renameCmd->add_option("OLD", o->name, "the group's name")->required();
    renameCmd->add_option("NEW", o->newName, "its new name")->required();
    // The option fills a vector, so one command line can name several groups; required() rules out
    // an empty list.
    line.addCommand(*group, "delete", "Deletes groups and every address in them; none when one is not there.",
                    [o] { return deleteNamedGroups(o->names); })
        ->add_option("NAME", o->names, "the groups")
        ->required();
}

} // namespace quorlin::cli
