/*
 * Tests how a scheduled watch is decided, charged, stored and resumed. The decision, charging and
 * message tests work on plain values with times passed in, so they need neither a database nor a
 * wait. The other two use a RunFixture database: one reads the stored schedule and state back, the
 * other carries an unfinished watch over to the next. A watch's units are charged to a day at its
 * start and settled afterwards, and what remains of the daily cap bounds the next budget.
 */
#include "acquire/watch_schedule.h"
#include "run_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quorlin {
namespace {

using namespace std::chrono;
using test::ListObserver;
using test::RunFixture;

// 2026-03-02 as a local day, and a time of it.
constexpr local_days kDay{days(20514)};
// The day counts from kDay, so at(1, 9, 30) is 09:30 on the day after it.
local_seconds at(int day, int hour, int minute = 0) {
    return kDay + days(day) + hours(hour) + minutes(minute);
}

struct DecisionCase {
    const char* name;
    WatchScheduleMode mode;
    // Empty when no watch has started yet; an hourly schedule is then due at once, a daily one
    // only from its hour on.
    std::optional<local_seconds> lastStart;
    int spentToday; // on the day of `now`
    local_seconds now;
    bool busy;
    WatchDecision expected;
    // Zero for every decision but Start; there it is the cap less what the day has spent, so 10 -
    // 4 = 6.
    int budget;
};

// Every 6 hours or daily at 09:30, a cap of 10 units a day.
TEST(WatchScheduleTest, DecidesWhenAWatchStartsAndHowManyUnitsItMaySpend) {
    // The cases sit on the edges: after a start at 08:00, 13:59 is too early and 14:00 is due. For
    // the daily mode what counts is whether a start came since the latest 09:30, so one at 07:00
    // does not use up that day's watch, and three days without a start still give a single one.
    const DecisionCase cases[] = {
        {"off never starts", WatchScheduleMode::Off, std::nullopt, 0, at(0, 12), false, WatchDecision::Off,
         0},
        {"hours: none ran yet", WatchScheduleMode::EveryHours, std::nullopt, 0, at(0, 1), false,
         WatchDecision::Start, 10},
        {"hours: not yet", WatchScheduleMode::EveryHours, at(0, 8), 0, at(0, 13, 59), false,
         WatchDecision::NotDue, 0},
        {"hours: due", WatchScheduleMode::EveryHours, at(0, 8), 4, at(0, 14), false, WatchDecision::Start, 6},
        {"hours: due during a run", WatchScheduleMode::EveryHours, at(0, 8), 0, at(0, 15), true,
         WatchDecision::Busy, 0},
        {"hours: cap spent", WatchScheduleMode::EveryHours, at(0, 8), 10, at(0, 15), false,
         WatchDecision::CapReached, 0},
        {"daily: before the hour on the first day", WatchScheduleMode::Daily, std::nullopt, 0, at(0, 9, 29),
         false, WatchDecision::NotDue, 0},
        {"daily: after the hour on the first day", WatchScheduleMode::Daily, std::nullopt, 0, at(0, 17),
         false, WatchDecision::Start, 10},
        {"daily: ran today", WatchScheduleMode::Daily, at(0, 9, 30), 3, at(0, 23, 59), false,
         WatchDecision::NotDue, 0},
        {"daily: next day's hour", WatchScheduleMode::Daily, at(0, 9, 30), 0, at(1, 9, 30), false,
         WatchDecision::Start, 10},
        {"daily: started early, due again at the hour", WatchScheduleMode::Daily, at(1, 7), 0, at(1, 9, 30),
         false, WatchDecision::Start, 10},
        {"daily: a missed day is watched once", WatchScheduleMode::Daily, at(0, 9, 30), 0, at(3, 20), false,
         WatchDecision::Start, 10},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        WatchSchedule schedule;
        schedule.mode = c.mode;
        schedule.everyHours = 6;
        schedule.dailyAt = hours(9) + minutes(30);
        schedule.dailyCap = 10;
        WatchScheduleState state;
        state.lastStart = c.lastStart;
        // The spent units count only for the day they are stored with, so that day has to be the
        // one of now.
        state.spentOn = floor<days>(c.now);
        state.spentUnits = c.spentToday;
        const WatchVerdict verdict = decideWatch(schedule, state, c.now, c.busy);
        EXPECT_EQ(verdict.decision, c.expected);
        EXPECT_EQ(verdict.budget, c.budget);
    }
}

// The units charged at the start count for that day only, and what a watch did not spend comes
// back; yesterday's units do not hold today's watch back.
TEST(WatchScheduleTest, ChargesTheDayAndGivesBackWhatWasNotSpent) {
    WatchSchedule schedule;
    schedule.mode = WatchScheduleMode::EveryHours;
    schedule.dailyCap = 10;
    // The full 10 units are charged before the outcome is known. Settling with 7 used returns 3,
    // and at midnight the whole cap is free again.
    WatchScheduleState state = chargeWatch({}, at(0, 8), 10);
    EXPECT_EQ(unitsLeftToday(schedule, state, at(0, 9)), 0);
    state = settleWatch(state, 10, 7);
    EXPECT_EQ(unitsLeftToday(schedule, state, at(0, 9)), 3);
    EXPECT_EQ(unitsLeftToday(schedule, state, at(1, 0)), 10);
    state = chargeWatch(state, at(1, 1), 4);
    // A charge on a new day replaces the old count: 4, not 7 + 4 = 11.
    EXPECT_EQ(state.spentUnits, 4);
    EXPECT_EQ(state.lastStart, at(1, 1));
}

TEST(WatchScheduleTest, MessageNamesWhatTheWatchFound) {
    // The number checked is named only when nothing changed and nothing was taken down; a zero
    // part is left out.
    const struct {
        int checked, changed, takenDown;
        const char* text;
    } cases[] = {
        {12, 3, 1, "3 个宝贝有变动, 1 个已下架"},
        {12, 3, 0, "3 个宝贝有变动"},
        {12, 0, 2, "2 个宝贝已下架"},
        {12, 0, 0, "复查了 12 个宝贝, 无变动"},
    };
    for (const auto& c : cases) {
        WatchResult result;
        result.checked = c.checked;
        result.changed = c.changed;
        result.takenDown = c.takenDown;
        EXPECT_EQ(scheduledWatchMessage(result), c.text);
    }
}

// The schedule and its state come back as stored, from the real settings table.
TEST(WatchScheduleTest, StoredScheduleReadsBack) {
    RunFixture f;
    // With nothing stored yet, the schedule reads as Off, so no watch starts unasked.
    EXPECT_EQ(readWatchSchedule(f.db).mode, WatchScheduleMode::Off);
    WatchSchedule schedule;
    schedule.mode = WatchScheduleMode::Daily;
    // Kept even though the mode is Daily: fields the current mode does not use must survive
    // storing too.
    schedule.everyHours = 5;
    schedule.dailyAt = hours(7) + minutes(5);
    schedule.groups = {"默认分组", "女装 新款"};
    schedule.dailyCap = 250;
    storeWatchSchedule(f.db, schedule);
    const WatchSchedule read = readWatchSchedule(f.db);
    EXPECT_EQ(read.mode, schedule.mode);
    EXPECT_EQ(read.everyHours, 5);
    EXPECT_EQ(read.dailyAt, schedule.dailyAt);
    EXPECT_EQ(read.groups, schedule.groups);
    EXPECT_EQ(read.dailyCap, 250);
    storeWatchScheduleState(f.db, chargeWatch({}, at(0, 9, 30), 40));
    const WatchScheduleState state = readWatchScheduleState(f.db);
    EXPECT_EQ(state.lastStart, at(0, 9, 30));
    EXPECT_EQ(state.spentOn, kDay);
    EXPECT_EQ(state.spentUnits, 40);
}

// A watch cut to the day's units asks for no more offers than that and leaves its record: the
// next one goes on with the rows it left instead of the same first rows again.
TEST(WatchScheduleTest, WatchCutToTheCapLeavesTheRestForTheNext) {
    RunFixture f;
    ListObserver list;
    list.rows = f.listed({"520381707", "520381708", "520381709", "520381710", "520381711"});
    ASSERT_EQ(f.run(f.settings(PackageKind::Taobao, list), list).written, 5);
    struct Quiet : WatchObserver {
        void rowWatched(const WatchedRow&) override {}
    } quiet;
    // Later steps add whole seconds to this one time, which orders the watches without sleeping.
    const auto now = system_clock::now();
    WatchStart first = beginWatch(f.db, planWatch(f.db, {}, now), true, now);
    // Trimming comes after beginWatch and before runWatch: of five rows three are checked, at one
    // unit each, and the last two stay for the next plan.
    trimWatch(first, 3);
    const WatchResult firstResult = runWatch(f.db, f.app, first, nullptr, quiet);
    EXPECT_EQ(unitsSpent(firstResult), 3);
    const WatchPlan next = planWatch(f.db, {}, now + seconds(1));
    ASSERT_TRUE(next.canGoOn());
    ASSERT_EQ(next.left.size(), 2u);
    EXPECT_EQ(next.left[0].offerNumber, "520381710");
    WatchStart second = beginWatch(f.db, next, true, now + seconds(1));
    // Only two rows are left, so a limit of 3 cuts nothing and this watch still counts as
    // finishing.
    trimWatch(second, 3);
    EXPECT_TRUE(second.finishesWatch);
    EXPECT_EQ(runWatch(f.db, f.app, second, nullptr, quiet).checked, 2);
    EXPECT_FALSE(planWatch(f.db, {}, now + seconds(2)).unfinishedSince);
}

} // namespace
} // namespace quorlin
