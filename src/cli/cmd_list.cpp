/*
 * Lists stored offers that match the given groups, state and title keyword. The options become an
 * ItemFilter, and ItemListQuery then hands over one row at a time, which is cleaned and printed
 * before the next is fetched. Rows go to standard output and the closing count to standard error,
 * so redirected output holds rows only.
 */
#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "items/item_store.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorlin::cli {
namespace {

// Tabs and line breaks inside a value would break the columns.
std::string cell(std::string text) {
    // Each character is replaced by one space, so the length stays the same: "a\r\nb" becomes "a",
    // two spaces, "b".
    for (char& c : text) {
        if (c == '\t' || c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

struct ListOptions {
    std::vector<std::string> groups;
    std::optional<std::string> status;
    std::string keyword;
};

int list(const ListOptions& o) {
    ItemFilter filter;
    filter.groups = o.groups;
    // Without --status the filter keeps its own default state.
    if (o.status) {
        filter.status = itemStatusFilterFromText(*o.status);
    }
    filter.keyword = o.keyword;
    const Database db = openProgramDb();
    ItemListQuery query(db, filter);
    ItemRow row;
    std::int64_t shown = 0;
    while (query.next(row)) {
        std::cout << itemStateCaption(row.state);
        // The state caption and sub-items 0 to 6 make eight columns, the number named in the
        // command's help text; change both together.
        for (int i = 0; i <= 6; ++i) {
            std::cout << '\t' << cell(row.subItem(i));
        }
        std::cout << '\n';
        ++shown;
    }
    // countRows gets no filter, so the first number does not depend on the options, while the
    // second counts the rows printed above.
    std::cerr << " 共 " << countRows(db) << " 项  ,  当前显示" << shown << " 项\n";
    return 0;
}

} // namespace

void addListCommand(CommandLine& line) {
    auto o = std::make_shared<ListOptions>();
    CLI::App* cmd = line.addCommand(line.app(), "list",
                                    "Lists the offers, tab-separated: state, address, title, sales, price, "
                                    "offer number, remark, key.",
                                    [o] { return list(*o); });
    // A list option would otherwise take several values after one --group; this limits each use to
    // one, and repeating the option adds more.
    cmd->add_option("--group", o->groups, "only this group (repeatable)")->allow_extra_args(false);
    cmd->add_option("--status", o->status, "only offers in this state")
        ->check(CLI::IsMember({"全部", "已下载", "未下载", "失败", "有变动", "已下架"}));
    cmd->add_option("--keyword", o->keyword, "only offers whose title holds it");
}

} // namespace quorlin::cli
