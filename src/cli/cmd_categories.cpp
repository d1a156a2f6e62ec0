#include "base/text_utils.h"
#include "catalog/category_download.h"
#include "catalog/service_settings_store.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"

#include <iostream>

namespace quorlin::cli {
namespace {

int categories(const Args& args) {
    if (args.size() != 1 || (args[0] != "download" && args[0] != "count")) {
        std::cerr << "usage: quorlin2-cli categories download|count\n";
        return 2;
    }
    if (args[0] == "download") {
        takeWriterLock();
    }
    const Database db = openProgramDb();
    if (args[0] == "count") {
        std::cout << ItemcatsCountText(CountItemcats(db)) << "\n";
        return 0;
    }
    const TTBAPP app = ReadServiceSettings(db, FileVersionText());
    const ItemcatsDownloadResult result = DownloadItemcats(app, db, nullptr);
    if (result.outcome != ItemcatsDownloadResult::Outcome::Stored) {
        std::cerr << result.message << "\n";
        return 1;
    }
    std::cout << result.message << " (" << result.stored << ")\n";
    return 0;
}

const CliCommand categoriesCommand("categories", "categories download|count", categories);

} // namespace
} // namespace quorlin::cli
