#pragma once

// The shop search of the add dialog: from a supplier shop's home address and an optional keyword,
// fetch the shop's offer-list pages one by one and collect a SearchResultLine per offer.
//
// ShopSearch is a step machine with one page per step, so a UI timer (fetching off the UI
// thread) and a plain loop (the command line) drive it alike: ask it for the page's request,
// fetch it with fetchShopPage(), hand the text to takePage(), and act on the outcome.

#include "base/cancel_flag.h"
#include "store/database.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorlin {

// The marketplace's domain: a shop's home address is http://<shop name>.1688.com.
inline constexpr std::string_view MarketplaceDomain = "1688.com";

// The shop home address as the search uses it: the typed text in lower case up to and including
// MarketplaceDomain (so a path after it is dropped). nullopt when the domain is missing or
// nothing comes before it.
std::optional<std::string> normalisedShopAddress(std::string_view typed);

// Texts of the search.
std::string shopAddressWarning();
inline constexpr const char* SearchingCaption = "正在搜索中...";
inline constexpr const char* NoResultMessage = "完成搜索,共搜索到 0 个符合条件的产品.";
// With the leading period: the shop's offer list is there and lists no offer.
inline constexpr const char* NoOfferAreaMessage = ".完成搜索,共搜索到 0 个符合条件的产品.";
// The page is no offer list at all (an error page, a login page, garbage): the search fails.
inline constexpr const char* NotOfferListMessage = "店铺返回的页面不是产品列表页面,无法读取.搜索失败.";
// The page states offerCount offers but lists none (cut off on its way): the search fails.
std::string truncatedPageMessage(int offerCount);
// Leads the parser's own words (a count that is no number): alone they do not say what failed.
// A lead of our own, on purpose (docs/differences.md).
inline constexpr const char* PageErrorLead = "店铺搜索失败:";
inline constexpr const char* SearchErrorCaption = "错误";
// The question at the end of a search names the lines it listed, which is what gets added (the
// shop's own figure may be missing or count an offer twice).
std::string searchCompleteQuestion(std::size_t lineCount);
// The busy caption of a shop search: addresses found so far of the offer count, and the page.
std::string searchProgressCaption(std::size_t lines, int offerCount, int pageNumber);

// The settings of the search strip. ensureShopSearchSettings creates the rows 12 and 20 to 22 when
// missing (each time the dialog is shown); the address and keyword live in 10 and 11 (20 and 21
// for a partition other than 0).
void ensureShopSearchSettings(const Database& db);
struct ShopSearchSettings {
    std::string shopAddress;
    std::string keyword;
};
ShopSearchSettings loadShopSearchSettings(const Database& db);
void saveShopSearchSettings(const Database& db, const ShopSearchSettings& settings);

// The request of one offer-list page.
std::string shopListAddress(std::string_view shopAddress);
std::string shopListQuery(std::string_view keyword, int pageNumber);

// GET address?query (3500 ms read time-out, no cookies) and the page decoded to UTF-8 as
// decodeShopPage reads it (byte-order mark, Content-Type header, meta tag, GBK). A failed fetch gives
// fetchTextByQuery's "网络错误:" text. Blocks; safe on any thread. A cancel (when given) stops the
// transfer, which then reads as a failed fetch.
std::string fetchShopPage(const std::string& address, const std::string& query,
                          const CancelFlag* cancel = nullptr);

enum class SearchOutcome {
    NextPage,    // fetch the next page (after the pause between pages)
    Complete,    // ask searchCompleteQuestion(lines().size()) and insert on Yes
    NoResult,    // inform NoResultMessage
    NoOfferArea, // inform NoOfferAreaMessage: an offer list without offers
    Stopped,     // the page reported fewer than one page: ends without a message
    Failed,      // error box SearchErrorCaption with message: a page that could not be fetched, is no
                 // offer list, lists none of the offers it states, or states a count that is no number
    Cancelled,   // the cancel flag was set: nothing more to do
};

struct [[nodiscard]] SearchStep {
    SearchOutcome outcome = SearchOutcome::NextPage;
    std::string message;               // the box text for NoResult, NoOfferArea, Failed
    std::vector<std::string> newLines; // lines this page added
    // The page could not be fetched (the shop was not reached): the "网络错误:" text. The outcome
    // is Failed, with this text as its message.
    std::string fetchError;
};

class ShopSearch {
  public:
    // A page loop never runs past this many pages, whatever the pages claim.
    static constexpr int kMaxPages = 500;

    ShopSearch(std::string shopAddress, std::string keyword, CancelFlagPtr cancel = {});

    // The request of the page to fetch next.
    std::string pageAddress() const;
    std::string pageQuery() const;

    // Takes the fetched text of the page pageAddress()/pageQuery() named and decides what comes
    // next. A cancel requested meanwhile wins over whatever the page holds.
    SearchStep takePage(std::string_view pageText);

    // Fetch and take in one call, for plain loops.
    SearchStep step();

    void cancel() { m_cancel->request(); }
    bool cancelled() const { return m_cancel->requested(); }
    const CancelFlagPtr& cancelFlag() const { return m_cancel; }

    const std::vector<std::string>& lines() const { return m_lines; }
    int offerCount() const { return m_offerCount; }
    int pageCount() const { return m_pageCount; }
    int pageNumber() const { return m_pageNumber; }
    // The busy caption after the latest page with offers (SearchingCaption before it).
    const std::string& caption() const { return m_caption; }

  private:
    std::string m_shopAddress;
    std::string m_keyword;
    CancelFlagPtr m_cancel;
    std::vector<std::string> m_lines;
    std::unordered_set<std::string> m_seen; // the lines, for the repeat check
    int m_offerCount = 0;
    int m_pageCount = 0;
    int m_pageNumber = 1;
    std::string m_caption = SearchingCaption;
};

// The insertion after the final question's Yes: every line into the item list in the group, skipping
// offers already stored (per offer number and partition). One transaction.
struct SearchInsertResult {
    int inserted = 0;
    int skipped = 0;
};
SearchInsertResult insertSearchResults(const Database& db, std::int64_t targetGroup,
                                       const std::vector<std::string>& lines,
                                       const std::function<void(std::size_t, std::size_t)>& progress = {});

} // namespace quorlin
