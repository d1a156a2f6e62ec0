/*
 * Lists the category mappings or imports them from a file, each command opening the database for
 * itself. Standard output carries mapping rows only; the count and the import's message go to
 * standard error.
 */
#include "catalog/category_mapping.h"
#include "catalog/mapping_import.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "cli/cli_output.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace quorlin::cli {
namespace {

int printMappings(bool json) {
    const Database db = openProgramDb();
    const std::vector<MappingRow> rows = listMappings(db);
    for (const MappingRow& row : rows) {
        if (json) {
            printJsonLine({{"key", row.Uniqid},
                           {"category", row.FromValue01},
                           {"gender", row.FromValue02},
                           {"shopCategory", row.ToValue}});
        } else {
            std::cout << row.Uniqid << "\t" << tsvField(row.FromValue01) << "\t" << tsvField(row.FromValue02)
                      << "\t" << tsvField(row.ToValue) << "\n";
        }
    }
    // The count is a note, not a row.
    std::cerr << mappingCountText(rows.size()) << "\n";
    return 0;
}

int importMappingFile(const std::string& file) {
    // Taken before the database is opened, so that opening and importing both happen under the
    // lock; a listing does not take it here.
    takeWriterLock();
    const Database db = openProgramDb();
    const MappingImportResult result = importMappings(db, file);
    std::cerr << result.message << "\n";
    // The message above is printed on success and failure alike; only result.ok decides the exit
    // status.
    return result.ok ? 0 : kExitFailed;
}

} // namespace

void addMappingCommand(CommandLine& line) {
    // The parser writes into these two values through references, and the callbacks read them
    // after this function has returned. The copies of the shared pointers in the callbacks keep
    // them alive until then.
    auto file = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    CLI::App* group = line.addGroup(line.app(), "mapping", "The category mappings.");
    line.addCommand(*group, "list",
                    "Lists the mappings: key, product category, gender, shop category, tab-separated. " +
                        std::string(kTsvHelp) +
                        " With --json each mapping is one JSON object a line: key, category, gender, "
                        "shopCategory. The count goes to stderr.",
                    [json] { return printMappings(*json); })
        ->add_flag("--json", *json, "one JSON object per line instead of tab-separated fields");
    line.addCommand(*group, "import", "Imports mappings from a file.",
                    [file] { return importMappingFile(*file); })
        ->add_option("FILE", *file, "the mapping file")
        ->required();
}

} // namespace quorlin::cli
