#include "base/text_utils.h"
#include "catalog/quota_query.h"
#include "catalog/service_settings_store.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"

#include <iostream>

namespace quorlin::cli {
namespace {

int quota(const Args& args) {
    if (!args.empty()) {
        std::cerr << "usage: quorlin2-cli quota\n";
        return 2;
    }
    const Database db = openProgramDb();
    const FlowState flow = GetFlow(ReadServiceSettings(db, FileVersionText()), nullptr);
    std::cout << flow.caption << "\n";
    // The window hides the pane when the query fails; here that is the exit status.
    return flow.visible ? 0 : 1;
}

const CliCommand quotaCommand("quota", "quota", quota);

} // namespace
} // namespace quorlin::cli
