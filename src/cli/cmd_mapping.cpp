/*
 * Prints the stored category mappings or imports new ones from a file. Each subcommand opens the
 * database itself and leaves the reading and storing to the catalog functions; this code only
 * prints their results and sets the exit status.
 */
#include "catalog/category_mapping.h"
#include "catalog/mapping_import.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace quorlin::cli {
namespace {

int printMappings() {
    const Database db = openProgramDb();
    const std::vector<MappingRow> rows = listMappings(db);
    for (const MappingRow& row : rows) {
        std::cout << row.Uniqid << "\t" << row.FromValue01 << "\t" << row.FromValue02 << "\t" << row.ToValue
                  << "\n";
    }
    // The count goes to standard output after the rows, so a script reading the columns must
    // expect a last line that is not a mapping.
    std::cout << mappingCountText(rows.size()) << "\n";
    return 0;
}

int importMappingFile(const std::string& file) {
    // The writer lock is requested before the database is opened and the import begins; listing
    // does not ask for it.
    takeWriterLock();
    const Database db = openProgramDb();
    const MappingImportResult result = importMappings(db, file);
    (result.ok ? std::cout : std::cerr) << result.message << "\n";
    return result.ok ? 0 : kExitFailed;
}

} // namespace

void addMappingCommand(CommandLine& line) {
    // The parser fills this string after the function has returned; the callback's copy of the
    // pointer keeps it alive until then.
    auto file = std::make_shared<std::string>();
    CLI::App* group = line.addGroup(line.app(), "mapping", "The category mappings.");
    line.addCommand(*group, "list", "Lists the mappings: key, from values, to value, tab-separated.",
                    printMappings);
    line.addCommand(*group, "import", "Imports mappings from a file.",
                    [file] { return importMappingFile(*file); })
        ->add_option("FILE", *file, "the mapping file")
        ->required();
}

} // namespace quorlin::cli
