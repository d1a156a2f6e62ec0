/*
 * Downloads the category table into the database, or prints how many categories are stored. The
 * count goes to standard output as the command's data, while the download reports its outcome on
 * standard error.
 */
#include "base/version_text.h"
#include "catalog/category_download.h"
#include "catalog/service_settings_store.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"

#include <iostream>

namespace quorlin::cli {
namespace {

int count() {
    const Database db = openProgramDb();
    std::cout << categoryCountText(countCategories(db)) << "\n";
    return 0;
}

int download() {
    // The lock comes before the database is opened, because the download stores its rows there;
    // count only reads and takes none.
    takeWriterLock();
    const Database db = openProgramDb();
    const ServiceConnection app = loadServiceConnection(db, fileVersionText());
    const ItemcatsDownloadResult result = downloadCategories(app, db, nullptr);
    // Any outcome other than Stored fails the command, with the message from the download as its
    // explanation.
    if (result.outcome != ItemcatsDownloadResult::Outcome::Stored) {
        std::cerr << result.message << "\n";
        return kExitFailed;
    }
    std::cerr << result.message << " (" << result.stored << ")\n";
    return 0;
}

} // namespace

void addCategoriesCommand(CommandLine& line) {
    CLI::App* group = line.addGroup(line.app(), "categories", "The shop's category table.");
    line.addCommand(*group, "download", "Downloads the category table from the data service.", download);
    line.addCommand(*group, "count", "Says how many categories are stored.", count);
}

} // namespace quorlin::cli
