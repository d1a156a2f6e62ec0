#pragma once

// One offer reply of the data service into one data-package row, with the picture work that goes
// with it. Runs on the download run's thread; the run hands the result to the package writer and
// the picture workers.

#include "convert/description_pictures.h"
#include "convert/listing_rules.h"
#include "convert/offer_json_fwd.h"
#include "convert/offer_snapshot.h"
#include "convert/package_writer.h"
#include "convert/table_lookups.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {

class CategoryResolver;
class DiagnosticSink;

// What the person chose for the rows of a run; a run hands them on to every conversion as they are.
struct ListingChoices {
    PackageKind kind = PackageKind::Taobao;
    // 采用页面价格: the price of the list row holding this offer (rowOfferNumbers and the rows'
    // page prices are index-aligned, taken at the start of the run).
    bool pagePrice = false;
    std::vector<std::string> rowOfferNumbers;
    std::vector<std::string> rowPagePrices;
    bool descLocal = true;       // description pictures become local files
    bool clearLink = false;      // links are removed from the description
    std::string preferredTopCid; // cid of the chosen top-level category, or empty
};

struct ConversionOptions : ListingChoices {
    std::filesystem::path pictureFolder;
    std::filesystem::path descPictureFolder;
    std::string xmlServiceUrl; // for the look-up trace lines
    // The run's category text so far: an Alibaba offer without a 产品类别 feature keeps it.
    std::string previousCategoryCaption;
    // The reseller's price, title and stock rules; all off by default.
    ListingRules rules;
};

struct ConversionResult;

struct ConversionServices {
    const CategoryResolver* categories = nullptr; // required for Taobao rows
    TableQueryClient* tableQueries = nullptr;     // required for Taobao rows
    LookupCache* lookupCache = nullptr;           // kept by the run across offers; may be null
    int parallelLookups = 8;                      // 1: every look-up in turn, none fetched ahead
    const std::atomic<bool>* cancel = nullptr;
    DiagnosticSink* diagnostics = nullptr;
    // The row's remark texts while the conversion runs ("正在下载中...(解析XML)" ...).
    std::function<void(const std::string&)> remark;
    // Called once the picture groups are known, before the look-ups are sent, so that the pictures
    // can be fetched while the look-ups are answered; it may move the groups' jobs out of the
    // result. Not called when the reply gives no row before that point (or a cancel came).
    std::function<void(ConversionResult&)> picturesReady;
};

enum class ConversionStatus {
    RecordMade, // recordText holds the row
    Cancelled,  // the cancel flag stopped the conversion; no row
    Error,      // the reply could not be read; errorMessage says why; no row
    NoOffer,    // the reply holds no offer (removed from the marketplace, say); no row
};

struct [[nodiscard]] ConversionResult {
    ConversionStatus status = ConversionStatus::RecordMade;
    std::string errorMessage;
    // Errors met after the offer was read (a failed query): the run shows each in a message box
    // ("提示", error icon); the row is still made from what was read before it.
    std::vector<std::string> shownErrors;
    std::string recordText;
    std::string categoryCaption;
    // The three picture groups: 1 main pictures, 2 always empty, 3 description pictures (only
    // when descriptionGroup is set, i.e. descriptions are localised). When cancelled, the lists
    // hold what was added before the cancel.
    std::vector<PictureJob> mainPictures;
    std::vector<PictureJob> secondPictures;
    std::vector<PictureJob> descPictures;
    bool descriptionGroup = false;
    std::vector<std::string> traceLines; // also appended to the diagnostic sink as they come
    LookupCounts lookups;
    // What the row lacks: a Taobao category (cid 0; Taobao rows only) and a price (none, or 0).
    bool noCategory = false;
    bool noPrice = false;
    // The title rules left nothing of the title: the row carries the offer's own.
    bool titleKept = false;
    // What the row is made from, kept with it for a later watch of the offer; none when the reply's
    // lists do not read.
    std::optional<OfferSnapshot> snapshot;
    // Banned words the description holds (the rule leaves descriptions as they are): for the remark.
    std::vector<std::string> descriptionBanned;
    // Banned words the reseller's own title held, taken out of it: for the remark.
    std::vector<std::string> ownTitleBanned;
};

inline const char* kParseFailureLead = "下载失败.\r\n错误原因: ";
// Why an Error result made no row: the reply could not be read as offer data.
inline const char* kUnreadableOfferText = "宝贝数据无法读取";

// The offer object of a data-service reply. Unreadable: error says why, in printable text;
// NoOffer: the reply holds no offer with its number and title (removed from the marketplace, say).
enum class OfferReplyStatus { Read, Unreadable, NoOffer };
OfferReplyStatus readOfferReply(const std::string& reply, OfferJson& offer, std::string& error);

// The item price as the offer gives it: the first price range's price, in the reply's text of
// "priceRanges".
std::string firstRangePrice(const std::string& priceRanges);

// The stock of every SKU entry of a Taobao row while no fixed stock is set.
inline constexpr const char* kTaobaoSkuStock = "1";

ConversionResult convertOffer(const std::string& responseText, const ConversionOptions& options,
                              const ConversionServices& services);

} // namespace quorlin
