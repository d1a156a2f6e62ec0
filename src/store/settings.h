#pragma once

// The settings table _Parameter: one text value per numeric key.

#include "store/database.h"

#include <string>

namespace quorlin {

// Keys of _Parameter used by the program.
namespace ParamKey {
inline constexpr int CheckedGroups = 4;
inline constexpr int ShopAddress = 10;
inline constexpr int ShopKeyword = 11;
inline constexpr int ShopKind = 12;
inline constexpr int ShopAddressAlt = 20;
inline constexpr int ShopKeywordAlt = 21;
inline constexpr int ShopKindAlt = 22;
inline constexpr int SaveLocation = 500;
inline constexpr int ClearLinks = 501;
inline constexpr int PreferredCategory = 502;
// "1" once the balloon that says the window went to the tray has been shown; created then.
inline constexpr int TrayNoticeShown = 503;
// What the window looks like between starts, created when the window first closes: its size and
// place (base64 text), the item list's column widths and its sort column with the order.
inline constexpr int WindowGeometry = 504;
inline constexpr int ListColumnWidths = 505;
inline constexpr int ListSortOrder = 506;
// The Alibaba package's path, apart from key 500 (the Taobao package's, and the one a person
// chooses for both), so that a run of one kind that writes a new file does not move the other
// kind's package. Created when first stored; empty or missing: the same as key 500.
inline constexpr int AlibabaSaveLocation = 507;
// "1" once the window said that the database key lives in this account's store; created then.
inline constexpr int AccountKeyNoticeShown = 508;
// Offers requested side by side by a download run or a watch (下载设置); created when first stored.
inline constexpr int ParallelOffers = 509;
// The scheduled watch (复查设置): how, every how many hours, at what time of day, which groups, the
// units a day; and when the last one began with the units spent that day. Created when first stored.
inline constexpr int WatchMode = 520;
inline constexpr int WatchEveryHours = 521;
inline constexpr int WatchDailyAt = 522;
inline constexpr int WatchGroups = 523;
inline constexpr int WatchDailyCap = 524;
inline constexpr int WatchLastStart = 525;
inline constexpr int WatchSpent = 526;
inline constexpr int ServiceHost = 600;
inline constexpr int UserCode = 601;
inline constexpr int AppKey = 602;
// Listing rules (price, title, stock), one row each, created when a rule is first stored.
inline constexpr int PriceFactor = 700;
inline constexpr int PriceAddend = 701;
inline constexpr int PriceRound = 702;
inline constexpr int TitleReplace = 703;
inline constexpr int TitleRemove = 704;
inline constexpr int TitlePrefix = 705;
inline constexpr int TitleSuffix = 706;
inline constexpr int TitleLimit = 707;
inline constexpr int StockFixed = 708;
inline constexpr int TitleBanned = 709;
inline constexpr int TitleBannedWords = 710;
} // namespace ParamKey

// ParaValue of the key's row, or empty text when there is no row.
std::string readParameter(const Database& db, int key);
// Sets ParaValue of the key's row; a missing row is not created.
void writeParameter(const Database& db, int key, const std::string& value);
// True when the key has a row.
bool hasParameter(const Database& db, int key);
// Adds a row (used for the few keys the program creates itself).
void insertParameter(const Database& db, int key, const std::string& value,
                     const std::string& description = {});
// Sets the key's value, adding its row (with the description) when it has none.
void writeParameterCreating(const Database& db, int key, const std::string& value,
                            const std::string& description);

} // namespace quorlin
