// The category tree reply of the data service, stored into TB_Itemcats in one transaction.

#include "catalog/category_download.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace quorlin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Database& db = fuzz::fuzzDatabase();
    const std::string reply(reinterpret_cast<const char*>(data), size);
    try {
        const ItemcatsStoreResult result = storeCategoryReply(db, reply);
        fuzz::require(!result.cancelled, "cancelled without a cancel flag");
        fuzz::require(countCategories(db) == result.stored, "stored count differs from the table");
    } catch (const DbError&) {
        // A value the table refuses: the store throws and keeps the earlier table, as promised.
    }
    return 0;
}
