/*
 * Searches one shop page by page, prints the address lines as they arrive and, with --add, stores
 * them in the database. ShopSearch keeps the state between pages: each step returns that page's
 * new lines and an outcome saying whether to go on, and the whole list is taken from it at the end
 * for storing. Address lines go to standard output; messages and counts go to standard error.
 */
#include "acquire/shop_search.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "items/group_store.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quorlin::cli {
namespace {

struct SearchOptions {
    std::string shopUrl;
    std::string keyword;
    std::optional<std::string> group;
    bool add = false;
};

int searchShop(const SearchOptions& o) {
    // An address that cannot be normalised ends the command as a usage error before any search
    // step is made.
    const auto shopAddress = normalisedShopAddress(o.shopUrl);
    if (!shopAddress) {
        std::cerr << shopAddressWarning() << "\n";
        return kExitUsage;
    }
    ShopSearch search(*shopAddress, o.keyword);
    // Declared outside the loop because the last step's outcome and message decide what happens
    // after it.
    SearchStep step;
    for (;;) {
        step = search.step();
        for (const std::string& line : step.newLines) {
            std::cout << line << "\n";
        }
        // Flushing after each page lets a reader on a pipe see its lines during the pause and the
        // next request.
        std::cout.flush();
        if (step.outcome != SearchOutcome::NextPage) {
            break;
        }
        // The same pause between pages as the dialog, to go easy on the shop's site.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    // Only Complete goes on to the summary and to storing. The other outcomes return here, so
    // --add stores nothing after them, even when earlier pages have already printed lines.
    switch (step.outcome) {
    case SearchOutcome::Complete:
        break;
    case SearchOutcome::NoResult:
    case SearchOutcome::NoOfferArea:
        std::cerr << step.message << "\n";
        return 0;
    case SearchOutcome::Failed:
        // A shop that was not reached, or a page that is cut off or no offer list: unlike a shop
        // without a matching offer, a failure, whatever lines earlier pages gave.
        std::cerr << SearchErrorCaption << ": " << step.message;
        return kExitFailed;
    case SearchOutcome::Stopped:
    case SearchOutcome::Cancelled:
    case SearchOutcome::NextPage:
        return 0;
    }

    std::cerr << "完成搜索,共搜索到 " << search.offerCount() << " 个符合条件的产品.\n";
    if (!o.add) {
        return 0;
    }
    // Opened for writing only once the search is complete and --add was given, so a plain search
    // never gets as far as the database.
    const Database db = openProgramDbForWriting();
    std::int64_t targetGroup = 0;
    // Without --group the target stays 0, which the option's help describes as no group.
    if (o.group) {
        targetGroup = findGroupId(db, *o.group).value_or(0);
    }
    const SearchInsertResult result = insertSearchResults(db, targetGroup, search.lines());
    std::cerr << "added " << result.inserted << ", already stored " << result.skipped << "\n";
    return 0;
}

} // namespace

void addSearchShopCommand(CommandLine& line) {
    auto o = std::make_shared<SearchOptions>();
    CLI::App* cmd = line.addCommand(line.app(), "search-shop",
                                    "Lists a shop's offers as address lines; --add stores them.",
                                    [o] { return searchShop(*o); });
    cmd->add_option("SHOP_URL", o->shopUrl, "the shop's home page")->required();
    cmd->add_option("--keyword", o->keyword, "only offers that match it");
    cmd->add_option("--group", o->group, "the group that takes the offers with --add (default: none)");
    cmd->add_flag("--add", o->add, "store the offers found");
}

} // namespace quorlin::cli
