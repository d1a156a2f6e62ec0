#include "acquire/address_entry.h"
#include "acquire/shop_search.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "cli/cli_output.h"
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
    bool json = false;
};

void printSearchLine(const std::string& line, bool json) {
    if (!json) {
        std::cout << line << "\n";
        return;
    }
    const std::optional<OfferLine> offer = parseAddressLine(line);
    if (!offer) {
        return; // every line the search makes names its offer
    }
    printJsonLine({{"offerNumber", offer->offerNumber},
                   {"address", offer->address},
                   {"title", offer->title},
                   {"sales", offer->saleNum},
                   {"price", offer->salePrice}});
}

// The pause between pages, cut short by Ctrl+C.
void pauseBetweenPages(const CancelFlag& cancel) {
    for (int i = 0; i < 20 && !cancel.requested(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int searchShop(const SearchOptions& o) {
    const auto shopAddress = normalisedShopAddress(o.shopUrl);
    if (!shopAddress) {
        std::cerr << shopAddressWarning() << "\n";
        return kExitUsage;
    }
    // The group that is to take the offers is looked for before the shop is: a search whose
    // result has nowhere to go is not started.
    if (o.add && o.group) {
        if (!findGroupId(openProgramDb(), *o.group)) {
            std::cerr << noGroupText(*o.group) << "\n";
            return kExitFailed;
        }
    }
    auto cancel = std::make_shared<CancelFlag>();
    const InterruptGuard interrupt(*cancel);
    ShopSearch search(*shopAddress, o.keyword, cancel);
    SearchStep step;
    for (;;) {
        step = search.step();
        for (const std::string& line : step.newLines) {
            printSearchLine(line, o.json);
        }
        std::cout.flush();
        if (step.outcome != SearchOutcome::NextPage) {
            break;
        }
        // The same pause between pages as the dialog, to go easy on the shop's site.
        pauseBetweenPages(*cancel);
    }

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
    case SearchOutcome::Cancelled:
        // The lines printed so far stand; nothing is added from a search that did not end.
        std::cerr << "搜索已中断,已列出 " << search.lines().size() << " 个产品.\n";
        return interrupt.interrupted() ? interrupt.exitStatus() : kExitFailed;
    case SearchOutcome::Stopped:
    case SearchOutcome::NextPage:
        return 0;
    }

    std::cerr << "完成搜索,共搜索到 " << search.offerCount() << " 个符合条件的产品.\n";
    if (!o.add) {
        return 0;
    }
    const Database db = openProgramDbForWriting();
    std::int64_t targetGroup = 0;
    if (o.group) {
        const std::optional<std::int64_t> found = findGroupId(db, *o.group);
        if (!found) { // deleted while the shop was searched
            std::cerr << noGroupText(*o.group) << "\n";
            return kExitFailed;
        }
        targetGroup = *found;
    }
    const SearchInsertResult result = insertSearchResults(db, targetGroup, search.lines());
    std::cerr << "已添加 " << result.inserted << " 个, " << result.skipped << " 个已在列表中\n";
    return 0;
}

} // namespace

void addSearchShopCommand(CommandLine& line) {
    auto o = std::make_shared<SearchOptions>();
    CLI::App* cmd = line.addCommand(
        line.app(), "search-shop",
        "Lists a shop's offers on stdout as address lines (address,title,sales,price, as add reads "
        "them); --add stores them. With --json each offer is one JSON object a line: offerNumber, "
        "address, title, sales, price. Counts go to stderr. Ctrl+C stops the search with exit status 130; "
        "the lines printed stay, nothing is added.",
        [o] { return searchShop(*o); });
    cmd->add_option("SHOP_URL", o->shopUrl, "the shop's home page")->required();
    cmd->add_option("--keyword", o->keyword, "only offers that match it");
    cmd->add_option("--group", o->group, "the group that takes the offers with --add (default: none)");
    cmd->add_flag("--add", o->add, "store the offers found");
    cmd->add_flag("--json", o->json, "one JSON object per line instead of address lines");
}

} // namespace quorlin::cli
