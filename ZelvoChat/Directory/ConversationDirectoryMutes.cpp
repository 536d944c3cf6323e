/*
 * Answers whether a conversation is muted at a given moment and carries this device's mute changes
 * to the relay. setMute queues each change on muteChanges_, and sendMute takes the relay's answer
 * as the complete new map, stores it and signals the mutes topic. muteChangesRunning_ and
 * muteRevision_ are shared with watchMutes, which drops a fetched map when either shows a newer
 * local change.
 */
#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include <QPointer>

namespace zelvo {

using parlume::ConversationMuteClient;
using parlume::RelayConfiguration;
using Topic = RelayEvents::Topic;

namespace {

QString conversationKey(const std::optional<QUuid>& conversation)
{
    return conversation ? parlume::uuidText(*conversation) : QStringLiteral("broadcast");
}

} // namespace

QString ConversationDirectory::conversationMutesKey(const RelayConfiguration& configuration)
{
    // Relay and device both enter the key, so two accounts never share an entry; upper case makes
    // differently written ids meet.
    return QStringLiteral("conversation-mutes.v1.") + parlume::relayAddressAlias(configuration.address) +
           QLatin1Char('.') + configuration.deviceID.toUpper();
}

void ConversationDirectory::storeMutes(MuteMap mutes, const QString& key)
{
    // An equal map causes neither a signal nor a write.
    if (mutes == conversationMutes_) return;
    conversationMutes_ = std::move(mutes);
    Q_EMIT conversationMutesChanged();
    settingsStore_.setValue(key, parlume::Codec<MuteMap>::encode(conversationMutes_));
}

std::optional<std::int64_t> ConversationDirectory::mutedUntil(const std::optional<QUuid>& conversation,
                                                              const QDateTime& at) const
{
    // Until muteScope_ names the current account, the map in memory may be another account's.
    if (!settings_ || muteScope_ != conversationMutesKey(settings_->relayConfiguration())) return std::nullopt;
    const auto found = conversationMutes_.find(conversationKey(conversation));
    if (found == conversationMutes_.end()) return std::nullopt;
    // A stored 0 has no end, whatever the time. Otherwise an end of 1000 still mutes at 999,999 ms
    // (second 999) and no longer at 1,000,000 ms.
    if (found->second == 0) return 0;
    // Whole seconds, truncated toward zero also before 1970.
    const qint64 milliseconds = at.toMSecsSinceEpoch();
    const std::int64_t seconds = milliseconds / 1000;
    return seconds < found->second ? std::optional(found->second) : std::nullopt;
}

QCoro::Task<void> ConversationDirectory::setMute(std::optional<std::int64_t> seconds, std::optional<QUuid> conversation)
{
    // A change made while another is on its way waits for it rather than being lost.
    if (muteChangesRunning_++ == 0) Q_EMIT changingMuteChanged();
    const QPointer<ConversationDirectory> self(this);
    std::exception_ptr failure;
    try {
        // Named first: a lambda made inside the co_await expression is destroyed too early.
        const auto send = [this, seconds, chat = conversationKey(conversation)] { return sendMute(seconds, chat); };
        co_await muteChanges_.run(send);
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is held back until here so that a failed change is counted down too.
    if (self && --muteChangesRunning_ == 0) Q_EMIT changingMuteChanged();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> ConversationDirectory::sendMute(std::optional<std::int64_t> seconds, QString chat)
{
    if (!settings_) co_return;
    const RelayConfiguration start = settings_->relayConfiguration();
    const QPointer<ConversationDirectory> self(this);
    const ConversationMuteClient client{start};
    const MuteMap mutes = co_await client.setMute(seconds, chat);
    if (!self || !sameAccount(start)) co_return;
    // Raised before storing, so a fetch begun earlier finds another revision and is discarded.
    ++muteRevision_;
    const QString key = conversationMutesKey(start);
    muteScope_ = key;
    storeMutes(mutes, key);
    relayEvents_->signal({Topic::mutes});
}

} // namespace zelvo
