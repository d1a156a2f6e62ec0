/*
 * Builds the property, SKU and price fields of a package row from an offer's features and JSON
 * members. On the Taobao side, names are turned into ids by look-ups: one pass fetches the answers
 * ahead, and a second goes through the same features in order and appends to the output fields.
 * Both passes must choose the same queries, so a change to one belongs in the other too. On the
 * Alibaba side, the members are walked and written out again as JSON text, which goes through
 * alibabaQuoted last, as a finished field.
 */
#include "convert/sale_properties.h"

#include "base/text_utils.h"
#include "base/url_encoding.h"
#include "catalog/table_query.h"
#include "convert/json_text.h"
#include "convert/package_record.h"

#include <cctype>

namespace quorlin {

namespace {

// Tests only how the name begins, so "颜色分类" counts as a colour feature as well. isSizeName works
// the same way.
bool isColourName(const std::string& name) {
    return startsWithIgnoringAsciiCase(name, "颜色");
}
bool isSizeName(const std::string& name) {
    return startsWithIgnoringAsciiCase(name, "尺码");
}

// The separator goes between items only: "1:2" and then "3:4" with ";" give "1:2;3:4", with
// nothing at either end.
void appendJoined(std::string& list, const std::string& item, const char* separator) {
    if (!list.empty()) {
        list += separator;
    }
    list += item;
}

// What the features say once their property ids are known.
struct FeaturePlan {
    // The id and the list of values are set together from one feature, so they belong to each
    // other; the same holds for the size pair below.
    std::string colourPid;
    std::vector<std::string> colours;
    std::string sizePid;
    std::vector<std::string> sizes;
    std::vector<std::string> valueQueries; // of the features other than colour and size
};

// pids must hold one entry per feature at the same index, empty where no id was found. The choices
// here mirror the feature loop in lookUpTaobaoProperties.
FeaturePlan planFeatures(const std::vector<ProductFeature>& features, const std::vector<std::string>& pids,
                         const std::string& cid) {
    FeaturePlan plan;
    for (std::size_t i = 0; i < features.size(); ++i) {
        const ProductFeature& f = features[i];
        if (pids[i].empty() || f.value.empty()) {
            continue;
        }
        if (isColourName(f.name)) {
            // A later colour feature replaces an earlier one: "红|蓝" followed by "黑" leaves only 黑.
            plan.colours = splitText(f.value, '|');
            plan.colourPid = pids[i];
        } else if (isSizeName(f.name)) {
            plan.sizes = splitText(f.value, '|');
            plan.sizePid = pids[i];
        } else {
            // The value is asked for as a whole; only colours and sizes are split at "|".
            plan.valueQueries.push_back(itemPropValueQuery(cid, pids[i], f.value));
        }
    }
    return plan;
}

// Sends ahead every look-up that the sequence below will make, in three waves: the property ids;
// then the values of other features and the colours (they need the property ids only); then the
// sizes, which are looked up only when some colour resolves. Nothing is fetched that the
// sequence does not ask for, so the request count is the same as without fetching ahead.
void prefetchTaobaoLookups(const std::vector<ProductFeature>& features, const std::string& cid,
                           OfferLookups& lookups) {
    std::vector<std::string> wave;
    wave.reserve(features.size());
    // Features with an empty value are asked for too, because the sequence looks up the id before
    // it tests the value.
    for (const ProductFeature& f : features) {
        wave.push_back(itemPropsQuery(cid, f.name));
    }
    lookups.prefetch(wave);

    std::vector<std::string> pids;
    pids.reserve(features.size());
    for (const ProductFeature& f : features) {
        // Needs the answers of the first wave. An entry is added even when no id is found, which
        // keeps the indexes in line with features.
        pids.push_back(textBetween(lookups.peek(itemPropsQuery(cid, f.name)), "<pid>", "</pid>"));
    }
    const FeaturePlan plan = planFeatures(features, pids, cid);
    wave = plan.valueQueries;
    for (const std::string& colour : plan.colours) {
        wave.push_back(itemPropValueQuery(cid, plan.colourPid, colour));
    }
    lookups.prefetch(wave);

    bool anyColour = false;
    for (const std::string& colour : plan.colours) {
        anyColour = anyColour || !textBetween(lookups.peek(itemPropValueQuery(cid, plan.colourPid, colour)),
                                              "<vid>", "</vid>")
                                      .empty();
    }
    // The sequence reaches the sizes only inside a colour that resolved, so without one these
    // queries would be extra requests.
    if (!anyColour) {
        return;
    }
    wave.clear();
    // Each size is listed once here, though the sequence looks it up under every resolved colour:
    // three such colours and four sizes make twelve look-ups but four queries.
    for (const std::string& size : plan.sizes) {
        wave.push_back(itemPropValueQuery(cid, plan.sizePid, size));
    }
    lookups.prefetch(wave);
}

} // namespace

TaobaoProperties lookUpTaobaoProperties(const std::vector<ProductFeature>& features, const std::string& cid,
                                        const std::string& price, const std::string& outerId,
                                        OfferLookups& lookups, const std::string& xmlServiceUrl,
                                        const TraceFn& trace, const std::string& skuQuantity) {
    // Has to run before the loops below, which take one answer at a time and would otherwise have
    // nothing fetched ahead to draw on.
    prefetchTaobaoLookups(features, cid, lookups);

    TaobaoProperties out;
    std::string colourPid;
    std::vector<std::string> colours;
    std::string sizePid;
    std::vector<std::string> sizes;

    // A look-up that failed finds no id, the same as an answer without one.
    for (const ProductFeature& f : features) {
        trace(xmlServiceUrl + "?tablename=TB_ItemProps&cid=" + cid + "&name=" + f.name);
        const std::string pid =
            textBetween(lookups.lookup(itemPropsQuery(cid, f.name)).valueOr({}), "<pid>", "</pid>");
        if (pid.empty() || f.value.empty()) {
            continue;
        }
        // Colours and sizes are only noted here, since a size feature may stand before the colour
        // feature. Their references therefore follow those of the other features in cateProps.
        if (isColourName(f.name)) {
            colours = splitText(f.value, '|');
            colourPid = pid;
        } else if (isSizeName(f.name)) {
            sizes = splitText(f.value, '|');
            sizePid = pid;
        } else {
            const std::string answer = lookups.lookup(itemPropValueQuery(cid, pid, f.value)).valueOr({});
            const std::string vid = textBetween(answer, "<vid>", "</vid>");
            if (!vid.empty()) {
                // The property id is taken from this answer, not from the earlier look-up by name.
                appendJoined(out.cateProps, textBetween(answer, "<pid>", "</pid>") + ":" + vid, ";");
            } else if (f.name == "品牌") {
                // A brand without a known value is handed over as typed text: value "A" and
                // outerId "B12" give "A;型号;B12". Both fields are assigned, not appended to, so the
                // last such brand stands.
                out.inputPids = pid;
                out.inputValues = f.value + ";型号;" + outerId;
            }
        }
    }

    for (const std::string& colour : colours) {
        trace(xmlServiceUrl + "?tablename=TB_ItemPropValue&cid=" + cid + "&pid=" + colourPid +
              "&name=" + queryEncode(colour));
        const std::string colourVid = textBetween(
            lookups.lookup(itemPropValueQuery(cid, colourPid, colour)).valueOr({}), "<vid>", "</vid>");
        // A colour that Taobao does not know adds nothing: no reference, no alias and no SKUs
        // (which would otherwise carry the previous colour's reference and repeat its SKUs).
        if (colourVid.empty()) {
            continue;
        }
        const std::string colourRef = colourPid + ":" + colourVid;
        appendJoined(out.cateProps, colourRef, ";");
        // The alias ties the offer's own colour name to the reference: property 10, value 20 and
        // the name 红 give "10:20:红".
        appendJoined(out.propAlias, colourRef + ":" + colour, ";");
        for (const std::string& size : sizes) {
            trace(xmlServiceUrl + "?tablename=TB_ItemPropValue&cid=" + cid + "&pid=" + sizePid +
                  "&name=" + size);
            const std::string answer = lookups.lookup(itemPropValueQuery(cid, sizePid, size)).valueOr({});
            const std::string vid = textBetween(answer, "<vid>", "</vid>");
            // An unknown size drops only this combination; the remaining sizes are still tried.
            if (vid.empty()) {
                continue;
            }
            const std::string sizeRef = textBetween(answer, "<pid>", "</pid>") + ":" + vid;
            ++out.skuCount;
            // Each entry ends with its own semicolon, so entries are added without a separator.
            // Price 9.90, quantity 1, size 30:40 and colour 10:20 give "9.90:1::30:40;10:20;".
            // skuCount goes up together with each entry.
            out.skuProps += price + ":" + skuQuantity + "::" + sizeRef + ";" + colourRef + ";";
            appendJoined(out.cateProps, sizeRef, ";");
        }
    }
    return out;
}

std::vector<ProductFeature> productFeatures(const OfferJson& featureList) {
    std::vector<ProductFeature> features;
    // Declared ahead of the loop so that whatever parsedValue puts into it lives as long as the
    // walk over the elements.
    OfferJson parsed;
    for (const OfferJson& element : arrayElements(parsedValue(featureList, parsed))) {
        // An element is kept even when its texts are empty, so the features match the elements one
        // to one; the Taobao functions leave out empty values themselves.
        features.push_back(
            {memberText(element, "name"), memberText(element, "value"), memberText(element, "fid")});
    }
    return features;
}

// Splits and replaces as lookUpTaobaoProperties does but makes no look-ups, so it can list more
// pairs than the row gets. "红|蓝" with "S|M" gives 红 S, 红 M, 蓝 S, 蓝 M. Without colours or without
// sizes there are no pairs.
std::vector<std::pair<std::string, std::string>> taobaoSkuPairs(const std::vector<ProductFeature>& features) {
    std::vector<std::string> colours;
    std::vector<std::string> sizes;
    for (const ProductFeature& f : features) {
        if (f.value.empty()) {
            continue;
        }
        if (isColourName(f.name)) {
            colours = splitText(f.value, '|');
        } else if (isSizeName(f.name)) {
            sizes = splitText(f.value, '|');
        }
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& colour : colours) {
        for (const std::string& size : sizes) {
            pairs.emplace_back(colour, size);
        }
    }
    return pairs;
}

std::string alibabaQuoted(const std::string& text) {
    // A tab or line end outside quotes would split the row for every CSV reader, so such a field
    // is enclosed too (the field separator placeholder turns into a tab when the row is written).
    const bool enclose = text.find_first_of("\"\t\r\n") != std::string::npos ||
                         text.find(kFieldPlaceholder) != std::string::npos;
    if (!enclose) {
        return text;
    }
    std::string out = text;
    // Doubling comes before enclosing, or the outer quotes would be doubled too. {"a":"b"} becomes
    // "{""a"":""b""}".
    replaceAll(out, "\"", "\"\"");
    return "\"" + out + "\"";
}

std::vector<AlibabaPriceRange> alibabaPriceRangeList(const OfferJson& priceRanges) {
    std::vector<AlibabaPriceRange> out;
    OfferJson parsed;
    for (const OfferJson& element : arrayElements(parsedValue(priceRanges, parsed))) {
        std::string range = memberText(element, "range");
        if (const auto dash = range.find('-'); dash != std::string::npos) {
            range = range.substr(0, dash);
        }
        if (const auto atLeast = range.find("≥"); atLeast != std::string::npos) {
            // Skips the sign by its length in bytes: it takes several in UTF-8, and stepping over
            // just one would leave a broken character before the number.
            range = range.substr(atLeast + std::string("≥").size());
        }
        out.push_back({std::move(range), memberText(element, "convertPrice")});
    }
    return out;
}

std::string alibabaPriceRanges(const OfferJson& priceRanges, const ListingRules* rules) {
    std::string out;
    for (const AlibabaPriceRange& range : alibabaPriceRangeList(priceRanges)) {
        if (!out.empty()) {
            out += '`';
        }
        // Two ranges come out as "2:9.5`10:8". alibabaFeatureObject takes this text apart by the
        // same two separators, so they must be changed in both places.
        out += range.start + ":" + (rules ? adjustPrice(*rules, range.price) : range.price);
    }
    return out;
}

std::string alibabaFeatureObject(const std::vector<ProductFeature>& features,
                                 const std::string& priceRanges) {
    std::string text;
    for (std::size_t i = 0; i < features.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        text += "\"" + features[i].fid + "\":\"" + features[i].value + "\"";
    }
    std::string rangeText = priceRanges;
    // Rewrites the separators for this member: "2:9.5`10:8" becomes "2,,9.5;10,,8".
    replaceAll(rangeText, ":", ",,");
    replaceAll(rangeText, "`", ";");
    text += ",\"4341\":\"" + rangeText + "\"";
    return alibabaQuoted("{" + text + "}");
}

bool forEachAlibabaSku(const OfferJson& skuArray, const std::function<bool(const AlibabaSku&)>& each) {
    // Keeps the parsed array in a named variable, because the loop below refers to its elements
    // until the walk ends.
    const OfferJson parsedArray =
        skuArray.is_string() ? parseOfferJson(skuArray.get_ref<const std::string&>()) : OfferJson();
    for (const OfferJson& element : arrayElements(skuArray.is_string() ? parsedArray : skuArray)) {
        // One object serves all children of an element: fid and value stay while the child fields
        // are overwritten. The callback gets a reference to it and must copy what it wants to
        // keep.
        AlibabaSku sku;
        sku.fid = memberText(element, "fid");
        sku.value = memberText(element, "value");
        // Children given as an array are taken as they are, a string as the JSON text it holds;
        // any other value holds none.
        const auto it = element.is_object() ? element.find("children") : element.end();
        if (it == element.end()) {
            continue;
        }
        const bool asText = it->is_string();
        // Empty text is left out before parsing, since it holds no JSON value.
        if (asText && it->get_ref<const std::string&>().empty()) {
            continue;
        }
        const OfferJson parsed = asText ? parseOfferJson(it->get_ref<const std::string&>()) : OfferJson();
        for (const OfferJson& child : arrayElements(asText ? parsed : *it)) {
            sku.childFid = memberText(child, "fid");
            sku.childValue = memberText(child, "value");
            sku.price = memberText(child, "price");
            sku.stock = memberText(child, "canBookCount");
            sku.retailPrice = memberText(child, "retailPrice");
            // Stops the whole walk, not just this element's children, so the callback is not
            // called again once it has returned false.
            if (!each(sku)) {
                return false;
            }
        }
    }
    return true;
}

std::string alibabaSkuArray(const OfferJson& skuArray, const ListingRules* rules, int* skuCount,
                            const std::atomic<bool>* cancel) {
    int count = 0;
    std::string text;
    const bool whole = forEachAlibabaSku(skuArray, [&](const AlibabaSku& sku) {
        // Checked before anything is added, so a cancel takes effect at the next SKU instead of
        // after the whole array.
        if (cancel && cancel->load()) {
            return false;
        }
        if (!text.empty()) {
            text += ',';
        }
        ++count;
        text += "{\"specAttributes\":{\"" + sku.fid + "\":\"" + sku.value + "\",\"" + sku.childFid + "\":\"" +
                sku.childValue + "\"},\"amountOnSale\":\"" +
                (rules ? skuStockText(*rules, sku.stock) : sku.stock) + "\",\"price\":\"" +
                (rules ? adjustPrice(*rules, sku.price) : sku.price) + "\",\"retailPrice\":\"" +
                sku.retailPrice + "\"}";
        return true;
    });
    // Half an array is thrown away, and skuCount is left as the caller set it. An offer without
    // SKUs gives "[]" and a count of 0, so the two outcomes can be told apart.
    if (!whole) {
        return {};
    }
    if (skuCount) {
        *skuCount = count;
    }
    return alibabaQuoted("[" + text + "]");
}

std::string alibabaUnitPrice(const std::string& unitPriceText) {
    // A plain number is passed on as it stands, without rounding or reformatting.
    if (isNumberText(unitPriceText)) {
        return unitPriceText;
    }
    if (unitPriceText.find("\"amount\":") != std::string::npos) {
        // Takes the text up to the next comma, so {"amount":12.5,"unit":1} gives 12.5. Text that
        // is neither a number nor holds this member ends as "0" below.
        return textBetween(unitPriceText, "\"amount\":", ",");
    }
    return "0";
}

} // namespace quorlin
