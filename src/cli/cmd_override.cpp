/*
 * Sets, clears and lists the values an offer has of its own. set merges the options with what is
 * stored, has the merged values read as a whole and stores them only if that succeeds. set and
 * clear take the writer lock before they open the database, so that the look at the stored values
 * and the change happen under one lock. After a change the offer is printed as list prints it, or
 * as "(none)" when nothing is left.
 */
#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "items/offer_overrides.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace quorlin::cli {
namespace {

struct OverrideOptions {
    std::string offer;
    std::optional<std::string> title;
    std::optional<std::string> price;
    std::optional<std::string> stock;
};

// One offer a line: the offer number, then its values, tab-separated.
void printOverride(const OfferOverride& values) {
    std::string line = values.offerId;
    std::string lines = overrideLines(values);
    // Line breaks become tabs to keep the offer on one line: for offer 123, the text "a\nb" is
    // printed as the three columns 123, a and b.
    for (char& c : lines) {
        if (c == '\n') {
            c = '\t';
        }
    }
    std::cout << line << "\t" << lines << "\n";
}

int setOverride(const OverrideOptions& o) {
    takeWriterLock();
    const Database db = openProgramDb();
    if (!listsOffer(db, o.offer)) {
        std::cerr << "quorlin2-cli override: the list holds no row of offer " << o.offer << "\n";
        return kExitFailed;
    }
    // The values not named stay as they are; an empty one is taken off.
    const OfferOverride stored = offerOverride(db, o.offer).value_or(OfferOverride{o.offer, {}, {}, {}});
    // With "Lamp" stored as the title and only --price 9.90 given, this yields "Lamp" and "9.90".
    // With --title "" the option is present, so the empty text wins over "Lamp".
    const auto typed = [](const std::optional<std::string>& given, const std::optional<std::string>& kept) {
        return given ? *given : kept.value_or("");
    };
    // Kept values go through the same reader as typed ones. The stored stock is a number and is
    // therefore turned back into text first; no stock becomes an empty text.
    const Result<OfferOverride> read = readOfferOverride(
        o.offer, typed(o.title, stored.title), typed(o.price, stored.price),
        typed(o.stock,
              stored.stock ? std::optional<std::string>(std::to_string(*stored.stock)) : std::nullopt));
    if (!read.ok()) {
        std::cerr << "quorlin2-cli override: " << read.error() << "\n";
        return kExitFailed;
    }
    storeOfferOverride(db, read.value());
    if (read.value().empty()) {
        std::cout << o.offer << "\t(none)\n";
    } else {
        printOverride(read.value());
    }
    return 0;
}

int clearOverride(const std::string& offer) {
    takeWriterLock();
    const Database db = openProgramDb();
    // Unlike set, this does not ask whether the list holds the offer, so values stored for an
    // offer that is no longer listed can still be cleared. Having nothing to clear counts as a
    // failure.
    if (!clearOfferOverride(db, offer)) {
        std::cerr << "quorlin2-cli override: offer " << offer << " has no own values\n";
        return kExitFailed;
    }
    std::cout << offer << "\t(none)\n";
    return 0;
}

int listOverrides() {
    const Database db = openProgramDb();
    for (const OfferOverride& values : offerOverrides(db)) {
        printOverride(values);
    }
    return 0;
}

} // namespace

void addOverrideCommand(CommandLine& line) {
    auto o = std::make_shared<OverrideOptions>();
    CLI::App* group = line.addGroup(line.app(), "override",
                                    "One offer's own title, price and stock, written instead of the rules'.");
    CLI::App* set = line.addCommand(*group, "set", "Sets the offer's own values; those not named stay.",
                                    [o] { return setOverride(*o); });
    set->add_option("--offer", o->offer, "the offer number, as the list holds it")->required();
    set->add_option("--title", o->title, "the title as it is to be written; empty takes it off");
    set->add_option("--price", o->price, "one price for the item and every SKU; empty takes it off");
    set->add_option("--stock", o->stock, "the stock of every SKU, as the fixed stock; empty takes it off");
    CLI::App* clear = line.addCommand(*group, "clear", "Takes every own value of the offer off.",
                                      [o] { return clearOverride(o->offer); });
    clear->add_option("--offer", o->offer, "the offer number")->required();
    line.addCommand(*group, "list", "Every offer with own values, one a line.", listOverrides);
}

} // namespace quorlin::cli
