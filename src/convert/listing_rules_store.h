#pragma once

// The listing rules in the settings table: one _Parameter row per rule (keys 700 to 708), holding
// the rule's text as `quorlin2-cli rules set` takes it; a missing row or an empty value is a rule
// that is off. The window and the command line read and write the same rows.

#include "convert/listing_rules.h"
#include "store/database.h"

#include <string>
#include <vector>

namespace quorlin {

struct StoredListingRules {
    ListingRules rules;
    // Rows whose text no longer reads as a rule (written by hand with `settings set`): the rule is
    // taken as off and the reason is kept here for whoever shows the rules.
    std::vector<std::string> problems;
};

StoredListingRules readListingRules(const Database& db);

// Writes every rule in one transaction, creating the rows that are missing.
void writeListingRules(const Database& db, const ListingRules& rules);

// Writes one rule's text (as listingRuleText gives it), creating its row when missing.
void writeListingRule(const Database& db, const std::string& name, const std::string& text);

} // namespace quorlin
