// The recovery state of a conversation poller: when the next poll is due, the one quick retry after
// a network interruption, and the fallback interval between polls.

#include "ParlumeCore/Direct/ConversationPollingRecovery.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>

using namespace parlume;
using namespace std::chrono_literals;
using Kind = TransportError::Kind;

namespace {

const ContinuousClock::Instant t0 = 5h;

ConversationPollingRecovery retryingAt(ContinuousClock::Instant at)
{
    ConversationPollingRecovery recovery;
    recovery.retryAt = at;
    return recovery;
}

TEST(PollingRecoveryTest, DueAndRemainingDelayAroundTheRetryInstant)
{
    struct Case {
        const char* name;
        ConversationPollingRecovery recovery;
        ContinuousClock::Instant at;
        bool due;
        double remaining;
    };
    const Case cases[] = {
        {"fresh record, any instant", {}, t0, true, 0},
        {"fresh record, the clock's origin", {}, 0ns, true, 0},
        {"exactly at retryAt", retryingAt(t0), t0, true, 0},
        {"one second after", retryingAt(t0), t0 + 1s, true, 0},
        {"2.5 s before", retryingAt(t0), t0 - 2500ms, false, 2.5},
        {"one nanosecond before", retryingAt(t0), t0 - 1ns, false, 1e-9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.recovery.isDue(c.at), c.due);
        EXPECT_DOUBLE_EQ(c.recovery.remainingDelay(c.at), c.remaining);
    }
}

TEST(PollingRecoveryTest, ScheduleRetryReplacesTheEarlierInstantAndKeepsTheFraction)
{
    ConversationPollingRecovery recovery;
    recovery.scheduleRetry(30, t0);
    recovery.scheduleRetry(1.25, t0);
    EXPECT_EQ(recovery.retryAt, t0 + 1250ms);
    EXPECT_DOUBLE_EQ(recovery.remainingDelay(t0), 1.25);
    EXPECT_FALSE(recovery.isDue(t0 + 1249ms));
    EXPECT_TRUE(recovery.isDue(t0 + 1250ms));

    // Scheduling touches nothing but the instant.
    recovery.retriedNetworkInterruption = true;
    recovery.scheduleRetry(4, t0 + 10s);
    EXPECT_EQ(recovery, (ConversationPollingRecovery{t0 + 14s, true}));
}

TEST(PollingRecoveryTest, AMeaninglessDelayNeverCorruptsTheInstant)
{
    // A NaN or endless delay from a poller's arithmetic: no undefined conversion, a usable record.
    ConversationPollingRecovery recovery;
    recovery.scheduleRetry(std::numeric_limits<double>::quiet_NaN(), t0);
    EXPECT_EQ(recovery.retryAt, t0);
    recovery.scheduleRetry(std::numeric_limits<double>::infinity(), t0);
    ASSERT_TRUE(recovery.retryAt);
    EXPECT_GT(*recovery.retryAt, t0 + 24h * 365 * 50);
    EXPECT_FALSE(recovery.isDue(t0 + 24h * 365));
}

TEST(PollingRecoveryTest, ResetAndClearingForgetDifferentThings)
{
    const ConversationPollingRecovery spent{t0, true};

    ConversationPollingRecovery cleared = spent;
    cleared.clearNetworkInterruptionRetry();
    EXPECT_EQ(cleared, (ConversationPollingRecovery{t0, false}));

    ConversationPollingRecovery reset = spent;
    reset.reset();
    EXPECT_EQ(reset, ConversationPollingRecovery{});
}

// ----- Network interruptions -------------------------------------------------------------------

struct ErrorCase {
    const char* name;
    std::function<std::exception_ptr()> make;
    bool interruption;
};

template <typename E>
std::function<std::exception_ptr()> error(E e)
{
    return [e] { return std::make_exception_ptr(e); };
}

TEST(PollingRecoveryTest, OnlyLostConnectionsCountAsNetworkInterruptions)
{
    const ErrorCase cases[] = {
        {"timed out", error(TransportError(Kind::timedOut, {})), true},
        {"connection lost", error(TransportError(Kind::networkConnectionLost, {})), true},
        {"not connected to the internet", error(TransportError(Kind::notConnectedToInternet, {})), true},
        {"cancelled", error(TransportError(Kind::cancelled, {})), true},
        {"cancelled by the task's token", error(CancelledError()), true},
        {"cannot connect to host", error(TransportError(Kind::cannotConnectToHost, {})), false},
        {"cannot find host", error(TransportError(Kind::cannotFindHost, {})), false},
        {"TLS failure", error(TransportError(Kind::secureConnectionFailed, {})), false},
        {"other transport failure", error(TransportError(Kind::other, {})), false},
        {"relay 503", error(MessagingError::relayStatus(503)), false},
        {"relay 502", error(MessagingError::relayStatus(502)), false},
        {"relay 504", error(MessagingError::relayStatus(504)), false},
        {"invalid response", error(MessagingError(MessagingError::Case::invalidResponse)), false},
        {"undecodable page", error(DecodingError::missingKey("messages")), false},
        {"anything else", error(std::runtime_error("boom")), false},
        {"not even an exception", [] { return std::make_exception_ptr(42); }, false},
        {"no error", [] { return std::exception_ptr(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConversationPollingRecovery::isNetworkInterruption(c.make()), c.interruption);
        try {
            if (const auto e = c.make()) std::rethrow_exception(e);
        } catch (const std::exception& e) {
            EXPECT_EQ(ConversationPollingRecovery::isNetworkInterruption(e), c.interruption);
        } catch (...) {
        }
    }
    // The two sets differ both ways: a refused connection is worth a resend, not a quick retry.
    EXPECT_TRUE(isRetryableRelayError(TransportError(Kind::cannotConnectToHost, {})));
    EXPECT_FALSE(isRetryableRelayError(TransportError(Kind::notConnectedToInternet, {})));
}

TEST(PollingRecoveryTest, OneQuickRetryPerRunOfInterruptions)
{
    const TransportError timedOut(Kind::timedOut, QStringLiteral("timed out"));
    ConversationPollingRecovery recovery;
    recovery.scheduleRetry(8, t0);

    EXPECT_TRUE(recovery.takeNetworkInterruptionRetry(timedOut));
    EXPECT_TRUE(recovery.retriedNetworkInterruption);
    EXPECT_FALSE(recovery.takeNetworkInterruptionRetry(std::make_exception_ptr(timedOut)));
    EXPECT_EQ(recovery.retryAt, t0 + 8s) << "taking the retry leaves the back-off alone";

    recovery.clearNetworkInterruptionRetry();
    EXPECT_TRUE(recovery.takeNetworkInterruptionRetry(timedOut));
    recovery.reset();
    EXPECT_TRUE(recovery.takeNetworkInterruptionRetry(std::make_exception_ptr(timedOut)));
}

TEST(PollingRecoveryTest, ARelayRefusalNeverTakesTheRetryNorChangesTheFlag)
{
    const auto unavailable = MessagingError::relayStatus(503);
    for (const bool spent : {false, true}) {
        SCOPED_TRACE(spent ? "retry already spent" : "retry available");
        ConversationPollingRecovery recovery{t0, spent};
        EXPECT_FALSE(recovery.takeNetworkInterruptionRetry(unavailable));
        EXPECT_FALSE(recovery.takeNetworkInterruptionRetry(std::make_exception_ptr(unavailable)));
        EXPECT_EQ(recovery, (ConversationPollingRecovery{t0, spent}));
    }
}

// ----- Fallback interval -----------------------------------------------------------------------

TEST(PollingRecoveryTest, FallbackIntervalFollowsConnectionPreferenceAndHour)
{
    const QTimeZone utc = QTimeZone::utc();
    const auto at = [&](int hour, int minute) { return QDateTime(QDate(2026, 3, 14), QTime(hour, minute), utc); };
    struct Case {
        bool connected;
        bool slowAtNight;
        int hour;
        int minute;
        double seconds;
    };
    const Case cases[] = {
        {false, false, 12, 0, 15}, {false, true, 12, 0, 15},  {false, true, 23, 0, 15}, {false, true, 3, 0, 15},
        {true, false, 12, 0, 60},  {true, false, 23, 30, 60}, {true, false, 3, 0, 60},  {true, true, 6, 0, 60},
        {true, true, 21, 59, 60},  {true, true, 13, 0, 60},   {true, true, 22, 0, 300}, {true, true, 5, 59, 300},
        {true, true, 0, 0, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "connected " << c.connected << ", slow at night " << c.slowAtNight << ", "
                                        << c.hour << ":" << c.minute);
        EXPECT_EQ(ConversationPollingRecovery::fallbackInterval(c.connected, c.slowAtNight, at(c.hour, c.minute), utc),
                  c.seconds);
    }
}

TEST(PollingRecoveryTest, FallbackHourIsTheHourOfTheGivenCalendar)
{
    // 21:30 UTC is 22:30 in Paris in winter: night there, day in London.
    const QDateTime instant(QDate(2026, 1, 10), QTime(21, 30), QTimeZone::utc());
    EXPECT_EQ(ConversationPollingRecovery::fallbackInterval(true, true, instant, QTimeZone("Europe/Paris")), 300);
    EXPECT_EQ(ConversationPollingRecovery::fallbackInterval(true, true, instant, QTimeZone("Europe/London")), 60);
}

} // namespace
