// The operations a group screen offers on single messages and on the group's lifetime: a quote's
// author, a file fetched for a bubble, a new lifetime for a row, the group's timer.

#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Conversation/AutomaticDownloads.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Stickers/OptionalArtwork.h"

namespace zelvo {

namespace {

[[noreturn]] void invalidFile()
{
    throw parlume::MessagingError(parlume::MessagingError::Case::invalidFile);
}

QString descriptionOf(const std::exception& error)
{
    if (const auto* messaging = dynamic_cast<const parlume::MessagingError*>(&error)) return messaging->description();
    return QString::fromUtf8(error.what());
}

} // namespace

std::optional<QString> GroupConversationViewModel::quoteAuthor(const QUuid& message) const
{
    const auto held = state_.messages.find(message);
    if (held == state_.messages.end()) return std::nullopt;
    const OfflineHistoryRow& row = held->second;
    const ConversationDirectory* directory = environment_.directory;
    if (!directory) return row.sender.value_or(OfflineHistoryRow::formerMemberName());
    const QUuid& author = row.message.author;
    // The title given to the author's own conversation names them in groups too.
    if (const auto title = directory->presentations().presentation(author).customTitle) return *title;
    const parlume::DeviceProfile* profile = nullptr;
    if (row.message.outgoing) {
        if (directory->context().ownProfile()) profile = &*directory->context().ownProfile();
    } else {
        profile = directory->profiles().memberProfileOf(author);
    }
    if (profile && profile->displayName) return *profile->displayName;
    return row.sender.value_or(OfflineHistoryRow::formerMemberName());
}

QCoro::Task<parlume::AttachmentBytes> GroupConversationViewModel::downloadFile(parlume::MessageFile file, QUuid message,
                                                                               parlume::CancellationToken cancellation)
{
    // The message must still be shown, unexpired, and carry this very file, before and after.
    const auto live = [this, &message, &file]() -> const ConversationMessage* {
        const auto held = state_.messages.find(message);
        if (held == state_.messages.end()) return nullptr;
        const ConversationMessage& shown = held->second.message;
        if (shown.content.file != file || (shown.expiresAt && *shown.expiresAt <= now())) return nullptr;
        return &shown;
    };
    const ConversationMessage* held = live();
    if (!held || !file.isValid()) invalidFile();
    const std::optional<QDateTime> expiresAt = held->expiresAt;
    const parlume::CancellationToken lifetime = parlume::CancellationToken::combined(lifetime_.token(), cancellation);
    parlume::AttachmentBytes bytes;
    if (file.catalogStickerID) {
        // A catalogue sticker comes from the artwork, never from the group's storage.
        OptionalArtwork* artwork = OptionalArtwork::shared();
        if (!artwork) invalidFile();
        bytes = co_await artwork->stickerData(*file.catalogStickerID);
    } else {
        const bool automatic = shouldDownloadAutomatically(
            file, expiresAt, now(), automaticAttachmentDownloadsEnabled(parlume::SettingsStore::standard()));
        const parlume::GroupClient groups = client();
        bytes = co_await groups.downloadAttachment(file, group(), message, expiresAt, automatic, lifetime);
    }
    // The message may have gone or expired while the bytes travelled.
    lifetime.throwIfCancelled();
    if (!live()) invalidFile();
    co_return bytes;
}

QCoro::Task<std::optional<QString>>
GroupConversationViewModel::changeLifetime(std::optional<parlume::MessageLifetime> lifetime,
                                           std::vector<QUuid> messages)
{
    const parlume::GroupClient groups = client();
    const parlume::CancellationToken cancellation = lifetime_.token();
    std::optional<QString> failure;
    // One after the other; a failure leaves the others to be tried. The rows change with the
    // page the signal brings.
    for (const QUuid& message : messages) {
        try {
            co_await groups.setLifetime(lifetime, group(), message, cancellation);
            environment_.directory->context().relayEvents().signal({RelayEvents::Topic::groups});
        } catch (const parlume::CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            failure = descriptionOf(error);
        }
    }
    co_return failure;
}

QCoro::Task<std::optional<QString>> GroupConversationViewModel::setTimer(parlume::MessageLifetime lifetime)
{
    // A second choice while the first is on its way is dropped, not queued.
    if (state_.updatingTimer) co_return std::nullopt;
    state_.updatingTimer = true;
    ++state_.timerRevision;
    updateComposer();
    std::optional<QString> failure;
    try {
        const parlume::GroupClient groups = client();
        co_await groups.setTimer(lifetime, group(), lifetime_.token());
        state_.timer = lifetime;
    } catch (const parlume::CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        failure = descriptionOf(error);
    }
    state_.updatingTimer = false;
    refreshRows();
    updateComposer();
    co_return failure;
}

} // namespace zelvo
