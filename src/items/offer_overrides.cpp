#include "items/offer_overrides.h"

#include "base/codepage.h"
#include "base/text_utils.h"
#include "items/item_row.h"

#include <algorithm>

namespace quorlin {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// "39", "39.9" or "39.90", above 0: the price goes into every price field of the row, where the
// seller tools take a plain number of yuan and fen.
bool isOwnPrice(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view decimals =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() || whole.size() > 9 || !std::all_of(whole.begin(), whole.end(), isDigit)) {
        return false;
    }
    if (point != std::string_view::npos && (decimals.empty() || decimals.size() > 2 ||
                                            !std::all_of(decimals.begin(), decimals.end(), isDigit))) {
        return false;
    }
    return text.find_first_not_of("0.") != std::string_view::npos;
}

std::optional<std::string> optionalText(const Statement& st, int column) {
    return st.isNull(column) ? std::nullopt : std::optional<std::string>(st.text(column));
}

OfferOverride overrideFrom(const Statement& st) {
    OfferOverride values;
    values.offerId = st.text(0);
    values.title = optionalText(st, 1);
    values.price = optionalText(st, 2);
    if (!st.isNull(3)) {
        values.stock = st.int64(3);
    }
    return values;
}

// The value as a message may quote it: only when it holds no control character.
std::string shown(const std::string& text) {
    return hasControl(text) ? std::string("(含控制字符)") : text;
}

} // namespace

Result<OfferOverride> readOfferOverride(std::string offerId, std::string_view title, std::string_view price,
                                        std::string_view stock) {
    OfferOverride values;
    values.offerId = std::move(offerId);
    if (!isValidUtf8(title) || !isValidUtf8(price) || !isValidUtf8(stock)) {
        return Failure{"自定值不是 UTF-8 文本"};
    }
    if (hasControl(title)) {
        return Failure{"自定标题: 含有控制字符"};
    }
    if (const std::string text = trimBlanks(title); !text.empty()) {
        values.title = text;
    }
    if (const std::string text = trimBlanks(price); !text.empty()) {
        if (!isOwnPrice(text)) {
            return Failure{"自定价格: 应为大于 0 的数字, 最多两位小数: " + shown(text)};
        }
        values.price = text;
    }
    if (const std::string text = trimBlanks(stock); !text.empty()) {
        if (text.size() > 6 || !std::all_of(text.begin(), text.end(), isDigit)) {
            return Failure{"自定库存: 应为 0 到 " + std::to_string(kMaxOwnStock) + " 的整数: " + shown(text)};
        }
        values.stock = std::stoll(text);
    }
    return values;
}

std::optional<OfferOverride> offerOverride(const Database& db, const std::string& offerId) {
    Statement st = db.prepare("select offer_id,title,price,stock from TB_OVERRIDE where offer_id=?");
    st.bind(1, offerId);
    if (!st.step()) {
        return std::nullopt;
    }
    return overrideFrom(st);
}

std::vector<OfferOverride> offerOverrides(const Database& db) {
    Statement st = db.prepare("select offer_id,title,price,stock from TB_OVERRIDE order by offer_id");
    std::vector<OfferOverride> all;
    while (st.step()) {
        all.push_back(overrideFrom(st));
    }
    return all;
}

void storeOfferOverride(const Database& db, const OfferOverride& values) {
    if (values.empty()) {
        (void)clearOfferOverride(db, values.offerId);
        return;
    }
    Statement st =
        db.prepare("insert or replace into TB_OVERRIDE(offer_id,title,price,stock) values(?,?,?,?)");
    st.bind(1, values.offerId);
    if (values.title) {
        st.bind(2, *values.title);
    }
    if (values.price) {
        st.bind(3, *values.price);
    }
    if (values.stock) {
        st.bind(4, *values.stock);
    }
    st.run();
}

bool clearOfferOverride(const Database& db, const std::string& offerId) {
    const bool had = offerOverride(db, offerId).has_value();
    Statement st = db.prepare("delete from TB_OVERRIDE where offer_id=?");
    st.bind(1, offerId).run();
    return had;
}

bool listsOffer(const Database& db, const std::string& offerId) {
    Statement st = db.prepare("select count(*) from TB_URL where num_iid=? and tag=?");
    st.bind(1, offerId).bind(2, ListTag);
    return st.step() && st.int64(0) > 0;
}

std::string overrideLines(const OfferOverride& values) {
    std::string lines;
    const auto add = [&lines](const char* label, const std::string& value) {
        lines += (lines.empty() ? "" : "\n") + std::string(label) + value;
    };
    if (values.title) {
        add("自定标题: ", *values.title);
    }
    if (values.price) {
        add("自定价格: ", *values.price);
    }
    if (values.stock) {
        add("自定库存: ", std::to_string(*values.stock));
    }
    return lines;
}

} // namespace quorlin
