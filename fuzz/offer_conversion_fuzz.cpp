// The offer reply of the data service, converted into a package row of each kind. Table queries
// are answered from memory, so the fuzzer reaches the SKU and property code without a network.

#include "catalog/table_query.h"
#include "convert/category_resolver.h"
#include "convert/offer_conversion.h"
#include "convert/table_lookups.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

using namespace quorlin;

namespace {

// Every query gets one of the answers the service gives: a property, a value, nothing, or a
// failed request. Which one depends only on the query, so a rerun gives the same row.
class MemoryTableQueries : public TableQueryClient {
  public:
    Result<std::string> get(const std::string& query) override {
        // The kind of answer and its numbers all come from this one hash. A hash of 9 gives case 1
        // with vid 28009, and a hash of 4 gives case 0 with pid 20004.
        const std::size_t h = std::hash<std::string>{}(query);
        switch (h % 4) {
        case 0:
            return "<rsp><pid>" + std::to_string(20000 + h % 7) + "</pid></rsp>";
        case 1:
            return "<rsp><pid>1627207</pid><vid>" + std::to_string(28000 + h % 97) + "</vid></rsp>";
        case 2:
            return std::string("<rsp></rsp>");
        default:
            return Failure{"网络错误:fuzz"};
        }
    }
};

// The rows go in once per process, when the static is first set, since every input shares the
// database. They include hard cases: T恤 names three categories under two top levels, category 9 is
// its own parent, and one mapping target has blanks around it.
const Database& categoryDatabase() {
    static const Database& db = [&]() -> const Database& {
        const Database& d = fuzz::fuzzDatabase();
        d.exec("insert into TB_Itemcats(cid,parent_cid,name,is_parent,layer_level,status,sort_order) values"
               "(16,0,'女装/女士精品',1,1,1,1),(30,0,'男装',1,1,1,2),(777,30,'T恤',1,2,1,1),"
               "(50000436,777,'T恤',0,3,1,1),(162104,16,'T恤',0,2,1,2),(50010850,16,'连衣裙',0,2,1,3),"
               "(9,9,'环',0,2,1,1);"
               "insert into tb_mapping(FromValue01,FromValue02,ToValue) values"
               "('短袖T恤','女士',' T恤 '),('连衣裙','','连衣裙'),('环','','环');");
        return d;
    }();
    return db;
}

// Compares the paths as text, without touching the disk, and accepts only a file directly in the
// folder. A name such as ../x.png normalizes to a parent one level up and fails, and so does a
// file in a subfolder.
bool inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const std::filesystem::path parent = file.lexically_normal().parent_path();
    return parent == folder.lexically_normal();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The argument is evaluated first, so the category and mapping rows are in the tables before
    // the resolver is built.
    static const CategoryResolver resolver(categoryDatabase());
    static MemoryTableQueries queries;
    const std::string reply(reinterpret_cast<const char*>(data), size);

    for (const PackageKind kind : {PackageKind::Taobao, PackageKind::Alibaba}) {
        ConversionOptions options;
        options.kind = kind;
        options.descLocal = true;
        // These options follow from the input's length, so a saved input replays with the same
        // ones. Size 6 turns both on, 7 neither, 8 only clearLink and 9 only pagePrice.
        options.clearLink = (size % 2) == 0;
        options.pagePrice = (size % 3) == 0;
        options.rowOfferNumbers = {"520381707", "1"};
        options.rowPagePrices = {"12.5", "abc"};
        options.preferredTopCid = "16";
        options.pictureFolder = fuzz::scratchFolder() / "数据包_1";
        options.descPictureFolder = fuzz::scratchFolder() / "数据包_1_DESC";
        options.xmlServiceUrl = "http://127.0.0.1:9/xml/getxml.asp";

        LookupCache cache;
        ConversionServices services;
        services.categories = &resolver;
        services.tableQueries = &queries;
        services.lookupCache = &cache;
        services.parallelLookups = 1;
        const ConversionResult result = convertOffer(reply, options, services);
        // Both picture lists are checked whatever the status, so a conversion that makes no record
        // must still keep its paths inside.
        for (const PictureJob& job : result.mainPictures) {
            fuzz::require(inside(job.path, options.pictureFolder), "a main picture file outside its folder");
        }
        for (const PictureJob& job : result.descPictures) {
            fuzz::require(inside(job.path, options.descPictureFolder),
                          "a description picture outside its folder");
        }
        if (result.status != ConversionStatus::RecordMade) {
            fuzz::require(result.recordText.empty(), "a record text without a record");
        }
    }
    return 0;
}
