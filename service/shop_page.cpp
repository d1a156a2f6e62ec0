/*
 * Builds the HTML of a shop's offer list as one UTF-8 string; converting it to another charset is
 * left to the caller. renderShopPage filters the listings by keyword, works out the page to show
 * and writes head, counts, items and paginator in that order. Each item on the page goes through
 * columnBlock or windowBlock, chosen once per page by the shop's layout.
 */
#include "shop_page.h"

#include "text_codec.h"

#include <algorithm>

namespace quorlin::service {

namespace {

std::string offerLink(const ShopListing& item) {
    // The id goes into links and picture addresses unescaped, so it must hold only characters that
    // are valid there.
    return std::string(kOfferDetailPrefix) + item.offerId + ".html";
}

// Column layout: each block runs from the picture to the order button.
std::string columnBlock(const ShopListing& item) {
    // Escaped once and used both in attributes and as text, so it must be safe in quotes too.
    const std::string title = htmlEscape(item.title);
    return "<li class=\"offer-item\">\n"
           "  <div class=\"image\"><a href=\"" +
           offerLink(item) + "\" title=\"" + title +
           "\" target=\"_blank\"><img src=\"http://img.demo-pictures.example/list/" + item.offerId +
           ".png\" alt=\"" + title +
           "\"/></a></div>\n"
           "  <div class=\"title\"><a href=\"" +
           offerLink(item) + "\" target=\"_blank\">" + title +
           "</a></div>\n"
           "  <div class=\"price\">&yen;<em>" +
           htmlEscape(item.price) +
           "</em></div>\n"
           "  <div class=\"booked\">已成交<span class=\"booked-counts\">" +
           htmlEscape(item.booked) +
           "</span>笔</div>\n"
           "  <div class=\"order\"><a href=\"" +
           offerLink(item) +
           "#order\">立即订购</a></div>\n"
           "</li>\n";
}

// Window layout: price and booked count sit with the picture, before the title line.
std::string windowBlock(const ShopListing& item) {
    const std::string title = htmlEscape(item.title);
    return "<li class=\"offer-window\">\n"
           "  <div class=\"image\"><a href=\"" +
           offerLink(item) + "\" title=\"" + title +
           "\" target=\"_blank\"><img src=\"http://img.demo-pictures.example/list/" + item.offerId +
           ".png\"/></a>\n"
           "    <div class=\"attributes\"><span class=\"price\">&yen;<em>" +
           htmlEscape(item.price) + "</em></span> <span class=\"booked-counts\">" + htmlEscape(item.booked) +
           "</span></div>\n"
           "  </div>\n"
           "  <div class=\"title\"><a href=\"" +
           offerLink(item) + "\">" + title +
           "</a></div>\n"
           "</li>\n";
}

} // namespace

std::string renderShopPage(const Shop& shop, const std::string& keyword, int pageNumber) {
    // Points into shop.listings, which stays unchanged during the call, so nothing is copied.
    std::vector<const ShopListing*> matches;
    for (const auto& item : shop.listings) {
        // A plain byte search: it is case-sensitive, and keyword and title must share one
        // encoding. An empty keyword keeps every listing.
        if (keyword.empty() || item.title.find(keyword) != std::string::npos) {
            matches.push_back(&item);
        }
    }
    const int total = static_cast<int>(matches.size());
    // Rounds up: 41 matches at 20 per page give 60 / 20 = 3 pages. No matches still count as one
    // page, which keeps the clamp's bounds in order. The page size must not be zero.
    const int pageCount = std::max(1, (total + shop.pageSize - 1) / shop.pageSize);
    const int page = std::clamp(pageNumber, 1, pageCount);

    std::string html =
        "<!DOCTYPE html>\n<html>\n<head>\n" +
        (shop.headPadding > 0
             ? "<style>/*" + std::string(static_cast<std::size_t>(shop.headPadding), ' ') + "*/</style>\n"
             : std::string()) +
        (shop.metaCharset.empty() ? std::string()
                                  : "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" +
                                        shop.metaCharset + "\"/>\n") +
        "<title>" + htmlEscape(shop.host) +
        " - 供应产品</title>\n</head>\n<body>\n"
        "<div class=\"search-bar\" id=\"search-bar\">关键字: <input name=\"keywords\" value=\"" +
        htmlEscape(keyword) + "\"/></div>\n";
    html += "<div class=\"offer-list-header\">";
    if (shop.offerCountFigure) {
        html += "共<em class=\"offer-count\">" + std::to_string(total) + "</em>条产品 ";
    }
    html += "共<em class=\"page-count\">" +
            (shop.pageCountText.empty() ? std::to_string(pageCount) : htmlEscape(shop.pageCountText)) +
            "</em>页</div>\n";

    if (total == 0) {
        html += "<div class=\"no-result\">没有找到符合条件的产品，请更换关键字再试。</div>\n";
    } else {
        // Any other layout value falls back to columns.
        const bool window = shop.layout == "window";
        html += window
                    ? "<div class=\"wp-offerlist-windows\">\n<ul>\n"
                    : "<div class=\"common-column-150\" data-page=\"" + std::to_string(page) + "\">\n<ul>\n";
        // Page 3 of 41 matches at 20 per page covers indexes 40 to 40: first is 40 and last is
        // min(41, 60) = 41, exclusive. The clamped page keeps first below total.
        const int first = (page - 1) * shop.pageSize;
        const int last = std::min(total, first + shop.pageSize);
        for (int i = first; i < last; ++i) {
            html += window ? windowBlock(*matches[static_cast<size_t>(i)])
                           : columnBlock(*matches[static_cast<size_t>(i)]);
        }
        html += "</ul>\n</div>\n";
    }
    html += "<div class=\"app-paginator\"><span class=\"current\">" + std::to_string(page) + "</span> / " +
            std::to_string(pageCount) + "</div>\n</body>\n</html>\n";
    return html;
}

} // namespace quorlin::service
