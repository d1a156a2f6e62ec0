#include "catalog/category_mapping.h"
#include "catalog/mapping_import.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"

#include <iostream>

namespace quorlin::cli {
namespace {

int mapping(const Args& args) {
    const bool list = args.size() == 1 && args[0] == "list";
    const bool import = args.size() == 2 && args[0] == "import";
    if (!list && !import) {
        std::cerr << "usage: quorlin2-cli mapping list|import FILE\n";
        return 2;
    }
    if (import) {
        takeWriterLock();
    }
    const Database db = openProgramDb();
    if (list) {
        const std::vector<MappingRow> rows = ListMappings(db);
        for (const MappingRow& row : rows) {
            std::cout << row.Uniqid << "\t" << row.FromValue01 << "\t" << row.FromValue02 << "\t"
                      << row.ToValue << "\n";
        }
        std::cout << MappingCountText(rows.size()) << "\n";
        return 0;
    }
    const MappingImportResult result = ImportMappings(db, args[1]);
    (result.ok ? std::cout : std::cerr) << result.message << "\n";
    return result.ok ? 0 : 1;
}

const CliCommand mappingCommand("mapping", "mapping list|import FILE", mapping);

} // namespace
} // namespace quorlin::cli
