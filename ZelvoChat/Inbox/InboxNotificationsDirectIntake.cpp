// The direct messages of an inbox page: opened with this device's key, previewed, queued for
// delivery receipts, recorded as unread, announced, and written into each conversation's
// offline history.

#include "ZelvoChat/Inbox/InboxNotifications.h"

#include "ParlumeCore/Direct/RelayClient.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Conversation/AutomaticDownloads.h"
#include "ZelvoChat/Conversation/DetachedBatch.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

using parlume::MessageFile;
using parlume::StoredMessage;

QCoro::Task<void> InboxNotifications::receiveDirectMessages(std::vector<StoredMessage> messages,
                                                            const ConversationDirectory& directory, QUuid device,
                                                            bool notify, std::optional<std::set<QUuid>> unreadIDs,
                                                            parlume::CancellationToken token)
{
    if (!directory.context().identity() || !directory.context().settings()) co_return;
    const auto identity = *directory.context().identity();
    const auto settings = *directory.context().settings();
    const Seconds pageTime = context_.now();
    std::map<QUuid, std::vector<OfflineHistoryRow>> rows;
    const parlume::CancellationToken lifetime = lifetime_.token();

    // The checks that need the account come first, on this thread; the envelopes that pass are
    // opened together on the pool, so a long page does not hold up the window.
    struct Sealed {
        parlume::MessageEnvelope envelope;
        QUuid peer;
        QString peerKey;
    };
    std::vector<Sealed> sealed;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& stored = messages[i];
        const auto& envelope = stored.envelope;
        const QUuid chat = envelope.sender == device ? envelope.recipient : envelope.sender;
        const auto removedThrough = directory.presentations().presentation(chat).removedThrough;
        if (removedThrough && stored.sequence <= *removedThrough) continue;
        if (stored.expiresAt && *stored.expiresAt <= pageTime) continue;
        if (directory.context().stoppedStatus(chat)) continue;
        const auto contact = std::ranges::find(settings.contacts, chat, &parlume::ConversationSettings::Contact::id);
        if (contact == settings.contacts.end()) continue;
        sealed.push_back({envelope, chat, contact->publicKey});
        positions.push_back(i);
    }
    const std::function<std::optional<parlume::MessageContent>(const Sealed&)> open =
        [device, identity](const Sealed& s) -> std::optional<parlume::MessageContent> {
        try {
            return s.envelope.open(device, identity, s.peer, s.peerKey);
        } catch (...) {
            // A message this device cannot open is left out of the inbox; its conversation's
            // model says so when it is opened.
            return std::nullopt;
        }
    };
    std::vector<std::optional<parlume::MessageContent>> contents;
    try {
        auto opening = decodeDetached<Sealed, std::optional<parlume::MessageContent>>(std::move(sealed), open, token);
        contents = co_await std::move(opening);
    } catch (const parlume::CancelledError&) {
        co_return;
    } catch (...) {
        // This page's messages go without preview or notification; their conversations still
        // show them.
        qCWarning(lcInbox) << "The inbox's new messages could not be opened:"
                           << failureSummary(std::current_exception());
        co_return;
    }
    lifetime.throwIfCancelled();
    if (!directory.context().settings()) co_return;

    for (std::size_t k = 0; k < positions.size(); ++k) {
        const auto& stored = messages[positions[k]];
        const auto& envelope = stored.envelope;
        const bool outgoing = envelope.sender == device;
        const QUuid chat = outgoing ? envelope.recipient : envelope.sender;
        // A removal that ended while the envelopes were opened takes these messages with it.
        if (const auto removedThrough = directory.presentations().presentation(chat).removedThrough;
            removedThrough && stored.sequence <= *removedThrough)
            continue;
        std::optional<QDateTime> expiresAt;
        // A relay's far-future expiry saturates at the last date a date holds, never overflowing.
        if (stored.expiresAt) expiresAt = InboxContext::dateOf(*stored.expiresAt);
        const auto contact = std::ranges::find(settings.contacts, chat, &parlume::ConversationSettings::Contact::id);
        if (stored.expiresAt && *stored.expiresAt <= context_.now()) continue;
        if (!contents[k]) continue;

        ConversationMessage message;
        message.content = std::move(*contents[k]);
        message.id = envelope.id;
        message.sequence = stored.sequence;
        message.replyTo = envelope.replyTo;
        message.author = envelope.sender;
        message.outgoing = outgoing;
        message.sentAt = stored.sentAt;
        message.expiresAt = expiresAt;
        rows[chat].push_back(OfflineHistoryRow{message, std::nullopt, false});

        previews_.updatePreview(message, chat);
        if (outgoing) continue;

        if (const auto& file = message.content.file)
            prefetch_.prefetchDirect(*file, envelope, *contact, directory, expiresAt);

        readMarking_.queueReceipt(chat, stored.sequence);

        if (!notify) continue;
        if (unreadIDs && !unreadIDs->contains(envelope.id)) continue;

        const bool muted = directory.mutes().mutedUntil(chat, context_.currentDate()).has_value();
        const bool wizz = message.content.isWizz();
        if (wizz && !envelope.silent.value_or(false)) decisions_.receiveWizz(chat, stored.sentAt, muted);

        const auto presentation = directory.presentations().presentation(chat);
        const QString title = presentation.customTitle.value_or(directory.names().profileName(*contact));
        std::optional<QByteArray> avatar;
        if (const auto profile = directory.profiles().contactProfiles().find(chat);
            profile != directory.profiles().contactProfiles().end())
            avatar = profile->second.avatar;
        const QString body = message.content.notificationText();
        const bool silent = envelope.silent.value_or(false) || wizz || muted;

        if (!readMarking_.recordUnread(chat, envelope.id, stored.sequence, stored.expiresAt)) continue;
        if (!silent)
            decisions_.notifyMessage(InboxSelection{chat}, chat, title, avatar, body, envelope.id, stored.sentAt);
    }

    co_await storeHistoryRows(directory, std::move(rows), token);
}

QCoro::Task<void> InboxNotifications::storeHistoryRows(const ConversationDirectory& directory,
                                                       std::map<QUuid, std::vector<OfflineHistoryRow>> rows,
                                                       parlume::CancellationToken token)
{
    const auto store = directory.history().offlineHistory();
    const auto history = store ? store->threads() : nullptr;
    if (!history) co_return;
    for (auto& [chat, chatRows] : rows) {
        if (token.isCancelled()) co_return;
        const std::int64_t cutoff = directory.presentations().presentation(chat).removedThrough.value_or(0);
        OfflineHistory::StoreOptions options{.cutoff = cutoff};
        co_await history->store(chat, std::move(chatRows), {}, std::move(options));
    }
}

} // namespace zelvo
