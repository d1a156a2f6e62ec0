// A mapping import file as a user saves it from any editor: read (UTF-8 or GBK), split into
// lines and stored line by line.

#include "catalog/mapping_import.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

using namespace quorlin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Database& db = fuzz::fuzzDatabase();
    const std::filesystem::path file = fuzz::scratchFolder() / "import.csv";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const MappingImportResult result = importMappings(db, file);
    fuzz::require(!result.message.empty(), "an import without a message");
    const auto rows = db.scalarText("select count(*) from tb_mapping");
    fuzz::require(rows && std::stoll(*rows) == result.imported, "imported count differs from the table");
    db.exec("delete from tb_mapping");
    return 0;
}
