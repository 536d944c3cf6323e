/*
 * Checks when an OfflineHistory wakes to expire rows and threads, and what is left on disk
 * afterwards. A test stores rows with dates, reads the next deadline of the manual clock through
 * wakesIn, moves time with advance and then looks at the records and at the expiries in the
 * history's state. The clock and the date normally move together; adding to dateOffset moves the
 * date alone and wakes nothing.
 */
#include "OfflineHistoryFixture.h"

using namespace zelvo;
using namespace zelvo::testing;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

class OfflineHistoryExpiry : public OfflineHistoryFixture {
protected:
    // How long the pending expiry task still sleeps; none when no task is pending.
    std::optional<milliseconds> wakesIn() const
    {
        // The deadline stands for the expiry task because the fixture hands this clock to the
        // history alone.
        const auto deadline = clock.nextDeadline();
        if (!deadline) return std::nullopt;
        return std::chrono::duration_cast<milliseconds>(*deadline - clock.now());
    }

    // Lets a woken sweep run to its end: each turn on the history lets one of its steps through.
    void settle()
    {
        drainEvents();
        // The count is fixed, so a test with a much longer sweep may need more turns.
        for (int turn = 0; turn < 8; ++turn)
            run(history->state());
    }

    void advance(milliseconds by)
    {
        clock.advance(by);
        settle();
    }
};

} // namespace

TEST_F(OfflineHistoryExpiry, NothingToExpireLeavesNoTask)
{
    run(history->sweepThreads({}));
    EXPECT_EQ(wakesIn(), std::nullopt);
    // A row without an expiry date gives the task nothing to wait for.
    ASSERT_TRUE(store(uuid(1), {row(uuid(11), 11)}));
    EXPECT_EQ(wakesIn(), std::nullopt);
}

TEST_F(OfflineHistoryExpiry, TheTaskWakesAtTheEarliestDateAndSweepsWhatIsDue)
{
    ASSERT_TRUE(store(uuid(1), {row(uuid(11), 11, date().addSecs(600)), row(uuid(12), 12, date().addSecs(900))}));
    ASSERT_TRUE(store(uuid(2), {row(uuid(21), 21, date().addSecs(1200))}));
    EXPECT_EQ(wakesIn(), seconds(600));

    advance(seconds(599));
    EXPECT_EQ(stored(uuid(1))->rows.size(), 2u);
    advance(seconds(1));
    EXPECT_EQ(stored(uuid(1))->rows.size(), 1u);
    EXPECT_EQ(stored(uuid(2))->rows.size(), 1u);
    EXPECT_EQ(valueOf(run(history->state()).expiries, uuid(1)), epoch.addSecs(900));
    // The date is now 600 seconds after the start and the next row falls due at 900.
    EXPECT_EQ(wakesIn(), seconds(300));

    // Two steps, so that the task wakes at 900, schedules itself again and wakes at 1200.
    advance(seconds(300));
    advance(seconds(300));
    EXPECT_TRUE(stored(uuid(1))->rows.empty());
    EXPECT_TRUE(stored(uuid(2))->rows.empty());
    EXPECT_TRUE(run(history->state()).expiries.empty());
    EXPECT_EQ(wakesIn(), std::nullopt);
}

TEST_F(OfflineHistoryExpiry, ADateAlreadyPastOrTooCloseWaitsExactlyOneSecond)
{
    ASSERT_TRUE(store(uuid(1), {row(uuid(11), 11, date().addMSecs(400))}));
    // The 400 milliseconds left are raised to the minimum wait of one second.
    EXPECT_EQ(wakesIn(), seconds(1));
    advance(seconds(1));
    EXPECT_TRUE(stored(uuid(1))->rows.empty());

    // The wall clock jumps past a noted date before the next schedule.
    ASSERT_TRUE(store(uuid(2), {row(uuid(21), 21, date().addSecs(600))}));
    dateOffset += seconds(700);
    ASSERT_TRUE(store(uuid(3), {row(uuid(31), 31, date().addSecs(2000))}));
    // The row of thread 2 was due at 601 seconds and the date now reads 701, so the wait would be
    // negative without the minimum.
    EXPECT_EQ(wakesIn(), seconds(1));
    advance(seconds(1));
    EXPECT_TRUE(stored(uuid(2))->rows.empty());
    EXPECT_EQ(wakesIn(), seconds(1999));
}

TEST_F(OfflineHistoryExpiry, AnEndedAccessPeriodDeletesTheThread)
{
    // The row has no date of its own; the one in the store options covers the whole thread.
    ASSERT_TRUE(store(uuid(1), {row(uuid(11), 11)}, {}, {0, date().addSecs(300)}));
    EXPECT_EQ(wakesIn(), seconds(300));
    advance(seconds(300));
    // The record itself goes, whereas a thread whose rows have all expired stays as an empty one.
    EXPECT_FALSE(recordExists(uuidText(uuid(1))));
    EXPECT_FALSE(run(history->state()).expiries.contains(uuid(1)));
    EXPECT_EQ(wakesIn(), std::nullopt);
}

TEST_F(OfflineHistoryExpiry, InvalidatingStopsASweepMidway)
{
    // In a folder that invalidation may not erase the records stay, so a sweep that went on would
    // prune and rewrite them.
    const QString kept = root.path() + QStringLiteral("/kept");
    history = open(keyName, kept);
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(store(uuid(n), {row(uuid(10 * n), 1, date().addSecs(600)), row(uuid(10 * n + 1), 2)}));
    // Every thread now holds an expired row.
    dateOffset += seconds(700);

    bool swept = false;
    const std::vector<QUuid> ids{uuid(1), uuid(2), uuid(3)};
    // The lambda is kept in a variable because its coroutine uses the captures after it suspends,
    // so the closure must outlive it.
    const auto sweep = [&]() -> QCoro::Task<void> {
        co_await history->sweepThreads(ids);
        swept = true;
    };
    // The coroutine starts running at the call and has dealt with the first thread by the time
    // invalidate gets its turn.
    auto sweeping = sweep();
    run(history->invalidate());
    ASSERT_TRUE(processEventsUntil([&] { return swept; }));
    settle();
    // Read through an archive of its own, since stored() looks in the fixture's usual folder.
    const OfflineArchive archive(kept, key);
    const auto rowsOf = [&](int n) {
        return zelvo::readJournaledThread(archive, uuidText(uuid(n)))->thread.rows.size();
    };
    EXPECT_EQ(rowsOf(1), 1u) << "swept before the invalidation";
    EXPECT_EQ(rowsOf(2), 2u) << "written after the invalidation";
    EXPECT_EQ(rowsOf(3), 2u) << "written after the invalidation";
    EXPECT_EQ(wakesIn(), std::nullopt);
    EXPECT_TRUE(run(history->state()).expiries.empty());
}

TEST_F(OfflineHistoryExpiry, ThePendingTaskNeverKeepsTheHistoryAlive)
{
    ASSERT_TRUE(store(uuid(1), {row(uuid(11), 11, date().addSecs(600))}));
    ASSERT_EQ(wakesIn(), seconds(600));
    // The weak pointer expires only if the sleeping task holds no owning reference.
    const std::weak_ptr<OfflineHistory> weak = history;
    history.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(wakesIn(), std::nullopt);
    // Passing the old date must do nothing now that the history is gone.
    clock.advance(seconds(600));
    drainEvents();
    // The record outlives the object: the next history sweeps it.
    history = open();
    run(history->sweepThreads(run(history->storedThreadIDs())));
    EXPECT_TRUE(stored(uuid(1))->rows.empty());
}
