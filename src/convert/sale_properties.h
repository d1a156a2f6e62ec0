#pragma once

// Property and SKU fields of a package row. Taobao: every product feature becomes a property
// value reference (pid:vid) looked up through the data service; the colour and size features
// become the SKU combinations. Alibaba: the features, SKU array and unit price are rebuilt as the
// JSON texts the Alibaba seller tool reads.

#include "convert/listing_rules.h"
#include "convert/offer_json_fwd.h"
#include "convert/table_lookups.h"

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quorlin {

struct ProductFeature {
    std::string name;
    std::string value;
    std::string fid;
};

struct TaobaoProperties {
    std::string cateProps;
    std::string skuProps;
    std::string propAlias;
    std::string inputPids;
    std::string inputValues;
    int skuCount = 0;
};

using TraceFn = std::function<void(const std::string&)>;

// Looks up the property fields of a Taobao row. cid is the resolved category ("0" when none),
// price the item's price (every SKU entry carries it), outerId the 货号 feature's value,
// skuQuantity the stock of every SKU entry.
// Look-ups are made, and trace lines written, in the order the row's format depends on; the
// independent ones are fetched ahead in parallel through `lookups`.
TaobaoProperties lookUpTaobaoProperties(const std::vector<ProductFeature>& features, const std::string& cid,
                                        const std::string& price, const std::string& outerId,
                                        OfferLookups& lookups, const std::string& xmlServiceUrl,
                                        const TraceFn& trace, const std::string& skuQuantity = "1");

// The offer's "productFeatureList" member as features, in order (an array, or a string holding one;
// read as parsedValue reads it); none when it is missing or empty.
std::vector<ProductFeature> productFeatures(const OfferJson& featureList);

// The colour and size pairs the SKU entries of a Taobao row are made of, in the row's order (the
// last 颜色 and 尺码 features; every size under every colour). The row keeps the pairs whose colour
// and size the category's property tables know.
std::vector<std::pair<std::string, std::string>> taobaoSkuPairs(const std::vector<ProductFeature>& features);

// The Alibaba quoting rule: every double quote doubled; then, when the text holds one, the whole
// enclosed in double quotes.
std::string alibabaQuoted(const std::string& text);

// One Alibaba price range: where it starts ("2-9" and "≥10" start at 2 and 10) and its price.
struct AlibabaPriceRange {
    std::string start;
    std::string price;
};
// The ranges of the offer's "priceRanges" member (an array, or a string holding one; read as
// parsedValue reads it).
std::vector<AlibabaPriceRange> alibabaPriceRangeList(const OfferJson& priceRanges);

// "range" start and "convertPrice" per price range, "start:price", joined by a grave accent. The
// listing rules, when given, set every price.
std::string alibabaPriceRanges(const OfferJson& priceRanges, const ListingRules* rules = nullptr);

// The feature object with the member "4341" holding the price ranges, quoted.
std::string alibabaFeatureObject(const std::vector<ProductFeature>& features, const std::string& priceRanges);

// One SKU object per child of each element of the "skuArray" member as parsed (an array, or a
// string holding one), quoted. The listing rules, when given, set every SKU's price and, with a
// fixed stock, its amountOnSale; skuCount receives the number of SKU objects. An offer may hold
// tens of thousands of SKUs: the cancel flag, when given, is polled between them, and a cancelled
// build gives empty text.
std::string alibabaSkuArray(const OfferJson& skuArray, const ListingRules* rules = nullptr,
                            int* skuCount = nullptr, const std::atomic<bool>* cancel = nullptr);

// One SKU of the Alibaba "skuArray": a child (size) of an element (colour).
struct AlibabaSku {
    std::string fid;
    std::string value;
    std::string childFid;
    std::string childValue;
    std::string price;
    std::string stock; // canBookCount
    std::string retailPrice;
};
// Calls each for every SKU of the member (an array, or a string holding one), in order, until it
// returns false; false when it did.
bool forEachAlibabaSku(const OfferJson& skuArray, const std::function<bool(const AlibabaSku&)>& each);

// "unitPrice" as a plain number.
std::string alibabaUnitPrice(const std::string& unitPriceText);

} // namespace quorlin
