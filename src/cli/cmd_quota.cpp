#include "base/version_text.h"
#include "catalog/quota_query.h"
#include "catalog/service_settings_store.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"

#include <iostream>

namespace quorlin::cli {
namespace {

int quota() {
    const Database db = openProgramDb();
    const FlowState flow = readQuota(loadServiceConnection(db, fileVersionText()), nullptr);
    std::cout << flow.caption << "\n";
    if (!flow.refusal.empty()) {
        std::cerr << flow.refusal << "\n";
    }
    // The window hides the pane when the query fails; here that is the exit status.
    return flow.visible ? 0 : kExitFailed;
}

} // namespace

void addQuotaCommand(CommandLine& line) {
    line.addCommand(line.app(), "quota", "Shows what is left of the data service's quota.", quota);
}

} // namespace quorlin::cli
