/*
 * Keeps the published version of each update channel and limits how often the feeds are asked.
 * refresh starts check as a detached coroutine unless one is running or the next check is not yet
 * due; check gathers the answers, publishes them together and sets the next time. The destructor
 * cancels the token that check waits under.
 */
#include "ZelvoChat/Security/ConversationReleaseVersions.h"

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

namespace {

// check pairs fetches with this array by index.
const parlume::UpdateChannel channels[] = {parlume::UpdateChannel::desktop};

QCoro::Task<std::optional<QString>> fetchFromFeed(parlume::UpdateChannel channel)
{
    try {
        std::optional<QString> version = co_await parlume::publishedVersion(channel, parlume::updateFeedURL(channel));
        co_return version;
    } catch (...) {
        // A feed that cannot be read only leaves its channel without a version until the next try.
        co_return std::nullopt;
    }
}

} // namespace

ConversationReleaseVersions& ConversationReleaseVersions::shared()
{
    static ConversationReleaseVersions shared(parlume::ContinuousClock::system(), fetchFromFeed);
    return shared;
}

ConversationReleaseVersions::ConversationReleaseVersions(parlume::ContinuousClock& clock, Fetch fetch, QObject* parent)
    : QObject(parent), clock_(clock), fetch_(std::move(fetch))
{}

ConversationReleaseVersions::~ConversationReleaseVersions()
{
    lifetime_.cancel();
}

void ConversationReleaseVersions::refresh()
{
    if (checking_) return;
    if (nextCheck_ && clock_.now() < *nextCheck_) return;
    // Set before check starts: the coroutine runs at once and may finish without suspending, and
    // the flag would then be set after its reset.
    checking_ = true;
    parlume::detach(check());
}

QCoro::Task<void> ConversationReleaseVersions::check()
{
    const parlume::CancellationToken alive = lifetime_.token();
    // Every channel is asked at once; nothing is published before all have answered.
    std::vector<QCoro::Task<std::optional<QString>>> fetches;
    for (const parlume::UpdateChannel channel : channels)
        fetches.push_back(fetch_(channel));
    Versions found;
    for (std::size_t i = 0; i < fetches.size(); ++i) {
        std::optional<QString> version;
        try {
            version = co_await parlume::guarded(alive, std::move(fetches[i]));
        } catch (const parlume::CancelledError&) {
            // Cancellation comes from the destructor, so no member may be touched from here on.
            co_return;
        } catch (...) {
            // A failed channel has no version this time.
        }
        if (version) found[channels[i]] = *version;
    }
    // Counted before found is moved from. One channel without a version is enough for the retry
    // interval.
    const bool complete = found.size() == std::size(channels);
    if (found != versions_) {
        versions_ = std::move(found);
        Q_EMIT versionsChanged();
    }
    nextCheck_ =
        clock_.now() + (complete ? std::chrono::nanoseconds(interval) : std::chrono::nanoseconds(retryInterval));
    // Cleared before the signal, so a handler of checkFinished meets a finished check.
    checking_ = false;
    Q_EMIT checkFinished();
}

} // namespace zelvo
