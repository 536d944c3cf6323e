// The two operations that end every synchronisation step, across the parts: pruning what
// expired, then publishing counts and badge, writing the state and rescheduling the expiry.

#include "ZelvoChat/Inbox/InboxNotifications.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <limits>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

using parlume::CancellationSource;
using parlume::CancellationToken;
using parlume::ContinuousClock;

namespace {

// Where the 64-bit nanoseconds of a clock stay far from overflowing: a century.
constexpr std::int64_t longestWaitSeconds = std::int64_t(100) * 366 * 24 * 3600;

} // namespace

// ----- The model -----------------------------------------------------------------------------

InboxNotifications::InboxNotifications(Environment environment, QObject* parent)
    : QObject(parent), context_(std::move(environment))
{
    fetchUnread = [](parlume::RelayConfiguration configuration, CancellationToken token) {
        return parlume::InboxPage::fetchUnread(std::move(configuration), std::move(token));
    };
    connect(&decisions_, &InboxDecisions::messageNoticeChanged, this, &InboxNotifications::messageNoticeChanged);
    connect(&previews_, &InboxPreviews::previewsChanged, this, &InboxNotifications::previewsChanged);
    connect(&unread_, &InboxUnreadState::countsChanged, this, &InboxNotifications::countsChanged);
    connect(&reactions_, &InboxReactions::shownChanged, this, &InboxNotifications::conversationReactionsChanged);
    connect(&reactions_, &InboxReactions::arrived, this, &InboxNotifications::reactionArrived);
    connect(&readMarking_, &InboxReadMarking::markingReadChanged, this, &InboxNotifications::markingReadChanged);
    connect(&readMarking_, &InboxReadMarking::unreadRemoved, this, &InboxNotifications::commitState);
    connect(&calls_, &InboxCalls::missedCallsChanged, this, &InboxNotifications::missedCallsChanged);
    connect(&calls_, &InboxCalls::activeGroupCallsChanged, this, &InboxNotifications::activeGroupCallsChanged);
}

InboxNotifications::~InboxNotifications()
{
    lifetime_.cancel();
    if (previewExpiryTask_) previewExpiryTask_->cancel();
}

void InboxNotifications::pruneExpired()
{
    const Seconds current = context_.now();
    reactions_.pruneExpired(current);

    previews_.pruneExpired(current);

    const QStringList expiredIDs = unread_.pruneExpired(current);
    if (!expiredIDs.isEmpty() && context_.notifications()) context_.notifications()->removeDelivered(expiredIDs);
}

void InboxNotifications::commitState()
{
    // The earliest expiry covers the unread entries too, so an ephemeral message that expires
    // unread leaves the counts, the badge and the notification centre at its expiry.
    std::optional<Seconds> earliest = previews_.earliestExpiry();
    const auto consider = [&](const std::optional<Seconds>& expiry) {
        if (expiry && (!earliest || *expiry < *earliest)) earliest = expiry;
    };
    consider(reactions_.earliestExpiry());
    consider(unread_.earliestExpiry());
    if (earliest != nextPreviewExpiry_) schedulePreviewExpiry(earliest);

    unread_.commit();
}

void InboxNotifications::schedulePreviewExpiry(std::optional<Seconds> expiry)
{
    if (previewExpiryTask_) previewExpiryTask_->cancel();
    previewExpiryTask_.reset();
    nextPreviewExpiry_ = expiry;
    if (!expiry) return;

    // A relay's far-future expiry saturates at a century rather than overflow the clock.
    const Seconds wait =
        std::clamp<Seconds>(*expiry > context_.now() ? *expiry - context_.now() : 0, 0, longestWaitSeconds);
    previewExpiryTask_ = std::make_shared<CancellationSource>();
    // The token carries the model's lifetime: cancelled (by a newer expiry or with the model), the
    // sleep's end touches nothing.
    const auto fire = [](InboxNotifications* model, ContinuousClock& clock, ContinuousClock::Duration delay,
                         CancellationToken token) -> QCoro::Task<void> {
        const bool due = co_await parlume::guarded(token, clock.trySleep(delay, token));
        if (!due) co_return;
        model->nextPreviewExpiry_.reset();
        model->previewExpiryTask_.reset();
        model->pruneExpired();
        model->commitState();
    };
    parlume::detach(fire(this, context_.clock(), std::chrono::seconds(wait),
                         CancellationToken::combined(previewExpiryTask_->token(), lifetime_.token())));
}

QCoro::Task<void> InboxNotifications::preloadModels(std::vector<QUuid> conversations,
                                                    std::shared_ptr<OfflineHistoryStore> history,
                                                    QPointer<ConversationDirectory> directory, CancellationToken token)
{
    for (const auto& conversation : conversations) {
        if (token.isCancelled() || !directory || directory->history().offlineHistory() != history) co_return;
        co_await directory->conversationModels().preloadModel(conversation);
    }
}

} // namespace zelvo
