// What changes the relay's copy of the whole conversation: deleting a message for both sides (or
// giving it a lifetime) and the conversation's timer. Failures show in `timerError`; the transcript
// changes only after the relay accepted a deletion.

#include "ZelvoChat/Conversation/ConversationLifetimes.h"

#include "ZelvoChat/Conversation/ConversationModel.h"

#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include <algorithm>
#include <iterator>

namespace zelvo {

using Message = ConversationMessage;

using parlume::CancellationToken;
using parlume::ConversationTimer;
using parlume::MessagingError;

namespace {

// The failure's own French text; `statusText` for the relay status that has a text of its own here.
QString failureText(std::exception_ptr failure, std::int64_t status, const QString& statusText)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MessagingError& error) {
        if (error.isRelayStatus(status)) return statusText;
        return error.description();
    } catch (const parlume::TransportError&) {
        return QStringLiteral("Le relais est injoignable. Réessaie dans un instant.");
    } catch (...) {
        return QStringLiteral("Le relais a répondu de façon inattendue.");
    }
}

} // namespace

void ConversationLifetimes::setUpdatingTimer(bool updating)
{
    if (updatingTimer_ == updating) return;
    updatingTimer_ = updating;
    Q_EMIT model_.updatingTimerChanged();
}

void ConversationLifetimes::setTimerError(std::optional<QString> text)
{
    if (timerError_ == text) return;
    timerError_ = std::move(text);
    Q_EMIT model_.timerErrorChanged();
}

QCoro::Task<void> ConversationLifetimes::deleteMessage(QUuid id, std::optional<parlume::MessageLifetime> lifetime,
                                                       RelayEvents* events)
{
    const parlume::CancellationToken modelLifetime = model_.lifetime_.token();
    QPointer<RelayEvents> wake(events);
    std::exception_ptr failure;
    try {
        co_await model_.client_.changeMessage(id, lifetime, modelLifetime);
    } catch (...) {
        failure = std::current_exception();
    }
    modelLifetime.throwIfCancelled();
    if (failure) {
        setTimerError(failureText(failure, 410, ConversationModel::expiredText));
        co_return;
    }
    if (lifetime) {
        // The poll fetches the message with its new lifetime at once.
        if (wake) wake->signal({RelayEvents::Topic::messages});
        co_return;
    }
    if (model_.environment_.discardAttachment) model_.environment_.discardAttachment(id);
    const QUuid peer = model_.client_.peer;
    co_await parlume::EncryptedImageCache::shared().expireImages(id, peer, model_.configuration_, true);
    modelLifetime.throwIfCancelled();
    // Kept so that neither a page nor the offline history brings it back.
    model_.state_.deletedMessages.insert(id);
    if (model_.state_.decorations.erase(id) > 0) Q_EMIT model_.decorationsChanged();
    std::vector<Message> kept;
    kept.reserve(model_.state_.messages.size());
    std::copy_if(model_.state_.messages.begin(), model_.state_.messages.end(), std::back_inserter(kept),
                 [&](const Message& message) { return message.id != id; });
    model_.setMessages(std::move(kept));
    if (const auto history = model_.history()) {
        co_await history->deleteMessage(id, peer);
    }
}

QCoro::Task<void> ConversationLifetimes::changeTimer(ConversationTimer timer)
{
    if (updatingTimer_) co_return;
    setUpdatingTimer(true);
    setTimerError(std::nullopt);
    timerRevision_ = nextRevision(timerRevision_);
    const parlume::CancellationToken modelLifetime = model_.lifetime_.token();
    std::optional<ConversationTimer> confirmed;
    std::exception_ptr failure;
    try {
        confirmed = co_await model_.client_.setConversationTimer(timer, modelLifetime);
    } catch (...) {
        failure = std::current_exception();
    }
    modelLifetime.throwIfCancelled();
    if (confirmed) model_.setTimer(*confirmed);
    if (failure) setTimerError(failureText(failure, 404, ConversationModel::timerUnsupportedText));
    setUpdatingTimer(false);
}

QCoro::Task<void> ConversationLifetimes::refreshTimer(CancellationToken cancellation)
{
    if (updatingTimer_) co_return;
    const std::int64_t revision = timerRevision_;
    const parlume::CancellationToken modelLifetime = model_.lifetime_.token();
    std::optional<ConversationTimer> answer;
    try {
        answer = co_await model_.client_.conversationTimer(cancellation);
    } catch (...) {
        qCDebug(lcConversation) << "The conversation's timer could not be read; it is read again with the next poll:"
                                << failureSummary(std::current_exception());
        co_return;
    }
    modelLifetime.throwIfCancelled();
    if (cancellation.isCancelled()) co_return;
    // A local change made meanwhile, or still on its way, wins.
    if (updatingTimer_ || timerRevision_ != revision) co_return;
    model_.setTimer(*answer);
}

} // namespace zelvo
