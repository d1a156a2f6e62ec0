#include "convert/offer_conversion.h"

#include "base/diagnostics.h"
#include "base/text_utils.h"
#include "convert/category_resolver.h"
#include "convert/json_text.h"
#include "convert/package_record.h"
#include "convert/sale_properties.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace quorlin {

namespace {

bool isCancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

std::string flag(const OfferJson& offer, const char* name) {
    return equalsIgnoringAsciiCase(memberText(offer, name), "TRUE") ? "1" : "0";
}

std::string autoFillCode(const std::string& tag) {
    if (tag.empty()) {
        return "0";
    }
    if (tag == "no_mark") {
        return "1";
    }
    if (tag == "time_card") {
        return "2";
    }
    if (tag == "fee_card") {
        return "3";
    }
    return tag;
}

// The offer's product features as read, before their property ids are looked up.
struct OfferFeatures {
    bool any = false; // the offer has a productFeatureList
    std::vector<ProductFeature> list;
};

// Everything read from the offer before the row is put together.
struct OfferFields {
    std::string subject, details, offerId, postCategryId, amountOnSale, priceRanges, firstPrice, price;
    std::string outerId;
    std::string cid = "0";
    TaobaoProperties props;
    int alibabaSkuCount = 0;
    AlibabaRecord alibaba;
};

class Conversion {
  public:
    Conversion(const ConversionOptions& options, const ConversionServices& services, ConversionResult& result)
        : m_options(options), m_services(services), m_result(result),
          m_alibaba(options.kind == PackageKind::Alibaba) {}

    void run(const std::string& responseText);

  private:
    bool readOffer(const std::string& responseText, OfferJson& offer);
    bool readFields(const OfferJson& offer, OfferFields& f, OfferFeatures& features);
    bool readProperties(const OfferJson& offer, const OfferFeatures& features, OfferFields& f);
    void readAlibabaFields(const OfferJson& offer, OfferFields& f);
    void readTaobaoCategoryAndProperties(const std::vector<ProductFeature>& features, bool anyFeatures,
                                         OfferFields& f);
    void traceFields(const OfferJson& offer, const OfferFields& f);
    bool collectPictures(const OfferJson& offer, TaobaoRecord& r);
    bool makeDescription(std::string& description);
    void traceRecord(const TaobaoRecord& r);
    void finishRecord(OfferFields& f, const TaobaoRecord& r, const std::string& description);
    std::string itemPrice(const std::string& firstPrice, const std::string& offerId) const;
    bool cancelled();

    void remark(const std::string& text) {
        if (m_services.remark) {
            m_services.remark(text);
        }
    }
    // Lines that go to the diagnostic box whether it is shown or not.
    void trace(const std::string& line) {
        if (m_deferring) {
            m_deferred.push_back(line);
            return;
        }
        m_result.traceLines.push_back(line);
        if (m_services.diagnostics) {
            m_services.diagnostics->append(line);
        }
    }
    // The trace lines held back while deferring, in the order they came.
    void replayDeferred() {
        for (const std::string& line : std::exchange(m_deferred, {})) {
            trace(line);
        }
    }
    // Lines only worth their cost while the box is shown.
    void traceWhenVisible(const std::string& line) {
        if (m_services.diagnostics && m_services.diagnostics->visible()) {
            trace(line);
        }
    }

    const ConversionOptions& m_options;
    const ConversionServices& m_services;
    ConversionResult& m_result;
    const bool m_alibaba;
    // The picture work runs before the look-ups, so that the pictures can be fetched while the
    // look-ups are answered; its trace lines still follow the look-ups' in the diagnostic box, in
    // the order the box has always shown them.
    bool m_deferring = false;
    std::vector<std::string> m_deferred;
};

bool Conversion::cancelled() {
    if (isCancelled(m_services.cancel)) {
        m_result.status = ConversionStatus::Cancelled;
        return true;
    }
    return false;
}

bool Conversion::readOffer(const std::string& responseText, OfferJson& offer) {
    std::string error;
    switch (readOfferReply(responseText, offer, error)) {
    case OfferReplyStatus::Read:
        return true;
    case OfferReplyStatus::Unreadable:
        // An unreadable reply makes no row: an empty row would be imported as an empty item.
        m_result.status = ConversionStatus::Error;
        m_result.errorMessage = std::string(kParseFailureLead) + kUnreadableOfferText + ": " + error;
        return false;
    case OfferReplyStatus::NoOffer:
        break;
    }
    m_result.status = ConversionStatus::NoOffer;
    return false;
}

std::string Conversion::itemPrice(const std::string& firstPrice, const std::string& offerId) const {
    if (m_options.pagePrice) {
        const auto& numbers = m_options.rowOfferNumbers;
        const auto it = std::find(numbers.begin(), numbers.end(), offerId);
        if (it != numbers.end()) {
            const auto index = static_cast<std::size_t>(it - numbers.begin());
            return index < m_options.rowPagePrices.size() ? m_options.rowPagePrices[index] : std::string();
        }
    }
    return firstPrice;
}

// Reads the offer's own fields and its features. An error stops this part where it happens; the
// row is then made from what was read. False when cancelled.
bool Conversion::readFields(const OfferJson& offer, OfferFields& f, OfferFeatures& features) {
    f.subject = memberText(offer, "subject");
    f.details = memberText(offer, "details");
    m_result.descriptionBanned = bannedWordsIn(m_options.rules, f.details);
    f.offerId = memberText(offer, "offerId");
    f.postCategryId = memberText(offer, "postCategryId");
    f.amountOnSale = memberText(offer, "amountOnSale");
    f.priceRanges = memberText(offer, "priceRanges");
    f.firstPrice = firstRangePrice(f.priceRanges);
    // The markup applies to whichever price the row takes, the page price included.
    f.price = adjustPrice(m_options.rules, itemPrice(f.firstPrice, f.offerId));

    if (m_alibaba) {
        readAlibabaFields(offer, f);
    }
    if (cancelled()) {
        return false;
    }

    features.any = hasMemberText(offer, "productFeatureList");
    features.list = productFeatures(memberValue(offer, "productFeatureList"));
    return !cancelled();
}

// Resolves the category and looks up the properties (Taobao rows), or reads the features and SKUs
// (Alibaba rows). An error stops this part where it happens. False when cancelled.
bool Conversion::readProperties(const OfferJson& offer, const OfferFeatures& features, OfferFields& f) {
    if (!m_alibaba) {
        readTaobaoCategoryAndProperties(features.list, features.any, f);
    } else if (features.any) {
        for (const ProductFeature& feature : features.list) {
            if (feature.name == "产品类别") {
                m_result.categoryCaption = feature.value;
            }
        }
        f.alibaba.productFeatureList = alibabaFeatureObject(features.list, f.alibaba.priceRanges);
    }

    if (m_alibaba && hasMemberText(offer, "skuArray")) {
        f.alibaba.skuArray =
            alibabaSkuArray(offer.at("skuArray"), &m_options.rules, &f.alibabaSkuCount, m_services.cancel);
    }
    if (cancelled()) {
        return false;
    }

    traceFields(offer, f);
    return true;
}

// The fields as read, in the diagnostic box; the lists are written out only for it.
void Conversion::traceFields(const OfferJson& offer, const OfferFields& f) {
    if (!m_services.diagnostics || !m_services.diagnostics->visible()) {
        return;
    }
    const std::string skuArrayText = memberText(offer, "skuArray");
    const std::string featureText = memberText(offer, "productFeatureList");
    for (const std::string* text : {&f.subject, &f.details, &f.offerId, &f.postCategryId, &f.amountOnSale,
                                    &f.firstPrice, &skuArrayText, &featureText}) {
        traceWhenVisible(*text);
        traceWhenVisible("**********************");
    }
}

void Conversion::readAlibabaFields(const OfferJson& offer, OfferFields& f) {
    AlibabaRecord& a = f.alibaba;
    // Price ranges that are not a list of ranges give none; the fields after them keep their
    // own values rather than being cut off by the error.
    try {
        a.priceRanges = alibabaPriceRanges(memberValue(offer, "priceRanges"), &m_options.rules);
    } catch (const std::exception&) {
        a.priceRanges.clear();
    }
    a.sendGoodsAddressId = memberText(offer, "sendGoodsAddressId");
    if (a.sendGoodsAddressId.empty()) {
        a.sendGoodsAddressId = "0";
    }
    a.freightTemplateId = memberText(offer, "freightTemplateId");
    a.termOfferProcess = memberText(offer, "termOfferProcess");
    a.productUnitWeight = memberText(offer, "productUnitWeight");
    a.amount = memberText(offer, "amount");
    a.customizedFeatureList = alibabaQuoted(memberText(offer, "customizedFeatureList"));
    a.isSupportMix = flag(offer, "isSupportMix");
    a.isSkuOffer = flag(offer, "isSkuOffer");
    a.isSkuTradeSupported = flag(offer, "isSkuTradeSupported");
    a.isProcessingOffer = flag(offer, "isProcessingOffer");
    a.isPicAuthOffer = flag(offer, "isPicAuthOffer");
    a.isPriceAuthOffer = flag(offer, "isPriceAuthOffer");
    a.unitPrice = adjustPrice(m_options.rules, alibabaUnitPrice(memberText(offer, "unitPrice")));
}

// The category from the offer's features, then the property tables for its sale properties.
void Conversion::readTaobaoCategoryAndProperties(const std::vector<ProductFeature>& features,
                                                 bool anyFeatures, OfferFields& f) {
    std::string productCategory;
    std::string gender;
    for (const ProductFeature& feature : features) {
        if (feature.name == "货号") {
            f.outerId = feature.value;
        } else if (feature.name == "产品类别") {
            productCategory = feature.value;
        } else if (feature.name == "适用性别") {
            gender = feature.value;
        }
    }
    if (!m_services.categories) {
        throw std::logic_error("no category resolver for a Taobao row");
    }
    const ResolvedCategory category =
        m_services.categories->resolve(productCategory, gender, m_options.preferredTopCid);
    m_result.categoryCaption = category.caption;
    f.cid = category.cid;
    if (anyFeatures) {
        if (!m_services.tableQueries) {
            throw std::logic_error("no table query client for a Taobao row");
        }
        LookupCache ownCache;
        LookupCache& cache = m_services.lookupCache ? *m_services.lookupCache : ownCache;
        OfferLookups lookups(*m_services.tableQueries, cache, m_services.parallelLookups);
        f.props = lookUpTaobaoProperties(
            features, f.cid, f.price, f.outerId, lookups, m_options.xmlServiceUrl,
            [this](const std::string& line) { trace(line); }, skuStockText(m_options.rules, kTaobaoSkuStock));
        m_result.lookups = lookups.counts();
    }
}

// The main pictures' jobs and the row's picture fields; false when cancelled.
bool Conversion::collectPictures(const OfferJson& offer, TaobaoRecord& r) {
    // Pictures. The picture folders are made by the run as well; making them here again keeps a
    // conversion on its own working.
    remark("正在创建下载属性图片1线程...");
    OfferJson parsed;
    const OfferJson* imageList = &parsed;
    try {
        imageList = &parsedMember(offer, "imageList", parsed);
    } catch (const std::exception&) {
        parsed = OfferJson();
        imageList = &parsed;
    }
    MainPictures main =
        collectMainPictures(*imageList, m_options.pictureFolder, m_alibaba ? ".ali" : ".tbi",
                            m_services.cancel, [this](const std::string& line) { trace(line); });
    m_result.mainPictures = std::move(main.jobs);
    if (main.cancelled || cancelled()) {
        m_result.status = ConversionStatus::Cancelled;
        return false;
    }
    r.picture = main.picture;
    r.picture_status = main.picture_status;

    remark("正在创建下载属性图片2线程...");
    return !cancelled();
}

// The description as the row carries it: cleaned, its pictures made local when asked, its links
// removed when asked; false when cancelled.
bool Conversion::makeDescription(std::string& description) {
    if (m_options.descLocal) {
        std::error_code ec;
        std::filesystem::create_directories(m_options.descPictureFolder, ec);
        remark("正在创建下载描述图片线程...");
        // Before the cleaning: the picture values are read where the description ends them, and
        // the local links hold nothing the cleaning would change.
        LocalisedPictures local =
            localiseDescriptionPictures(description, m_options.descPictureFolder, m_services.cancel);
        if (local.cancelled || cancelled()) {
            m_result.status = ConversionStatus::Cancelled;
            return false;
        }
        m_result.descPictures = std::move(local.jobs);
    }

    cleanDescription(description);
    if (cancelled()) {
        return false;
    }
    if (m_options.clearLink &&
        !removeLinks(description, m_services.cancel, [this](const std::string& line) { trace(line); })) {
        m_result.status = ConversionStatus::Cancelled;
        return false;
    }
    return true;
}

void Conversion::traceRecord(const TaobaoRecord& r) {
    if (m_services.diagnostics && m_services.diagnostics->visible()) {
        for (const TaobaoField& field : taobaoFields()) {
            trace(field.traceLabel + r.*field.member);
            if (field.member == &TaobaoRecord::location_city || field.member == &TaobaoRecord::express_fee ||
                field.member == &TaobaoRecord::list_time) {
                trace("---------");
            }
        }
    }
}

void Conversion::finishRecord(OfferFields& f, const TaobaoRecord& r, const std::string& description) {
    if (m_alibaba) {
        AlibabaRecord& a = f.alibaba;
        a.offerId = f.offerId;
        a.subject = r.title;
        a.postCategryId = f.postCategryId;
        a.imageList = r.picture;
        a.details = alibabaQuoted(description);
        a.amountOnSale = itemStockText(m_options.rules, f.alibabaSkuCount, f.amountOnSale);
        a.isSupportOnlineTrade = "1";
        m_result.recordText = serialiseAlibaba(a);
    } else {
        m_result.recordText = serialiseTaobao(r);
    }
    m_result.status = ConversionStatus::RecordMade;
}

void Conversion::run(const std::string& responseText) {
    m_result.categoryCaption = m_options.previousCategoryCaption;
    m_result.descriptionGroup = m_options.descLocal;
    remark("正在下载中...(解析XML)");

    // Each step below is linear in the reply, but a reply may be megabytes: the cancel flag is
    // looked at between the steps, so a cancel never waits for the whole conversion.
    OfferJson offer;
    if (!readOffer(responseText, offer) || cancelled()) {
        return;
    }
    try {
        m_result.snapshot = snapshotOfOffer(offer);
    } catch (const std::exception&) {
        // Lists that do not read fail the row below, where the conversion reads them itself.
    }
    OfferFields f;
    OfferFeatures features;
    bool fieldsRead = false;
    try {
        if (!readFields(offer, f, features)) {
            return;
        }
        fieldsRead = true;
    } catch (const std::logic_error&) {
        throw;
    } catch (const std::exception& error) {
        m_result.shownErrors.push_back(printableText(error.what()));
    }
    if (cancelled()) {
        return;
    }

    // The pictures need none of the look-ups: they go to the run before the look-ups are sent.
    TaobaoRecord r = taobaoDefaults();
    std::string description = f.details;
    m_deferring = true;
    const bool picturesKnown = collectPictures(offer, r) && makeDescription(description) && !cancelled();
    m_deferring = false;
    if (!picturesKnown) {
        replayDeferred();
        return;
    }
    if (m_services.picturesReady) {
        m_services.picturesReady(m_result);
    }

    try {
        if (fieldsRead && !readProperties(offer, features, f)) {
            replayDeferred();
            return;
        }
    } catch (const std::logic_error&) {
        throw;
    } catch (const std::exception& error) {
        m_result.shownErrors.push_back(printableText(error.what()));
    }
    replayDeferred();
    if (cancelled()) {
        return;
    }

    TitleAdjustment title = adjustTitleFully(m_options.rules, f.subject);
    r.title = std::move(title.text);
    m_result.titleKept = title.kept;
    if (m_options.rules.ownTitle) {
        m_result.ownTitleBanned = std::move(title.bannedRemoved);
    }
    r.cid = f.cid;
    r.price = f.price;
    r.num = itemStockText(m_options.rules, f.props.skuCount, std::to_string(f.props.skuCount));
    r.cateProps = f.props.cateProps;
    r.skuProps = f.props.skuProps;
    r.inputPids = f.props.inputPids;
    r.inputValues = f.props.inputValues;
    r.outer_id = f.outerId;
    r.propAlias = f.props.propAlias;
    r.num_id = f.offerId;
    r.description = description;

    r.auto_fill = autoFillCode(textBetween(responseText, "<auto_fill>", "</auto_fill>"));
    r.user_name = textBetween(responseText, "<nick>", "</nick>");
    r.features = textBetween(responseText, "<features>", "</features>");
    r.global_stock_type = textBetween(responseText, "<global_stock_type>", "</global_stock_type>");
    if (r.global_stock_type.empty()) {
        r.global_stock_type = "1704753246";
    }
    r.sub_stock_type = textBetween(responseText, "<sub_stock>", "</sub_stock>");
    if (r.sub_stock_type.empty()) {
        r.sub_stock_type = "1";
    }
    r.item_size = textBetween(responseText, "<item_size>", "</item_size>");
    r.item_weight = textBetween(responseText, "<item_weight>", "</item_weight>");
    r.sell_promise = textBetween(responseText, "<sell_promise>", "</sell_promise>") == "false" ? "0" : "1";

    traceRecord(r);
    m_result.noCategory = !m_alibaba && (r.cid.empty() || r.cid == "0");
    m_result.noPrice = r.price.find_first_not_of("0. ") == std::string::npos;

    // A cancel that came while the row was made still drops it.
    if (cancelled()) {
        return;
    }
    finishRecord(f, r, description);
}

} // namespace

// The reply's "result" member holds "toReturn", a one-element array with the offer object.
OfferReplyStatus readOfferReply(const std::string& reply, OfferJson& offer, std::string& error) {
    try {
        OfferJson parsed = parseOfferJson(reply);
        // The members are read as text, and the text parsed again; an object or a one-element
        // array gives the same value taken as it is, without writing and reading megabytes again.
        OfferJson result;
        if (const auto it = parsed.find("result"); it != parsed.end() && it->is_object()) {
            result = std::move(*it);
        } else if (const std::string resultText = memberText(parsed, "result"); !resultText.empty()) {
            result = parseOfferJson(resultText);
        }
        if (const auto it = result.find("toReturn");
            it != result.end() && it->is_array() && it->size() == 1) {
            offer = std::move((*it)[0]);
        } else if (const std::string toReturn = memberText(result, "toReturn"); toReturn.size() > 2) {
            offer = parseOfferJson(toReturn.substr(1, toReturn.size() - 2));
        }
    } catch (const std::exception& failure) {
        // The parser's text may quote the bytes it choked on; only printable text goes on.
        error = printableText(failure.what());
        return OfferReplyStatus::Unreadable;
    }
    // An object without its number and title ("toReturn":[{}]) is no offer either: a row made
    // from it would be all defaults, marked as downloaded.
    if (!offer.is_object() || memberText(offer, "offerId").empty() || memberText(offer, "subject").empty()) {
        return OfferReplyStatus::NoOffer;
    }
    return OfferReplyStatus::Read;
}

std::string firstRangePrice(const std::string& priceRanges) {
    return textBetween(priceRanges, "\"price\":\"", "\"");
}

ConversionResult convertOffer(const std::string& responseText, const ConversionOptions& options,
                              const ConversionServices& services) {
    ConversionResult result;
    Conversion(options, services, result).run(responseText);
    return result;
}

} // namespace quorlin
