#include "ParlumeCore/Direct/ConversationPollingRecovery.h"

#include "ParlumeCore/Errors/TransportError.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace parlume {

namespace {

// Far beyond any back-off, and far inside the range of the clock's nanoseconds.
constexpr double longestDelaySeconds = 100.0 * 365 * 24 * 3600;

} // namespace

bool ConversationPollingRecovery::isDue(ContinuousClock::Instant at) const
{
    return !retryAt || at >= *retryAt;
}

void ConversationPollingRecovery::scheduleRetry(double seconds, ContinuousClock::Instant from)
{
    // Converting a NaN or an endless double to the clock's integer count is undefined.
    if (std::isnan(seconds)) seconds = 0;
    seconds = std::clamp(seconds, -longestDelaySeconds, longestDelaySeconds);
    const auto delay = std::chrono::duration_cast<ContinuousClock::Duration>(std::chrono::duration<double>(seconds));
    retryAt = from + delay;
}

double ConversationPollingRecovery::remainingDelay(ContinuousClock::Instant at) const
{
    if (!retryAt) return 0;
    const double seconds = std::chrono::duration<double>(*retryAt - at).count();
    return std::max(seconds, 0.0);
}

void ConversationPollingRecovery::reset()
{
    retryAt.reset();
    retriedNetworkInterruption = false;
}

void ConversationPollingRecovery::clearNetworkInterruptionRetry()
{
    retriedNetworkInterruption = false;
}

bool ConversationPollingRecovery::takeNetworkInterruptionRetry(const std::exception& error)
{
    if (retriedNetworkInterruption || !isNetworkInterruption(error)) return false;
    retriedNetworkInterruption = true;
    return true;
}

bool ConversationPollingRecovery::takeNetworkInterruptionRetry(std::exception_ptr error)
{
    if (retriedNetworkInterruption || !isNetworkInterruption(error)) return false;
    retriedNetworkInterruption = true;
    return true;
}

bool ConversationPollingRecovery::isNetworkInterruption(const std::exception& error)
{
    const auto* transport = dynamic_cast<const TransportError*>(&error);
    if (!transport) return false;
    using Kind = TransportError::Kind;
    switch (transport->kind()) {
    case Kind::timedOut:
    case Kind::networkConnectionLost:
    case Kind::notConnectedToInternet:
    case Kind::cancelled:
        return true;
    case Kind::cannotConnectToHost:
    case Kind::cannotFindHost:
    case Kind::secureConnectionFailed:
    case Kind::other:
        return false;
    }
    return false;
}

bool ConversationPollingRecovery::isNetworkInterruption(std::exception_ptr error)
{
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isNetworkInterruption(e);
    } catch (...) {
        return false;
    }
}

double ConversationPollingRecovery::fallbackInterval(bool connected, bool slowAtNight, const QDateTime& at,
                                                     const QTimeZone& timeZone)
{
    if (!connected) return 15;
    if (!slowAtNight) return 60;
    const int hour = at.toTimeZone(timeZone).time().hour();
    return hour >= 6 && hour <= 21 ? 60 : 300;
}

} // namespace parlume
