#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "convert/listing_rules_store.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <string>

namespace quorlin::cli {
namespace {

constexpr const char* kUsage = "rules show | rules set NAME VALUE (VALUE - reads stdin; empty VALUE: off)";

// One rule a line; list rules (replacements, removed words) with one item per indented line.
void show(const ListingRules& rules) {
    for (const std::string& name : listingRuleNames()) {
        const std::string text = listingRuleText(rules, name);
        const bool list = name == "title.replace" || name == "title.remove";
        if (text.empty()) {
            std::cout << name << " = (off)";
            if (name == "title.limit" && rules.titleRuleOn()) {
                std::cout << " " << kDefaultTitleLimit << " while a title rule is on";
            }
            std::cout << "\n";
        } else if (list) {
            std::cout << name << " =\n";
            std::size_t start = 0;
            while (start <= text.size()) {
                const std::size_t end = std::min(text.find('\n', start), text.size());
                std::cout << "    " << text.substr(start, end - start) << "\n";
                start = end + 1;
            }
        } else {
            std::cout << name << " = " << text << "\n";
        }
    }
}

int rules(const Args& args) {
    const bool isShow = args.size() == 1 && args[0] == "show";
    const bool isSet = args.size() == 3 && args[0] == "set";
    if (!isShow && !isSet) {
        std::cerr << "usage: quorlin2-cli " << kUsage << "\n";
        return 2;
    }
    if (isSet) {
        takeWriterLock();
    }
    const Database db = openProgramDb();
    StoredListingRules stored = readListingRules(db);
    if (isShow) {
        show(stored.rules);
        for (const std::string& problem : stored.problems) {
            std::cerr << "stored value not used: " << problem << "\n";
        }
        return 0;
    }
    const std::string& name = args[1];
    std::string value = args[2];
    if (value == "-") {
        // Every line of standard input: the replacement pairs and removed words are lists.
        value.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        const bool list = name == "title.replace" || name == "title.remove";
        if (!list) {
            // A single value is its first line.
            value = value.substr(0, value.find('\n'));
            if (!value.empty() && value.back() == '\r') {
                value.pop_back();
            }
        }
    }
    // A bad value changes nothing: the rules are written only when the new one reads.
    ListingRules rules = stored.rules;
    if (const std::string error = setListingRule(rules, name, value); !error.empty()) {
        std::cerr << "quorlin2-cli rules: " << error << "\n";
        return 1;
    }
    // Only this rule's row is replaced; rows the other rules hold stay as they are, even when
    // their stored text did not read.
    writeListingRule(db, name, listingRuleText(rules, name));
    show(rules);
    return 0;
}

const CliCommand rulesCommand("rules", kUsage, rules);

} // namespace
} // namespace quorlin::cli
