/*
 * Prints the offers that pass the group, status and keyword filters, one line each, as
 * tab-separated text or JSON. The options become a filter, the named groups are checked before the
 * first row is printed, and the query then hands row after row to the printer. Rows go to standard
 * output and counts to standard error, so a pipe receives rows only.
 */
#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "cli/cli_output.h"
#include "items/group_store.h"
#include "items/item_store.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorlin::cli {
namespace {

struct ListOptions {
    std::vector<std::string> groups;
    std::optional<std::string> status;
    std::string keyword;
    bool json = false;
};

void printRow(const ItemRow& row, bool json) {
    if (json) {
        printJsonLine({{"state", itemStateCaption(row.state)},
                       {"address", row.detailUrl},
                       {"title", row.title},
                       {"sales", row.saleNum},
                       {"price", row.salePrice},
                       {"offerNumber", row.numIid},
                       {"remark", row.remark},
                       {"key", row.uniqid},
                       {"checked", row.checked}});
        return;
    }
    std::cout << itemStateCaption(row.state);
    // Both ends count: 0 to 6 are seven fields, which with the state make the eight columns the
    // help text names, so the two have to change together.
    for (int i = 0; i <= 6; ++i) {
        std::cout << '\t' << tsvField(row.subItem(i));
    }
    std::cout << '\n';
}

int list(const ListOptions& o) {
    ItemFilter filter;
    filter.groups = o.groups;
    if (o.status) {
        filter.status = itemStatusFilterFromText(*o.status);
    }
    filter.keyword = o.keyword;
    const Database db = openProgramDbReadOnce();
    // A group that is not there is a mistake in the line, not a group without offers.
    for (const std::string& group : o.groups) {
        if (!findGroupId(db, group)) {
            std::cerr << noGroupText(group) << "\n";
            return kExitFailed;
        }
    }
    ItemListQuery query(db, filter);
    ItemRow row;
    std::int64_t shown = 0;
    // Each row is printed before the next one is read into the same object, so the list is not
    // gathered here first.
    while (query.next(row)) {
        printRow(row, o.json);
        ++shown;
    }
    // The total is counted without the filter, so it can be larger than the number shown.
    std::cerr << " 共 " << countRows(db) << " 项  ,  当前显示" << shown << " 项\n";
    return 0;
}

} // namespace

void addListCommand(CommandLine& line) {
    auto o = std::make_shared<ListOptions>();
    CLI::App* cmd = line.addCommand(line.app(), "list",
                                    "Lists the offers, tab-separated: state, address, title, sales, price, "
                                    "offer number, remark, key. " +
                                        std::string(kTsvHelp) +
                                        " With --json each offer is one JSON object a line: state, address, "
                                        "title, sales, price, offerNumber, remark, key, checked. The counts "
                                        "go to stderr.",
                                    [o] { return list(*o); });
    // Each --group takes one value, so two groups are given as --group A --group B; a further word
    // after A is not taken as another group.
    cmd->add_option("--group", o->groups, "only this group (repeatable)")->allow_extra_args(false);
    // Other texts are refused while the line is parsed, so itemStatusFilterFromText is called with
    // one of these six or, without the option, not at all.
    cmd->add_option("--status", o->status, "only offers in this state")
        ->check(CLI::IsMember({"全部", "已下载", "未下载", "失败", "有变动", "已下架"}));
    cmd->add_option("--keyword", o->keyword, "only offers whose title holds it");
    cmd->add_flag("--json", o->json, "one JSON object per line instead of tab-separated fields");
}

} // namespace quorlin::cli
