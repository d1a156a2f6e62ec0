#include "acquire/address_entry.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "items/group_store.h"

#include <fstream>
#include <iostream>
#include <iterator>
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

int add(const Args& args) {
    std::string group;
    std::string source = "-";
    bool correct = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--group" && i + 1 < args.size()) {
            group = args[++i];
        } else if (args[i] == "--no-correction") {
            correct = false;
        } else {
            source = args[i];
        }
    }
    if (group.empty()) {
        std::cerr << "usage: quorlin2-cli add --group NAME [--no-correction] [FILE|-]\n";
        return 2;
    }
    std::string text;
    if (source == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(source, std::ios::binary);
        if (!in) {
            std::cerr << "quorlin2-cli add: cannot read " << source << "\n";
            return 1;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> lines = splitLines(text);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        std::cerr << forTerminal(emptyAddressMessage()) << "\n";
        return 1;
    }
    if (correct) {
        for (std::string& line : lines) {
            if (line.find(',') == std::string::npos) {
                line = correctAddressLine(line);
            }
        }
    }
    if (const std::string errors = addressErrors(lines); !errors.empty()) {
        std::cerr << forTerminal(malformedAddressMessage(errors));
        return 1;
    }
    const Database db = openProgramDbForWriting();
    const auto groupId = findGroupId(db, group);
    if (!groupId) {
        std::cerr << "quorlin2-cli add: no group named " << group << "\n";
        return 1;
    }
    const AddResult result = addOfferLines(db, *groupId, lines);
    std::cerr << "added " << result.inserted << ", already stored " << result.duplicates << "\n";
    return 0;
}

const CliCommand
    addCommand("add", "add --group NAME [--no-correction] [FILE|-]  (offer addresses, one a line)", add);

} // namespace
} // namespace quorlin::cli
