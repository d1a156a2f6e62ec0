/*
 * Searches a shop's offer list page by page and collects the distinct offer lines.
 * ShopSearch::step fetches the current page as text and passes it to takePage, which judges it,
 * adds its new lines and either moves on to the next page number or names how the search ended.
 * The caller repeats step while the outcome is NextPage; the seen lines, page number and stated
 * counts carry over between calls. insertSearchResults adds collected lines to a group, and the
 * settings functions keep the address and keyword in the database.
 */
#include "acquire/shop_search.h"

#include "acquire/address_entry.h"
#include "acquire/shop_search_page.h"
#include "base/codepage.h"
#include "base/http_client.h"
#include "base/text_utils.h"
#include "base/url_encoding.h"
#include "items/item_row.h"
#include "store/settings.h"

#include <algorithm>
#include <utility>

namespace quorlin {

namespace {

// The program has a single partition (0); the second pair of keys belongs to any other.
int addressKey() {
    return ListTag == 0 ? ParamKey::ShopAddress : ParamKey::ShopAddressAlt;
}
int keywordKey() {
    return ListTag == 0 ? ParamKey::ShopKeyword : ParamKey::ShopKeywordAlt;
}

} // namespace

std::optional<std::string> normalisedShopAddress(std::string_view typed) {
    const std::string lower = lowerAscii(typed);
    const std::size_t at = lower.find(MarketplaceDomain);
    if (at == std::string::npos || at == 0) {
        return std::nullopt;
    }
    return lower.substr(0, at) + std::string(MarketplaceDomain);
}

std::string shopAddressWarning() {
    return "请输入正确的阿里巴巴店铺首页地址．(例:http://shopname." + std::string(MarketplaceDomain) + ")";
}

std::string searchCompleteQuestion(std::size_t lineCount) {
    return "完成搜索,共搜索到 " + std::to_string(lineCount) + " 个符合条件的产品.是否马上加入下载源?";
}

std::string truncatedPageMessage(int offerCount) {
    return "店铺页面不完整:页面显示共 " + std::to_string(offerCount) + " 个产品,却没有列出任何产品.搜索失败.";
}

std::string searchProgressCaption(std::size_t lines, int offerCount, int pageNumber) {
    return std::string(SearchingCaption) + "(" + std::to_string(lines) + "/" + std::to_string(offerCount) +
           ") 页:" + std::to_string(pageNumber);
}

void ensureShopSearchSettings(const Database& db) {
    if (!hasParameter(db, ParamKey::ShopKind)) {
        insertParameter(db, ParamKey::ShopKind, "0", "添加阿里巴巴店铺地址-店铺类型");
    }
    // The address key stands for all three: they go in together or not at all, so finding it later
    // means this step was completed before.
    if (!hasParameter(db, ParamKey::ShopAddressAlt)) {
        Transaction tx(db);
        insertParameter(db, ParamKey::ShopAddressAlt, "", "添加阿里巴巴店铺地址");
        insertParameter(db, ParamKey::ShopKeywordAlt, "", "添加阿里巴巴店铺地址-关键字");
        insertParameter(db, ParamKey::ShopKindAlt, "0", "添加阿里巴巴店铺地址-店铺类型");
        tx.commit();
    }
}

ShopSearchSettings loadShopSearchSettings(const Database& db) {
    return {trimControls(readParameter(db, addressKey())), trimControls(readParameter(db, keywordKey()))};
}

void saveShopSearchSettings(const Database& db, const ShopSearchSettings& settings) {
    writeParameter(db, addressKey(), settings.shopAddress);
    writeParameter(db, keywordKey(), settings.keyword);
}

// Expects an address without a closing slash, as normalisedShopAddress returns it, since the path
// is simply appended.
std::string shopListAddress(std::string_view shopAddress) {
    return trimControls(shopAddress) + "/page/offerlist.htm";
}

// The "#search-bar" fragment ends the query text, so a new parameter has to go before it.
std::string shopListQuery(std::string_view keyword, int pageNumber) {
    // The marketplace reads the keyword in the Chinese code page, not UTF-8.
    return "keywords=" + queryEncodeGbk(trimControls(keyword)) +
           "&tradenumFilter=false&priceFilter=false&mixFilter=false&privateFilter=false"
           "&groupFilter=false&sortType=showcase&pageNum=" +
           std::to_string(pageNumber) + "#search-bar";
}

// A failure comes back as text too, marked by kNetworkErrorPrefix at its start; takePage tells it
// from a page by that prefix alone.
std::string fetchShopPage(const std::string& address, const std::string& query, const CancelFlag* cancel) {
    const std::string url = address + "?" + query;
    HttpRequest request;
    request.url = url;
    request.cancel = cancel != nullptr ? cancel->atomic() : nullptr;
    request.readTimeoutMs = 3500;
    const HttpResponse response = httpRequest(request);
    if (!response.ok()) {
        return std::string(kNetworkErrorPrefix) + response.failureText() + "\r\n" + url;
    }
    return decodeShopPage(response.body, response.contentType);
}

// Without a flag from the caller the search makes its own, so step has one to pass to the fetch in
// either case.
ShopSearch::ShopSearch(std::string shopAddress, std::string keyword, CancelFlagPtr cancel)
    : m_shopAddress(std::move(shopAddress)), m_keyword(std::move(keyword)),
      m_cancel(cancel ? std::move(cancel) : std::make_shared<CancelFlag>()) {}

std::string ShopSearch::pageAddress() const {
    return shopListAddress(m_shopAddress);
}

std::string ShopSearch::pageQuery() const {
    return shopListQuery(m_keyword, m_pageNumber);
}

SearchStep ShopSearch::takePage(std::string_view pageText) {
    SearchStep step;
    // Checked again after the fetch: a page that arrives once cancel was asked for adds no lines.
    if (cancelled()) {
        step.outcome = SearchOutcome::Cancelled;
        return step;
    }
    if (pageText.starts_with(kNetworkErrorPrefix)) {
        // The shop was not reached: a failure, not a shop without offers.
        step.fetchError = std::string(pageText);
        step.outcome = SearchOutcome::Failed;
        step.message = step.fetchError + "\r\n";
        return step;
    }
    ShopPage page;
    try {
        page = parseShopPage(pageText);
    } catch (const ShopPageError& error) {
        step.outcome = SearchOutcome::Failed;
        step.message = PageErrorLead + std::string(error.what()) + "\r\n";
        return step;
    }
    // The one page fetched past the last stated one (when the lines fell short of the count)
    // may list nothing: the search is complete with what the stated pages listed.
    const bool pastLastPage = m_pageNumber > 1 && m_pageNumber > m_pageCount;
    if (pastLastPage && !page.hasOffers) {
        step.outcome = SearchOutcome::Complete;
        return step;
    }
    // Taken over only after the check above, which needs the page count stated by the page before.
    // Each page that gets this far replaces both counts.
    m_pageCount = page.pageCount;
    m_offerCount = page.offerCount;
    if (m_offerCount == 0 && page.noResultText) {
        step.outcome = SearchOutcome::NoResult;
        step.message = NoResultMessage;
        return step;
    }
    if (!page.hasOffers && page.offerCount > 0) {
        // The page states offers and lists none: it was cut off or is not what it claims.
        step.outcome = SearchOutcome::Failed;
        step.message = truncatedPageMessage(page.offerCount) + "\r\n";
        return step;
    }
    if (!page.hasArea) {
        step.outcome = SearchOutcome::Failed;
        step.message = std::string(NotOfferListMessage) + "\r\n";
        return step;
    }
    // A count of 0 on a page that did not say it found nothing is raised to 1, the total that the
    // caption and the comparison below then use.
    if (m_offerCount == 0) {
        m_offerCount = 1;
    }
    if (!page.hasOffers) {
        step.outcome = SearchOutcome::NoOfferArea;
        step.message = NoOfferAreaMessage;
        return step;
    }
    for (std::string& line : page.lines) {
        // The set keeps its own copy and refuses a line seen on an earlier page or earlier on this
        // one. The move comes last, as line may be empty after it.
        if (m_seen.insert(line).second) {
            m_lines.push_back(line);
            step.newLines.push_back(std::move(line));
        }
    }
    m_caption = searchProgressCaption(m_lines.size(), m_offerCount, m_pageNumber);
    if (m_pageCount < 1) {
        step.outcome = SearchOutcome::Stopped;
        return step;
    }
    // When the lines still fall short of the shop's count after the last page, one more page is
    // fetched; the page cap keeps a page that always claims more pages from looping for ever.
    const bool countsDiffer = m_lines.size() != static_cast<std::size_t>(m_offerCount);
    // With 2 stated pages and 60 offers, 58 lines after page 2 lead to page 3; there 3 <= 2 fails
    // and the search completes. When page 1 already brings all 60 lines, page 2 is not requested.
    if (m_pageNumber <= m_pageCount && countsDiffer && m_pageNumber < kMaxPages) {
        ++m_pageNumber;
        step.outcome = SearchOutcome::NextPage;
        return step;
    }
    step.outcome = SearchOutcome::Complete;
    return step;
}

SearchStep ShopSearch::step() {
    if (cancelled()) {
        return {SearchOutcome::Cancelled, {}, {}, {}};
    }
    return takePage(fetchShopPage(pageAddress(), pageQuery(), m_cancel.get()));
}

SearchInsertResult insertSearchResults(const Database& db, std::int64_t targetGroup,
                                       const std::vector<std::string>& lines,
                                       const std::function<void(std::size_t, std::size_t)>& progress) {
    const AddResult added = addOfferLines(db, targetGroup, lines, progress);
    return {added.inserted, added.duplicates};
}

} // namespace quorlin
