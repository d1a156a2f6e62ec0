/*
 * Turns a record's fields into one text and that text into a tab-separated row. The two
 * serialisers take the fields in column order, apply the CSV quoting, pass the result through
 * recordFieldText and put bare placeholders between the fields. recordRowText later takes the
 * marks out and makes tabs of the bare placeholders, so the quoting reaches the CSV reader
 * untouched. Separators must therefore never go through recordFieldText, and field values must not
 * skip it.
 */
#include "convert/package_record.h"

#include "convert/sale_properties.h"

namespace quorlin {

// Puts the mark before each mark and before the opening brace of each placeholder in the value;
// recordRowText is the inverse. "a{[,]}b" becomes "a", the mark, "{[,]}b".
std::string recordFieldText(const std::string& value) {
    const std::string_view placeholder = kFieldPlaceholder;
    if (value.find(kFieldTextMark) == std::string::npos && value.find(placeholder) == std::string::npos) {
        return value;
    }
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Near the end compare takes only the characters left, so a cut-off "{[," does not match
        // and stays plain. Doubling the mark matters for a value that ends with one: a single mark
        // there would turn the separator after it into text and join two columns.
        if (value[i] == kFieldTextMark || value.compare(i, placeholder.size(), placeholder) == 0) {
            out += kFieldTextMark;
        }
        out += value[i];
    }
    return out;
}

std::string recordRowText(const std::string& record) {
    const std::string_view placeholder = kFieldPlaceholder;
    std::string row;
    row.reserve(record.size());
    // No step in the loop head: each branch moves i past what it has consumed.
    for (std::size_t i = 0; i < record.size();) {
        // A mark as the last character has nothing to cover and is copied as it is by the last
        // branch.
        if (record[i] == kFieldTextMark && i + 1 < record.size()) {
            // The marked character (the mark itself, or the brace of a literal placeholder) and,
            // for a placeholder, the rest of it, as text.
            const bool literal = record.compare(i + 1, placeholder.size(), placeholder) == 0;
            // A marked placeholder copies 5 characters and moves i by 6; a doubled mark copies 1
            // and moves i by 2, so a separator right after it is still seen as one.
            const std::size_t length = literal ? placeholder.size() : 1;
            row.append(record, i + 1, length);
            i += 1 + length;
        } else if (record.compare(i, placeholder.size(), placeholder) == 0) {
            row += '\t';
            i += placeholder.size();
        } else {
            row += record[i++];
        }
    }
    return row;
}

// The order of this table is the column order of the row: serialiseTaobao walks it, and moving an
// entry moves its column. The labels do not affect the row, and some differ from the member's name
// (cateProps has "cprops:").
const std::array<TaobaoField, 50>& taobaoFields() {
    using R = TaobaoRecord;
    // Too few entries would still compile: the rest would hold null member pointers, which
    // serialiseTaobao would then follow. The array's size has to change together with the list.
    static const std::array<TaobaoField, 50> fields{{
        {&R::title, "ctitle:", true},
        {&R::cid, "ccid:", false},
        {&R::seller_cids, "cseller_cids:", true},
        {&R::stuff_status, "cstuff_status:", false},
        {&R::location_state, "clocation_state:", true},
        {&R::location_city, "clocation_city:", true},
        {&R::item_type, "ctype:", false},
        {&R::price, "cprice:", false},
        {&R::auction_increment, "cincrement:", false},
        {&R::num, "cnum:", false},
        {&R::valid_thru, "cvalid_thru:", false},
        {&R::freight_payer, "cfreight_payer:", false},
        {&R::post_fee, "cpost_fee:", false},
        {&R::ems_fee, "cems_fee:", false},
        {&R::express_fee, "cexpress_fee:", false},
        {&R::has_invoice, "chas_invoice:", false},
        {&R::has_warranty, "chas_warranty:", false},
        {&R::approve_status, "capprove_status:", false},
        {&R::has_showcase, "chas_showcase:", false},
        {&R::list_time, "clist_time:", true},
        {&R::description, "cdesc:", true},
        {&R::cateProps, "cprops:", true},
        {&R::postage_id, "cpostage_id:", false},
        {&R::has_discount, "chas_discount:", false},
        {&R::modified, "cmodified:", true},
        {&R::upload_fail_msg, "cupload_fail_msg:", false},
        {&R::picture_status, "cpicture_status:", false},
        {&R::auction_point, "cauction_point:", false},
        {&R::picture, "cpicture:", true},
        {&R::video, "cvideo:", true},
        {&R::skuProps, "cskus_properties:", true},
        {&R::inputPids, "cinput_pids:", true},
        {&R::inputValues, "cinput_str:", true},
        {&R::outer_id, "couter_id:", true},
        {&R::propAlias, "cproperty_alias:", true},
        {&R::auto_fill, "cauto_fill:", true},
        {&R::num_id, "cnum_iid:", false},
        {&R::local_cid, "clocal_cid:", false},
        {&R::navigation_type, "cnavigation_type:", false},
        {&R::user_name, "cnick:", false},
        {&R::syncStatus, "csyncStatus:", false},
        {&R::is_lighting_consigment, "cis_lighting_consigment:", false},
        {&R::is_xinpin, "cis_xinpin:", false},
        {&R::foodparame, "cfoodparame:", true},
        {&R::features, "cfeatures:", false},
        {&R::global_stock_type, "cglobal_stock_type:", false},
        {&R::sub_stock_type, "csub_stock_type:", false},
        {&R::item_size, "citem_size:", false},
        {&R::item_weight, "citem_weight:", false},
        {&R::sell_promise, "csell_promise:", false},
    }};
    return fields;
}

// Fields not set here stay empty: a quoted one is then written as two double quotes, a bare one as
// nothing, and its column remains either way.
TaobaoRecord taobaoDefaults() {
    TaobaoRecord r;
    r.cid = "0";
    // The one default whose column is quoted; it reaches the row as "0" with its quotes.
    r.seller_cids = "0";
    r.stuff_status = "1";
    r.item_type = "1";
    r.auction_increment = "0";
    r.num = "0";
    r.valid_thru = "7";
    r.freight_payer = "2";
    r.post_fee = "10";
    r.ems_fee = "40";
    r.express_fee = "10";
    r.has_invoice = "0";
    r.has_warranty = "0";
    r.approve_status = "2";
    r.has_showcase = "0";
    r.postage_id = "0";
    r.has_discount = "0";
    r.local_cid = "0";
    r.syncStatus = "1";
    r.is_lighting_consigment = "28";
    r.is_xinpin = "220";
    return r;
}

std::string serialiseTaobao(const TaobaoRecord& record) {
    std::string out;
    bool first = true;
    for (const TaobaoField& field : taobaoFields()) {
        // 50 fields get 49 separators, with none before the first, so an empty first field still
        // holds its column.
        if (!first) {
            out += kFieldPlaceholder;
        }
        first = false;
        const std::string& value = record.*field.member;
        if (!field.quoted) {
            // Bare as the seller tool writes it, unless a tab, line end or quote would shift the
            // row for every CSV reader: then quoted as the Alibaba rows are.
            out += recordFieldText(alibabaQuoted(value));
            continue;
        }
        // Quoted whatever it holds, unlike the bare fields: the title 5" tile becomes "5"" tile".
        std::string quoted = "\"";
        for (char c : value) {
            quoted += c;
            if (c == '"') {
                quoted += '"';
            }
        }
        // Marked after the quoting, so a placeholder in a title stays text inside the quotes and
        // does not start a new column.
        out += recordFieldText(quoted + '"');
    }
    return out;
}

std::string serialiseAlibaba(const AlibabaRecord& r) {
    // The JSON-like columns arrive quoted already (alibabaQuoted); every other column is written as
    // it stands unless it holds a quote, tab or line end, which would break the row for a CSV
    // reader (a subject that starts with a quote, say): such a value is quoted the same way.
    struct Field {
        // Points into the caller's record, so long descriptions are not copied; the table lives no
        // longer than this call.
        const std::string* value;
        bool quotedAlready;
    };
    // The order here is the column order, and the loop takes its length from the list. An entry
    // left out shifts the columns after it to the left without an error.
    const Field fields[] = {{&r.offerId, false},
                            {&r.subject, false},
                            {&r.postCategryId, false},
                            {&r.imageList, false},
                            {&r.sendGoodsAddressId, false},
                            {&r.freightTemplateId, false},
                            {&r.termOfferProcess, false},
                            {&r.details, true},
                            {&r.detailsSub, false},
                            {&r.productFeatureList, true},
                            {&r.customizedFeatureList, true},
                            {&r.skuArray, true},
                            {&r.skuPics, false},
                            {&r.productUnitWeight, false},
                            {&r.amount, false},
                            {&r.amountOnSale, false},
                            {&r.priceRanges, false},
                            {&r.unitPrice, false},
                            {&r.isSupportOnlineTrade, false},
                            {&r.isSupportMix, false},
                            {&r.isSkuOffer, false},
                            {&r.isSkuTradeSupported, false},
                            {&r.isProcessingOffer, false},
                            {&r.isPicAuthOffer, false},
                            {&r.isPriceAuthOffer, false}};
    std::string out;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (i > 0) {
            out += kFieldPlaceholder;
        }
        // Quoting a finished field again would double its quotes, so "a" would come out as
        // """a""". In turn, the four fields flagged true must arrive quoted: a tab in a plain one
        // would add a column. They still need recordFieldText, as quotes do not keep a placeholder
        // from becoming a tab.
        out += recordFieldText(fields[i].quotedAlready ? *fields[i].value : alibabaQuoted(*fields[i].value));
    }
    return out;
}

} // namespace quorlin
