#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "items/item_store.h"

#include <iostream>

namespace quorlin::cli {
namespace {

// Tabs and line breaks inside a value would break the columns.
std::string cell(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

int list(const Args& args) {
    ItemFilter filter;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--group" && i + 1 < args.size()) {
            filter.groups.push_back(args[++i]);
        } else if (args[i] == "--status" && i + 1 < args.size()) {
            const std::string& status = args[++i];
            if (status != "全部" && status != "已下载" && status != "未下载") {
                std::cerr << "quorlin2-cli list: --status takes 全部, 已下载 or 未下载\n";
                return 2;
            }
            filter.status = itemStatusFilterFromText(status);
        } else if (args[i] == "--keyword" && i + 1 < args.size()) {
            filter.keyword = args[++i];
        } else {
            std::cerr
                << "usage: quorlin2-cli list [--group G]... [--status 全部|已下载|未下载] [--keyword K]\n";
            return 2;
        }
    }
    const Database db = openProgramDb();
    ItemListQuery query(db, filter);
    ItemRow row;
    std::int64_t shown = 0;
    while (query.next(row)) {
        std::cout << itemStateCaption(row.state);
        for (int i = 0; i <= 6; ++i) {
            std::cout << '\t' << cell(row.subItem(i));
        }
        std::cout << '\n';
        ++shown;
    }
    std::cerr << " 共 " << GetTotal(db) << " 项  ,  当前显示" << shown << " 项\n";
    return 0;
}

const CliCommand
    listCommand("list",
                "list [--group G]... [--status 全部|已下载|未下载] [--keyword K]  (tab-separated: "
                "state, address, title, sales, price, offer number, remark, key)",
                list);

} // namespace
} // namespace quorlin::cli
