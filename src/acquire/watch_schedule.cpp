/*
 * Decides when a watch starts on its own and how many units it may spend, and keeps both the
 * settings and the running account as parameter rows in the database. The functions between
 * reading and storing only calculate on values and a time handed in. decideWatch gives a budget,
 * trimWatch cuts the rows to it, chargeWatch books all of it at the start, and settleWatch returns
 * the part that unitsSpent shows was not used. Charging has to come before settling, and neither
 * lasts until storeWatchScheduleState is called with the result.
 */
#include "acquire/watch_schedule.h"

#include "base/platform.h"

#include "base/text_utils.h"
#include "store/settings.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <sstream>

namespace quorlin {

namespace {

using namespace std::chrono;

constexpr int kModeKey = ParamKey::WatchMode;
constexpr int kEveryHoursKey = ParamKey::WatchEveryHours;
constexpr int kDailyAtKey = ParamKey::WatchDailyAt;
constexpr int kGroupsKey = ParamKey::WatchGroups;
constexpr int kDailyCapKey = ParamKey::WatchDailyCap;
constexpr int kLastStartKey = ParamKey::WatchLastStart;
constexpr int kSpentKey = ParamKey::WatchSpent;

// The whole text has to be one number once its outer blanks are gone: " 12 " gives 12, while "",
// "12x", "+5" and a value too large for long long give nullopt, which lets the callers keep their
// defaults.
std::optional<long long> numberIn(const std::string& raw) {
    const std::string text = trimBlanks(raw);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "09:30" as minutes after midnight.
std::optional<minutes> timeOfDayIn(const std::string& raw) {
    // Cut at the first colon, so "9:30" gives 9 * 60 + 30 = 570, while "09:30:15" fails because
    // "30:15" is not a number.
    const std::string text = trimBlanks(raw);
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    const auto hours = numberIn(text.substr(0, colon));
    const auto mins = numberIn(text.substr(colon + 1));
    if (!hours || !mins || *hours < 0 || *hours > 23 || *mins < 0 || *mins > 59) {
        return std::nullopt;
    }
    return minutes(*hours * 60 + *mins);
}

// Pads both parts to two digits: 545 minutes become "09:05". timeOfDayIn reads the result back to
// the same value.
std::string timeOfDayText(minutes at) {
    const auto h = at.count() / 60;
    const auto m = at.count() % 60;
    return (h < 10 ? "0" : "") + std::to_string(h) + (m < 10 ? ":0" : ":") + std::to_string(m);
}

} // namespace

local_seconds localClockNow() {
    const std::tm local = localTime(std::chrono::system_clock::now());
    // The wall clock as a count of seconds: the local calendar day and time of day, read as the
    // clock on the wall shows them.
    const std::chrono::sys_days day = std::chrono::year(local.tm_year + 1900) /
                                      std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)) /
                                      std::chrono::day(static_cast<unsigned>(local.tm_mday));
    return local_seconds(std::chrono::duration_cast<seconds>(day.time_since_epoch()) +
                         std::chrono::hours(local.tm_hour) + minutes(local.tm_min) + seconds(local.tm_sec));
}

WatchSchedule readWatchSchedule(const Database& db) {
    WatchSchedule schedule;
    const auto mode = numberIn(readParameter(db, kModeKey));
    // Checked before the cast, so a number outside the enum leaves the mode Off.
    if (mode && *mode >= 0 && *mode <= 2) {
        schedule.mode = static_cast<WatchScheduleMode>(*mode);
    }
    if (const auto hours = numberIn(readParameter(db, kEveryHoursKey))) {
        // Clamped as long long and narrowed afterwards, so that a huge stored number cannot wrap
        // on its way to int: 0 becomes 1, 1000 becomes 168.
        schedule.everyHours =
            static_cast<int>(std::clamp<long long>(*hours, kWatchEveryHoursMin, kWatchEveryHoursMax));
    }
    if (const auto at = timeOfDayIn(readParameter(db, kDailyAtKey))) {
        schedule.dailyAt = *at;
    }
    // One name a line. An empty text gives no names, which stands for every group.
    std::istringstream groups(readParameter(db, kGroupsKey));
    for (std::string name; std::getline(groups, name);) {
        if (!name.empty()) {
            schedule.groups.push_back(name);
        }
    }
    if (const auto cap = numberIn(readParameter(db, kDailyCapKey))) {
        schedule.dailyCap = static_cast<int>(std::clamp<long long>(*cap, 1, kWatchDailyCapMax));
    }
    return schedule;
}

void storeWatchSchedule(const Database& db, const WatchSchedule& schedule) {
    // The five rows belong together and are committed as one, so a new mode is not stored beside
    // the old groups or cap.
    Transaction tx(db);
    writeParameterCreating(db, kModeKey, std::to_string(static_cast<int>(schedule.mode)), "自动复查方式");
    writeParameterCreating(
        db, kEveryHoursKey,
        std::to_string(std::clamp(schedule.everyHours, kWatchEveryHoursMin, kWatchEveryHoursMax)),
        "自动复查间隔小时");
    writeParameterCreating(db, kDailyAtKey, timeOfDayText(schedule.dailyAt), "每日自动复查时间");
    std::string groups;
    for (const std::string& name : schedule.groups) {
        groups += name + "\n";
    }
    writeParameterCreating(db, kGroupsKey, groups, "自动复查分组");
    writeParameterCreating(db, kDailyCapKey,
                           std::to_string(std::clamp(schedule.dailyCap, 1, kWatchDailyCapMax)),
                           "自动复查每日流量上限");
    tx.commit();
}

WatchScheduleState readWatchScheduleState(const Database& db) {
    WatchScheduleState state;
    if (const auto last = numberIn(readParameter(db, kLastStartKey))) {
        state.lastStart = local_seconds(seconds(*last));
    }
    // "<day number> <units>".
    const std::string spent = trimBlanks(readParameter(db, kSpentKey));
    // Both halves must be readable, or the account stays at its default of nothing spent. "20000
    // 37" means 37 units on the 20000th day after 1970-01-01, counted in the local calendar.
    const std::size_t blank = spent.find(' ');
    if (blank != std::string::npos) {
        const auto day = numberIn(spent.substr(0, blank));
        const auto units = numberIn(spent.substr(blank + 1));
        if (day && units && *units >= 0) {
            state.spentOn = local_days(days(*day));
            state.spentUnits = static_cast<int>(std::min<long long>(*units, kWatchDailyCapMax));
        }
    }
    return state;
}

void storeWatchScheduleState(const Database& db, const WatchScheduleState& state) {
    Transaction tx(db);
    // No last start is stored as an empty text, which numberIn turns back into nullopt.
    writeParameterCreating(db, kLastStartKey,
                           state.lastStart ? std::to_string(state.lastStart->time_since_epoch().count()) : "",
                           "上次自动复查时间");
    writeParameterCreating(db, kSpentKey,
                           std::to_string(state.spentOn.time_since_epoch().count()) + " " +
                               std::to_string(state.spentUnits),
                           "自动复查当日已用流量");
    tx.commit();
}

std::optional<local_seconds> nextWatchDue(const WatchSchedule& schedule,
                                          const std::optional<local_seconds>& lastStart) {
    switch (schedule.mode) {
    case WatchScheduleMode::Off:
        return std::nullopt;
    case WatchScheduleMode::EveryHours:
        if (!lastStart) {
            // The earliest time there is: no clock reading lies before it, so the watch counts as
            // due.
            return local_seconds::min();
        }
        return *lastStart + hours(std::clamp(schedule.everyHours, kWatchEveryHoursMin, kWatchEveryHoursMax));
    case WatchScheduleMode::Daily:
        break;
    }
    if (!lastStart) {
        return local_seconds::min(); // due at once (see the header: the day's watch is not skipped)
    }
    // With dailyAt 09:00, a start at 08:00 makes the next one due at 09:00 the same day. A start
    // at 09:00 or later moves it to the next day; the comparison is strict, so a start exactly on
    // time is not due again at once.
    const local_seconds sameDay = floor<days>(*lastStart) + schedule.dailyAt;
    return sameDay > *lastStart ? sameDay : sameDay + days(1);
}

int unitsLeftToday(const WatchSchedule& schedule, const WatchScheduleState& state, local_seconds now) {
    // Units booked on another day do not count, which is how the account starts afresh at local
    // midnight without being rewritten. A cap lowered below what was spent gives 0, not a negative
    // number.
    const int spent = state.spentOn == floor<days>(now) ? state.spentUnits : 0;
    return std::max(0, schedule.dailyCap - spent);
}

WatchVerdict decideWatch(const WatchSchedule& schedule, const WatchScheduleState& state, local_seconds now,
                         bool busy) {
    std::optional<local_seconds> due = nextWatchDue(schedule, state.lastStart);
    if (!due) {
        return {WatchDecision::Off, 0};
    }
    // Replaces the "at once" of nextWatchDue: with dailyAt 09:00 and no watch so far, 07:00 is
    // NotDue, and 09:00 or 15:00 is due.
    if (schedule.mode == WatchScheduleMode::Daily && !state.lastStart) {
        // None ran yet: today's time once it has come.
        due = floor<days>(now) + schedule.dailyAt;
    }
    if (now < *due) {
        return {WatchDecision::NotDue, 0};
    }
    // Asked only once a watch is due. Busy changes nothing in the state, so the watch is still due
    // when the question is put again.
    if (busy) {
        return {WatchDecision::Busy, 0};
    }
    const int left = unitsLeftToday(schedule, state, now);
    if (left <= 0) {
        return {WatchDecision::CapReached, 0};
    }
    return {WatchDecision::Start, left};
}

WatchScheduleState chargeWatch(WatchScheduleState state, local_seconds now, int budget) {
    const local_days today = floor<days>(now);
    // The first charge of a day drops the old day's units. With 30 already spent today, a budget
    // of 70 brings the account to 100.
    if (state.spentOn != today) {
        state.spentOn = today;
        state.spentUnits = 0;
    }
    state.spentUnits += std::max(0, budget);
    state.lastStart = now;
    return state;
}

WatchScheduleState settleWatch(WatchScheduleState state, int budget, int spent) {
    // Of a budget of 70 with 12 spent, 58 go back, so 100 becomes 42. Spending more than the
    // budget gives nothing back, and spentOn stays, so the units return to the day they were
    // charged to.
    state.spentUnits = std::max(0, state.spentUnits - std::max(0, budget - spent));
    return state;
}

void trimWatch(WatchStart& start, int budget) {
    const std::size_t allowed = static_cast<std::size_t>(std::max(0, budget));
    // The first rows in list order are kept. A watch that fits the budget exactly is not trimmed
    // and may still clear its record.
    if (start.items.size() > allowed) {
        start.items.resize(allowed);
        start.finishesWatch = false;
    }
}

int unitsSpent(const WatchResult& result) {
    // Changed and taken-down rows are already within checked; adding them would count them twice.
    return result.checked + result.failed;
}

std::string scheduledWatchMessage(const WatchResult& result) {
    if (result.changed == 0 && result.takenDown == 0) {
        return "复查了 " + std::to_string(result.checked) + " 个宝贝, 无变动";
    }
    // Taken-down rows on their own need the noun that the changed part otherwise supplies: "2
    // 个宝贝已下架", but "3 个宝贝有变动, 2 个已下架".
    if (result.changed == 0) {
        return std::to_string(result.takenDown) + " 个宝贝已下架";
    }
    std::string text = std::to_string(result.changed) + " 个宝贝有变动";
    if (result.takenDown > 0) {
        text += ", " + std::to_string(result.takenDown) + " 个已下架";
    }
    return text;
}

} // namespace quorlin
