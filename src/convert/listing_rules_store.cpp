#include "convert/listing_rules_store.h"

#include "store/settings.h"

#include <array>
#include <utility>

namespace quorlin {

namespace {

struct RuleRow {
    const char* name;
    int key;
    const char* description;
};

constexpr std::array<RuleRow, 9> kRows = {{
    {"price.factor", ParamKey::PriceFactor, "价格规则-倍数"},
    {"price.addend", ParamKey::PriceAddend, "价格规则-加价"},
    {"price.round", ParamKey::PriceRound, "价格规则-取整"},
    {"title.replace", ParamKey::TitleReplace, "标题规则-替换"},
    {"title.remove", ParamKey::TitleRemove, "标题规则-删除词"},
    {"title.prefix", ParamKey::TitlePrefix, "标题规则-前缀"},
    {"title.suffix", ParamKey::TitleSuffix, "标题规则-后缀"},
    {"title.limit", ParamKey::TitleLimit, "标题规则-长度"},
    {"stock.fixed", ParamKey::StockFixed, "库存规则-固定库存"},
}};

} // namespace

int listingRuleKey(const std::string& name) {
    for (const RuleRow& row : kRows) {
        if (name == row.name) {
            return row.key;
        }
    }
    return 0;
}

StoredListingRules readListingRules(const Database& db) {
    StoredListingRules out;
    for (const RuleRow& row : kRows) {
        const std::string text = readParameter(db, row.key);
        if (const Status set = setListingRule(out.rules, row.name, text); !set.ok()) {
            out.problems.push_back(set.error());
        }
    }
    return out;
}

namespace {

void writeRow(const Database& db, const RuleRow& row, const std::string& text) {
    if (hasParameter(db, row.key)) {
        writeParameter(db, row.key, text);
    } else {
        insertParameter(db, row.key, text, row.description);
    }
}

} // namespace

void writeListingRules(const Database& db, const ListingRules& rules) {
    Transaction tx(db);
    for (const RuleRow& row : kRows) {
        writeRow(db, row, listingRuleText(rules, row.name));
    }
    tx.commit();
}

void writeListingRule(const Database& db, const std::string& name, const std::string& text) {
    for (const RuleRow& row : kRows) {
        if (name == row.name) {
            writeRow(db, row, text);
            return;
        }
    }
}

} // namespace quorlin
