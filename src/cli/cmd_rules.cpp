#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "convert/listing_rules_store.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

namespace quorlin::cli {
namespace {

// One rule a line; list rules (replacements, removed words) with one item per indented line.
void show(const ListingRules& rules) {
    for (const ListingRuleField& field : listingRuleFields()) {
        const std::string_view name = field.name;
        const std::string text = field.format(rules);
        const bool list = field.input == RuleInput::Lines;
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

int showRules() {
    const Database db = openProgramDb();
    const StoredListingRules stored = readListingRules(db);
    show(stored.rules);
    for (const std::string& problem : stored.problems) {
        std::cerr << "未使用的已存规则值: " << problem << "\n";
    }
    return 0;
}

int setRule(const std::string& name, std::string value) {
    takeWriterLock();
    const Database db = openProgramDb();
    const StoredListingRules stored = readListingRules(db);
    if (value == "-") {
        // Every line of standard input: the replacement pairs and removed words are lists.
        value.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        // Windows editors start a UTF-8 file with a byte-order mark; it is no part of the rule.
        if (value.starts_with("\xEF\xBB\xBF")) {
            value.erase(0, 3);
        }
        const ListingRuleField* field = findListingRule(name);
        if (field == nullptr || field->input != RuleInput::Lines) {
            // A single value is its first line.
            value = value.substr(0, value.find('\n'));
            if (!value.empty() && value.back() == '\r') {
                value.pop_back();
            }
        }
    }
    // A bad value changes nothing: the rules are written only when the new one reads.
    ListingRules rules = stored.rules;
    if (const Status set = setListingRule(rules, name, value); !set.ok()) {
        std::cerr << "quorlin2-cli rules: " << set.error() << "\n";
        return kExitFailed;
    }
    // Only this rule's row is replaced; rows the other rules hold stay as they are, even when
    // their stored text did not read.
    writeListingRule(db, name, listingRuleText(rules, name));
    show(rules);
    return 0;
}

struct SetOptions {
    std::string name;
    std::string value;
};

} // namespace

void addRulesCommand(CommandLine& line) {
    auto o = std::make_shared<SetOptions>();
    CLI::App* group = line.addGroup(line.app(), "rules", "The listing rules every package row goes through.");
    line.addCommand(*group, "show", "Shows every rule, one a line.", showRules);
    CLI::App* set = line.addCommand(*group, "set", "Sets one rule and shows them all.",
                                    [o] { return setRule(o->name, o->value); });
    set->add_option("NAME", o->name, "the rule, as show names it")->required();
    set->add_option("VALUE", o->value,
                    "the new value; - reads standard input; an empty value switches it off")
        ->required();
}

} // namespace quorlin::cli
