#pragma once

// The scheduled watch (工具 → 复查设置): off, every N hours, or daily at a time; the groups it
// watches and how many quota units it may spend in a day. The window asks decideWatch() now and
// then and starts a watch on its own when the answer is Start, never while it is busy, and with
// no more rows than the day's units allow. Times are the local wall clock (what the person set
// "daily at 09:00" against), read through a clock the caller hands in, so the decisions can be
// driven from a test.

#include "acquire/watch_run.h"
#include "store/database.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {

enum class WatchScheduleMode { Off = 0, EveryHours = 1, Daily = 2 };

inline constexpr int kWatchEveryHoursMin = 1;
inline constexpr int kWatchEveryHoursMax = 168;
inline constexpr int kWatchDailyCapDefault = 100;
inline constexpr int kWatchDailyCapMax = 100000;

struct WatchSchedule {
    WatchScheduleMode mode = WatchScheduleMode::Off;
    int everyHours = 24;
    std::chrono::minutes dailyAt{9 * 60}; // after local midnight
    std::vector<std::string> groups;      // none: every group
    int dailyCap = kWatchDailyCapDefault; // quota units a day, at least 1
};

// What the scheduled watches did: when the last one began, and the units spent on the day named.
struct WatchScheduleState {
    std::optional<std::chrono::local_seconds> lastStart;
    std::chrono::local_days spentOn{};
    int spentUnits = 0;
};

// Reads the local wall clock; the window's real one is localClockNow.
using LocalClock = std::function<std::chrono::local_seconds()>;
std::chrono::local_seconds localClockNow();

// Keys 520 to 524 (the schedule) and 525, 526 (its state); missing rows or unreadable texts give
// the defaults. Storing adds the rows it needs.
WatchSchedule readWatchSchedule(const Database& db);
void storeWatchSchedule(const Database& db, const WatchSchedule& schedule);
WatchScheduleState readWatchScheduleState(const Database& db);
void storeWatchScheduleState(const Database& db, const WatchScheduleState& state);

// When the next watch is due: every N hours, N hours after the last start (at once when none ran);
// daily, the first time of day after the last start (today's when none ran, even if it passed:
// a window started after the hour still watches that day). nullopt when off.
std::optional<std::chrono::local_seconds>
nextWatchDue(const WatchSchedule& schedule, const std::optional<std::chrono::local_seconds>& lastStart);

// Units the cap still allows today.
int unitsLeftToday(const WatchSchedule& schedule, const WatchScheduleState& state,
                   std::chrono::local_seconds now);

enum class WatchDecision { Off, NotDue, Busy, CapReached, Start };
struct WatchVerdict {
    WatchDecision decision = WatchDecision::Off;
    int budget = 0; // rows the watch may request (Start only)
};
WatchVerdict decideWatch(const WatchSchedule& schedule, const WatchScheduleState& state,
                         std::chrono::local_seconds now, bool busy);

// The state after a watch began with the budget: the start time, and the whole budget counted as
// spent today, so that a watch killed halfway never lets the next one go over the cap.
WatchScheduleState chargeWatch(WatchScheduleState state, std::chrono::local_seconds now, int budget);
// Gives back what a finished watch did not spend of its budget.
WatchScheduleState settleWatch(WatchScheduleState state, int budget, int spent);

// Trims the watch to the budget. A trimmed watch keeps its record, so the next one goes on with
// the rows this one left.
void trimWatch(WatchStart& start, int budget);

// The units a watch spent: every row it asked for, read or not.
int unitsSpent(const WatchResult& result);

// "3 个宝贝有变动, 1 个已下架"; the parts that are 0 left out; "所复查的宝贝无变动" when none.
std::string scheduledWatchMessage(const WatchResult& result);

} // namespace quorlin
