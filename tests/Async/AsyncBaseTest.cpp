#include <gtest/gtest.h>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Async/RestartableTask.h"
#include "ParlumeCore/Async/SerialExecutor.h"
#include "support/TaskRunner.h"

#include <QElapsedTimer>
#include <QThread>

#include <coroutine>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

TEST(ManualClock, WakesSleepersInDeadlineOrderOnlyWhenTheirTimeComes)
{
    ManualClock clock;
    std::vector<int> woke;
    auto sleeper = [&](int id, std::chrono::seconds d) -> QCoro::Task<void> {
        co_await clock.sleep(d);
        woke.push_back(id);
    };
    auto a = sleeper(1, 30s);
    auto b = sleeper(2, 10s);
    auto c = sleeper(3, 20s);
    EXPECT_EQ(clock.pendingSleepers(), 3u);
    EXPECT_EQ(clock.nextDeadline(), clock.now() + 10s);

    clock.advance(9s);
    drainEvents();
    EXPECT_TRUE(woke.empty());

    clock.advance(12s); // t = 21 s: the 10 s and 20 s sleepers wake, in that order
    drainEvents();
    EXPECT_EQ(woke, (std::vector<int>{2, 3}));
    EXPECT_EQ(clock.pendingSleepers(), 1u);

    clock.advance(9s);
    drainEvents();
    EXPECT_EQ(woke, (std::vector<int>{2, 3, 1}));
}

TEST(ManualClock, CancellationEndsASleepAtOnceAndLeavesNoSleeper)
{
    ManualClock clock;
    CancellationSource source;
    auto task = clock.sleep(1h, source.token());
    source.cancel();
    EXPECT_THROW(runTask(std::move(task)), CancelledError);
    EXPECT_EQ(clock.pendingSleepers(), 0u);

    // An already cancelled token never suspends.
    EXPECT_THROW(runTask(clock.sleep(1s, source.token())), CancelledError);
}

// The deadline reached, then the token cancelled before the sleeper resumed (its owner went in
// between): the sleep ends cancelled, so the sleeper never touches what its owner held.
TEST(ManualClock, ATokenCancelledBeforeTheWakingSleeperResumesEndsItCancelled)
{
    ManualClock clock;
    CancellationSource source;
    Started<void> sleeping(clock.sleep(1s, source.token()));
    clock.advance(1s);
    source.cancel();
    EXPECT_THROW(sleeping.finish(), CancelledError);
}

// Dates from outside become waits that neither overflow nor wrap into the past.
TEST(ContinuousClock, DatesFromOutsideSaturateIntoWaitsAndDeadlines)
{
    using Duration = ContinuousClock::Duration;
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    const QDateTime farthest = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::max(), Qt::UTC);
    const QDateTime earliest = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() + 1, Qt::UTC);
    const struct {
        const char* name;
        QDateTime from, to;
        Duration wait;
    } cases[] = {
        {"one hour ahead", now, now.addSecs(3600), 1h},
        {"now", now, now, Duration::zero()},
        {"one second past", now, now.addSecs(-1), Duration::zero()},
        {"before 1970", now, QDateTime::fromSecsSinceEpoch(-86400, Qt::UTC), Duration::zero()},
        {"year 12000", now, QDateTime(QDate(12000, 1, 1), QTime(0, 0), Qt::UTC), Duration::max()},
        {"largest date", now, farthest, Duration::max()},
        {"largest date from the earliest", earliest, farthest, Duration::max()},
        {"earliest date from the largest", farthest, earliest, Duration::zero()},
        {"invalid date", now, QDateTime(), Duration::zero()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContinuousClock::durationUntil(c.from, c.to), c.wait) << c.name;

    // The longest wait ends at the last instant the clock counts, and a wait below zero is over.
    ManualClock clock;
    CancellationSource stop;
    auto longest = clock.trySleep(Duration::max(), stop.token());
    EXPECT_EQ(clock.nextDeadline(), ContinuousClock::Instant::max());
    EXPECT_TRUE(runTask(clock.trySleep(Duration::min())));
    clock.advance(24h);
    drainEvents();
    EXPECT_EQ(clock.pendingSleepers(), 1u);
    stop.cancel();
    EXPECT_FALSE(runTask(std::move(longest)));
}

TEST(SystemClock, CountsAndWakesAndCancels)
{
    auto& clock = ContinuousClock::system();
    const auto before = clock.now();
    QElapsedTimer elapsed;
    elapsed.start();
    runTask(clock.sleep(30ms));
    EXPECT_GE(clock.now() - before, 30ms);
    EXPECT_GE(elapsed.elapsed(), 29);

    CancellationSource source;
    QTimer::singleShot(20, [&] { source.cancel(); });
    elapsed.restart();
    EXPECT_THROW(runTask(clock.sleep(1h, source.token())), CancelledError);
    EXPECT_LT(elapsed.elapsed(), 5000);
}

TEST(Cancellation, ChildFollowsParentAndCallbacksRunOnce)
{
    CancellationSource parent;
    CancellationSource child(parent.token());
    int calls = 0;
    CancellationToken::Registration droppedWhileCancelling;
    auto reg = child.token().onCancel([&] {
        ++calls;
        droppedWhileCancelling.reset();
    });
    // Unregistered by the callback before it, in the same cancellation: never runs.
    droppedWhileCancelling = child.token().onCancel([&] { calls += 10; });
    {
        auto dropped = child.token().onCancel([&] { calls += 100; });
    } // unregistered before cancellation: never runs
    parent.cancel();
    parent.cancel();
    EXPECT_TRUE(child.isCancelled());
    EXPECT_EQ(calls, 1);
    // Registering on a cancelled token runs at once.
    auto late = child.token().onCancel([&] { ++calls; });
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(CancellationToken().isCancelled());
}

TEST(Cancellation, CombinedTokenFollowsEitherAndLetsGoOfItsParents)
{
    struct Case {
        const char* name;
        int cancelled; // 0: the first source, 1: the second
    };
    for (const Case c : {Case{"first", 0}, Case{"second", 1}}) {
        SCOPED_TRACE(c.name);
        CancellationSource sources[2];
        const auto both = CancellationToken::combined(sources[0].token(), sources[1].token());
        int calls = 0;
        auto reg = both.onCancel([&] { ++calls; });
        EXPECT_FALSE(both.isCancelled());
        sources[c.cancelled].cancel();
        EXPECT_TRUE(both.isCancelled());
        sources[1 - c.cancelled].cancel();
        EXPECT_EQ(calls, 1);
    }
    // A token that can never fire adds nothing; a parent cancelled already cancels at once.
    CancellationSource only;
    EXPECT_TRUE(CancellationToken::combined(CancellationToken(), only.token()).canBeCancelled());
    only.cancel();
    EXPECT_TRUE(CancellationToken::combined(CancellationSource().token(), only.token()).isCancelled());
    // A combined token handed on and dropped at once still passes the cancellation on, also when
    // it combines another combined token.
    {
        CancellationSource run, owner, events;
        CancellationSource child(
            CancellationToken::combined(run.token(), CancellationToken::combined(owner.token(), events.token())));
        const auto dropped = CancellationToken::combined(child.token(), CancellationSource().token());
        events.cancel();
        EXPECT_TRUE(child.isCancelled());
        EXPECT_TRUE(dropped.isCancelled());
    }
    // The combined token's registrations go with it: the parent cancels no dead state.
    CancellationSource parent;
    {
        const auto gone = CancellationToken::combined(parent.token(), CancellationSource().token());
    }
    parent.cancel();
    EXPECT_TRUE(parent.isCancelled());
}

namespace {

// A coroutine whose frame the test holds, so that one left suspended can still be let go.
struct HeldCoroutine {
    struct promise_type {
        HeldCoroutine get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

HeldCoroutine awaitInto(Completion<int> completion, std::optional<int>& got)
{
    got = co_await completion;
}

} // namespace

TEST(Completion, AWaiterResumesThroughItsLoopAndNeverOnceThatLoopHasEnded)
{
    // A thread with no event loop at all: the completing call resumes the waiter itself.
    {
        std::optional<int> got;
        HeldCoroutine waiter;
        std::thread([&] {
            Completion<int> answer;
            waiter = awaitInto(answer, got);
            answer.resolve(1);
        }).join();
        EXPECT_EQ(got, 1);
        waiter.handle.destroy();
    }
    // The loop the waiter waited under is gone when the answer comes, as at quit, where the
    // process-wide caches cancel their downloads once the application's loop has ended: the
    // waiter stays suspended rather than run in the middle of that teardown.
    {
        std::optional<int> got;
        Completion<int> answer;
        HeldCoroutine waiter;
        std::unique_ptr<QThread> looping(QThread::create([&] { waiter = awaitInto(answer, got); }));
        looping->start();
        ASSERT_TRUE(looping->wait(std::chrono::seconds(10)));
        answer.resolve(2);
        EXPECT_FALSE(got);
        EXPECT_FALSE(waiter.handle.done());
        waiter.handle.destroy();
    }
}

TEST(Guarded, HandsOverTheResultOrThrowsCancelledErrorWhenTheTokenFiredWhileSuspended)
{
    // Completed normally: the value comes through.
    {
        CancellationSource owner;
        Completion<int> answer;
        QTimer::singleShot(0, [answer]() mutable { answer.resolve(7); });
        EXPECT_EQ(runTask(guarded(owner.token(), answer)), 7);
    }
    // The owner went while the work ran: the coroutine ends once the work is done, result unread.
    {
        CancellationSource owner;
        Completion<int> answer;
        QTimer::singleShot(0, [&] { owner.cancel(); });
        QTimer::singleShot(5, [answer]() mutable { answer.resolve(7); });
        EXPECT_THROW(runTask(guarded(owner.token(), answer)), CancelledError);
    }
    // The answer arrived, but the owner went before the coroutine resumed: the result is not used.
    {
        CancellationSource owner;
        Completion<void> answer;
        QTimer::singleShot(0, [&] {
            answer.resolve();
            owner.cancel();
        });
        EXPECT_THROW(runTask(guarded(owner.token(), answer)), CancelledError);
    }
    // Nor is an error of work whose owner went.
    {
        CancellationSource owner;
        Completion<int> answer;
        QTimer::singleShot(0, [&] { owner.cancel(); });
        QTimer::singleShot(5, [answer]() mutable { answer.fail(std::make_exception_ptr(std::runtime_error("late"))); });
        EXPECT_THROW(runTask(guarded(owner.token(), answer)), CancelledError);
    }
    // The errors of the awaited work come through unchanged.
    {
        auto failing = []() -> QCoro::Task<QString> {
            co_await ContinuousClock::system().sleep(1ms);
            throw std::runtime_error("refused");
        };
        EXPECT_THROW(runTask(guarded(CancellationSource().token(), failing())), std::runtime_error);
    }
}

TEST(SerialExecutor, RunsOneOperationAtATimeInOrderEvenWhenOneFails)
{
    SerialExecutor executor;
    ManualClock clock;
    std::vector<std::string> log;
    auto op = [&](std::string name, std::chrono::seconds d, bool fail) {
        return executor.run([&, name, d, fail]() -> QCoro::Task<int> {
            log.push_back("start " + name);
            co_await clock.sleep(d);
            log.push_back("end " + name);
            if (fail) throw std::runtime_error("boom");
            co_return static_cast<int>(name.size());
        });
    };
    auto first = op("a", 5s, true);
    auto second = op("bb", 1s, false);
    auto third = op("ccc", 1s, false);
    EXPECT_EQ(log, (std::vector<std::string>{"start a"}));
    EXPECT_EQ(executor.queued(), 2u);

    for (int i = 0; i < 10; ++i) {
        clock.advance(1s);
        drainEvents();
    }
    EXPECT_THROW(runTask(std::move(first)), std::runtime_error);
    EXPECT_EQ(runTask(std::move(second)), 2);
    EXPECT_EQ(runTask(std::move(third)), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"start a", "end a", "start bb", "end bb", "start ccc", "end ccc"}));
    EXPECT_FALSE(executor.isBusy());
}

TEST(SerialExecutor, GoingAwayLetsTheRunningOperationEndAndCancelsTheWaitingOnes)
{
    auto executor = std::make_unique<SerialExecutor>();
    ManualClock clock;
    std::vector<std::string> log;
    auto op = [&](std::string name) {
        return executor->run([&, name]() -> QCoro::Task<void> {
            log.push_back("start " + name);
            co_await clock.sleep(1s);
            log.push_back("end " + name);
        });
    };
    auto running = op("a");
    auto waiting = op("b");
    executor.reset();
    clock.advance(1s);
    drainEvents();
    runTask(std::move(running));
    EXPECT_THROW(runTask(std::move(waiting)), CancelledError);
    EXPECT_EQ(log, (std::vector<std::string>{"start a", "end a"}));
}

TEST(RestartableTask, RestartsOnNewInputAndCancelsWithItsOwner)
{
    ManualClock clock;
    std::vector<std::string> log;
    auto owner =
        std::make_unique<RestartableTask<QString>>([&](QString input, CancellationToken token) -> QCoro::Task<void> {
            log.push_back("run " + input.toStdString());
            try {
                co_await clock.sleep(1h, token);
                log.push_back("done " + input.toStdString());
            } catch (const CancelledError&) {
                log.push_back("cancelled " + input.toStdString());
            }
        });
    owner->update(QStringLiteral("a"));
    owner->update(QStringLiteral("a")); // same input: keeps the running task
    owner->update(QStringLiteral("b"));
    drainEvents();
    // The new run starts at once; the old one stops on its next resumption.
    EXPECT_EQ(log, (std::vector<std::string>{"run a", "run b", "cancelled a"}));
    EXPECT_EQ(owner->generation(), 2u);

    owner.reset();
    drainEvents();
    EXPECT_EQ(log.back(), "cancelled b");
    EXPECT_EQ(clock.pendingSleepers(), 0u);
}

TEST(TaskRunner, ReportsAMissedDeadline)
{
    {
        ManualClock clock;
        EXPECT_THROW(runTask(clock.sleep(1s), 30ms), DeadlineExceeded);
    }
    drainEvents(); // the abandoned sleep ends as cancelled when its clock goes
}
