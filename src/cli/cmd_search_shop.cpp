#include "acquire/shop_search.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "items/group_store.h"

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

namespace quorlin::cli {
namespace {

constexpr const char* kUsage = "search-shop SHOP_URL [--keyword K] [--group G] [--add]";

struct SearchArgs {
    std::string shopUrl;
    std::string keyword;
    std::optional<std::string> group;
    bool add = false;
};

std::optional<SearchArgs> parseArgs(const Args& args) {
    SearchArgs parsed;
    bool haveUrl = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if ((arg == "--keyword" || arg == "--group") && i + 1 < args.size()) {
            (arg == "--keyword" ? parsed.keyword : parsed.group.emplace()) = args[++i];
        } else if (arg == "--add") {
            parsed.add = true;
        } else if (!haveUrl && !arg.starts_with("--")) {
            parsed.shopUrl = arg;
            haveUrl = true;
        } else {
            return std::nullopt;
        }
    }
    if (!haveUrl) {
        return std::nullopt;
    }
    return parsed;
}

int searchShop(const Args& args) {
    const auto parsed = parseArgs(args);
    if (!parsed) {
        std::cerr << "usage: quorlin2-cli " << kUsage << "\n";
        return 2;
    }
    const auto shopAddress = normalisedShopAddress(parsed->shopUrl);
    if (!shopAddress) {
        std::cerr << shopAddressWarning() << "\n";
        return 2;
    }
    ShopSearch search(*shopAddress, parsed->keyword);
    SearchStep step;
    for (;;) {
        step = search.step();
        for (const std::string& line : step.newLines) {
            std::cout << line << "\n";
        }
        std::cout.flush();
        if (step.outcome != SearchOutcome::NextPage) {
            break;
        }
        // The same pause between pages as the dialog, to go easy on the shop's site.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    switch (step.outcome) {
    case SearchOutcome::Complete:
        break;
    case SearchOutcome::NoResult:
    case SearchOutcome::NoOfferArea:
        if (!step.fetchError.empty()) {
            // The shop was not reached: unlike a shop without a matching offer, a failure.
            std::cerr << step.fetchError << "\n";
            return 1;
        }
        std::cerr << step.message << "\n";
        return 0;
    case SearchOutcome::Failed:
        std::cerr << SearchErrorCaption << ": " << step.message;
        return 1;
    case SearchOutcome::Stopped:
    case SearchOutcome::Cancelled:
    case SearchOutcome::NextPage:
        return 0;
    }

    std::cerr << "完成搜索,共搜索到 " << search.offerCount() << " 个符合条件的产品.\n";
    if (!parsed->add) {
        return 0;
    }
    const Database db = openProgramDbForWriting();
    std::int64_t targetGroup = 0;
    if (parsed->group) {
        targetGroup = findGroupId(db, *parsed->group).value_or(0);
    }
    const SearchInsertResult result = insertSearchResults(db, targetGroup, search.lines());
    std::cerr << "added " << result.inserted << ", already stored " << result.skipped << "\n";
    return 0;
}

const CliCommand searchShopCommand("search-shop", kUsage, searchShop);

} // namespace
} // namespace quorlin::cli
