#pragma once

// What the poller of an open conversation remembers from one poll to the next to recover from
// failures: the instant before which it must not poll again, and whether it has already spent its
// one quick retry after a network interruption. The poller chooses its own back-off delays; this
// record only holds them and answers its questions. It lives in the poll loop's memory and is
// never stored or sent.
//
// A poller uses it so: before each poll it asks isDue() (or waits remainingDelay()); after a
// successful poll it calls reset(); after a failure it first asks takeNetworkInterruptionRetry()
// and, when that answers true, retries after a short pause without showing the error; otherwise it
// holds the next poll back with scheduleRetry().

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/LocalZone.h"

#include <QDateTime>
#include <QTimeZone>

#include <exception>
#include <optional>

namespace parlume {

struct ConversationPollingRecovery {
    // No poll before this instant of the continuous clock; absent: nothing holds the next poll back.
    std::optional<ContinuousClock::Instant> retryAt;
    // True once the quick retry of the current run of network interruptions has been used.
    bool retriedNetworkInterruption = false;

    bool operator==(const ConversationPollingRecovery&) const = default;

    // True without retryAt, or at and after it.
    bool isDue(ContinuousClock::Instant at) const;
    // retryAt = `from` advanced by `seconds`, replacing any earlier value. A delay that is not a
    // number counts as none; an endless one is held to a century.
    void scheduleRetry(double seconds, ContinuousClock::Instant from);
    // Seconds (with their fraction) from `at` to retryAt, never below 0; 0 without retryAt.
    double remainingDelay(ContinuousClock::Instant at) const;
    // A fresh record: no retryAt, the quick retry available.
    void reset();
    // Makes the quick retry available again; retryAt stays.
    void clearNetworkInterruptionRetry();
    // True, and the quick retry spent, when `error` is a network interruption and the retry was
    // still available; otherwise false and nothing changes.
    bool takeNetworkInterruptionRetry(const std::exception& error);
    bool takeNetworkInterruptionRetry(std::exception_ptr error);

    // A transport failure of the kinds timed out, connection lost, not connected to the internet
    // or cancelled. Unlike isRetryableRelayError, a host that refuses the connection and the
    // relay's 502, 503 and 504 are not interruptions: no MessagingError ever is.
    static bool isNetworkInterruption(const std::exception& error);
    static bool isNetworkInterruption(std::exception_ptr error);

    // The seconds between two polls when no event wakes the poller: 15 while the event stream is
    // down; 60 while it is up; with slow-at-night on, 300 from 22:00 to 05:59 in `timeZone`. The
    // same rule as the fallback of the relay events.
    static double fallbackInterval(bool connected, bool slowAtNight, const QDateTime& at,
                                   const QTimeZone& timeZone = parlume::localZone());
};

} // namespace parlume
