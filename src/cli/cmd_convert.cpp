/*
 * Turns one saved offer reply into a package row without downloading its pictures. The options,
 * the stored listing rules and, for the taobao kind, the category and table lookups are gathered
 * first; convertOffer then does the work in one call. The row alone goes to standard output, so it
 * can be redirected, while the picture jobs, the category and the errors go to standard error.
 */
#include "base/text_files.h"
#include "base/version_text.h"
#include "catalog/service_settings_store.h"
#include "catalog/top_categories.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "convert/category_resolver.h"
#include "convert/json_text.h"
#include "convert/listing_rules_store.h"
#include "convert/offer_conversion.h"
#include "convert/package_writer.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

namespace quorlin::cli {
namespace {

// The offer id of a reply, for the page-price option (which matches the row by offer id). A reply
// without an offer gives none: the conversion reports it itself.
std::string replyOfferId(const std::string& reply) {
    OfferJson offer;
    std::string error;
    return readOfferReply(reply, offer, error) == OfferReplyStatus::Read ? memberText(offer, "offerId")
                                                                         : std::string();
}

// The group number tells the lists apart in the output: 1 for the main pictures, 2 for the second
// ones, 3 for those of the description.
void listJobs(int group, const std::vector<PictureJob>& jobs) {
    for (const PictureJob& job : jobs) {
        std::cerr << "图片 " << group << ": " << job.url << " -> " << utf8FromPath(job.path) << "\n";
    }
}

struct ConvertOptions {
    std::string kind;
    std::optional<std::string> pagePrice;
    bool noDescLocal = false;
    bool keepLinks = false;
    std::string folder;
    std::string file;
};

int convert(const ConvertOptions& o) {
    const std::string& file = o.file;
    const std::string& folder = o.folder;
    const std::optional<std::string>& pagePrice = o.pagePrice;
    ConversionOptions options;
    options.clearLink = !o.keepLinks;
    options.descLocal = !o.noDescLocal;
    // Binary mode hands the reply to the conversion byte for byte, with no line end translation.
    std::ifstream in(pathFromUtf8(file), std::ios::binary);
    if (!in) {
        std::cerr << "无法读取 " << file << "\n";
        return kExitFailed;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string reply = buffer.str();

    // The parser accepts only "taobao" and "alibaba", so everything that is not "alibaba" is
    // taobao here.
    options.kind = o.kind == "alibaba" ? PackageKind::Alibaba : PackageKind::Taobao;
    // Like a package's picture folder: the reply file's path without its extension. Absolute, as
    // the description's links name it.
    options.pictureFolder =
        absoluteNormalPath(folder.empty() ? pathFromUtf8(file).replace_extension() : pathFromUtf8(folder));
    options.descPictureFolder = options.pictureFolder;
    // += on a path appends to the last name without a separator: for reply.json the folders are
    // "reply" and "reply_DESC", side by side.
    options.descPictureFolder += "_DESC";
    if (pagePrice) {
        options.pagePrice = true;
        // The two lists run in parallel, one entry per row. This command has a single row, so each
        // gets one entry, and the id taken from the reply itself is what lets the price match.
        options.rowOfferNumbers = {replyOfferId(reply)};
        options.rowPagePrices = {*pagePrice};
    }

    // The listing rules apply to both kinds, as they do in a download run.
    std::optional<Database> db = openProgramDb();
    options.rules = readListingRules(*db).rules;
    // Declared outside the if because services holds plain pointers into both objects: they must
    // stay alive until convertOffer has returned. For the alibaba kind they stay empty and the
    // pointers are not set here.
    std::optional<CategoryResolver> categories;
    std::optional<ServiceTableQueries> tableQueries;
    ConversionServices services;
    if (options.kind == PackageKind::Taobao) {
        const ServiceConnection app = loadServiceConnection(*db, fileVersionText());
        options.xmlServiceUrl = app.xmlServiceUrl();
        const TopCategoryChoice top = loadTopCategories(*db);
        // A negative index means that no top category is selected; the preferred one then keeps
        // its default. The check also guards the cast to an unsigned index.
        if (top.selected >= 0) {
            options.preferredTopCid = top.entries[static_cast<std::size_t>(top.selected)].cid;
        }
        categories.emplace(*db);
        tableQueries.emplace(app);
        services.categories = &*categories;
        services.tableQueries = &*tableQueries;
    }

    const ConversionResult result = convertOffer(reply, options, services);
    // These are printed whatever the status is, so a row that was made can still come with errors.
    for (const std::string& error : result.shownErrors) {
        std::cerr << error << "\n";
    }
    switch (result.status) {
    case ConversionStatus::Error:
        std::cerr << result.errorMessage << "\n";
        return kExitFailed;
    case ConversionStatus::NoOffer:
        std::cerr << "没有找到宝贝数据\n";
        return kExitFailed;
    // The only failing status that ends without a message of its own.
    case ConversionStatus::Cancelled:
        return kExitFailed;
    case ConversionStatus::RecordMade:
        break;
    }
    listJobs(1, result.mainPictures);
    listJobs(2, result.secondPictures);
    // The description's pictures are listed only when the conversion reports a group for them.
    if (result.descriptionGroup) {
        listJobs(3, result.descPictures);
    }
    std::cerr << "产品类别:" << result.categoryCaption << "\n";
    std::cout << result.recordText << "\n";
    return 0;
}

} // namespace

void addConvertCommand(CommandLine& line) {
    auto o = std::make_shared<ConvertOptions>();
    CLI::App* cmd = line.addCommand(line.app(), "convert",
                                    "Converts one saved offer reply into a package row, printed on stdout.",
                                    [o] { return convert(*o); });
    cmd->add_option("--kind", o->kind, "the package kind")
        ->required()
        ->check(CLI::IsMember({"taobao", "alibaba"}));
    cmd->add_option("--page-price", o->pagePrice, "the price the offer's page shows");
    cmd->add_flag("--no-desc-local", o->noDescLocal, "keep the description's pictures on their hosts");
    cmd->add_flag("--keep-links", o->keepLinks, "keep the links inside the description");
    cmd->add_option("--folder", o->folder,
                    "the picture folder (default: the reply file without its extension)");
    cmd->add_option("OFFER_REPLY_FILE", o->file, "the saved reply of the data service")->required();
}

} // namespace quorlin::cli
