// Expiry of what the conversation shows: messages, previews of texts being sent, visits and
// missed calls leave once their time has come, and one task waits on the injected clock for the
// earliest expiry left.

#include "ZelvoChat/Conversation/ConversationExpiry.h"

#include "ZelvoChat/Conversation/ConversationModel.h"

#include <algorithm>
#include <iterator>

namespace zelvo {

using parlume::CancellationSource;
using parlume::CancellationToken;
using Clock = ConversationModel::Clock;
using Message = ConversationMessage;

namespace {

bool expired(const std::optional<QDateTime>& expiresAt, const QDateTime& now)
{
    return expiresAt && *expiresAt <= now;
}

QDateTime unixDate(std::int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace

void ConversationExpiry::pruneExpired()
{
    const QDateTime current = model_.now();

    // The earliest expiry of the held messages tells both whether any has expired and when to
    // look again.
    const auto earliestExpiry = [this] {
        if (!model_.earliestMessageExpiry_) {
            const QDateTime* earliest = nullptr;
            for (const auto& message : model_.state_.messages)
                if (message.expiresAt && (!earliest || *message.expiresAt < *earliest)) earliest = &*message.expiresAt;
            model_.earliestMessageExpiry_ = earliest ? std::optional(*earliest) : std::nullopt;
        }
        return *model_.earliestMessageExpiry_;
    };
    std::optional<QDateTime> next = earliestExpiry();
    if (next && *next <= current) {
        // The held list is taken over rather than copied; what went with the expired messages is
        // let go once the rest is published.
        std::vector<QUuid> gone;
        std::vector<Message> kept = std::move(model_.state_.messages);
        std::erase_if(kept, [&](const Message& message) {
            if (!expired(message.expiresAt, current)) return false;
            gone.push_back(message.id);
            return true;
        });
        model_.setMessages(std::move(kept));
        next = earliestExpiry();
        bool undecorated = false;
        for (const QUuid& id : gone) {
            undecorated = model_.state_.decorations.erase(id) > 0 || undecorated;
            if (model_.environment_.discardAttachment) model_.environment_.discardAttachment(id);
        }
        if (undecorated) Q_EMIT model_.decorationsChanged();
    }

    const auto callExpired = [&](const parlume::MissedCall& call) {
        return static_cast<double>(current.toMSecsSinceEpoch()) / 1000.0 >= static_cast<double>(call.expiresAt);
    };
    if (std::any_of(model_.state_.missedCalls.begin(), model_.state_.missedCalls.end(), callExpired)) {
        std::vector<parlume::MissedCall> kept;
        std::copy_if(model_.state_.missedCalls.begin(), model_.state_.missedCalls.end(), std::back_inserter(kept),
                     [&](const auto& call) { return !callExpired(call); });
        model_.setMissedCalls(std::move(kept));
    }

    const auto visitExpired = [&](const parlume::HippieVisit& visit) {
        return visit.expiresAt && unixDate(*visit.expiresAt) <= current;
    };
    if (std::any_of(model_.state_.hippieVisits.begin(), model_.state_.hippieVisits.end(), visitExpired)) {
        std::vector<parlume::HippieVisit> kept;
        std::copy_if(model_.state_.hippieVisits.begin(), model_.state_.hippieVisits.end(), std::back_inserter(kept),
                     [&](const auto& visit) { return !visitExpired(visit); });
        model_.setHippieVisits(std::move(kept));
    }

    const auto previewExpired = [&](const OutgoingTextPreview& preview) {
        return expired(preview.message.expiresAt, current);
    };
    if (std::any_of(model_.state_.outgoingText.begin(), model_.state_.outgoingText.end(), previewExpired)) {
        std::vector<OutgoingTextPreview> kept;
        std::copy_if(model_.state_.outgoingText.begin(), model_.state_.outgoingText.end(), std::back_inserter(kept),
                     [&](const auto& preview) { return !previewExpired(preview); });
        model_.setOutgoingText(std::move(kept));
    }

    const auto consider = [&next](const QDateTime& date) {
        if (!next || date < *next) next = date;
    };
    for (const auto& preview : model_.state_.outgoingText)
        if (preview.message.expiresAt) consider(*preview.message.expiresAt);
    for (const auto& visit : model_.state_.hippieVisits)
        if (visit.expiresAt) consider(unixDate(*visit.expiresAt));
    for (const auto& call : model_.state_.missedCalls)
        consider(unixDate(call.expiresAt));
    scheduleExpiry(next);
}

void ConversationExpiry::scheduleExpiry(const std::optional<QDateTime>& next)
{
    if (next == nextExpiry_) return;
    if (expiryTask_) expiryTask_->cancel();
    nextExpiry_ = next;
    if (!next) {
        expiryTask_.reset();
        return;
    }
    expiryTask_ = std::make_shared<CancellationSource>();
    const auto delay = Clock::durationUntil(model_.now(), *next);
    runExpiryTask(delay, CancellationToken::combined(expiryTask_->token(), model_.lifetime_.token()));
}

QCoro::Task<void> ConversationExpiry::runExpiryTask(Clock::Duration delay, CancellationToken cancellation)
{
    // Cancelled by a newer expiry or with the model; a sleep that ended just as it was cancelled
    // counts as cancelled.
    const bool due = co_await model_.clock_.trySleep(delay, cancellation);
    if (!due || cancellation.isCancelled()) co_return;
    nextExpiry_.reset();
    pruneExpired();
}

} // namespace zelvo
