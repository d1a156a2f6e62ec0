/*
 * Reads offer addresses from a file or standard input and stores them in an existing group. The
 * text passes through in one direction: split into lines, corrected unless switched off, checked
 * as a whole, then handed to addOfferLines. The database is opened only after these checks, so
 * refused input never reaches it. Results and errors go to standard error.
 */
#include "acquire/address_entry.h"
#include "base/text_files.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "cli/cli_output.h"
#include "items/group_store.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

namespace quorlin::cli {
namespace {

// Message texts keep their "\r\n" inside the program; a terminal wants plain line feeds.
std::string forTerminal(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

struct AddOptions {
    std::string group;
    std::string source = "-";
    bool noCorrection = false;
};

int add(const AddOptions& o) {
    const std::string& group = o.group;
    const std::string& source = o.source;
    std::string text;
    if (source == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(pathFromUtf8(source), std::ios::binary);
        if (!in) {
            std::cerr << "quorlin2-cli add: 无法读取 " << source << "\n";
            return kExitFailed;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> lines = splitLines(text);
    // Input of nothing but blanks and line ends stops here, before any correction.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        std::cerr << forTerminal(emptyAddressMessage()) << "\n";
        return kExitFailed;
    }
    if (!o.noCorrection) {
        for (std::string& line : lines) {
            // A line with a comma is kept as typed, even when correction is on.
            if (line.find(',') == std::string::npos) {
                line = correctAddressLine(line);
            }
        }
    }
    // One malformed line refuses the whole input: nothing has been stored yet at this point.
    if (const std::string errors = addressErrors(lines); !errors.empty()) {
        std::cerr << forTerminal(malformedAddressMessage(errors));
        return kExitFailed;
    }
    const Database db = openProgramDbForWriting();
    const auto groupId = findGroupId(db, group);
    if (!groupId) {
        std::cerr << noGroupText(group) << "\n";
        return kExitFailed;
    }
    const AddResult result = addOfferLines(db, *groupId, lines);
    std::cerr << "已添加 " << result.inserted << " 个, " << result.duplicates << " 个已在列表中\n";
    return 0;
}

} // namespace

void addAddCommand(CommandLine& line) {
    // Shared, because the parser fills these fields and the callback reads them after this
    // function has returned.
    auto o = std::make_shared<AddOptions>();
    CLI::App* cmd = line.addCommand(line.app(), "add", "Adds offer addresses, one a line, to a group.",
                                    [o] { return add(*o); });
    cmd->add_option("--group", o->group, "the group that takes the addresses")->required();
    cmd->add_flag("--no-correction", o->noCorrection,
                  "store each line as given, without tidying the address");
    cmd->add_option("FILE", o->source, "the addresses; - (the default) reads standard input");
}

} // namespace quorlin::cli
