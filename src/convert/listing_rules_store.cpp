/*
 * Moves the listing rules between memory and the settings table as text, walking the same field
 * list both ways, so each row is read back by the rule that wrote it.
 */
#include "convert/listing_rules_store.h"

#include "store/settings.h"

namespace quorlin {

namespace {

void writeRow(const Database& db, const ListingRuleField& field, const std::string& text) {
    writeParameterCreating(db, field.settingsKey, text, std::string(field.description));
}

} // namespace

StoredListingRules readListingRules(const Database& db) {
    StoredListingRules out;
    for (const ListingRuleField& field : listingRuleFields()) {
        const std::string text = readParameter(db, field.settingsKey);
        // A failed set leaves its rule at the fresh struct's off state, and the loop goes on.
        if (const Status set = setListingRule(out.rules, field.name, text); !set.ok()) {
            out.problems.push_back(set.error());
        }
    }
    return out;
}

void writeListingRules(const Database& db, const ListingRules& rules) {
    Transaction tx(db);
    for (const ListingRuleField& field : listingRuleFields()) {
        // A rule that is off is written as empty text, replacing its earlier value.
        writeRow(db, field, field.format(rules));
    }
    tx.commit();
}

void writeListingRule(const Database& db, const std::string& name, const std::string& text) {
    // An unknown name writes nothing; the text is stored unparsed.
    if (const ListingRuleField* field = findListingRule(name)) {
        writeRow(db, *field, text);
    }
}

} // namespace quorlin
