#pragma once

// The two row layouts of a data package and their serialisation into recordText: the field
// values in column order joined by the placeholder "{[,]}", which the package writer turns into
// tabs.

#include <array>
#include <string>

namespace quorlin {

inline constexpr const char* kFieldPlaceholder = "{[,]}";

// A value's own "{[,]}" (a title that holds it, a rule's prefix) must not split the row: in the
// record it is marked with this byte, and the byte itself is doubled. No field value is a
// control character, so the mark costs nothing in practice.
inline constexpr char kFieldTextMark = '\x1A';
// One field value as the record holds it.
std::string recordFieldText(const std::string& value);
// The row a record stands for: its placeholders become tabs, a value's own text stays as it was.
std::string recordRowText(const std::string& record);

// A Taobao Assistant row: 50 fields in column order.
struct TaobaoRecord {
    std::string title, cid, seller_cids, stuff_status, location_state, location_city, item_type, price,
        auction_increment, num, valid_thru, freight_payer, post_fee, ems_fee, express_fee, has_invoice,
        has_warranty, approve_status, has_showcase, list_time, description, cateProps, postage_id,
        has_discount, modified, upload_fail_msg, picture_status, auction_point, picture, video, skuProps,
        inputPids, inputValues, outer_id, propAlias, auto_fill, num_id, local_cid, navigation_type, user_name,
        syncStatus, is_lighting_consigment, is_xinpin, foodparame, features, global_stock_type,
        sub_stock_type, item_size, item_weight, sell_promise;
};

struct TaobaoField {
    std::string TaobaoRecord::*member;
    const char* traceLabel;
    bool quoted;
};

// The 50 columns in order, with their trace labels and whether the row encloses them in quotes.
const std::array<TaobaoField, 50>& taobaoFields();

// The constant fields, as every Taobao row carries them (sell_promise and the tag fields aside).
TaobaoRecord taobaoDefaults();

// The row text. The 17 quoted fields are enclosed in double quotes and every double quote inside
// them is doubled, so a CSV reader gets the field back as it was (descriptions are full of
// quoted HTML attributes). A bare field is written as it stands unless it holds a tab, CR, LF, a
// double quote or the field placeholder: then it is quoted the same way (alibabaQuoted).
std::string serialiseTaobao(const TaobaoRecord& record);

// An Alibaba business assistant row: 25 fields in column order, written as they stand (the four
// JSON-like fields are already quoted by their own rule).
struct AlibabaRecord {
    std::string offerId, subject, postCategryId, imageList, sendGoodsAddressId, freightTemplateId,
        termOfferProcess, details, detailsSub, productFeatureList, customizedFeatureList, skuArray, skuPics,
        productUnitWeight, amount, amountOnSale, priceRanges, unitPrice, isSupportOnlineTrade, isSupportMix,
        isSkuOffer, isSkuTradeSupported, isProcessingOffer, isPicAuthOffer, isPriceAuthOffer;
};

std::string serialiseAlibaba(const AlibabaRecord& record);

} // namespace quorlin
